/*
 * Turns the bytes and lines rsync writes into values the rest of the program can use. The line
 * parsers keep no state and answer with an empty optional when a line does not have their shape,
 * so a caller can offer the same line to one after another. Names that rsync escaped go through a
 * single decoder, and whole error texts are cut into lines before they are judged. The gate alone
 * carries state between calls: it is fed every chunk in order until it opens, and drained once the
 * output has ended.
 */
#include "rsync/output.h"

#include <array>
#include <charconv>

#include "names/names.h"

namespace tessaly::rsync {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && is_space(line[at])) ++at;
    std::size_t end = at;
    while (end < line.size() && !is_space(line[end])) ++end;
    if (end > at) out.push_back(line.substr(at, end - at));
    at = end;
  }
  return out;
}

// A decimal number with an optional leading "+", nothing else.
template <class T>
std::optional<T> decimal(std::string_view text) {
  // from_chars takes no leading "+", so one is removed here; a second one fails the digit check. A
  // value too large for T gives none rather than a wrapped number.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  T value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Matched anywhere in a line, so whatever rsync prints before or after these words does not
// matter.
constexpr std::array<std::string_view, 4> HARMLESS = {
    "failed to set times on",
    "some files/attrs were not transferred",
    "some files vanished before they could be transferred",
    "file has vanished:",
};

template <class F>
void each_line(std::string_view text, F f) {
  std::size_t at = 0;
  // With <=, a text that ends in a newline yields one last empty line, and an empty text yields
  // one empty line: callbacks must accept those.
  while (at <= text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    f(text.substr(at, end - at));
    at = end + 1;
  }
}

}  // namespace

// "1,234,567 45% 1.2MB/s 0:00:10 (xfr#1, to-chk=5/10)" gives 1234567 bytes, 45 percent and the
// counts 5 and 10. Without a readable pair the progress still stands, with no counts.
std::optional<Progress> parse_progress(std::string_view line) {
  const auto parts = words(line);
  if (parts.size() < 2) return std::nullopt;
  std::string first;
  for (char c : parts[0])
    if (c != ',') first += c;
  auto bytes = decimal<std::uint64_t>(first);
  if (!bytes) return std::nullopt;
  std::string_view second = parts[1];
  if (second.empty() || second.back() != '%') return std::nullopt;
  auto percent = decimal<std::uint8_t>(second.substr(0, second.size() - 1));
  if (!percent) return std::nullopt;
  Progress progress{*bytes, *percent, std::nullopt};
  if (auto at = line.find("-chk="); at != std::string_view::npos) {
    std::string_view rest = line.substr(at + 5);
    while (!rest.empty() && rest.back() == ')') rest.remove_suffix(1);
    const auto slash = rest.find('/');
    if (slash != std::string_view::npos) {
      auto remaining = decimal<std::uint32_t>(rest.substr(0, slash));
      auto total = decimal<std::uint32_t>(rest.substr(slash + 1));
      if (remaining && total) progress.counts = std::pair{*remaining, *total};
    }
  }
  return progress;
}

// "<f+++++++++ 1234 a b.txt" gives a New item of 1234 bytes named "a b.txt": only the first space
// after the size separates, so spaces in names survive.
std::optional<ItemLine> parse_itemized(std::string_view line) {
  constexpr std::string_view SKIPPING = "skipping non-regular file \"";
  if (line.size() > SKIPPING.size() - 1 && line.starts_with(SKIPPING)) {
    std::string_view name = line.substr(SKIPPING.size());
    while (!name.empty() && name.back() == '"') name.remove_suffix(1);
    return ItemLine{ItemLine::Kind::SkippedNonRegular, unescape_name(name), 0, false};
  }
  // The flags fill eleven columns, and at least one more character must follow them.
  if (line.size() < 12) return std::nullopt;
  const std::string_view flags = line.substr(0, 11);
  std::string_view rest = line.substr(11);
  while (!rest.empty() && is_space(rest.front())) rest.remove_prefix(1);
  const auto space = rest.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  auto size = decimal<std::uint64_t>(rest.substr(0, space));
  if (!size) return std::nullopt;
  std::string_view name = rest.substr(space + 1);
  const bool folder = !name.empty() && name.back() == '/';
  while (!name.empty() && name.back() == '/') name.remove_suffix(1);
  ItemLine item{ItemLine::Kind::New, unescape_name(name), folder ? 0 : *size, folder};
  // Tested before the two-letter kinds, which a removal's flags would not match.
  if (flags.starts_with("*deleting")) {
    item.kind = ItemLine::Kind::Deleting;
    return item;
  }
  const std::string_view kind = flags.substr(0, 2);
  // Only created folders and files sent or received count; a folder whose attributes alone change
  // gives none.
  if (kind != "cd" && kind != "<f" && kind != ">f") return std::nullopt;
  item.kind = flags.substr(2) == "+++++++++" ? ItemLine::Kind::New : ItemLine::Kind::Changed;
  return item;
}

std::optional<std::uint64_t> stats_number(std::string_view line, std::string_view label) {
  if (!line.starts_with(label)) return std::nullopt;
  std::string_view rest = line.substr(label.size());
  // The breakdown goes first, or its digits would join the total: "1,234 (reg: 1,000, dir: 234)"
  // must read 1234.
  if (auto paren = rest.find(" ("); paren != std::string_view::npos) rest = rest.substr(0, paren);
  std::string digits;
  for (char c : rest)
    if (c >= '0' && c <= '9') digits += c;
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

std::string unescape_name(BytesView name) {
  Bytes out;
  out.reserve(name.size());
  for (std::size_t at = 0; at < name.size();) {
    // All five bytes of an escape must be present; a cut or invalid one is copied as it stands.
    // "\#303" becomes byte 195, while "\#400" would be 256 and stays text.
    if (name[at] == '\\' && at + 4 < name.size() && name[at + 1] == '#') {
      const std::string_view digits = name.substr(at + 2, 3);
      bool octal = true;
      unsigned value = 0;
      for (char c : digits) {
        if (c < '0' || c > '9') octal = false;
        value = value * 8 + static_cast<unsigned>(c - '0');
      }
      // Digits 8 and 9 are ASCII digits but not octal ones: the escape does
      // not read.
      for (char c : digits)
        if (c > '7') octal = false;
      if (octal && value <= 255) {
        out += static_cast<char>(value);
        at += 5;
        continue;
      }
    }
    out += name[at++];
  }
  // Converted only once all bytes are joined, since one UTF-8 character may arrive as several
  // escapes.
  return names::utf8_lossy(out);
}

bool harmless_warning(std::string_view line) {
  for (std::string_view text : HARMLESS)
    if (line.find(text) != std::string_view::npos) return true;
  return false;
}

bool only_warnings(std::string_view text) {
  bool any = false;
  bool all = true;
  each_line(text, [&](std::string_view line) {
    line = names::trim_white(line);
    if (line.empty()) return;
    any = true;
    if (!harmless_warning(line)) all = false;
  });
  // A blank text is not "only warnings": without a single message, nothing explains the failure.
  return any && all;
}

std::vector<std::string> vanished_names(std::string_view text) {
  constexpr std::string_view MARK = "file has vanished: \"";
  std::vector<std::string> out;
  each_line(text, [&](std::string_view line) {
    const auto at = line.find(MARK);
    if (at == std::string_view::npos) return;
    std::string_view name = line.substr(at + MARK.size());
    // The last quote closes the name, so quotes inside it are kept.
    const auto close = name.rfind('"');
    if (close == std::string_view::npos) return;
    out.push_back(unescape_name(name.substr(0, close)));
  });
  return out;
}

Bytes greeting_gate(GreetingGate& gate, BytesView bytes) {
  if (gate.open) return Bytes(bytes);
  gate.held.append(bytes);
  if (gate.held.size() < 4) return {};
  // Searches all that is held, not just the new chunk, because the greeting may be split between
  // chunks. After "Hi\n", the bytes 31 0 0 0 open the gate: they and what follows pass, and "Hi\n"
  // stays held.
  for (std::size_t at = 0; at + 3 < gate.held.size(); ++at) {
    const auto version = static_cast<unsigned char>(gate.held[at]);
    if (version >= 20 && version <= 60 && gate.held[at + 1] == 0 && gate.held[at + 2] == 0 &&
        gate.held[at + 3] == 0) {
      gate.open = true;
      Bytes pass = gate.held.substr(at);
      gate.held.resize(at);
      return pass;
    }
  }
  // Bounds the memory held; the talk is then passed on too, in its original order.
  if (gate.held.size() >= GreetingGate::MOST_HELD) {
    gate.open = true;
    return std::exchange(gate.held, {});
  }
  return {};
}

// For output that ended before the gate opened, even one under four bytes. Once open, what is
// still held is the shell's talk, so nothing is returned.
Bytes drain_gate(GreetingGate& gate) {
  if (gate.open) return {};
  return std::exchange(gate.held, {});
}

}  // namespace tessaly::rsync
