// A server file opened for editing, against the real core and sshd: the
// desktop's editor for plain text is a fake one that appends a line to the
// file it is given, and the save goes back to the server.
#include <gtest/gtest.h>
#include <unistd.h>

#include "models/folders/editors.h"
#include "models/server/server_windows.h"
#include "tests/bridge/live_bed.h"
#include "tests/folders/desktop_bed.h"

namespace tessaly::app {
namespace {

class EditorsLive : public LiveBed {
 protected:
  void TearDown() override {
    ServerWindows::resetHooks();
    LiveBed::TearDown();
  }

  // A file of the account's own on the server, in the test's own folder.
  fs::path serverFile(const std::string& name, const std::string& content) {
    const fs::path folder = own_folder();
    const fs::path file = folder / name;
    write(file, content);
    for (const fs::path& path : {folder, file}) EXPECT_EQ(::chown(path.c_str(), account_->uid, account_->gid), 0);
    return file;
  }

  testing::FakeDesktop desktop_;
};

TEST_F(EditorsLive, TheDesktopsTextEditorGetsTheWorkingCopyAndItsSaveReachesTheServer) {
  // A name a shell would run: the editor must get it as it is, and nothing
  // may run.
  const std::string name = "-rf $(touch pwned) \"q\" 'a b`.txt";
  const fs::path file = serverFile(name, "first line\n");
  const fs::path editor = desktop_.script(
      "append",
      "printf 'added by the editor\\n' >> \"$1\"\n"
      "exec " + (desktop_.root_ / "bin" / "record").string() + " append \"$@\"\n");
  desktop_.entry("fake.editor.desktop", "Fake Editor", editor.string() + " %f");
  desktop_.mimeapps("[Default Applications]\ntext/plain=fake.editor.desktop;\n");

  ServerSession* live = open(connection_);
  ASSERT_TRUE(live);
  const Expected<QUrl> copy = answered<QUrl>([&](auto done) { live->operations()->edit(file.string(), false, done); });
  ASSERT_TRUE(copy) << problemFromError(copy.error(), {}).code;
  ASSERT_TRUE(copy->isLocalFile());
  EXPECT_EQ(copy->fileName().toStdString(), name) << "the working copy keeps the server's name";

  ASSERT_TRUE(openInEditor(*copy));
  const auto arguments = desktop_.recorded("append", WAIT_MS);
  ASSERT_TRUE(arguments) << "the editor was not started";
  EXPECT_EQ(*arguments, std::vector<std::string>{copy->toLocalFile().toStdString()});
  EXPECT_TRUE(testing::runUntil([&] { return read(file) == "first line\nadded by the editor\n"; }, WAIT_MS))
      << "the server's file holds: " << read(file);
  EXPECT_FALSE(fs::exists(desktop_.root_ / "pwned"));
  EXPECT_FALSE(fs::exists(fs::path(copy->toLocalFile().toStdString()).parent_path() / "pwned"));
  EXPECT_FALSE(fs::exists("pwned"));
}

}  // namespace
}  // namespace tessaly::app
