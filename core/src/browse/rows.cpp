// Making row records from listing entries, and rows from records.
#include "browse/rows.h"

#include <utility>

namespace tessaly::browse {

bool never_shown(BytesView name) { return name == names::DOMAIN_MARKER || name == PARTIAL_MARKER; }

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
  return RowKind::File;
}

RowRef row_names(sftp::Entry entry, std::uint64_t id) {
  auto record = std::make_shared<RowRecord>();
  record->display = names::text(entry.name);
  record->folded = names::fold(record->display);
  record->kind = row_kind(entry);
  record->id = id;
  record->entry = std::move(entry);
  return record;
}

RowRef row_from_entry(const RowRecord& old, sftp::Entry entry) {
  auto record = std::make_shared<RowRecord>();
  if (entry.name == old.entry.name) {
    record->display = old.display;
    record->folded = old.folded;
  } else {
    record->display = names::text(entry.name);
    record->folded = names::fold(record->display);
  }
  record->kind = row_kind(entry);
  record->id = old.id;
  record->domain = old.domain;
  record->location = old.location;
  record->entry = std::move(entry);
  return record;
}

bool entry_unchanged(const sftp::Entry& a, const sftp::Entry& b) {
  // Every field the entry carries; it keeps no access time.
  return a == b;
}

OrderFields order_fields(const RowRecord& record) {
  OrderFields fields;
  fields.kind = record.kind;
  fields.size = record.entry.size;
  fields.rights = record.entry.mode;
  fields.modified = record.entry.modified;
  fields.folded = &record.folded;
  fields.name = record.entry.name;
  return fields;
}

bool TransferMark::operator==(const TransferMark& other) const {
  if (kind != other.kind) return false;
  const bool has_percent = kind == Kind::Uploading || kind == Kind::Downloading;
  return !has_percent || percent == other.percent;
}

bool same_row(const ShownRow& a, const ShownRow& b) {
  return a.record == b.record && a.edited == b.edited && a.transfer == b.transfer;
}

Row make_row(const ShownRow& shown) {
  const RowRecord& r = *shown.record;
  Row row;
  row.id = r.id;
  row.name = r.entry.name;
  row.display = r.display;
  row.kind = r.kind;
  row.size = r.entry.size;
  row.rights = r.entry.mode;
  if (r.entry.modified) row.modified = static_cast<std::int64_t>(*r.entry.modified);
  row.hidden = !r.entry.name.empty() && r.entry.name.front() == '.';
  row.domain = r.domain;
  row.location = r.location;
  if (r.entry.owner_group) {
    row.owner = r.entry.owner_group->first;
    row.group = r.entry.owner_group->second;
  } else {
    if (r.entry.uid) row.owner = std::to_string(*r.entry.uid);
    if (r.entry.gid) row.group = std::to_string(*r.entry.gid);
  }
  if (r.entry.link_target) row.link = names::text(*r.entry.link_target);
  row.transfer = shown.transfer;
  row.edited = shown.edited;
  return row;
}

}  // namespace tessaly::browse
