// The preview of a server window's selection over a window and a panel of
// the test's own: its items, its downloads (at most eight at a time, a late
// one filling nothing), the kinds that download, the arrows, the toggle
// from two windows, and what the preview window shows of a local copy.
#include "models/server/server_preview.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>

#include "tests/folders/scripted_folders.h"

namespace tessaly::app {
namespace {

// Holds every preview asked until the test answers it.
class HeldPreviews : public testing::ScriptedOperations {
 public:
  HeldPreviews() : ScriptedOperations(nullptr) {}
  // It stores the callback and returns without calling it, so a download counts as running until a
  // test calls answer(). Entries stay in the order they were asked.
  void preview(Bytes path, Answered<QUrl> done) override { asked.emplace_back(std::move(path), std::move(done)); }
  // Answers the one asked for `path` with its copy, or fails it.
  void answer(const std::string& path, bool fails = false) {
    for (auto at = asked.begin(); at != asked.end(); ++at) {
      if (at->first != Bytes(path)) continue;
      // The callback is moved out and its entry erased before the call, because the call can start
      // the next waiting download. That one comes back into preview() and appends to `asked`,
      // which may reallocate and leave `at` or `done` dangling if either still pointed into the
      // vector.
      auto done = std::move(at->second);
      asked.erase(at);
      if (fails) return done(tl::unexpected(Failure{ServerProblem{"problem.refused"}}));
      // A path of /home/b.txt gives the file URL of /copies/home/b.txt. No file is made there; the
      // tests compare just the URL.
      return done(QUrl::fromLocalFile(QString::fromStdString("/copies" + path)));
    }
    // A path that was already answered ends here too, since its entry is gone. The failure is not
    // fatal, so the test goes on.
    ADD_FAILURE() << "never asked for " << path;
  }
  // The paths still waiting for an answer, oldest first; answered ones have left the list.
  std::vector<std::string> askedPaths() const {
    std::vector<std::string> paths;
    for (const auto& [path, done] : asked) paths.emplace_back(path.begin(), path.end());
    return paths;
  }
  std::vector<std::pair<Bytes, Answered<QUrl>>> asked;
};

class FakePanel : public PreviewPanel {
 public:
  int shows = 0;
  int presents = 0;
  const QObject* host = nullptr;

 protected:
  void showPanel(const QObject*) override { ++shows; }
  void hidePanel(const QObject* from) override { host = from; }
  void present() override { ++presents; }
};

class FakePreviewWindow : public PreviewWindowSide {
 public:
  // The lambda keeps a reference to the panel and returns it whatever its argument is. Both
  // windows of the fixture get the same panel, which is what lets one toggle hide what the other
  // showed.
  explicit FakePreviewWindow(FakePanel& panel) : preview_([&panel](bool) -> PreviewPanel* { return &panel; }) {}
  std::vector<PreviewRow> rows;
  std::shared_ptr<HeldPreviews> operations = std::make_shared<HeldPreviews>();
  // Set to false, previewOperations() returns null, which stands for a window without a session.
  bool hasSession = true;
  // The arrow keys the preview passed on to the outline instead of moving between its own items.
  std::vector<int> outlineKeys;
  int madeKey = 0;

  std::vector<PreviewRow> previewRows() const override { return rows; }
  std::shared_ptr<ServerOperating> previewOperations() const override {
    return hasSession ? operations : nullptr;
  }
  ServerPreview& preview() override { return preview_; }
  void makeKey() override { ++madeKey; }
  void outlineKeyDown(int key) override { outlineKeys.push_back(key); }
  const QObject* previewHost() const override { return nullptr; }

 private:
  ServerPreview preview_;
};

// The path is the name under /home/, so "a.txt" is asked for, and answered, as "/home/a.txt".
PreviewRow file(const std::string& name, FolderRowKind kind = FolderRowKind::file) {
  return {Bytes("/home/" + name), name, kind};
}

std::vector<std::string> titles(const ServerPreview& preview) {
  std::vector<std::string> all;
  for (std::size_t i = 0; i < preview.itemCount(); ++i) all.push_back(preview.item(i)->previewItemTitle());
  return all;
}

class Preview : public ::testing::Test {
 protected:
  // Declared before the windows: members are destroyed in reverse order, so the panel outlives the
  // previews that hold a reference to it.
  FakePanel panel;
  std::shared_ptr<FakePreviewWindow> window = std::make_shared<FakePreviewWindow>(panel);
  std::shared_ptr<FakePreviewWindow> other = std::make_shared<FakePreviewWindow>(panel);
};

TEST_F(Preview, NothingSelectedGivesNoItem) {
  window->preview().togglePanel(window);
  EXPECT_TRUE(panel.isShown());
  EXPECT_EQ(panel.dataSource(), &window->preview());
  EXPECT_EQ(window->preview().itemCount(), 0u);
  // The panel opens even with nothing to show, and its current item is then null.
  EXPECT_EQ(panel.currentItem(), nullptr);
  EXPECT_EQ(window->madeKey, 1);
  // Without a session, a selection gives none either.
  window->rows = {file("a.txt")};
  window->hasSession = false;
  // The panel is still shown from the toggle above, so this refresh takes effect and reads the
  // rows again. The row is there now, but without operations it becomes no item.
  window->preview().refreshIfShown(window);
  EXPECT_EQ(window->preview().itemCount(), 0u);
}

TEST_F(Preview, ThreeFilesStartThreeDownloadsAndFillAsTheyArrive) {
  window->rows = {file("a.png"), file("b.txt"), file("c.bin")};
  window->preview().togglePanel(window);
  EXPECT_EQ(titles(window->preview()), (std::vector<std::string>{"a.png", "b.txt", "c.bin"}));
  // Three is below the limit of eight, so the downloads start together, in the order of the
  // selection.
  EXPECT_EQ(window->operations->askedPaths(),
            (std::vector<std::string>{"/home/a.png", "/home/b.txt", "/home/c.bin"}));
  // Taken after the toggle, so the presents that opening the panel caused are left out and one
  // arriving copy must add exactly one.
  const int presented = panel.presents;
  // The middle one is answered first: a copy has to find its item by what was asked, not by the
  // order of arrival.
  window->operations->answer("/home/b.txt");
  EXPECT_FALSE(window->preview().item(0)->previewItemURL());
  EXPECT_EQ(window->preview().item(1)->previewItemURL(), QUrl::fromLocalFile("/copies/home/b.txt"));
  EXPECT_EQ(panel.presents, presented + 1);
  // A failure leaves the title alone.
  window->operations->answer("/home/c.bin", true);
  EXPECT_FALSE(window->preview().item(2)->previewItemURL());
  EXPECT_EQ(window->preview().item(2)->previewItemTitle(), "c.bin");
  window->operations->answer("/home/a.png");
  EXPECT_TRUE(window->preview().item(0)->previewItemURL());
  // The failed download gives its place back as well: two arrived, one failed, none is running.
  EXPECT_EQ(window->preview().downloadsRunning(), 0u);
}

TEST_F(Preview, ANewSelectionOrTheEndOfControlLeavesTheOldItemsWithoutACopy) {
  window->rows = {file("a.txt"), file("b.txt")};
  window->preview().togglePanel(window);
  window->rows = {file("c.txt")};
  window->preview().refreshIfShown(window);
  EXPECT_EQ(titles(window->preview()), std::vector<std::string>{"c.txt"});
  // The old answers come late and fill nothing.
  window->operations->answer("/home/a.txt");
  window->operations->answer("/home/b.txt");
  ASSERT_EQ(window->preview().itemCount(), 1u);
  EXPECT_FALSE(window->preview().item(0)->previewItemURL());
  // The one running is c.txt. Had the two late answers been taken off the count, it would no
  // longer be 1.
  EXPECT_EQ(window->preview().downloadsRunning(), 1u);
  // Hidden: its downloads stop, the items stay.
  panel.orderOut();
  EXPECT_EQ(panel.dataSource(), nullptr);
  // The answer is still held after the panel went, so it can come late; it must not fill the item
  // that stayed.
  window->operations->answer("/home/c.txt");
  EXPECT_FALSE(window->preview().item(0)->previewItemURL());
  EXPECT_EQ(window->preview().itemCount(), 1u);
}

TEST_F(Preview, FoldersAndLinksToFoldersStartNoDownloadABrokenLinkDoes) {
  window->rows = {file("folder", FolderRowKind::folder), file("to-folder", FolderRowKind::linkToFolder),
                  file("broken", FolderRowKind::brokenLink), file("to-file", FolderRowKind::linkToFile),
                  file("socket", FolderRowKind::other)};
  window->preview().togglePanel(window);
  EXPECT_EQ(window->preview().itemCount(), 5u);
  // A link to a file and a broken link are asked for like files. The socket, of kind `other`, gets
  // an item but no download.
  EXPECT_EQ(window->operations->askedPaths(), (std::vector<std::string>{"/home/broken", "/home/to-file"}));
}

TEST_F(Preview, TwentyFilesRunEightAtATimeInSelectionOrder) {
  std::vector<std::string> names;
  for (int number = 0; number < 20; ++number) {
    names.push_back("f" + std::to_string(number));
    window->rows.push_back(file(names.back()));
  }
  window->preview().togglePanel(window);
  // Checks the waiting paths from `from` up to, but not including, `to`.
  auto expectAsked = [&](int from, int to) {
    std::vector<std::string> paths;
    for (int number = from; number < to; ++number) paths.push_back("/home/" + names[number]);
    EXPECT_EQ(window->operations->askedPaths(), paths);
  };
  expectAsked(0, 8);
  window->operations->answer("/home/f3");
  std::vector<std::string> nowAsked = window->operations->askedPaths();
  EXPECT_EQ(nowAsked.size(), 8u);
  // The answer to f3 frees one place, and f8 is the first of the twelve still waiting. It comes
  // last because the list is in the order of asking.
  EXPECT_EQ(nowAsked.back(), "/home/f8");
  // The rest, each answered in turn, every fifth one failing.
  for (int number = 0; number < 20; ++number) {
    // f3 was answered above; a second answer would find no entry and fail the test.
    if (number == 3) continue;
    EXPECT_LE(window->preview().downloadsRunning(), ServerPreview::MOST_DOWNLOADS);
    // This fails f0, f5, f10 and f15. If a failure kept its place, the count at the end would be 4
    // instead of 0. Answering in order works because the freed places are filled in selection
    // order, so the next number is already waiting.
    window->operations->answer("/home/" + names[number], number % 5 == 0);
  }
  for (int number = 0; number < 20; ++number) {
    EXPECT_EQ(window->preview().item(number)->previewItemURL().has_value(), number % 5 != 0) << names[number];
  }
  EXPECT_TRUE(window->operations->asked.empty());
  EXPECT_EQ(window->preview().downloadsRunning(), 0u);
}

TEST_F(Preview, TheArrowsWithOneItemReachTheOutlineWithSeveralTheyStay) {
  window->rows = {file("a.txt")};
  window->preview().togglePanel(window);
  // With a single item the key still counts as handled, though the panel itself has nowhere to
  // move: the preview hands it to the window's outline.
  EXPECT_TRUE(panel.keyDown(Qt::Key_Down));
  EXPECT_TRUE(panel.keyDown(Qt::Key_Up));
  EXPECT_EQ(window->outlineKeys, (std::vector<int>{Qt::Key_Down, Qt::Key_Up}));
  // The outline's selection change brings the next row.
  window->rows = {file("b.txt"), file("c.txt")};
  window->preview().refreshIfShown(window);
  EXPECT_TRUE(panel.keyDown(Qt::Key_Down));
  EXPECT_EQ(panel.currentItem()->previewItemTitle(), "c.txt");
  EXPECT_TRUE(panel.keyDown(Qt::Key_Down));
  // A second Down on the last of two items is handled but stays at index 1; it does not wrap to
  // the first.
  EXPECT_EQ(panel.currentIndex(), 1u);
  EXPECT_TRUE(panel.keyDown(Qt::Key_Up));
  EXPECT_EQ(panel.currentItem()->previewItemTitle(), "b.txt");
  // Still the two keys from when there was one item: with two, the arrows stay in the panel.
  EXPECT_EQ(window->outlineKeys.size(), 2u);
  // Other keys are not the preview's; Space hides.
  EXPECT_FALSE(panel.keyDown(Qt::Key_A));
  EXPECT_TRUE(panel.keyDown(Qt::Key_Space));
  EXPECT_FALSE(panel.isShown());
}

TEST_F(Preview, AToggleHidesWhoeverAsksAndFromAnotherWindowShowsItsSelection) {
  window->rows = {file("mine.txt")};
  other->rows = {file("theirs.txt"), file("theirs.png")};
  window->preview().togglePanel(window);
  EXPECT_EQ(panel.dataSource(), &window->preview());
  // The panel is showing the first window's items, so this toggle hides it rather than taking it
  // over. It takes a second toggle from the same window to show its own selection.
  other->preview().togglePanel(other);
  EXPECT_FALSE(panel.isShown());
  EXPECT_EQ(panel.dataSource(), nullptr);
  other->preview().togglePanel(other);
  EXPECT_TRUE(panel.isShown());
  EXPECT_EQ(panel.dataSource(), &other->preview());
  EXPECT_EQ(panel.currentController(), other);
  EXPECT_EQ(panel.currentItem()->previewItemTitle(), "theirs.txt");
  // The first window's selection change no longer reaches the panel.
  window->rows = {file("again.txt")};
  window->preview().refreshIfShown(window);
  EXPECT_EQ(panel.currentItem()->previewItemTitle(), "theirs.txt");
  // A window gone: the panel hides.
  other.reset();
  // This needs the fixture's pointer to be the last strong one. If the panel kept the window
  // alive, the reset would end nothing and the panel would stay shown.
  EXPECT_FALSE(panel.isShown());
  EXPECT_EQ(panel.dataSource(), nullptr);
}

TEST(PreviewLook, ByTheTypeOfTheCopyAndATextReadOnlyAsFarAsItsLimit) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const std::string base = folder.path().toStdString();
  // Each stream is a temporary, closed at the end of its statement, so the files are complete
  // before they are read below.
  std::ofstream(base + "/notes.txt") << "héllo\n";
  std::ofstream(base + "/script.sh") << "#!/bin/sh\necho hi\n";
  // A PNG's signature and the start of its header.
  std::ofstream(base + "/picture.png", std::ios::binary) << std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  // The length is given because the data starts with a zero byte; read as a C string it would be
  // empty.
  std::ofstream(base + "/data.bin", std::ios::binary) << std::string("\0\1\2\3\xff\xfe", 6);
  auto at = [&](const char* name) { return QString::fromStdString(base + "/" + name); };
  EXPECT_EQ(previewLookOf(at("notes.txt")), PreviewLook::text);
  EXPECT_EQ(previewLookOf(at("script.sh")), PreviewLook::text);
  // These 16 bytes are no whole picture, so the look cannot depend on decoding one.
  EXPECT_EQ(previewLookOf(at("picture.png")), PreviewLook::image);
  EXPECT_EQ(previewLookOf(at("data.bin")), PreviewLook::other);
  EXPECT_EQ(previewText(at("notes.txt")), QString::fromUtf8("héllo\n"));
  // "h" and the first byte of "é": the cut character is dropped.
  EXPECT_EQ(previewText(at("notes.txt"), 2), QString("h"));
  // A file that cannot be found gives an empty text, not an error.
  EXPECT_EQ(previewText(at("missing.txt")), QString());
}

}  // namespace
}  // namespace tessaly::app
