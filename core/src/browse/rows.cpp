// Making row records from listing entries, and rows from records.
#include "browse/rows.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>

namespace tessaly::browse {

bool never_shown(BytesView name) { return name == names::DOMAIN_MARKER || name == PARTIAL_MARKER; }

// A link is judged by its target: without a target type it counts as broken, and a target of any
// type but Folder makes it a link to a file.
RowKind row_kind(const sftp::Entry& entry) {
  switch (entry.type) {
    case sftp::ItemType::Folder:
      return RowKind::Folder;
    case sftp::ItemType::Link:
      if (!entry.target_type) return RowKind::BrokenLink;
      return *entry.target_type == sftp::ItemType::Folder ? RowKind::LinkToFolder
                                                          : RowKind::LinkToFile;
    case sftp::ItemType::Other:
      return RowKind::Other;
    case sftp::ItemType::File:
    case sftp::ItemType::Unknown:
      return RowKind::File;
  }
  // A type that no case names is shown as a file, just as Unknown is.
  return RowKind::File;
}

// Gathers a view of each text first, then copies them all into one allocation, whose size is known
// by then. The views may borrow from the entry, from `names` and from the memory behind
// `location`, so these need to live only until the constructor returns.
RowRecord::RowRecord(const sftp::Entry& entry, std::uint64_t row_id,
                     std::optional<BytesView> location, const RowRecord* names)
    : id(row_id), kind(row_kind(entry)) {
  // These two own the texts made in the else branch. The views below only point into them, so they
  // must live until the copying is done.
  std::string display_made;
  names::Folded folded_made;
  std::string_view display, key, marked;
  if (names && names->name() == entry.name) {
    display = names->display();
    key = names->folded_key();
    marked = names->folded_marked();
  } else {
    display_made = names::text(entry.name);
    folded_made = names::fold(display_made);
    display = display_made;
    key = folded_made.key;
    marked = folded_made.marked;
  }
  std::string_view parts[PARTS] = {entry.name, display, key, marked};
  // Each readable and folded form only where it differs from the one before.
  for (const Part part : {DISPLAY, KEY, MARKED})
    if (parts[part] == parts[part - 1]) {
      same_ |= bit(part);
      parts[part] = {};
    }
  // One flag, OWNER, stands for both names, so a pair of empty names stays different from no pair
  // at all.
  if (entry.owner_group) {
    has_ |= bit(OWNER);
    parts[OWNER] = entry.owner_group->first;
    parts[GROUP] = entry.owner_group->second;
  }
  if (entry.link_target) {
    has_ |= bit(LINK);
    parts[LINK] = *entry.link_target;
  }
  if (location) {
    has_ |= bit(LOCATION);
    parts[LOCATION] = *location;
  }
  std::size_t total = 0;
  for (const auto& part : parts) total += part.size();
  // At least one byte is taken even when every text is empty, and bytes() counts it the same way.
  // The memory starts uninitialised, and the loop below fills all `total` bytes.
  text_ = std::make_unique_for_overwrite<char[]>(std::max<std::size_t>(total, 1));
  std::uint32_t at = 0;
  // ends_ holds where each part stops, and text() takes the end before it as the start. Parts of
  // 5, 0 and 3 bytes give the ends 5, 5 and 8: the second part is empty and the third is the 3
  // bytes from offset 5.
  for (int part = 0; part < PARTS; ++part) {
    std::copy(parts[part].begin(), parts[part].end(), text_.get() + at);
    at += static_cast<std::uint32_t>(parts[part].size());
    ends_[part] = at;
  }
  size_ = entry.size;
  mode_ = entry.mode;
  type_ = static_cast<std::uint8_t>(entry.type);
  // Zero can be a real value of these numbers, so their presence has flags of its own. They sit at
  // bits 10 to 13, clear of the part flags, which reach bit 7 (LOCATION).
  if (entry.modified) has_ |= HAS_MODIFIED, modified_ = *entry.modified;
  if (entry.uid) has_ |= HAS_UID, uid_ = *entry.uid;
  if (entry.gid) has_ |= HAS_GID, gid_ = *entry.gid;
  if (entry.target_type) has_ |= HAS_TARGET, target_type_ = static_cast<std::uint8_t>(*entry.target_type);
}

// text_ has a single owner, so a copy needs its own allocation. Its size is read from the other's
// ends_, because this record's are still zero at that point.
RowRecord::RowRecord(const RowRecord& other)
    : id(other.id),
      domain(other.domain),
      kind(other.kind),
      text_(std::make_unique_for_overwrite<char[]>(std::max<std::uint32_t>(other.ends_[PARTS - 1], 1))),
      size_(other.size_),
      mode_(other.mode_),
      modified_(other.modified_),
      uid_(other.uid_),
      gid_(other.gid_),
      same_(other.same_),
      has_(other.has_),
      type_(other.type_),
      target_type_(other.target_type_) {
  // ends_ is filled first, since the next line takes the length to copy from it.
  std::copy(std::begin(other.ends_), std::end(other.ends_), std::begin(ends_));
  std::copy(other.text_.get(), other.text_.get() + ends_[PARTS - 1], text_.get());
}

std::optional<std::pair<std::string_view, std::string_view>> RowRecord::owner_group() const {
  if (!has(OWNER)) return std::nullopt;
  return std::pair{text(OWNER), text(GROUP)};
}

std::optional<BytesView> RowRecord::link_target() const {
  if (!has(LINK)) return std::nullopt;
  return text(LINK);
}

std::optional<BytesView> RowRecord::location() const {
  if (!has(LOCATION)) return std::nullopt;
  return text(LOCATION);
}

std::optional<std::uint32_t> RowRecord::modified() const {
  if (!(has_ & HAS_MODIFIED)) return std::nullopt;
  return modified_;
}

std::optional<std::uint32_t> RowRecord::uid() const {
  if (!(has_ & HAS_UID)) return std::nullopt;
  return uid_;
}

std::optional<std::uint32_t> RowRecord::gid() const {
  if (!(has_ & HAS_GID)) return std::nullopt;
  return gid_;
}

std::optional<sftp::ItemType> RowRecord::target_type() const {
  if (!(has_ & HAS_TARGET)) return std::nullopt;
  return static_cast<sftp::ItemType>(target_type_);
}

sftp::Entry RowRecord::entry() const {
  sftp::Entry e;
  e.name = Bytes(name());
  if (auto og = owner_group()) e.owner_group = std::pair{std::string(og->first), std::string(og->second)};
  if (auto link = link_target()) e.link_target = Bytes(*link);
  e.modified = modified();
  e.uid = uid();
  e.gid = gid();
  e.size = size_;
  e.mode = mode_;
  e.type = type();
  e.target_type = target_type();
  return e;
}

// Compares with views into text_, without building an entry. A missing value equals only a missing
// one. The id, the domain flag and the location take no part.
bool RowRecord::holds(const sftp::Entry& e) const {
  // Every field the entry carries; it keeps no access time.
  const auto og = owner_group();
  const bool same_owner = og ? e.owner_group && e.owner_group->first == og->first &&
                                   e.owner_group->second == og->second
                             : !e.owner_group;
  const auto link = link_target();
  const bool same_link = link ? e.link_target && *e.link_target == *link : !e.link_target;
  return e.name == name() && same_owner && same_link && e.modified == modified() &&
         e.uid == uid() && e.gid == gid() && e.size == size_ && e.mode == mode_ &&
         e.type == type() && e.target_type == target_type();
}

// Adding 8 for the size word and 15 before the low four bits are cleared rounds up: 24 gives 47,
// cut to 32, while 25 gives 48, which stays. One byte gives 16, which is raised to 32.
std::size_t allocated_bytes(std::size_t n) {
  // glibc: a size word before each chunk, 16-byte steps, 32 bytes at least.
  return std::max<std::size_t>(32, (n + 8 + 15) & ~std::size_t{15});
}

std::size_t RowRecord::bytes() const {
  return allocated_bytes(sizeof(RowRecord) + 16) +
         allocated_bytes(std::max<std::size_t>(ends_[PARTS - 1], 1));
}

RowRef row_names(const sftp::Entry& entry, std::uint64_t id) {
  return std::make_shared<RowRecord>(entry, id);
}

// The location is a view into the old record, copied before the constructor returns, so the old
// record may go once this call ends. The domain flag is no part of an entry and is carried over
// here, before the record is handed out as const.
RowRef row_from_entry(const RowRecord& old, const sftp::Entry& entry) {
  auto record = std::make_shared<RowRecord>(entry, old.id, old.location(), &old);
  record->domain = old.domain;
  return record;
}

bool entry_unchanged(const sftp::Entry& a, const sftp::Entry& b) {
  // Every field the entry carries; it keeps no access time.
  return a == b;
}

OrderFields order_fields(const RowRecord& record) {
  OrderFields fields;
  fields.kind = record.kind;
  fields.size = record.size();
  fields.rights = record.mode();
  fields.modified = record.modified();
  fields.folded = record.folded_key();
  fields.marked = record.folded_marked();
  fields.name = record.name();
  return fields;
}

// The percent counts only while a transfer runs: two Uploading marks at 40 and 41 differ, two
// Failed ones are equal whatever percent they hold.
bool TransferMark::operator==(const TransferMark& other) const {
  if (kind != other.kind) return false;
  const bool has_percent = kind == Kind::Uploading || kind == Kind::Downloading;
  return !has_percent || percent == other.percent;
}

// `window` is left out, so a difference in it alone does not make a row count as changed.
bool same_row(const ShownRow& a, const ShownRow& b) {
  return a.record == b.record && a.edited == b.edited && a.transfer == b.transfer;
}

Row make_row(const ShownRow& shown) {
  const RowRecord& r = *shown.record;
  Row row;
  row.id = r.id;
  row.name = Bytes(r.name());
  row.display = std::string(r.display());
  row.kind = r.kind;
  row.size = r.size();
  row.rights = r.mode();
  if (auto modified = r.modified()) row.modified = static_cast<std::int64_t>(*modified);
  // front() needs a name that is not empty, so that is tested first.
  row.hidden = !r.name().empty() && r.name().front() == '.';
  row.domain = r.domain;
  if (auto location = r.location()) row.location = Bytes(*location);
  // The pair of names wins when the entry carried one, even if a name in it is empty. Otherwise a
  // uid of 1000 is shown as "1000", and without a uid the owner stays empty.
  if (auto og = r.owner_group()) {
    row.owner = std::string(og->first);
    row.group = std::string(og->second);
  } else {
    if (auto uid = r.uid()) row.owner = std::to_string(*uid);
    if (auto gid = r.gid()) row.group = std::to_string(*gid);
  }
  if (auto link = r.link_target()) row.link = names::text(*link);
  row.transfer = shown.transfer;
  row.edited = shown.edited;
  return row;
}

}  // namespace tessaly::browse
