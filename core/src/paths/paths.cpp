// Server paths as bytes, and the shell words and command lines built from
// them. Each operation scans its input once and allocates only its result.
#include "paths/paths.h"

#include <unordered_map>

#include "names/names.h"
#include "uuid/uuid.h"

namespace tessaly {
namespace paths {
namespace {

// The path without its trailing '/' bytes, at least one byte kept.
BytesView trimmed(BytesView path) {
  std::size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  return path.substr(0, end);
}

bool is_absolute(BytesView path) { return !path.empty() && path.front() == '/'; }

BytesView last_name_of(BytesView path) {
  BytesView t = trimmed(path);
  if (t == "/") return {};
  std::size_t slash = t.rfind('/');
  return slash == BytesView::npos ? t : t.substr(slash + 1);
}

void append_octal(Bytes& out, std::uint32_t mode) {
  mode &= 07777;
  char digits[4];
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + (mode & 7));
    mode >>= 3;
  } while (mode != 0);
  while (count > 0) out.push_back(digits[--count]);
}

void append_chmod_clause(Bytes& out, char type, std::uint32_t mode) {
  out.append("\\( -type ");
  out.push_back(type);
  out.append(" -exec chmod ");
  append_octal(out, mode);
  out.append(" {} + \\)");
}

constexpr std::string_view COPY_ENDING = ".tsy-copy-";

}  // namespace

// A starting point for find(1). find reads any first word that begins with
// '-', '(', ')', ',' or '!' as the start of its expression, so a relative
// path always gets "./" in front, and the empty path means ".".
Bytes find_start(BytesView path) {
  if (path.empty()) return Bytes(".");
  if (is_absolute(path)) return Bytes(path);
  Bytes start;
  start.reserve(path.size() + 2);
  start.append("./").append(path);
  return start;
}

Bytes trim(BytesView path) { return Bytes(trimmed(path)); }

Bytes join(BytesView folder, BytesView name) {
  if (folder.empty()) return Bytes(name);
  Bytes joined;
  joined.reserve(folder.size() + 1 + name.size());
  joined.append(folder);
  if (folder.back() != '/') joined.push_back('/');
  joined.append(name);
  return joined;
}

std::optional<Bytes> parent_folder(BytesView path) {
  BytesView t = trimmed(path);
  if (t.empty() || t == "/") return std::nullopt;
  std::size_t slash = t.rfind('/');
  if (slash == BytesView::npos) return Bytes();
  if (slash == 0) return Bytes("/");
  return Bytes(trimmed(t.substr(0, slash)));
}

Bytes parent(BytesView path) {
  std::size_t end = path.size();
  while (end > 0 && path[end - 1] == '/') --end;
  BytesView t = path.substr(0, end);
  std::size_t slash = t.rfind('/');
  if (t.empty() || slash == BytesView::npos) return Bytes();
  if (slash == 0) return Bytes("/");
  return Bytes(t.substr(0, slash));
}

Bytes last_name(BytesView path) { return Bytes(last_name_of(path)); }

Bytes normalize(BytesView path) {
  const bool absolute = is_absolute(path);
  Bytes out;
  out.reserve(path.size());
  if (absolute) out.push_back('/');
  // Kept parts are always some ".." (relative paths only) followed by
  // ordinary names; `names` counts the ordinary ones.
  std::size_t names = 0;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == BytesView::npos) end = path.size();
    BytesView part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (names > 0) {
        --names;
        std::size_t slash = out.rfind('/');
        if (slash == Bytes::npos) {
          out.clear();
        } else {
          out.resize(slash == 0 ? 1 : slash);
        }
        continue;
      }
      if (absolute) continue;
    } else {
      ++names;
    }
    if (!out.empty() && out != "/") out.push_back('/');
    out.append(part);
  }
  return out;
}

Bytes absolute(BytesView path, BytesView home) {
  if (is_absolute(path)) return normalize(path);
  return normalize(join(home, path));
}

bool is_within(BytesView path, BytesView folder) {
  BytesView p = trimmed(path);
  BytesView f = trimmed(folder);
  if (f == "/") return is_absolute(p);
  if (f.empty()) return !is_absolute(p);
  if (p == f) return true;
  return p.size() > f.size() && p.starts_with(f) && p[f.size()] == '/';
}

bool inside(BytesView folder, BytesView home) {
  Bytes folder_path;
  if (is_absolute(folder)) {
    folder_path = normalize(folder);
  } else {
    // One '/' always added: normalising removes any doubled separator.
    Bytes joined;
    joined.reserve(home.size() + 1 + folder.size());
    joined.append(home).append("/").append(folder);
    folder_path = normalize(joined);
  }
  return is_within(home, folder_path);
}

std::string display_from_home(BytesView path, BytesView home) {
  BytesView p = trimmed(path);
  BytesView h = trimmed(home);
  if (h.size() > 1 && is_within(p, h)) {
    std::string shown(HOME_SIGN);
    shown.append(names::text(p.substr(h.size())));
    return shown;
  }
  return names::text(p);
}

Bytes trash_folder(BytesView home) { return join(trimmed(home), TRASH_FOLDER); }

Bytes trash_path(BytesView home, BytesView rest) { return join(trash_folder(home), rest); }

Bytes trash_manifest_path(BytesView home, BytesView lot) {
  Bytes manifest;
  manifest.reserve(lot.size() + MANIFEST_ENDING.size());
  manifest.append(lot).append(MANIFEST_ENDING);
  return join(trash_folder(home), manifest);
}

bool names_item(BytesView path) {
  BytesView t = trimmed(path);
  if (t.empty() || t == "/") return false;
  BytesView name = last_name_of(t);
  return name != "." && name != "..";
}

std::pair<Bytes, Bytes> folder_and_name(BytesView path) {
  return {parent_folder(path).value_or(Bytes()), last_name(path)};
}

std::vector<std::optional<std::size_t>> holders(const std::vector<Bytes>& paths) {
  std::unordered_map<Bytes, std::size_t> first;
  std::vector<Bytes> normal;
  normal.reserve(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    normal.push_back(normalize(paths[i]));
    first.emplace(normal.back(), i);
  }
  std::vector<std::optional<std::size_t>> held(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (first.at(normal[i]) != i) held[i] = first.at(normal[i]);
    // Climbing to the top, the last given folder met is the outermost.
    for (auto up = parent_folder(normal[i]); up; up = parent_folder(*up))
      if (auto found = first.find(*up); found != first.end()) held[i] = found->second;
  }
  return held;
}

Bytes quote(BytesView bytes) {
  Bytes word;
  word.reserve(bytes.size() + 2);
  word.push_back('\'');
  for (char byte : bytes) {
    if (byte == '\'') {
      word.append("'\\''");
    } else {
      word.push_back(byte);
    }
  }
  word.push_back('\'');
  return word;
}

Bytes dash_safe(BytesView path) {
  if (path.empty()) return Bytes(".");
  if (path.front() != '-') return Bytes(path);
  Bytes safe;
  safe.reserve(path.size() + 2);
  safe.append("./").append(path);
  return safe;
}

void command_arg(Bytes& command, BytesView path) {
  command.append(quote(dash_safe(path)));
  command.push_back(' ');
}

}  // namespace paths

Bytes join_path(BytesView folder, BytesView name) { return paths::join(folder, name); }

Bytes name_of(BytesView path) { return paths::last_name(path); }

std::optional<Bytes> parent_path(BytesView path) { return paths::parent_folder(path); }

std::string display_path(BytesView path) { return names::text(path); }

std::string display_path_from_home(BytesView path, BytesView home) {
  return paths::display_from_home(path, home);
}

bool holds_home(BytesView folder, BytesView home) { return paths::inside(folder, home); }

Bytes parse_path(std::string_view text, BytesView current, BytesView home) {
  const std::string typed = names::compose(names::trim_white(text));
  BytesView t = typed;
  if (t.empty()) return paths::normalize(current);
  if (t == "/") return Bytes("/");
  if (t == paths::HOME_SIGN) return paths::normalize(home);
  if (t.front() == '/') return paths::normalize(t);
  if (t.starts_with("~/")) return paths::normalize(paths::join(home, t.substr(2)));
  return paths::normalize(paths::join(current, t));
}

Bytes remove_command(BytesView path) {
  Bytes command("rm -rf -- ");
  paths::command_arg(command, paths::trim(path));
  return command;
}

std::optional<Bytes> chmod_command(BytesView folder, std::optional<std::uint32_t> files_mode,
                                   std::optional<std::uint32_t> folders_mode) {
  if (!files_mode && !folders_mode) return std::nullopt;
  Bytes command("find ");
  paths::command_arg(command, paths::find_start(paths::trim(folder)));
  command.append("-mindepth 1 ");
  if (files_mode) paths::append_chmod_clause(command, 'f', *files_mode);
  if (files_mode && folders_mode) command.append(" -o ");
  if (folders_mode) paths::append_chmod_clause(command, 'd', *folders_mode);
  return command;
}

Bytes copy_command(BytesView source, BytesView destination, std::string_view tag) {
  // The copy is made inside a folder that mktemp creates beside the
  // destination, so it never lands in what an earlier, cut copy left there,
  // and a failure removes that folder only. The copy is put in place of the
  // destination once it is whole, so a failed copy never costs the item it
  // would replace. The destination is trimmed: "rm -rf link/" would empty
  // the folder a link points to instead of removing the link.
  const Bytes target = paths::trim(destination);
  Bytes folder_template = paths::find_start(target);
  folder_template.append(paths::COPY_ENDING).append(tag).append("XXXXXX");
  // Inside that folder the copy bears the destination's name, so that find
  // removes it whole when that is the marker's name. A destination that
  // names no item (a root, "." or "..") gives a plain name instead:
  // "$made/.." would be the folder's parent.
  const Bytes name = paths::names_item(target) ? paths::last_name(target) : Bytes("item");
  auto copy_arg = [&](Bytes& command) {
    command.append("\"$made\"/");
    paths::command_arg(command, name);
  };

  Bytes command("made=$(mktemp -d -- ");
  paths::command_arg(command, folder_template);
  command.append(") && { cp -pRP -- ");
  paths::command_arg(command, paths::trim(source));
  copy_arg(command);
  command.append("&& find ");
  copy_arg(command);
  command.append("-name ").append(names::DOMAIN_MARKER);
  command.append(" -prune -exec rm -rf -- {} + && rm -rf -- ");
  paths::command_arg(command, target);
  command.append("&& if [ -e ");
  copy_arg(command);
  command.append("] || [ -h ");
  copy_arg(command);
  command.append("]; then mv -f -- ");
  copy_arg(command);
  paths::command_arg(command, target);
  command.append("; fi && rmdir -- \"$made\" || { rm -rf -- \"$made\"; false; }; }");
  return command;
}

Bytes copy_command(BytesView source, BytesView destination) {
  return copy_command(source, destination, uuid::random_name());
}

void push_copy_command(std::vector<Bytes>& commands, const CopyStep& step) {
  commands.push_back(copy_command(step.source, step.destination));
}

}  // namespace tessaly
