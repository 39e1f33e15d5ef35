// Which editor a working copy opens in, whether a file is text, and the
// opening itself with fake editors that write down their arguments.
#include "models/folders/editors.h"

#include <gtest/gtest.h>

#include <QMimeDatabase>

#include <sys/stat.h>

#include "models/bridge/texts.h"
#include "models/server/server_windows.h"
#include "tests/folders/desktop_bed.h"

namespace tessaly::app {
namespace {

namespace fs = std::filesystem;
using Arguments = std::vector<std::string>;

class Editors : public testing::DesktopBed {
 protected:
  void SetUp() override {
    openWithDesktop = [this](const QUrl& file) {
      desktopOpened_.push_back(file.toLocalFile().toStdString());
      return true;
    };
  }
  void TearDown() override {
    ServerWindows::resetHooks();
    openWithDesktop = kept_;
  }

  // A working copy in the bed's own folder.
  std::string copy(const std::string& name, const std::string& content) {
    const fs::path path = root_ / "copies" / name;
    write(path, content);
    return path.string();
  }
  void chooseInSettings(std::optional<std::string> id) {
    settingsEditorFor = [id](const std::string&) { return id; };
  }

  std::vector<std::string> desktopOpened_;
  const std::function<bool(const QUrl&)> kept_ = openWithDesktop;
};

struct TextCase {
  const char* name;
  std::optional<std::string> content;  // none: no such file
  bool text;
};

TEST_F(Editors, AKnownExtensionDecidesByItsTypeElseTheFirstBytesDo) {
  const std::string zeroAtTheEnd = std::string(8191, 'a') + '\0';
  const std::string zeroFurther = std::string(8192, 'a') + '\0';
  const TextCase cases[] = {
      {"notes.txt", "plain", true},
      {"page.php", std::string("<?php\0", 6), true},
      {"script.py", "print(1)", true},
      {"picture.png", "only letters", false},
      {"archive.zip", "only letters", false},
      {"README", "hello", true},
      {"blob", std::string("a\0b", 3), false},
      {"empty", "", true},
      {".bashrc", "export A=1", true},
      {"odd.zzqqx", "letters", true},
      {"odd.zzqqy", std::string("\0", 1), false},
      {"Notes.", "letters", true},
      {"zero-at-the-end", zeroAtTheEnd, false},
      {"zero-further", zeroFurther, true},
      {"missing.bin", std::nullopt, false},
  };
  for (const TextCase& c : cases) {
    const std::string path = c.content ? copy(c.name, *c.content) : (root_ / "copies" / c.name).string();
    EXPECT_EQ(isTextFile(QString::fromStdString(path)), c.text) << c.name;
  }
}

struct PickCase {
  const char* what;
  const char* file;
  std::string content;
  std::optional<std::string> application;  // given by the open-with command
  std::optional<std::string> settings;     // the settings' choice
  const char* plainDefault;                // what mimeapps.list names for plain text, if anything
  const char* expected;                    // "" for the desktop's opener
};

TEST_F(Editors, TheGivenApplicationElseTheSettingsElseTextEditorsElseTheDefault) {
  entry("given.desktop", "Given", recorder("given"));
  entry("chosen.desktop", "Chosen", recorder("chosen"));
  entry("hidden.desktop", "Hidden", recorder("hidden"), "Hidden=true\n");
  entry("tryexec.desktop", "Try", recorder("try"), "TryExec=/nowhere/program\n");
  entry("viewer.desktop", "Viewer", recorder("viewer"), "MimeType=image/png;\n", true);
  entry("plain.desktop", "Plain", recorder("plain"), "", true);
  entry("vi.desktop", "Vi", recorder("vi"), "Terminal=true\nMimeType=text/plain;\n", true);
  // Claims plain text, which makes it no choice of the user's.
  entry("claims.desktop", "Claims", recorder("claims"), "MimeType=text/plain;\n", true);
  entry("org.kde.kwrite.desktop", "KWrite", recorder("kwrite"), "", true);
  entry("org.gnome.gedit.desktop", "gedit", recorder("gedit"), "", true);
  const std::string png = "\x89PNG\r\n\x1a\n";
  const char* plain = "plain.desktop";
  const auto none = std::nullopt;
  const PickCase cases[] = {
      {"the open-with application", "a.txt", "x", "given.desktop", "chosen.desktop", plain, "given.desktop"},
      {"an open-with application gone", "a.txt", "x", "gone.desktop", "chosen.desktop", plain, "chosen.desktop"},
      {"the settings' application", "a.png", png, none, "chosen.desktop", plain, "chosen.desktop"},
      {"the settings' application deleted", "a.txt", "x", none, "gone.desktop", plain, "plain.desktop"},
      {"the settings' application hidden", "a.txt", "x", none, "hidden.desktop", plain, "plain.desktop"},
      {"the settings' application's TryExec fails", "a.txt", "x", none, "tryexec.desktop", plain, "plain.desktop"},
      {"a picture is no text", "a.png", png, none, none, plain, "viewer.desktop"},
      {"a PHP file is text", "a.php", "<?php", none, none, plain, "plain.desktop"},
      {"a text editor of the list", "a.php", "<?php", none, none, nullptr, "org.gnome.gedit.desktop"},
      {"a terminal's editor is passed over", "a.txt", "x", none, none, "vi.desktop", "org.gnome.gedit.desktop"},
      {"no extension and no zero byte", "notes", "hello", none, none, plain, "plain.desktop"},
      {"no extension and a zero byte", "blob", std::string("a\0b", 3), none, none, plain, ""},
      {"an empty file", "empty", "", none, none, nullptr, "org.gnome.gedit.desktop"},
  };
  for (const PickCase& c : cases) {
    mimeapps(std::string("[Default Applications]\nimage/png=viewer.desktop;\n") +
             (c.plainDefault ? std::string("text/plain=") + c.plainDefault + ";\n" : ""));
    chooseInSettings(c.settings);
    const EditorPick pick = pickEditor(QString::fromStdString(copy(c.file, c.content)), c.application, apps());
    EXPECT_EQ(pick.app ? pick.app->id : "", c.expected) << c.what;
  }
}

TEST_F(Editors, ATextFileWithNoEditorAtAllGoesToItsDefaultElseTheDesktop) {
  entry("web.desktop", "Web", recorder("web"), "MimeType=text/html;\n", true);
  const QString page = QString::fromStdString(copy("page.html", "<p>"));
  const QString notes = QString::fromStdString(copy("notes.txt", "x"));
  const DesktopApps apps = this->apps();
  const EditorPick html = pickEditor(page, std::nullopt, apps);
  ASSERT_TRUE(html.app);
  EXPECT_EQ(html.app->id, "web.desktop");
  EXPECT_FALSE(pickEditor(notes, std::nullopt, apps).app);
}

TEST_F(Editors, TheChosenEditorGetsTheWorkingCopyAsItsOneArgument) {
  entry("chosen.desktop", "Chosen", recorder("chosen") + " %f");
  chooseInSettings("chosen.desktop");
  const std::string odd = copy("-rf $(touch pwned) \"q\" 'a b`.txt", "x");
  EXPECT_TRUE(openInEditor(QUrl::fromLocalFile(QString::fromStdString(odd))));
  EXPECT_EQ(recorded("chosen"), Arguments{odd});
  EXPECT_TRUE(desktopOpened_.empty());
  EXPECT_FALSE(fs::exists(root_ / "pwned"));
  EXPECT_FALSE(fs::exists("pwned"));
}

// A chosen editor that does not start leaves the copy to the desktop's
// opener, and the result says so, naming the editor.
TEST_F(Editors, AnEditorThatDoesNotStartLeavesTheCopyToTheDesktopAndSaysSo) {
  // Installed, but its interpreter is gone: it cannot start.
  const fs::path broken = root_ / "bin" / "broken-editor";
  write(broken, "#!/no/such/interpreter\n");
  ::chmod(broken.c_str(), 0755);
  entry("gone.desktop", "Gone Editor", broken.string() + " %f");
  chooseInSettings("gone.desktop");
  const std::string notes = copy("notes.txt", "x");
  const EditorStart started = openInEditor(QUrl::fromLocalFile(QString::fromStdString(notes)));
  ASSERT_TRUE(started);
  EXPECT_EQ(started->note, texts::editEditorFellBack("Gone Editor"));
  EXPECT_EQ(desktopOpened_, std::vector<std::string>{notes});
  // Started as chosen: nothing to say.
  entry("chosen.desktop", "Chosen", recorder("chosen") + " %f");
  chooseInSettings("chosen.desktop");
  desktopOpened_.clear();
  const EditorStart chosen = openInEditor(QUrl::fromLocalFile(QString::fromStdString(notes)));
  ASSERT_TRUE(chosen);
  EXPECT_FALSE(chosen->note);
  EXPECT_TRUE(desktopOpened_.empty());
}

// An entry whose line does not parse names no application: nothing is
// started, and the copy is not handed on as if something had taken it.
TEST_F(Editors, AnEntryThatDoesNotParseIsNeverLaunched) {
  entry("quote.desktop", "Quote", recorder("quote") + " \"unterminated %f");
  entry("empty.desktop", "Empty", "");
  const std::string file = copy("blob", std::string("a\0b", 3));
  for (const char* id : {"quote.desktop", "empty.desktop"}) {
    desktopOpened_.clear();
    EXPECT_FALSE(openInEditor(QUrl::fromLocalFile(QString::fromStdString(file)), id)) << id;
    EXPECT_TRUE(desktopOpened_.empty()) << id;
  }
  testing::drain();
  EXPECT_FALSE(calledAtAll()) << "no fake editor ran";
}

// A copy that nothing can edit says why, and nothing is started: a program
// chosen that must run in a terminal (none is opened for it), or no
// application at all for the kind of file.
TEST_F(Editors, ACopyNothingCanEditSaysWhyAndStartsNothing) {
  entry("term.desktop", "Term", recorder("term") + " %f", "Terminal=true\nMimeType=text/plain;\n");
  const std::string notes = copy("notes.txt", "x");
  const std::string archive = copy("bundle.tar.gz", std::string("\x1f\x8b\0\0", 4));
  struct Case {
    const char* what;
    std::string file;
    std::optional<std::string> given, chosen;
    std::string why;
  };
  const Case cases[] = {
      {"given with open-with", notes, "term.desktop", std::nullopt, texts::editEditorTerminal("Term")},
      {"chosen in the settings", notes, std::nullopt, "term.desktop", texts::editEditorTerminal("Term")},
      {"an archive nothing opens", archive, std::nullopt, std::nullopt,
       texts::editEditorNone(QMimeDatabase().mimeTypeForFile(QString::fromStdString(archive)).comment().toStdString())},
  };
  for (const Case& c : cases) {
    chooseInSettings(c.chosen);
    desktopOpened_.clear();
    const EditorStart started = openInEditor(QUrl::fromLocalFile(QString::fromStdString(c.file)), c.given);
    ASSERT_FALSE(started) << c.what;
    EXPECT_EQ(started.error(), c.why) << c.what;
    EXPECT_TRUE(desktopOpened_.empty()) << c.what << ": the desktop's opener is not tried";
  }
  testing::drain();
  EXPECT_FALSE(calledAtAll()) << "no fake editor ran";
}

}  // namespace
}  // namespace tessaly::app
