// The synthetic folder of the trial objects, as records, as a page of
// records and as one run of bytes: built without any server through the
// conversion a real listing goes through, so that the three forms cost
// what the boundary costs.
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <new>
#include <string>

#include "bridge/trial.h"
#include "names/names.h"
#include "sftp/replies.h"

namespace tessaly {
namespace {

constexpr std::string_view NAME_START = "page-";
constexpr std::string_view NAME_END = " \xC3\xA9t\xC3\xA9.html";  // " été.html"
constexpr std::size_t LEAST_DIGITS = 5;
constexpr std::uint32_t FIRST_DATE = 1'700'000'000;
constexpr std::uint32_t SIZE_STEP = 37;
constexpr std::uint32_t SYNTHETIC_MODE = 0644;
// An entry of the packed form besides its name: its length, kind, size,
// rights and date.
constexpr std::uint64_t PACKED_FIXED = 2 + 1 + 8 + 4 + 8;
// What one record of a listing takes at most: the record and its two texts
// on the heap with what the allocator keeps beside each.
constexpr std::uint64_t RECORD_BYTES = sizeof(TrialEntry) + 2 * 64;
// Without a figure from the system, a bound any computer running this has.
constexpr std::uint64_t FALLBACK_MEMORY = 1ull << 30;

std::size_t digits_of(std::uint32_t index) {
  return std::max(LEAST_DIGITS, std::to_string(index).size());
}

// What a folder of `bytes` is refused with.
TrialError too_large(std::uint64_t bytes) { return TrialError{Problem(Problem::TooLarge{bytes}).fmt()}; }

template <class T>
void put_little_endian(Bytes& out, T value) {
  for (std::size_t i = 0; i < sizeof(T); ++i)
    out.push_back(static_cast<char>((static_cast<std::uint64_t>(value) >> (8 * i)) & 0xFF));
}

void put_packed(Bytes& out, const TrialEntry& entry) {
  put_little_endian(out, static_cast<std::uint16_t>(entry.name.size()));
  out.append(entry.name);
  out.push_back(static_cast<char>(entry.kind));
  put_little_endian(out, entry.size);
  put_little_endian(out, entry.mode);
  put_little_endian(out, entry.modified);
}

TrialResult<std::vector<TrialEntry>> records(std::uint32_t from, std::uint32_t to) {
  const std::uint64_t count = to - from;
  if (count * RECORD_BYTES > bridge::memory_bound()) return tl::unexpected(too_large(count * RECORD_BYTES));
  try {
    std::vector<TrialEntry> entries;
    entries.reserve(count);
    for (std::uint64_t i = from; i < to; ++i)
      entries.push_back(bridge::trial_entry(bridge::synthetic_entry(static_cast<std::uint32_t>(i))));
    return entries;
  } catch (const std::bad_alloc&) {
    return tl::unexpected(too_large(count * RECORD_BYTES));
  }
}

}  // namespace

namespace bridge {

TrialEntry trial_entry(const sftp::Entry& entry) {
  TrialKind kind = TrialKind::Other;
  switch (entry.type) {
    case sftp::ItemType::File:
      kind = TrialKind::File;
      break;
    case sftp::ItemType::Folder:
      kind = TrialKind::Folder;
      break;
    case sftp::ItemType::Link:
      kind = entry.target_type == sftp::ItemType::Folder ? TrialKind::Folder : TrialKind::Link;
      break;
    case sftp::ItemType::Other:
    case sftp::ItemType::Unknown:
      break;
  }
  return TrialEntry{entry.name,  names::utf8_lossy(entry.name),
                    kind,        entry.size,
                    entry.mode & 07777, static_cast<std::int64_t>(entry.modified.value_or(0))};
}

sftp::Entry synthetic_entry(std::uint32_t index) {
  const std::string number = std::to_string(index);
  sftp::Entry entry;
  entry.name.reserve(NAME_START.size() + LEAST_DIGITS + NAME_END.size() + 5);
  entry.name.append(NAME_START);
  entry.name.append(LEAST_DIGITS - std::min(LEAST_DIGITS, number.size()), '0');
  entry.name.append(number);
  entry.name.append(NAME_END);
  entry.type = index % 10 == 0 ? sftp::ItemType::Folder : sftp::ItemType::File;
  entry.size = static_cast<std::uint64_t>(index) * SIZE_STEP;
  entry.mode = SYNTHETIC_MODE;
  // A listing's dates are 32 bits: past 2^32 - 1 they wrap.
  entry.modified = static_cast<std::uint32_t>(index + FIRST_DATE);
  return entry;
}

std::uint64_t packed_size(std::uint32_t count) {
  std::uint64_t total = 0;
  std::uint64_t from = 0;
  // By runs of indexes with as many digits: below 10^5 (five, padded), then
  // below 10^6, and so on up to the largest index.
  for (std::uint64_t below = 100'000; from < count; below *= 10) {
    const std::uint64_t to = std::min<std::uint64_t>(below, count);
    const std::uint64_t name = NAME_START.size() + digits_of(static_cast<std::uint32_t>(from)) +
                               NAME_END.size();
    total += (to - from) * (PACKED_FIXED + name);
    from = to;
  }
  return total;
}

std::uint64_t memory_bound() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page <= 0) return FALLBACK_MEMORY;
  return static_cast<std::uint64_t>(pages) / 2 * static_cast<std::uint64_t>(page);
}

}  // namespace bridge

TrialResult<std::vector<TrialEntry>> trial_folder(std::uint32_t count) { return records(0, count); }

TrialResult<std::vector<TrialEntry>> trial_folder_page(std::uint32_t count, std::uint32_t start,
                                                       std::uint32_t length) {
  constexpr std::uint32_t most = std::numeric_limits<std::uint32_t>::max();
  const std::uint32_t end = length > most - start ? most : start + length;
  return records(std::min(start, count), std::min(end, count));
}

TrialResult<Bytes> trial_folder_packed(std::uint32_t count) {
  // Reserved once at the exact size, and only when that fits: a folder too
  // large is refused before a byte is taken.
  const std::uint64_t size = bridge::packed_size(count);
  if (size > bridge::memory_bound()) return tl::unexpected(too_large(size));
  try {
    Bytes packed;
    packed.reserve(size);
    for (std::uint32_t i = 0; i < count; ++i)
      put_packed(packed, bridge::trial_entry(bridge::synthetic_entry(i)));
    return packed;
  } catch (const std::bad_alloc&) {
    return tl::unexpected(too_large(size));
  } catch (const std::length_error&) {
    return tl::unexpected(too_large(size));
  }
}

}  // namespace tessaly
