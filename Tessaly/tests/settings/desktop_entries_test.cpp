// The desktop's applications as the settings list them: which folder's
// entry counts, which entries open plain text, what an id is named.
#include "models/settings/desktop_entries.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "models/bridge/texts.h"
#include "tests/common/state_keeper.h"

namespace tessaly::app {
namespace {

// The user's data folder and the system's first, both the test's own in
// the run's desktop, which shows no other applications.
class Folders : public ::testing::Test {
 protected:
  void SetUp() override { setCurrentTexts(Texts::forLanguage("en")); }
  void write(const QString& data, const QString& relative, const QByteArray& text) {
    const QString path = data + "/applications/" + relative;
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
  }

  const QString home = qEnvironmentVariable("XDG_DATA_HOME");
  const QString system = QString::fromStdString(testing::systemDataFolder().string());
};

TEST_F(Folders, TheUsersEntryHidesTheSystemsOfTheSameNameAndOnlyTextEditorsAreListed) {
  write(system, "kate.desktop", "[Desktop Entry]\nType=Application\nExec=true %f\nName=Kate\nMimeType=text/plain;\n");
  write(system, "vim.desktop", "[Desktop Entry]\nType=Application\nExec=true %f\nName=Vim\nMimeType=text/plain;\n");
  write(system, "viewer.desktop", "[Desktop Entry]\nType=Application\nExec=true %f\nName=Viewer\nMimeType=image/png;\n");
  write(system, "kde/okular.desktop", "[Desktop Entry]\nType=Application\nExec=true %f\nName=Okular\nMimeType=text/plain;\n");
  // The user took Vim out of the menus and renamed Kate.
  write(home, "vim.desktop", "[Desktop Entry]\nType=Application\nExec=true %f\nName=Vim\nHidden=true\n");
  write(home, "kate.desktop", "[Desktop Entry]\nType=Application\nExec=true %f\nName=My Kate\nMimeType=text/plain;\n");

  std::vector<std::string> names;
  for (const auto& app : desktopApplications("text/plain")) names.push_back(app.name);
  EXPECT_EQ(names, (std::vector<std::string>{"My Kate", "Okular"}));
  EXPECT_EQ(desktopApplications().size(), 3u);
  // Each known by its desktop-file id, a subfolder's with a dash.
  std::vector<std::string> ids;
  for (const auto& app : desktopApplications("text/plain")) ids.push_back(app.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"kate.desktop", "kde-okular.desktop"}));
}

// Nothing here opens a terminal, so a program that must run in one is
// offered neither as the text editor nor among the applications.
TEST_F(Folders, AProgramThatRunsInATerminalIsNotOffered) {
  write(system, "kate.desktop", "[Desktop Entry]\nType=Application\nExec=true %f\nName=Kate\nMimeType=text/plain;\n");
  write(system, "nano.desktop",
        "[Desktop Entry]\nType=Application\nExec=true %f\nName=Nano\nTerminal=true\nMimeType=text/plain;\n");
  for (const std::string_view type : {std::string_view("text/plain"), std::string_view()}) {
    std::vector<std::string> ids;
    for (const auto& app : desktopApplications(type)) ids.push_back(app.id);
    EXPECT_EQ(ids, std::vector<std::string>{"kate.desktop"}) << type;
  }
}

TEST_F(Folders, AnIdIsNamedByTheEntryThatCountsElseAfterItself) {
  write(system, "kate.desktop", "[Desktop Entry]\nType=Application\nExec=true %f\nName=Kate\nIcon=kate\n");
  write(home, "kate.desktop", "[Desktop Entry]\nType=Application\nExec=true %f\nName=My Kate\nIcon=kate\n");
  write(system, "kde/okular.desktop", "[Desktop Entry]\nType=Application\nExec=true %f\nName=Okular\n");
  const struct {
    std::string id;
    EditorApp expected;
  } cases[] = {
      {"kate.desktop", {"kate.desktop", "My Kate", "kate"}},
      {"kde-okular.desktop", {"kde-okular.desktop", "Okular", ""}},
      {"org.example.Edit.desktop", {"org.example.Edit.desktop", "org.example.Edit", ""}},
      // What an older setting may hold: a path, by its last part.
      {"/Applications/BBEdit.app", {"/Applications/BBEdit.app", "BBEdit.app", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(applicationNamed(c.id), c.expected) << c.id;
}

}  // namespace
}  // namespace tessaly::app
