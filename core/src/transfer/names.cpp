// The names the transfer engine leaves out, keeps back or says, the server
// form of a local name.
#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

#include "names/names.h"
#include "queue/replaced.h"
#include "transfer/transfer.h"

namespace tessaly::transfer {

namespace {

std::string ascii_lower(BytesView name) {
  std::string out(name);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool ends_with(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

}  // namespace

bool never_sent(BytesView name, bool all) {
  if (name == ".tsy-partial" || name == names::DOMAIN_MARKER) return true;
  // What a download's run left beside the user's files: the old copies it
  // replaced, and a new file waiting to take its place.
  if (name.starts_with(queue::KEPT_MARKER) || ends_with(name, queue::WAITING_SUFFIX)) return true;
  if (!all) return false;
  if (name.size() >= 2 && name.substr(0, 2) == "._") return true;
  const std::string lower = ascii_lower(name);
  return lower == ".ds_store" || lower == "thumbs.db" || lower == "desktop.ini";
}

bool kept_private(BytesView name, bool folder) {
  if (name.empty()) return false;
  const std::string lower = ascii_lower(name);
  if (folder) return lower == ".git" || lower == ".svn" || lower == ".hg";
  return lower.back() == '~' || ends_with(lower, ".swp") || ends_with(lower, ".swo") ||
         ends_with(lower, ".bak") || ends_with(lower, ".orig");
}

bool holds_secrets(BytesView name) {
  const std::string lower = ascii_lower(name);
  if (lower == ".env") return true;
  if (lower.rfind(".env.", 0) != 0) return false;
  static constexpr std::array<std::string_view, 4> SAMPLES = {".env.dist", ".env.sample",
                                                              ".env.example", ".env.template"};
  return std::find(SAMPLES.begin(), SAMPLES.end(), lower) == SAMPLES.end();
}

Bytes server_name(BytesView local_name) {
  if (!names::is_utf8(local_name)) return Bytes(local_name);
  return names::compose(local_name);
}

}  // namespace tessaly::transfer
