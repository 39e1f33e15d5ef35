// A desktop entry of another package, from any bytes, and the command its
// Exec line makes for files whose names hold what a shell or a naive split
// would take apart. Beyond not crashing:
// - an entry read as an application always makes a command, whose program
//   is the same whatever the files and never a file;
// - no file's name is ever cut into several arguments or joined with
//   another: with the files' mentions taken out, the command is the one the
//   entry makes for no file (an argument that was a file alone goes);
// - a file after the first comes only as a whole argument of its own,
//   right after the one before it, and only where the line holds %F or %U;
//   nothing asked for one file (%f, %u) ever gets more than one.
#include <QString>
#include <QUrl>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "models/folders/desktop_apps.h"

namespace {

using namespace tessaly::app;

void require(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "desktop_entry: %s\n", what);
    std::abort();
  }
}

constexpr const char* LOCALES[] = {"", "C", "de_DE.UTF-8", "sr_RS@latin", "pt_BR", "fr"};

// Names that a shell, a split on spaces or an expansion of field codes would
// take apart; each with a mark that no entry holds, so that its mentions can
// be found.
const std::vector<std::string> FILES = {
    "/tmp/\x02"
    "0\x02 it's \"a\" %f $(x) \\;\n.txt",
    "/tmp/\x02"
    "1\x02 %U --help",
    "/tmp/\x02"
    "2\x02 `b` ;c",
};

std::string address(const std::string& path) {
  return QUrl::fromLocalFile(QString::fromStdString(path))
      .toString(QUrl::FullyEncoded)
      .toStdString();
}

bool mentions(const std::string& argument, std::size_t file) {
  return argument.find(FILES[file]) != std::string::npos ||
         argument.find(address(FILES[file])) != std::string::npos;
}

bool is_file(const std::string& argument, std::size_t file) {
  return argument == FILES[file] || argument == address(FILES[file]);
}

// The argument with every mention of the first file taken out.
std::string without_first(std::string argument) {
  for (const std::string& mention : {address(FILES[0]), FILES[0]}) {
    for (auto at = argument.find(mention); at != std::string::npos; at = argument.find(mention, at))
      argument.erase(at, mention.size());
  }
  return argument;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  // The files' marks are not the entry's to hold.
  if (text.find('\x02') != std::string_view::npos || text.find("%02") != std::string_view::npos)
    return 0;
  const char* locale = LOCALES[data[0] % std::size(LOCALES)];
  const auto app =
      parseDesktopEntry(text, "fuzz.desktop", "/usr/share/applications/fuzz.desktop", locale);
  if (!app) return 0;

  const auto none = execArguments(*app, {});
  const auto one = execArguments(*app, {FILES[0]});
  const auto three = execArguments(*app, FILES);
  require(none && one && three, "an entry read makes no command");
  require(!none->empty() && !none->front().empty(), "a command without a program");
  require(one->front() == none->front() && three->front() == none->front(),
          "the files change the program");
  for (const auto* command : {&*none, &*one, &*three})
    for (std::size_t file = 0; file < FILES.size(); ++file)
      require(!mentions(command->front(), file), "a file's name is the program");
  // Texts of the entry that happen to hold a file's address leave the
  // rest unproven.
  for (const std::string& argument : *none)
    for (std::size_t file = 0; file < FILES.size(); ++file)
      if (mentions(argument, file)) return 0;

  for (const std::string& argument : *none)
    for (std::size_t file = 0; file < FILES.size(); ++file)
      require(!mentions(argument, file), "a file named without files");
  for (const std::string& argument : *one)
    for (std::size_t file = 1; file < FILES.size(); ++file)
      require(!mentions(argument, file), "a file not given is named");

  // One file: the command for none, with the file in its places.
  std::vector<std::string> stripped;
  for (const std::string& argument : *one)
    if (!is_file(argument, 0)) stripped.push_back(without_first(argument));
  require(stripped == *none, "a file's name changed the other arguments");

  // Three files: the later ones only as whole arguments following the one
  // before, and only where the line asks for a list.
  const bool asks_list =
      app->exec.find("%F") != std::string::npos || app->exec.find("%U") != std::string::npos;
  std::vector<std::string> firsts;
  for (std::size_t i = 0; i < three->size(); ++i) {
    const std::string& argument = (*three)[i];
    bool later = false;
    for (std::size_t file = 1; file < FILES.size(); ++file) {
      if (!mentions(argument, file)) continue;
      require(is_file(argument, file), "a later file inside another argument");
      require(asks_list, "one file asked for and several given");
      require(i > 0 && is_file((*three)[i - 1], file - 1) &&
                  ((argument == FILES[file]) == ((*three)[i - 1] == FILES[file - 1])),
              "a later file not right after the one before it");
      later = true;
    }
    if (!later) firsts.push_back(argument);
  }
  require(firsts == *one, "more files changed what the first one makes");
  return 0;
}
