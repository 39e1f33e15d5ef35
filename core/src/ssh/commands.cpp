#include "ssh/commands.h"

#include <algorithm>

#include "names/names.h"

namespace tessaly::ssh {
namespace {

constexpr std::size_t TAIL = MARKER.size() - 1;

// One character of UTF-8 from bytes at i, moving i past it. An invalid
// sequence gives U+FFFD for its longest start that could have begun a
// character, or for one byte (the usual "maximal subpart" rule).
char32_t next_character(BytesView bytes, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  const unsigned char lead = byte(i++);
  if (lead < 0x80) return lead;
  int follow = 0;
  char32_t c = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    follow = 1;
    c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    follow = 2;
    c = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    follow = 3;
    c = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return U'\uFFFD';
  }
  for (int k = 0; k < follow; ++k) {
    if (i >= bytes.size() || byte(i) < low || byte(i) > high) return U'\uFFFD';
    c = (c << 6) | (byte(i++) & 0x3F);
    low = 0x80;
    high = 0xBF;
  }
  return c;
}

void append_utf8(std::string& text, char32_t c) {
  if (c < 0x80) {
    text += static_cast<char>(c);
  } else if (c < 0x800) {
    text += static_cast<char>(0xC0 | (c >> 6));
    text += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    text += static_cast<char>(0xE0 | (c >> 12));
    text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    text += static_cast<char>(0xF0 | (c >> 18));
    text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Unicode's White_Space property.
bool is_white(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

bool is_ascii_letter(char32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

Released MarkedOutput::push(BytesView bytes) {
  Released released;
  if (seen_) {
    released.output.assign(bytes);
    return released;
  }
  // A marker that starts in the last bytes before this push and ends in it.
  Bytes seam = tail_;
  seam.append(bytes.substr(0, TAIL));
  std::size_t after = 0;  // where the bytes after the marker start in this push
  if (const std::size_t at = seam.find(MARKER); at != Bytes::npos) {
    // The noise ends where the marker starts, within what was held.
    const std::size_t start = arrived_ - tail_.size() + at;
    after = at + MARKER.size() - tail_.size();
    held_.resize(std::min(held_.size(), start));
  } else if (const std::size_t in = bytes.find(MARKER); in != BytesView::npos) {
    after = in + MARKER.size();
    append_within(held_, bytes.substr(0, in), hold_limit_);
  } else {
    append_within(held_, bytes, hold_limit_);
    arrived_ += bytes.size();
    // Short pushes leave part of the old tail in the seam, which then holds
    // every byte from the old tail on.
    tail_ = bytes.size() >= TAIL ? Bytes(bytes.substr(bytes.size() - TAIL))
                                 : seam.substr(seam.size() - std::min(seam.size(), TAIL));
    return released;
  }
  seen_ = true;
  released.noise = std::move(held_);
  released.output.assign(bytes.substr(after));
  held_ = Bytes();
  tail_ = Bytes();
  return released;
}

MarkedOutput::Rest MarkedOutput::finish() {
  Rest rest;
  if (seen_) return rest;
  rest.cut = arrived_ > held_.size();
  rest.output = std::move(held_);
  held_ = Bytes();
  tail_ = Bytes();
  arrived_ = 0;
  return rest;
}

bool append_within(Bytes& stream, BytesView more, std::size_t limit) {
  const std::size_t room = stream.size() < limit ? limit - stream.size() : 0;
  stream.append(more.substr(0, room));
  return more.size() > room;
}

void ShellTalk::keep(BytesView noise) {
  std::lock_guard lock(mutex_);
  if (kept_.empty() && !noise.empty()) kept_.assign(noise.substr(0, SHELL_TALK_LIMIT));
}

Bytes ShellTalk::kept() const {
  std::lock_guard lock(mutex_);
  return kept_;
}

std::optional<std::string> ShellTalk::shown() const {
  std::string line = tidy_talk(kept());
  if (line.empty()) return std::nullopt;
  return line;
}

std::string utf8_lossy(BytesView bytes) { return names::utf8_lossy(bytes); }

std::string tidy_talk(BytesView bytes) {
  std::string line;
  std::size_t characters = 0;
  // False when the line is full: the character is not taken.
  const auto put = [&](char32_t c) {
    if (characters == TALK_CHARACTERS) return false;
    append_utf8(line, c);
    ++characters;
    return true;
  };
  bool in_escape = false;
  bool space_due = false;  // white space seen since the last character kept
  for (std::size_t i = 0; i < bytes.size();) {
    char32_t c = next_character(bytes, i);
    if (in_escape) {
      in_escape = !is_ascii_letter(c);
      continue;
    }
    if (c == 0x1B) {
      in_escape = true;
      continue;
    }
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) c = U' ';
    if (is_white(c)) {
      space_due = characters > 0;
      continue;
    }
    if ((space_due && !put(U' ')) || !put(c)) return line + "\u2026";
    space_due = false;
  }
  return line;
}

}  // namespace tessaly::ssh
