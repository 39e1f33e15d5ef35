// The folder read from the URL a file manager hands a direct save: the
// forms receivers send, and what is refused.
#include "models/folders/direct_save.h"

#include <gtest/gtest.h>

namespace tessaly::app {
namespace {

// The test is a table: a new URL form needs only a new row, and the computer's name is passed in,
// so the result doesn't hang on the machine that runs it.
TEST(DirectSave, TheFolderOfAFileUrlOfThisComputer) {
  struct Case {
    const char* name;
    // A literal ends at its first NUL when it becomes a QByteArray, so the NUL row has to spell it
    // %00.
    QByteArray url;
    // Nullopt stands for a refusal, which differs from any folder, "/" included.
    std::optional<std::string> folder;
  };
  // The last name is cut off and the rest is the folder: /tmp/./x/../drop/a.txt resolves to
  // /tmp/drop/a.txt and gives /tmp/drop, while /tmp/drop/ has nothing after its slash and keeps
  // drop.
  const Case cases[] = {
      {"no host", "file:///tmp/drop/a.txt", "/tmp/drop"},
      {"this computer by name, in any case", "file://Desk-7/tmp/drop/a.txt", "/tmp/drop"},
      {"localhost", "file://LOCALHOST/tmp/a.txt", "/tmp"},
      {"no authority at all", "file:/tmp/a.txt", "/tmp"},
      {"white space around it", " file:///tmp/a.txt\r\n", "/tmp"},
      {"percent-encoded", "file:///tmp/caf%C3%A9%20bar/a%25.txt", "/tmp/caf\xc3\xa9 bar"},
      {"a folder named by its slash", "file:///tmp/drop/", "/tmp/drop"},
      {"the root", "file:///a.txt", "/"},
      {"dots resolved", "file:///tmp/./x/../drop/a.txt", "/tmp/drop"},
      {"a doubled slash", "file:////tmp/a.txt", "/tmp"},
      {"dots above the root", "file:/..//tmp/drop/", "/tmp/drop"},
      {"the root's own dots", "file:///../../a.txt", "/"},
      {"another computer", "file://elsewhere.example/tmp/a.txt", std::nullopt},
      {"another scheme", "http://localhost/tmp/a.txt", std::nullopt},
      {"the bare name the source announced", "a.txt", std::nullopt},
      {"a relative path", "file:a.txt", std::nullopt},
      {"a relative path in folders", "file:drop/a.txt", std::nullopt},
      {"no path", "file://localhost", std::nullopt},
      {"nothing", "", std::nullopt},
      {"a NUL in the path", "file:///tmp/a%00b/c.txt", std::nullopt},
      {"a broken escape", "file:///tmp/%zz/a.txt", std::nullopt},
      {"a space unescaped", "file:///tmp/a b/c.txt", std::nullopt},
      {"a noncharacter", "file:///tmp/a\xef\xbf\xbf/c.txt", std::nullopt},
  };
  // The host is given in lower case against the row's "Desk-7", so that row passes only if case is
  // ignored.
  for (const Case& c : cases) EXPECT_EQ(directSaveFolderOf(c.url, QStringLiteral("desk-7")), c.folder) << c.name;
}

}  // namespace
}  // namespace tessaly::app
