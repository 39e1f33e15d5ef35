#include "trash/lot_name.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "uuid/uuid.h"

namespace tessaly::trash {

namespace {

struct Civil {
  std::int64_t year = 1970;
  unsigned month = 1;
  unsigned day = 1;
};

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t days_from_civil(Civil date) {
  const std::int64_t y = date.year - (date.month <= 2 ? 1 : 0);
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned mp = (date.month + 9) % 12;
  const unsigned doy = (153 * mp + 2) / 5 + date.day - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

Civil civil_from_days(std::int64_t days) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto doe = static_cast<unsigned>(days - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned day = doy - (153 * mp + 2) / 5 + 1;
  const unsigned month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

bool digits(BytesView text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

unsigned number(BytesView text) {
  unsigned n = 0;
  for (char c : text) n = n * 10 + static_cast<unsigned>(c - '0');
  return n;
}

}  // namespace

std::int64_t now_seconds() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  return std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

std::string lot_name(std::int64_t seconds, std::string_view suffix) {
  seconds = std::max<std::int64_t>(0, seconds);
  const Civil date = civil_from_days(seconds / 86400);
  const std::int64_t in_day = seconds % 86400;
  char text[64];
  std::snprintf(text, sizeof text, "%04lld-%02u-%02u_%02lld-%02lld-%02lld_",
                static_cast<long long>(date.year), date.month, date.day,
                static_cast<long long>(in_day / 3600), static_cast<long long>(in_day / 60 % 60),
                static_cast<long long>(in_day % 60));
  return std::string(text).append(suffix);
}

std::string new_lot_name() { return lot_name(now_seconds(), uuid::random_name()); }

std::optional<std::int64_t> lot_date(BytesView name) {
  if (name.size() != LOT_NAME_SIZE) return std::nullopt;
  if (name[4] != '-' || name[7] != '-' || name[10] != '_' || name[13] != '-' || name[16] != '-' ||
      name[19] != '_')
    return std::nullopt;
  const BytesView fields[] = {name.substr(0, 4),  name.substr(5, 2),  name.substr(8, 2),
                              name.substr(11, 2), name.substr(14, 2), name.substr(17, 2)};
  for (BytesView field : fields)
    if (!digits(field)) return std::nullopt;
  for (char c : name.substr(20))
    if (LOT_ALPHABET.find(c) == std::string_view::npos) return std::nullopt;
  const Civil date{number(fields[0]), number(fields[1]), number(fields[2])};
  const unsigned hour = number(fields[3]), minute = number(fields[4]), second = number(fields[5]);
  // A leap second is a time of its own.
  if (date.month < 1 || date.month > 12 || date.day < 1 || hour > 23 || minute > 59 || second > 60)
    return std::nullopt;
  const std::int64_t days = days_from_civil(date);
  // A day the month does not have comes back as another date.
  const Civil back = civil_from_days(days);
  if (back.year != date.year || back.month != date.month || back.day != date.day)
    return std::nullopt;
  return days * 86400 + hour * 3600 + minute * 60 + second;
}

}  // namespace tessaly::trash
