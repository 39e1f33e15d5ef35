// The list of versions the update checker reads once its signature holds,
// from any bytes, and a list made of the input's words. Beyond not
// crashing: what it names as newest is a dotted version; of a list made of
// words it is the highest of the words that are versions, none without one;
// and the order of versions is one: each the same as itself, two compared
// either way agree, and it goes on through a third.
#include "models/desktop/update_feed.h"

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace tessaly::app;

void require(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "update_feed: %s\n", what);
    std::abort();
  }
}

// One to four numbers of ASCII digits, between dots.
bool dotted(std::string_view text) {
  int numbers = 0;
  bool digit = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c == '.' && digit) {
      ++numbers;
      digit = false;
    } else {
      return false;
    }
  }
  return digit && numbers < 4;
}

std::string escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

int sign(int n) { return n < 0 ? -1 : n > 0 ? 1 : 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto newest = newestVersion(QByteArray(text.data(), qsizetype(text.size()))))
    require(dotted(*newest), "a newest version that is no version");

  // The input's words, one a line, as the list's versions.
  std::vector<std::string> words;
  for (std::size_t at = 0; at <= text.size() && words.size() < 16;) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    std::string word(text.substr(at, end - at));
    // Only characters that XML carries and QString keeps as they are.
    bool plain = true;
    for (unsigned char c : word) plain = plain && c >= 0x20 && c < 0x7f;
    if (plain) words.push_back(std::move(word));
    at = end + 1;
  }
  std::string feed = "<?xml version=\"1.0\"?>\n<versions>\n";
  std::optional<std::string> highest;
  for (const std::string& word : words) {
    feed += "  <release version=\"" + escaped(word) + "\"/>\n";
    if (dotted(word) && (!highest || compareVersions(word, *highest) > 0)) highest = word;
  }
  feed += "</versions>\n";
  const auto newest = newestVersion(QByteArray::fromStdString(feed));
  require(newest.has_value() == highest.has_value(),
          "a list read with or without a version otherwise");
  if (newest) require(compareVersions(*newest, *highest) == 0, "not the highest version");

  for (std::size_t i = 0; i < words.size() && i < 3; ++i) {
    const std::string& a = words[i];
    require(compareVersions(a, a) == 0, "a version differs from itself");
    for (std::size_t j = 0; j < words.size() && j < 3; ++j) {
      const std::string& b = words[j];
      require(sign(compareVersions(a, b)) == -sign(compareVersions(b, a)), "two orders disagree");
      for (std::size_t k = 0; k < words.size() && k < 3; ++k) {
        const std::string& c = words[k];
        if (compareVersions(a, b) <= 0 && compareVersions(b, c) <= 0)
          require(compareVersions(a, c) <= 0, "the order does not go on through a third");
      }
    }
  }
  return 0;
}
