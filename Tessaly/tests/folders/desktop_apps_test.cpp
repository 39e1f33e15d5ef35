// The desktop's applications: entries found and hidden, associations and
// defaults from mimeapps.list, and Exec lines turned into arguments.
#include "models/folders/desktop_apps.h"

#include <gtest/gtest.h>

#include <QProcessEnvironment>

#include "tests/folders/desktop_bed.h"

namespace tessaly::app {
namespace {

using testing::DesktopBed;
namespace fs = std::filesystem;
using Arguments = std::vector<std::string>;

// --- Exec lines ------------------------------------------------------------------------------

struct ExecCase {
  const char* what;
  const char* exec;  // as the entry's file holds it
  Arguments files;
  std::optional<Arguments> expected;
};

TEST(DesktopExec, ExpandsTheLineIntoArgumentsByTheEntryRules) {
  const std::string file = "/work/a b.txt";
  const ExecCase cases[] = {
      {"a single file", "ed %f", {file}, Arguments{"ed", file}},
      {"a quoted program and argument", R"("/opt/My Ed/ed" --title "say \"hi\"" %f)", {file},
       Arguments{"/opt/My Ed/ed", "--title", "say \"hi\"", file}},
      {"an escaped dollar, backtick and backslash", R"(ed "cost \\$5 \\`x\\` a\\\\b" %f)", {file},
       Arguments{"ed", "cost $5 `x` a\\b", file}},
      {"\\s in the value is a space", R"(ed\s-n %f)", {file}, Arguments{"ed", "-n", file}},
      {"%U with two files", "ed %U", {file, "/work/c.txt"},
       Arguments{"ed", "file:///work/a%20b.txt", "file:///work/c.txt"}},
      {"%F with two files", "ed %F", {file, "/work/c.txt"}, Arguments{"ed", file, "/work/c.txt"}},
      {"%u with one file", "ed %u", {file}, Arguments{"ed", "file:///work/a%20b.txt"}},
      {"%% is a percent sign", "ed 100%% \"50%%\" %f", {file}, Arguments{"ed", "100%", "50%", file}},
      {"the icon, name and entry", "ed %i %c %k %f", {file},
       Arguments{"ed", "--icon", "ed-icon", "Ed", "/apps/ed.desktop", file}},
      {"deprecated codes dropped", "ed %d %D %n %N %v %m %f", {file}, Arguments{"ed", file}},
      {"a code inside a longer argument", "ed --file=%f", {file}, Arguments{"ed", "--file=" + file}},
      {"a line naming no file gets it at its end", "ed --new-window", {file},
       Arguments{"ed", "--new-window", file}},
      {"no file given", "ed %F", {}, Arguments{"ed"}},
      {"a name that a shell would run", "ed %f", {"/w/-rf $(touch x) \"q\" 'a b`"},
       Arguments{"ed", "/w/-rf $(touch x) \"q\" 'a b`"}},
      {"a field code inside a quoted argument", R"(sh -c "cat %f")", {file}, std::nullopt},
      {"an unterminated quote", R"(ed "unterminated %f)", {file}, std::nullopt},
      {"an unknown field code", "ed %z", {file}, std::nullopt},
      {"a field code as the program", "%f --x", {file}, std::nullopt},
      {"a lone percent sign at the end", "ed %", {file}, std::nullopt},
      {"a list of files inside a longer argument", "ed --files=%F", {file}, std::nullopt},
      {"a list of addresses and the icon in one argument", "ed %U%i", {file}, std::nullopt},
      {"the icon inside a longer argument", "ed -x%i %f", {file}, std::nullopt},
      {"two codes naming the files", "ed %f %U", {file}, std::nullopt},
      {"one file and a list in one argument", "ed %f%F", {file}, std::nullopt},
  };
  for (const ExecCase& c : cases) {
    const auto app = parseDesktopEntry(
        std::string("[Desktop Entry]\nType=Application\nName=Ed\nIcon=ed-icon\nExec=") + c.exec + "\n",
        "ed.desktop", "/apps/ed.desktop", "");
    if (!c.expected) {
      EXPECT_FALSE(app) << c.what << ": the entry is refused";
      continue;
    }
    ASSERT_TRUE(app) << c.what;
    EXPECT_EQ(execArguments(*app, c.files), c.expected) << c.what;
  }
}

// What the fuzz target found: an argument made only of codes, one of which
// stands for nothing here, gave an empty argument for no file and only the
// first of two.
TEST(DesktopExec, AnArgumentOfCodesThatSpeakForSeveralIsRefused) {
  const auto refused = parseDesktopEntry("[Desktop Entry]\nType=Application\nName=I\nExec=i %U%i\n",
                                         "i.desktop", "/apps/i.desktop", "");
  EXPECT_FALSE(refused);
  // The same codes as arguments of their own, with no icon: the files
  // alone, none without them.
  const auto app = parseDesktopEntry("[Desktop Entry]\nType=Application\nName=I\nExec=i %U %i\n",
                                     "i.desktop", "/apps/i.desktop", "");
  ASSERT_TRUE(app);
  EXPECT_EQ(execArguments(*app, {}), Arguments{"i"});
  EXPECT_EQ(execArguments(*app, {"/w/a", "/w/b"}), (Arguments{"i", "file:///w/a", "file:///w/b"}));
}

TEST(DesktopEntry, IsAnApplicationWithANameAndAnExecLine) {
  const struct {
    const char* what;
    const char* text;
    bool application;
  } cases[] = {
      {"an application", "[Desktop Entry]\nType=Application\nName=A\nExec=a\n", true},
      {"spaces around the equals sign", "[Desktop Entry]\nType = Application\nName = A\nExec = a\n", true},
      {"a link", "[Desktop Entry]\nType=Link\nName=A\nURL=http://x\n", false},
      {"hidden", "[Desktop Entry]\nType=Application\nName=A\nExec=a\nHidden=true\n", false},
      {"no name", "[Desktop Entry]\nType=Application\nExec=a\n", false},
      {"an empty Exec", "[Desktop Entry]\nType=Application\nName=A\nExec=\n", false},
      {"no Exec", "[Desktop Entry]\nType=Application\nName=A\n", false},
      {"keys of another group only", "[Desktop Action x]\nType=Application\nName=A\nExec=a\n", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parseDesktopEntry(c.text, "a.desktop", "/a.desktop", "").has_value(), c.application) << c.what;
}

TEST(DesktopEntry, TakesTheNameInTheUsersLanguageAndItsTypes) {
  const std::string text =
      "[Desktop Entry]\nType=Application\nExec=ed\nName=Editor\nName[de]=Bearbeiter\n"
      "Name[de_CH]=Bearbeiter (CH)\nName[sr@latin]=Urednik\nIcon=ed\nIcon[de]=ed-de\n"
      "MimeType=text/plain;text/x-c\\;odd;\nNoDisplay=true\nTerminal=false\n";
  const struct {
    const char* locale;
    const char* name;
  } cases[] = {
      {"", "Editor"},          {"C", "Editor"},
      {"de_DE.UTF-8", "Bearbeiter"}, {"de_CH.UTF-8", "Bearbeiter (CH)"},
      {"sr_RS@latin", "Urednik"},    {"fr_FR.UTF-8", "Editor"},
  };
  for (const auto& c : cases) {
    const auto app = parseDesktopEntry(text, "ed.desktop", "/ed.desktop", c.locale);
    ASSERT_TRUE(app);
    EXPECT_EQ(app->name, c.name) << c.locale;
  }
  const auto app = parseDesktopEntry(text, "ed.desktop", "/ed.desktop", "de_DE");
  EXPECT_EQ(app->icon, "ed-de");
  EXPECT_EQ(app->mimeTypes, (std::vector<std::string>{"text/plain", "text/x-c;odd"}));
  EXPECT_TRUE(app->noDisplay);
  EXPECT_FALSE(app->terminal);
}

// --- The desktop's folders -------------------------------------------------------------------

class DesktopApplications : public DesktopBed {};

std::vector<std::string> idsOf(const std::vector<const DesktopApp*>& apps) {
  std::vector<std::string> ids;
  for (const DesktopApp* app : apps) ids.push_back(app->id);
  return ids;
}

TEST_F(DesktopApplications, FindsInstalledEntriesTheUsersFirstAndHidesWhatIsNotThere) {
  entry("mine.desktop", "Mine", recorder("mine"));
  entry("kde/kate.desktop", "Kate", recorder("kate"), "", true);
  // The user's hidden entry of the same id hides the system's.
  entry("hidden.desktop", "Hidden", recorder("hidden"), "Hidden=true\n");
  entry("hidden.desktop", "Hidden", recorder("hidden"), "", true);
  // The user's copy of an entry wins over the system's.
  entry("twice.desktop", "Twice (user)", recorder("twice"));
  entry("twice.desktop", "Twice (system)", recorder("twice"), "", true);
  entry("tryexec.desktop", "Try", recorder("try"), "TryExec=/nowhere/program\n", true);
  entry("tryexec-path.desktop", "Try in PATH", recorder("try"), "TryExec=sh\n", true);
  entry("noprogram.desktop", "Gone", "/nowhere/program %f", "", true);
  entry("quote.desktop", "Quote", recorder("quote") + " \"unterminated %f", "", true);
  entry("empty.desktop", "Empty", "", "", true);
  entry("quiet.desktop", "Quiet", recorder("quiet"), "NoDisplay=true\n", true);
  write(system_ / "applications/notes.txt", "not an entry");

  const DesktopApps apps = this->apps();
  EXPECT_TRUE(apps.find("mine.desktop"));
  ASSERT_TRUE(apps.find("kde-kate.desktop")) << "a subfolder's entry is named with a dash";
  EXPECT_EQ(apps.find("kde-kate.desktop")->file, system_ / "applications/kde/kate.desktop");
  EXPECT_FALSE(apps.find("hidden.desktop"));
  ASSERT_TRUE(apps.find("twice.desktop"));
  EXPECT_EQ(apps.find("twice.desktop")->name, "Twice (user)");
  EXPECT_FALSE(apps.find("tryexec.desktop")) << "its TryExec fails";
  EXPECT_TRUE(apps.find("tryexec-path.desktop")) << "its TryExec is found in PATH";
  EXPECT_FALSE(apps.find("noprogram.desktop"));
  EXPECT_FALSE(apps.find("quote.desktop"));
  EXPECT_FALSE(apps.find("empty.desktop"));
  EXPECT_TRUE(apps.find("quiet.desktop")) << "installed, though not listed";
  EXPECT_EQ(idsOf(apps.listed()), (std::vector<std::string>{"kde-kate.desktop", "mine.desktop",
                                                            "tryexec-path.desktop", "twice.desktop"}));
}

TEST_F(DesktopApplications, DefaultsAndAssociationsFollowTheListsInTheirOrder) {
  entry("viewer.desktop", "Viewer", recorder("viewer"), "MimeType=image/png;\n", true);
  entry("paint.desktop", "Paint", recorder("paint"), "MimeType=image/png;\n", true);
  entry("editor.desktop", "Editor", recorder("editor"), "MimeType=text/plain;\n", true);
  entry("other.desktop", "Other", recorder("other"), "MimeType=text/plain;\n", true);
  entry("extra.desktop", "Extra", recorder("extra"), "", true);
  entry("gnome-ed.desktop", "GNOME's", recorder("gnome"), "", true);
  // The user's list: a default no longer installed before an installed one,
  // an added association, a removed one.
  mimeapps(
      "[Default Applications]\nimage/png=gone.desktop;paint.desktop;\n"
      "[Added Associations]\ntext/x-php=extra.desktop;\ntext/plain=extra.desktop;\n"
      "[Removed Associations]\ntext/plain=other.desktop;\n");
  // The distribution's list comes after the user's.
  mimeapps("[Default Applications]\nimage/png=viewer.desktop;\ntext/plain=other.desktop;editor.desktop;\n",
           system_ / "applications");

  DesktopApps apps = this->apps();
  ASSERT_TRUE(apps.defaultFor("image/png"));
  EXPECT_EQ(apps.defaultFor("image/png")->id, "paint.desktop");
  ASSERT_TRUE(apps.defaultFor("text/plain"));
  EXPECT_EQ(apps.defaultFor("text/plain")->id, "editor.desktop") << "the user removed the other";
  ASSERT_TRUE(apps.defaultFor("text/x-php"));
  EXPECT_EQ(apps.defaultFor("text/x-php")->id, "extra.desktop") << "the most preferred association";
  EXPECT_FALSE(apps.namedDefaultFor("text/x-php")) << "no list names one";
  EXPECT_EQ(apps.namedDefaultFor("text/plain"), apps.defaultFor("text/plain"));
  EXPECT_FALSE(apps.defaultFor("application/pdf"));
  EXPECT_EQ(idsOf(apps.forType("text/plain", 12)), (std::vector<std::string>{"extra.desktop", "editor.desktop"}));
  EXPECT_EQ(idsOf(apps.forType("image/png", 12)), (std::vector<std::string>{"paint.desktop", "viewer.desktop"}));
  EXPECT_EQ(idsOf(apps.forType("image/png", 1)), (std::vector<std::string>{"paint.desktop"}));

  // The desktop's own list comes first, for defaults only.
  QProcessEnvironment onGnome = QProcessEnvironment::systemEnvironment();
  onGnome.insert("XDG_CURRENT_DESKTOP", "ubuntu:GNOME");
  write(config_ / "gnome-mimeapps.list",
        "[Default Applications]\ntext/plain=gnome-ed.desktop;\n"
        "[Added Associations]\nimage/png=gnome-ed.desktop;\n");
  apps = DesktopApps::read(XdgFolders::from(onGnome));
  ASSERT_TRUE(apps.defaultFor("text/plain"));
  EXPECT_EQ(apps.defaultFor("text/plain")->id, "gnome-ed.desktop");
  EXPECT_EQ(idsOf(apps.forType("image/png", 12)), (std::vector<std::string>{"paint.desktop", "viewer.desktop"}));
}

TEST_F(DesktopApplications, LaunchesWithoutAShellEachFileOneArgument) {
  entry("ed.desktop", "Ed", recorder("ed") + " --line \"a b\" %F");
  DesktopApps apps = this->apps();
  const DesktopApp* ed = apps.find("ed.desktop");
  ASSERT_TRUE(ed);
  const std::string odd = (root_ / "-n $(touch pwned) \"q\" 'a b`;x").string();
  ASSERT_TRUE(launchApp(*ed, {odd, "/w/second"}));
  EXPECT_EQ(recorded("ed"), (Arguments{"--line", "a b", odd, "/w/second"}));
  EXPECT_FALSE(fs::exists(root_ / "pwned"));
  EXPECT_FALSE(fs::exists("pwned"));

  // Run in a terminal, which is not offered here: not started.
  entry("term.desktop", "Term", recorder("term") + " %f", "Terminal=true\n");
  apps = this->apps();
  const DesktopApp* term = apps.find("term.desktop");
  ASSERT_TRUE(term);
  EXPECT_FALSE(launchApp(*term, {odd}));
}

}  // namespace
}  // namespace tessaly::app
