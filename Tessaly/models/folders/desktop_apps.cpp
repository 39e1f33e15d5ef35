/*
 * Finds the applications that .desktop files describe, tells which of them open a MIME type, and
 * starts one with files. XdgFolders turns environment variables into ordered folders;
 * DesktopApps::read walks them, keeps the entries that parse and whose programs exist, then loads
 * the mimeapps.list files. The queries work on what was kept and do not go back to the disk. Order
 * carries the meaning: an earlier folder, list or key wins over a later one. execTokens is the one
 * parser of Exec lines, used to accept an entry, to find its program and to build the arguments of
 * a launch.
 */
#include "models/folders/desktop_apps.h"

#include <fcntl.h>
#include <unistd.h>

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <system_error>

#include "models/common/launch.h"

namespace tessaly::app {

namespace fs = std::filesystem;

namespace {

// A desktop entry or mimeapps.list larger than this is no honest one.
constexpr std::uintmax_t MAX_ENTRY_BYTES = 1 << 20;

// getenv gives null for an unset variable, which a std::string cannot be built from, so unset and
// empty both come out as "".
std::string processVariable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Empty parts are dropped: "a::b:" gives a and b, and an empty text gives nothing. The loop ends
// because the last part sets `end` to the size, which puts `start` one past it.
std::vector<std::string> splitOn(std::string_view text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) parts.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::string valueIn(const QProcessEnvironment& environment, const char* name) {
  return environment.value(QString::fromLatin1(name)).toStdString();
}

std::vector<fs::path> folderList(const QProcessEnvironment& environment, const char* variable,
                                 std::vector<fs::path> fallback) {
  // The fallback is taken when no absolute entry is left, so a variable holding only relative
  // paths counts as unset.
  std::vector<fs::path> folders;
  // Relative entries are ignored, as the base directory rules say.
  for (const std::string& part : splitOn(valueIn(environment, variable), ':'))
    if (fs::path(part).is_absolute()) folders.emplace_back(part);
  return folders.empty() ? fallback : folders;
}

fs::path homeFolder(const QProcessEnvironment& environment, const char* variable, const char* underHome) {
  const fs::path set = valueIn(environment, variable);
  // An unset variable gives an empty path, which is not absolute, so it falls through to the
  // folder under HOME just as a relative one does.
  if (set.is_absolute()) return set;
  return fs::path(valueIn(environment, "HOME")) / underHome;
}

// The carriage return is stripped too, so a file with CRLF line ends reads like one with plain
// line feeds.
std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return std::string(text.substr(first, last - first + 1));
}

// The groups of a key file, each its keys and raw values in their order.
using Group = std::vector<std::pair<std::string, std::string>>;
// Lines before the first header belong to no group and are skipped, as are lines without '='.
// Values stay escaped here: the caller knows whether a key holds one string or a list, and the two
// are undone differently.
std::map<std::string, Group> readGroups(std::string_view text) {
  std::map<std::string, Group> groups;
  Group* current = nullptr;
  for (const std::string& rawLine : splitOn(text, '\n')) {
    const std::string line = trimmed(rawLine);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      // A group named twice goes on filling the same entry. A header without its closing bracket
      // sets `current` to null, so the keys under it are not credited to the group before. The
      // pointer stays good while groups are added, since a std::map does not move its elements.
      current = line.back() == ']' ? &groups[line.substr(1, line.size() - 2)] : nullptr;
      continue;
    }
    const auto equals = line.find('=');
    if (!current || equals == std::string::npos) continue;
    current->emplace_back(trimmed(std::string_view(line).substr(0, equals)),
                          trimmed(std::string_view(line).substr(equals + 1)));
  }
  return groups;
}

// The first of two equal keys wins. The pointer leads into the group and must not outlive it.
const std::string* valueOf(const Group& group, std::string_view key) {
  for (const auto& [name, value] : group)
    if (name == key) return &value;
  return nullptr;
}

// A string value's escapes: \s \n \t \r \\. Others stay as they are, for
// the Exec line's own quoting to read; `listSeparator` also undoes "\;".
std::string unescaped(std::string_view raw, bool listSeparator = false) {
  std::string out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // A backslash that ends the text has nothing to escape and is kept as it is.
    if (raw[i] != '\\' || i + 1 == raw.size()) {
      out += raw[i];
      continue;
    }
    const char next = raw[++i];
    switch (next) {
      case 's': out += ' '; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case '\\': out += '\\'; break;
      case ';':
        if (listSeparator) {
          out += ';';
          break;
        }
        // Outside a list "\;" is no escape, so the backslash and the semicolon are both kept.
        [[fallthrough]];
      default: out += '\\'; out += next;
    }
  }
  return out;
}

std::vector<std::string> listValue(std::string_view raw) {
  std::vector<std::string> items;
  std::string item;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // An escaped pair is copied whole, so that its semicolon does not end the item; unescaped then
    // undoes each item once. For example "a\;b;c;" gives "a;b" and "c", and the closing semicolon
    // adds no empty item.
    if (raw[i] == '\\' && i + 1 < raw.size()) {
      item += raw[i];
      item += raw[++i];
    } else if (raw[i] == ';') {
      if (!item.empty()) items.push_back(unescaped(item, true));
      item.clear();
    } else {
      item += raw[i];
    }
  }
  if (!item.empty()) items.push_back(unescaped(item, true));
  return items;
}

// The keys to try for a localised value, best first, by the rules of
// lang_COUNTRY.ENCODING@MODIFIER; the key itself last.
std::vector<std::string> localisedKeys(std::string_view key, std::string_view locale) {
  std::string rest(locale);
  std::string modifier;
  // The modifier is cut off before the encoding, since it stands last. For Name and
  // sr_RS.UTF-8@latin the keys are Name[sr_RS@latin], Name[sr_RS], Name[sr@latin], Name[sr] and
  // Name.
  if (auto at = rest.find('@'); at != std::string::npos) {
    modifier = rest.substr(at + 1);
    rest.erase(at);
  }
  if (auto dot = rest.find('.'); dot != std::string::npos) rest.erase(dot);
  std::string lang = rest, country;
  if (auto under = rest.find('_'); under != std::string::npos) {
    lang = rest.substr(0, under);
    country = rest.substr(under + 1);
  }
  std::vector<std::string> keys;
  const std::string base(key);
  // An empty locale, C and POSIX name no language, so only the plain key is tried.
  if (!lang.empty() && lang != "C" && lang != "POSIX") {
    if (!country.empty() && !modifier.empty())
      keys.push_back(base + "[" + lang + "_" + country + "@" + modifier + "]");
    if (!country.empty()) keys.push_back(base + "[" + lang + "_" + country + "]");
    if (!modifier.empty()) keys.push_back(base + "[" + lang + "@" + modifier + "]");
    keys.push_back(base + "[" + lang + "]");
  }
  keys.push_back(base);
  return keys;
}

const std::string* localisedValue(const Group& group, std::string_view key, std::string_view locale) {
  for (const std::string& candidate : localisedKeys(key, locale))
    if (const std::string* value = valueOf(group, candidate)) return value;
  return nullptr;
}

// Only the exact text "true" counts; a missing key, "True" or "1" is false.
bool isTrue(const Group& group, std::string_view key) {
  const std::string* value = valueOf(group, key);
  return value && *value == "true";
}

// --- The Exec line ---------------------------------------------------------------------------

// One argument of the line: its text, with the field codes standing where
// they were (a code is stored as '%' and its letter in `codes`, at the
// offsets where it sits in `text`).
struct ExecArgument {
  // For --open=%f the text is "--open=" and the code is 'f' at offset 7, the place where the
  // file's name goes in.
  std::string text;
  std::vector<std::pair<std::size_t, char>> codes;
};

// The letters that execArguments gives no value are known too, so an entry that uses them is still
// accepted and the code is dropped at launch.
bool knownCode(char c) { return std::string_view("fFuUickdDnNvm").find(c) != std::string_view::npos; }

// The line's arguments with their quoting undone; none when it does not
// parse: an unterminated quote, a lone backslash or '%' at the end, a code
// that no rule knows, or a field code inside a quoted argument, which the
// rules leave undefined and which would splice a file's name into a text
// that a program may run as a command.
std::optional<std::vector<ExecArgument>> execTokens(std::string_view line) {
  std::vector<ExecArgument> arguments;
  ExecArgument current;
  // Told apart from an empty text: a pair of quotes with nothing between them sets it and gives an
  // empty argument, while a run of blanks gives none.
  bool inArgument = false;
  auto finish = [&] {
    if (inArgument) arguments.push_back(std::move(current));
    current = {};
    inArgument = false;
  };
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == ' ' || c == '\t' || c == '\n') {
      finish();
      continue;
    }
    inArgument = true;
    if (c == '"') {
      bool closed = false;
      for (++i; i < line.size(); ++i) {
        const char q = line[i];
        if (q == '"') {
          closed = true;
          break;
        }
        // Within quotes a backslash escapes only the quote, the backtick, the dollar sign and
        // itself; before other characters it stays in the text. Outside quotes, further down, it
        // makes whatever follows literal, blanks included.
        if (q == '\\' && i + 1 < line.size() &&
            std::string_view("\"`$\\").find(line[i + 1]) != std::string_view::npos) {
          current.text += line[++i];
        } else if (q == '%' && i + 1 < line.size() && line[i + 1] == '%') {
          current.text += '%';
          ++i;
        } else if (q == '%') {
          return std::nullopt;
        } else {
          current.text += q;
        }
      }
      if (!closed) return std::nullopt;
    } else if (c == '\\') {
      if (i + 1 == line.size()) return std::nullopt;
      current.text += line[++i];
    } else if (c == '%') {
      if (i + 1 == line.size()) return std::nullopt;
      const char code = line[++i];
      if (code == '%') {
        current.text += '%';
      } else if (knownCode(code)) {
        // The offset is the length of the text so far, so the codes are stored in rising order,
        // which execArguments relies on when it cuts the text between them.
        current.codes.emplace_back(current.text.size(), code);
      } else {
        return std::nullopt;
      }
    } else {
      current.text += c;
    }
  }
  finish();
  // The program itself never comes from a field code: a file's name must
  // not become what is run.
  if (arguments.empty() || !arguments.front().codes.empty() || arguments.front().text.empty())
    return std::nullopt;
  // At most one code names the files, and a code that stands for several
  // arguments (a list of files, the icon's two) is an argument of its own.
  int fileCodes = 0;
  for (const ExecArgument& argument : arguments) {
    // True for an argument that is just %F, false for --open=%F or %f%c. With text around it, a
    // list of files would have no single place to go.
    const bool alone = argument.text.empty() && argument.codes.size() == 1;
    for (const auto& [offset, code] : argument.codes) {
      if (std::string_view("fuFU").find(code) != std::string_view::npos) ++fileCodes;
      if (std::string_view("FUi").find(code) != std::string_view::npos && !alone) return std::nullopt;
    }
  }
  if (fileCodes > 1) return std::nullopt;
  return arguments;
}

std::string fileAddress(const std::string& path) {
  return QUrl::fromLocalFile(QString::fromStdString(path)).toString(QUrl::FullyEncoded).toStdString();
}

// The file type is checked as well because folders usually carry the execute permission too. A
// path that does not exist is simply false, since the error goes into `error` instead of being
// thrown.
bool isExecutable(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

// A program named as the Exec and TryExec keys name it: a path, or a name
// looked up in $PATH.
bool programFound(const std::string& program) {
  // A name with a slash is a path and is not looked up in the folders.
  if (program.find('/') != std::string::npos) return isExecutable(program);
  for (const std::string& folder : splitOn(processVariable("PATH"), ':'))
    if (isExecutable(fs::path(folder) / program)) return true;
  return false;
}

std::optional<std::string> readSmallFile(const fs::path& path) {
  std::error_code error;
  // The size is asked before opening, so an oversized file is turned down without being read; one
  // of exactly MAX_ENTRY_BYTES still passes.
  const auto size = fs::file_size(path, error);
  if (error || size > MAX_ENTRY_BYTES) return std::nullopt;
  // Close-on-exec: a program the app starts meanwhile holds nothing of it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  char chunk[4096];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    // A signal can interrupt the read before a byte has come; that is not the end of the file, so
    // it is tried again.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return bytes;
}

bool holds(const std::vector<std::string>& list, std::string_view item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

XdgFolders XdgFolders::fromEnvironment() { return from(QProcessEnvironment::systemEnvironment()); }

XdgFolders XdgFolders::from(const QProcessEnvironment& environment) {
  XdgFolders folders;
  folders.dataHome = homeFolder(environment, "XDG_DATA_HOME", ".local/share");
  folders.dataDirs = folderList(environment, "XDG_DATA_DIRS", {"/usr/local/share", "/usr/share"});
  folders.configHome = homeFolder(environment, "XDG_CONFIG_HOME", ".config");
  folders.configDirs = folderList(environment, "XDG_CONFIG_DIRS", {"/etc/xdg"});
  for (std::string desktop : splitOn(valueIn(environment, "XDG_CURRENT_DESKTOP"), ':')) {
    // The names become parts of file names in DesktopApps::read, where "Foo" has to find
    // foo-mimeapps.list. Only A to Z are changed, so the result does not hang on the process's
    // locale.
    std::transform(desktop.begin(), desktop.end(), desktop.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c); });
    folders.desktops.push_back(std::move(desktop));
  }
  // The first variable that is not empty decides, so LC_ALL overrides the other two. When all are
  // empty the locale stays empty and names come from the unlocalised keys.
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    folders.locale = valueIn(environment, variable);
    if (!folders.locale.empty()) break;
  }
  return folders;
}

// Gives nothing for an entry that is not an application, is hidden, lacks a name or an Exec line,
// or has an Exec line that execTokens refuses. Whether the program exists is not asked here but in
// DesktopApps::read.
std::optional<DesktopApp> parseDesktopEntry(std::string_view text, std::string id, fs::path file,
                                            std::string_view locale) {
  const auto groups = readGroups(text);
  const auto found = groups.find("Desktop Entry");
  if (found == groups.end()) return std::nullopt;
  const Group& entry = found->second;
  const std::string* type = valueOf(entry, "Type");
  if (!type || *type != "Application" || isTrue(entry, "Hidden")) return std::nullopt;
  const std::string* name = localisedValue(entry, "Name", locale);
  const std::string* exec = valueOf(entry, "Exec");
  if (!name || !exec) return std::nullopt;
  DesktopApp app;
  app.id = std::move(id);
  app.file = std::move(file);
  app.name = unescaped(*name);
  // Exec is escaped twice, and this undoes the outer layer; execTokens undoes the inner one. Four
  // backslashes in the file become two here and one in the argument.
  app.exec = unescaped(*exec);
  if (!execTokens(app.exec)) return std::nullopt;
  if (const std::string* icon = localisedValue(entry, "Icon", locale)) app.icon = unescaped(*icon);
  if (const std::string* path = valueOf(entry, "Path")) app.workingFolder = unescaped(*path);
  if (const std::string* tryExec = valueOf(entry, "TryExec")) app.tryExec = unescaped(*tryExec);
  if (const std::string* types = valueOf(entry, "MimeType")) app.mimeTypes = listValue(*types);
  app.noDisplay = isTrue(entry, "NoDisplay");
  app.terminal = isTrue(entry, "Terminal");
  return app;
}

// Builds the program and its arguments as a list, with no shell in between, so a file name with
// blanks stays one argument. A line with %f or %u takes only the first of `files`; %F and %U take
// all of them, each as its own argument.
std::optional<std::vector<std::string>> execArguments(const DesktopApp& app,
                                                      const std::vector<std::string>& files) {
  auto tokens = execTokens(app.exec);
  if (!tokens) return std::nullopt;
  std::vector<std::string> arguments;
  bool filesGiven = false;
  for (const ExecArgument& token : *tokens) {
    // A code standing alone may become several arguments, or none.
    if (token.text.empty() && token.codes.size() == 1) {
      // The `continue` in each case moves on to the next token, past the code below that would
      // push a text. That is how %f without files, or %i without an icon, leaves no argument
      // behind instead of an empty one.
      switch (token.codes.front().second) {
        case 'f':
        case 'u':
          filesGiven = true;
          if (!files.empty())
            arguments.push_back(token.codes.front().second == 'f' ? files.front() : fileAddress(files.front()));
          continue;
        case 'F':
        case 'U':
          filesGiven = true;
          for (const std::string& file : files)
            arguments.push_back(token.codes.front().second == 'F' ? file : fileAddress(file));
          continue;
        case 'i':
          if (!app.icon.empty()) {
            arguments.push_back("--icon");
            arguments.push_back(app.icon);
          }
          continue;
        case 'c': arguments.push_back(app.name); continue;
        case 'k': arguments.push_back(app.file.string()); continue;
        default: continue;  // deprecated: dropped
      }
    }
    // Codes within a longer argument stand for one text each, in place.
    std::string text;
    std::size_t at = 0;
    for (const auto& [offset, code] : token.codes) {
      // Copies the text between the last code and this one, then the code's value. For
      // "--in=%f.bak" the text is "--in=.bak" and the offset 5: "--in=" is copied, the file
      // follows, and ".bak" is added after the loop.
      text += token.text.substr(at, offset - at);
      at = offset;
      switch (code) {
        case 'f':
          filesGiven = true;
          if (!files.empty()) text += files.front();
          break;
        case 'u':
          filesGiven = true;
          if (!files.empty()) text += fileAddress(files.front());
          break;
        case 'c': text += app.name; break;
        case 'k': text += app.file.string(); break;
        default: break;  // the deprecated codes stand for nothing
      }
    }
    text += token.text.substr(at);
    arguments.push_back(std::move(text));
  }
  // The line names no place for a file, so the first one goes at the end. A file code met above
  // sets filesGiven, which keeps the file from being passed twice.
  if (!filesGiven && !files.empty()) arguments.push_back(files.front());
  return arguments;
}

// Refuses an application that wants a terminal, since none is opened here. True tells what
// launchDetached reported for the start, not that the files were opened.
bool launchApp(const DesktopApp& app, const std::vector<std::string>& files) {
  if (app.terminal) return false;
  const auto arguments = execArguments(app, files);
  if (!arguments || arguments->empty()) return false;
  QStringList rest;
  for (auto it = arguments->begin() + 1; it != arguments->end(); ++it) rest << QString::fromStdString(*it);
  std::error_code error;
  // A working folder that does not exist is passed as an empty string, so a stale Path key does
  // not reach launchDetached.
  const QString folder = !app.workingFolder.empty() && fs::is_directory(app.workingFolder, error)
                             ? QString::fromStdString(app.workingFolder)
                             : QString();
  return launchDetached(QString::fromStdString(arguments->front()), rest, folder);
}

// dataHome goes in front of dataDirs, so a user's entry is met before the system's entry of the
// same id.
DesktopApps DesktopApps::read(const XdgFolders& folders) {
  DesktopApps apps;
  std::vector<fs::path> dataFolders{folders.dataHome};
  dataFolders.insert(dataFolders.end(), folders.dataDirs.begin(), folders.dataDirs.end());

  // The first file of an id wins, whatever it says: a hidden or broken
  // entry of the user's hides the system's entry of the same id.
  std::set<std::string> seen;
  for (const fs::path& base : dataFolders) {
    const fs::path root = base / "applications";
    std::error_code error;
    if (!fs::is_directory(root, error)) continue;
    // An error during the walk ends it, and the files found until then are still used.
    std::vector<fs::path> files;
    for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error), end;
         !error && it != end; it.increment(error)) {
      if (it->path().extension() == ".desktop" && it->is_regular_file(error)) files.push_back(it->path());
    }
    // The walk gives files in no set order. Sorting makes the choice repeatable when two files
    // lead to one id, and fixes the order of apps_, in which forType offers applications.
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
      std::string id = fs::relative(file, root, error).generic_string();
      if (error) continue;
      // The id is the path below the folder with dashes for slashes: tools/view.desktop becomes
      // tools-view.desktop, the form in which the mimeapps.list files name it.
      std::replace(id.begin(), id.end(), '/', '-');
      if (!seen.insert(id).second) continue;
      const auto text = readSmallFile(file);
      if (!text) continue;
      auto app = parseDesktopEntry(*text, id, file, folders.locale);
      if (!app) continue;
      // Installed: its TryExec, when it has one, and the program its Exec
      // line starts are there to run.
      if (!app->tryExec.empty() && !programFound(app->tryExec)) continue;
      // The result can be used without a check because parseDesktopEntry keeps only entries whose
      // Exec line parses, and a parsed line has a first argument that is not empty.
      if (!programFound(execTokens(app->exec)->front().text)) continue;
      apps.apps_.push_back(std::move(*app));
    }
  }

  // The mimeapps.list files in their order; a desktop's own file may only
  // say defaults.
  auto addList = [&](const fs::path& folder) {
    // The desktop's own lists go in before the folder's general one, so their defaults are asked
    // first.
    for (const std::string& desktop : folders.desktops) {
      if (auto text = readSmallFile(folder / (desktop + "-mimeapps.list"))) {
        auto groups = readGroups(*text);
        ListFile list;
        // A missing group is created empty by the lookup, so a list without defaults simply adds
        // none.
        for (const auto& [type, ids] : groups["Default Applications"])
          list.defaults.emplace_back(type, listValue(ids));
        apps.lists_.push_back(std::move(list));
      }
    }
    if (auto text = readSmallFile(folder / "mimeapps.list")) {
      auto groups = readGroups(*text);
      ListFile list;
      for (const auto& [type, ids] : groups["Default Applications"]) list.defaults.emplace_back(type, listValue(ids));
      for (const auto& [type, ids] : groups["Added Associations"]) list.added.emplace_back(type, listValue(ids));
      for (const auto& [type, ids] : groups["Removed Associations"]) list.removed.emplace_back(type, listValue(ids));
      apps.lists_.push_back(std::move(list));
    }
  };
  // The user's configuration comes first, then the system's, then the data folders; the lookups
  // below go through lists_ in this order.
  addList(folders.configHome);
  for (const fs::path& folder : folders.configDirs) addList(folder);
  for (const fs::path& folder : dataFolders) addList(folder / "applications");
  return apps;
}

// Gives a pointer into apps_, or null; it must not outlive this object. No id occurs twice, since
// read keeps one file for each.
const DesktopApp* DesktopApps::find(std::string_view id) const {
  for (const DesktopApp& app : apps_)
    if (app.id == id) return &app;
  return nullptr;
}

// Lists may name applications that are not installed or that need a terminal. Both give null here,
// so the lookups pass on to the next id.
const DesktopApp* DesktopApps::startable(std::string_view id) const {
  const DesktopApp* app = find(id);
  return app && !app->terminal ? app : nullptr;
}

// Leaves out NoDisplay entries, which the lookups by type still offer. Names are compared by the
// user's locale, and equal names keep the order of apps_.
std::vector<const DesktopApp*> DesktopApps::listed() const {
  std::vector<const DesktopApp*> out;
  for (const DesktopApp& app : apps_)
    if (!app.noDisplay && !app.terminal) out.push_back(&app);
  std::stable_sort(out.begin(), out.end(), [](const DesktopApp* a, const DesktopApp* b) {
    return QString::fromStdString(a->name).localeAwareCompare(QString::fromStdString(b->name)) < 0;
  });
  return out;
}

namespace {

const std::vector<std::string>* idsFor(
    const std::vector<std::pair<std::string, std::vector<std::string>>>& group, std::string_view type) {
  for (const auto& [name, ids] : group)
    if (name == type) return &ids;
  return nullptr;
}

}  // namespace

// With no usable default named in a list, takes the best associated application, the one forType
// would put first.
const DesktopApp* DesktopApps::defaultFor(std::string_view mimeType) const {
  if (const DesktopApp* named = namedDefaultFor(mimeType)) return named;
  const auto associated = forType(mimeType, 1);
  return associated.empty() ? nullptr : associated.front();
}

// A list's removals are noted after its own defaults were tried, so they bind only the lists that
// follow. If the first list removes a.desktop and the next has the defaults a.desktop;b.desktop,
// the answer is b.desktop.
const DesktopApp* DesktopApps::namedDefaultFor(std::string_view mimeType) const {
  std::vector<std::string> removed;
  for (const ListFile& list : lists_) {
    if (const auto* ids = idsFor(list.defaults, mimeType))
      for (const std::string& id : *ids)
        if (!holds(removed, id))
          if (const DesktopApp* app = startable(id)) return app;
    if (const auto* ids = idsFor(list.removed, mimeType)) removed.insert(removed.end(), ids->begin(), ids->end());
  }
  return nullptr;
}

std::vector<const DesktopApp*> DesktopApps::forType(std::string_view mimeType, std::size_t limit) const {
  std::vector<const DesktopApp*> out;
  std::vector<std::string> removed;
  // Takes null, so the result of startable can be passed straight in. An application named by
  // several lists keeps its first, best place.
  auto add = [&](const DesktopApp* app) {
    if (app && out.size() < limit && !holds(removed, app->id) &&
        std::find(out.begin(), out.end(), app) == out.end())
      out.push_back(app);
  };
  for (const ListFile& list : lists_) {
    // Within one list the defaults come before the added associations, so the result runs from the
    // most to the least preferred.
    for (const auto* group : {&list.defaults, &list.added})
      if (const auto* ids = idsFor(*group, mimeType))
        for (const std::string& id : *ids) add(startable(id));
    if (const auto* ids = idsFor(list.removed, mimeType)) removed.insert(removed.end(), ids->begin(), ids->end());
  }
  // The types that entries claim for themselves come last, after all lists were read, so a removal
  // in one of the lists holds against them.
  for (const DesktopApp& app : apps_)
    if (!app.terminal && holds(app.mimeTypes, mimeType)) add(&app);
  return out;
}

}  // namespace tessaly::app
