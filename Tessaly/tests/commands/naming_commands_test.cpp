// New items and names typed in place, as flows over a scripted server and
// a window that records what it is asked: refusals and warnings under the
// field (passed by the same text again), a taken name, the undo of a
// creation only while the item is empty and without redo, and renames
// undone and redone in turn.
#include "models/commands/naming_commands.h"

#include <gtest/gtest.h>

#include <map>

#include "models/bridge/texts.h"
#include "models/commands/undo_stack.h"
#include "tests/common/wait.h"
#include "tests/folders/scripted_folders.h"

namespace tessaly::app {
namespace {

// The scripted server: items by path, each answer on a later turn.
class NamingServer : public testing::ScriptedOperations {
 public:
  // The defaults describe an empty file, so `{}` makes one and `{FolderRowKind::folder}` an empty
  // folder.
  struct Item {
    FolderRowKind kind = FolderRowKind::file;
    std::uint64_t size = 0;
    std::uint64_t inside = 0;  // the items a folder holds
  };
  NamingServer() : ScriptedOperations(nullptr) {}

  std::map<Bytes, Item> items;
  std::vector<std::string> asked;  // renames, each "path -> name"
  std::vector<Bytes> deleted;
  // Given back for whatever paths are asked about; a test fills and clears it to decide which
  // warning comes.
  std::vector<SensitiveSummary> sensitiveNow;

  void makeFolder(Bytes folder, std::string name, Answered<Bytes> done) override {
    make(join_path(folder, name), {FolderRowKind::folder}, std::move(done));
  }
  void createTextFile(Bytes folder, std::string name, Answered<Bytes> done) override {
    make(join_path(folder, name), {FolderRowKind::file}, std::move(done));
  }
  void rename(Bytes path, std::string name, Answered<Bytes> done) override {
    // Noted as the call arrives, not in the later turn, so a name that was sent is seen even when
    // the rename then fails. The arrow tells the two calls apart: "->" for a typed name, "=>" for
    // exact bytes.
    asked.push_back(std::string(path) + " -> " + name);
    moveTo(path, name, std::move(done));
  }
  // The names an undo gives back, by their bytes.
  void renameExact(Bytes path, Bytes name, Answered<Bytes> done) override {
    asked.push_back(std::string(path) + " => " + name);
    moveTo(path, name, std::move(done));
  }
  // Both kinds of rename end here. Only the entry of the path itself moves; entries below a
  // renamed folder would keep their old paths.
  void moveTo(Bytes path, Bytes name, Answered<Bytes> done) {
    postToMain([this, path, name, done] {
      // The parent is dereferenced unchecked, so the path must have one, as the tests' paths under
      // /srv do.
      const Bytes renamed = join_path(*parent_path(path), name);
      // The source is checked before the target, so renaming "gone.txt", which is not in the map,
      // is answered with the missing problem and not with a taken name.
      if (!items.count(path)) return done(tl::unexpected(Failure{ServerProblem{"problem.missing"}}));
      if (items.count(renamed)) {
        return done(tl::unexpected(Failure{ServerProblem{"problem.exists", {{"folder", "srv"}}}}));
      }
      // The item is copied before its old entry is erased, so kind, size and content count go
      // along to the new path.
      items[renamed] = items[path];
      items.erase(path);
      done(renamed);
    });
  }
  void info(Bytes path, Answered<ItemDetails> done) override {
    // The map is read in the later turn, so the answer tells the state at that moment and not the
    // one at the time of the call.
    postToMain([this, path, done] {
      if (!items.count(path)) return done(tl::unexpected(Failure{ServerProblem{"problem.missing"}}));
      ItemDetails details;
      details.path = path;
      details.kind = items[path].kind;
      details.size = items[path].size;
      done(details);
    });
  }
  void folderSize(Bytes path, std::shared_ptr<Task>, Answered<FolderSizeSummary> done) override {
    postToMain([this, path, done] {
      FolderSizeSummary size;
      // The path has to be in the map already: operator[] would add an empty file for an unknown
      // one.
      size.files = items[path].inside;
      done(size);
    });
  }
  void deleteNow(std::vector<Bytes> paths, std::shared_ptr<Task>, Answered<OperationOutcome> done) override {
    postToMain([this, paths, done] {
      for (const Bytes& path : paths) {
        // A path is recorded even if the map doesn't hold it, so `deleted` lists what was asked
        // for, in order.
        deleted.push_back(path);
        items.erase(path);
      }
      done(OperationOutcome{});
    });
  }
  std::vector<SensitiveSummary> sensitive(const std::vector<Bytes>&) const override { return sensitiveNow; }

 private:
  // There is no check for a taken path: an item already there is replaced by the new, empty one.
  void make(Bytes path, Item item, Answered<Bytes> done) {
    postToMain([this, path, item, done] {
      items[path] = item;
      done(path);
    });
  }
};

// The window as the flows see it: what it shows, recorded.
class RecordingWindow : public NamingWindow {
 public:
  std::shared_ptr<NamingServer> server = std::make_shared<NamingServer>();
  NamingState state;
  UndoStack undo;
  std::vector<std::string> messages;  // under the field, each with the text the field shows
  std::vector<std::string> alerts;
  std::vector<Bytes> revealed;
  std::vector<Bytes> opened;
  int flushes = 0;
  bool gone = false;

  // Null once `gone` is set, which is how a test plays a closed window. The object itself lives
  // on, so the test can still look at what it was told.
  std::shared_ptr<ServerOperating> operations() override { return gone ? nullptr : server; }
  ProblemContext namingContext() const override { return {}; }
  NamingState& namingState() override { return state; }
  // The base name comes back unchanged, without a search for a free one, so a test knows the path
  // beforehand: "New Folder" in /srv becomes /srv/New Folder.
  std::string suggestName(const Bytes&, const std::string& base, bool) override { return base; }
  void flushPendingViews() override { ++flushes; }
  void revealNewItem(const Bytes& path) override { revealed.push_back(path); }
  void registerUndo(UndoStep step) override { undo.registerUndo(std::move(step)); }
  void showProblem(std::string title, ServerProblem, std::string) override { alerts.push_back(title); }
  // Message and typed text are joined into one string, so a single comparison covers both the
  // reason given and what the field keeps.
  void showRenameMessage(std::string message, const NamedRow&, std::string typed) override {
    messages.push_back(message + " | " + typed);
  }
  // Failed renames and other problems share one list, and only their titles are kept.
  void showRenameFailure(std::string title, ServerProblem, const NamedRow&, std::string) override {
    alerts.push_back(title);
  }
  void openRenamed(const Bytes& path) override { opened.push_back(path); }
};

class Naming : public ::testing::Test {
 protected:
  void SetUp() override {
    // The expected strings are looked up in the same texts as the flows use, so the tests compare
    // texts without spelling out their wording.
    setCurrentTexts(Texts::forLanguage("en"));
    window->server->items[Bytes("/srv/notes.txt")] = {};
    window->server->items[Bytes("/srv/taken.txt")] = {};
    window->server->items[Bytes("/srv/docs")] = {FolderRowKind::folder};
  }
  // Describes a row as the window would show it; the server need not hold the item, which is how a
  // rename of a vanished file is played.
  NamedRow row(const std::string& name, FolderRowKind kind = FolderRowKind::file) {
    return {Bytes("/srv/" + name), name, kind};
  }
  // Commits `typed` for `named` and lets the server answer.
  void commit(const NamedRow& named, const std::string& typed) {
    commitRename(window, named, typed);
    testing::drain();
  }
  bool exists(const std::string& path) const { return window->server->items.count(Bytes(path)) > 0; }

  std::shared_ptr<RecordingWindow> window = std::make_shared<RecordingWindow>();
};

TEST_F(Naming, ARefusedNameIsSaidUnderTheFieldAndNeverSent) {
  struct Case {
    std::string typed;
    const char* why;
  };
  // The length 7 is given because a string built from the literal alone would end at the NUL and
  // be just "a".
  for (const Case& bad : {Case{"a/b.txt", "a slash"}, Case{std::string("a\0b.txt", 7), "a NUL"},
                          Case{std::string(300, 'x'), "300 bytes"}, Case{"  ", "nothing"}}) {
    window->messages.clear();
    commit(row("notes.txt"), bad.typed);
    // An assertion that ends the test, since front() on an empty vector is undefined.
    ASSERT_EQ(window->messages.size(), 1u) << bad.why;
    EXPECT_TRUE(window->messages.front().ends_with(" | " + bad.typed)) << "the field keeps the typed text";
    // The recorded form is "reason | typed", so a string that starts with " |" has an empty
    // reason.
    EXPECT_FALSE(window->messages.front().starts_with(" |")) << "a reason is given for " << bad.why;
  }
  EXPECT_TRUE(window->server->asked.empty());
  EXPECT_EQ(window->undo.undoName(), std::nullopt);
}

TEST_F(Naming, AChangedExtensionIsWarnedOnceAndTheSameTextAgainRenames) {
  commit(row("notes.txt"), "notes.md");
  ASSERT_EQ(window->messages.size(), 1u);
  EXPECT_EQ(window->messages[0], texts::nameExtensionChanged("txt", "md") + "\n" + texts::nameSensitiveAgain() +
                                     " | notes.md");
  // The warning is remembered as path and text together; only a commit that matches this pair goes
  // through without being warned.
  EXPECT_EQ(window->state.warned, (WarnedRename{Bytes("/srv/notes.txt"), "notes.md"}));
  EXPECT_TRUE(window->server->asked.empty());

  // Another text is warned afresh.
  commit(row("notes.txt"), "notes");
  ASSERT_EQ(window->messages.size(), 2u);
  EXPECT_TRUE(window->messages[1].starts_with(texts::nameExtensionRemoved("txt")));
  EXPECT_TRUE(window->server->asked.empty());

  // The second commit of "notes" matches the pair left by the warning just before, so no third
  // message comes and the name is sent. Once it has passed, the pair is cleared.
  commit(row("notes.txt"), "notes");
  EXPECT_EQ(window->messages.size(), 2u);
  EXPECT_EQ(window->server->asked, (std::vector<std::string>{"/srv/notes.txt -> notes"}));
  EXPECT_TRUE(exists("/srv/notes"));
  EXPECT_EQ(window->state.warned, std::nullopt);
  EXPECT_EQ(window->undo.undoName(), texts::serverMenuRename());
}

TEST_F(Naming, SensitiveItemsAreWarnedBeforeTheExtensionAndAFolderWithADotIsNot) {
  window->server->sensitiveNow = {{"docs", SensitiveSummary::Kind::site}};
  commit(row("docs", FolderRowKind::folder), "docs.old");
  ASSERT_EQ(window->messages.size(), 1u);
  EXPECT_EQ(window->messages[0], texts::sensitiveSite("docs") + "\n" + texts::nameSensitiveAgain() + " | docs.old");

  window->server->sensitiveNow.clear();
  window->messages.clear();
  // A text not typed before is needed here: "docs.old" again would pass as the repeat of a warned
  // name and wouldn't show that folders are spared the extension warning.
  commit(row("docs", FolderRowKind::folder), "docs.new");
  EXPECT_TRUE(window->messages.empty()) << "a folder's name has no extension";
  EXPECT_TRUE(exists("/srv/docs.new"));
}

TEST_F(Naming, ATakenNameIsSaidUnderTheFieldAndNothingChanges) {
  // Both names end in .txt, so no extension warning steps in and the name reaches the server,
  // which refuses it.
  commit(row("notes.txt"), "taken.txt");
  EXPECT_EQ(window->messages, (std::vector<std::string>{texts::nameTaken("srv") + " | taken.txt"}));
  EXPECT_TRUE(window->alerts.empty());
  EXPECT_TRUE(exists("/srv/notes.txt"));
  EXPECT_EQ(window->undo.undoName(), std::nullopt);

  // Any other failure is an alert titled with the old name.
  commit(row("gone.txt"), "other.txt");
  EXPECT_EQ(window->alerts, (std::vector<std::string>{texts::opRenameFailedTitle("gone.txt")}));
}

TEST_F(Naming, TwoRenamesAreUndoneAndRedoneInTurn) {
  commit(row("notes.txt"), "first.txt");
  commit(row("first.txt"), "second.txt");
  ASSERT_TRUE(exists("/srv/second.txt"));
  // The second round shows that a redo puts its undo back, so the pair can go on alternating.
  for (int round = 0; round < 2; ++round) {
    window->undo.undo();
    // Each rename has to land before the next step, which starts from the name this one gives.
    testing::drain();
    EXPECT_TRUE(exists("/srv/first.txt"));
    window->undo.undo();
    testing::drain();
    EXPECT_TRUE(exists("/srv/notes.txt"));
    EXPECT_EQ(window->undo.undoName(), std::nullopt);
    window->undo.redo();
    testing::drain();
    EXPECT_TRUE(exists("/srv/first.txt"));
    window->undo.redo();
    testing::drain();
    EXPECT_TRUE(exists("/srv/second.txt"));
    EXPECT_EQ(window->undo.redoName(), std::nullopt);
  }
  // Still the three items of the set-up, one of them renamed: no step left a copy behind or lost
  // an item.
  EXPECT_EQ(window->server->items.size(), 3u);
  // Typed names go as text; the undo and redo give names back by their bytes.
  const std::vector<std::string> asked(window->server->asked.begin(), window->server->asked.begin() + 6);
  // The two typed renames, then the two undos and two redos of the first round. The second round
  // adds four more requests, which the range above cuts off.
  EXPECT_EQ(asked, (std::vector<std::string>{"/srv/notes.txt -> first.txt", "/srv/first.txt -> second.txt",
                                             "/srv/second.txt => first.txt", "/srv/first.txt => notes.txt",
                                             "/srv/notes.txt => first.txt", "/srv/first.txt => second.txt"}));
}

TEST_F(Naming, ACreationIsUndoneForGoodOnlyWhileEmptyAndNeverRedone) {
  // The last argument chooses what is made: false a folder, true a text file.
  createItem(window, Bytes("/srv"), "New Folder", false);
  testing::drain();
  EXPECT_EQ(window->revealed, (std::vector<Bytes>{Bytes("/srv/New Folder")}));
  EXPECT_EQ(window->undo.undoName(), texts::serverMenuNewFolder());
  // Only a new text file is noted for opening after its rename; a folder leaves this empty.
  EXPECT_EQ(window->state.openAfterRename, std::nullopt);
  window->undo.undo();
  testing::drain();
  EXPECT_EQ(window->server->deleted, (std::vector<Bytes>{Bytes("/srv/New Folder")}));
  EXPECT_EQ(window->undo.redoName(), std::nullopt);

  // Something put into the folder, or written to the file, keeps it.
  createItem(window, Bytes("/srv"), "Kept", false);
  createItem(window, Bytes("/srv"), "written.txt", true);
  testing::drain();
  // The items are filled on the server after their creation, without the window being told, so the
  // undo can't go by what it knew when they were made.
  window->server->items[Bytes("/srv/Kept")].inside = 1;
  window->server->items[Bytes("/srv/written.txt")].size = 5;
  // Two steps are undone before the server answers either: first the file, made last, then the
  // folder.
  window->undo.undo();
  window->undo.undo();
  testing::drain();
  EXPECT_TRUE(exists("/srv/Kept"));
  EXPECT_TRUE(exists("/srv/written.txt"));
  // The one deletion is that of the empty "New Folder" above; neither undo here added another.
  EXPECT_EQ(window->server->deleted.size(), 1u);

  // Nowhere to make it: nothing.
  createItem(window, std::nullopt, "New Folder", false);
  testing::drain();
  // The three are "New Folder", "Kept" and "written.txt"; the call without a folder added nothing.
  EXPECT_EQ(window->revealed.size(), 3u);
}

TEST_F(Naming, ANewTextFileOpensAfterItsFirstRenameOnly) {
  createItem(window, Bytes("/srv"), "New Text File.txt", true);
  testing::drain();
  EXPECT_EQ(window->undo.undoName(), texts::serverMenuNewTextFile());
  EXPECT_EQ(window->state.openAfterRename, Bytes("/srv/New Text File.txt"));
  // The extension stays .txt, so the rename goes through at the first commit without a warning.
  commit(row("New Text File.txt"), "plan.txt");
  // The file under its new name, whatever the rows show yet.
  EXPECT_EQ(window->opened, std::vector<Bytes>{Bytes("/srv/plan.txt")});
  EXPECT_EQ(window->state.openAfterRename, std::nullopt);
  // The noted path was cleared by the first rename, so this one opens nothing and the count stays
  // at one.
  commit(row("plan.txt"), "plan2.txt");
  EXPECT_EQ(window->opened.size(), 1u);
}

TEST_F(Naming, AWindowGoneBeforeTheAnswerHearsNothing) {
  // A taken name is chosen because its answer would put a message under the field if the window
  // were still there.
  commitRename(window, row("notes.txt"), "taken.txt");
  // Set after the request is under way and before the drain, so that the answer is what meets the
  // closed window.
  window->gone = true;
  testing::drain();
  EXPECT_TRUE(window->messages.empty());
  // The window has to be back for the creation to find a server to start with; it goes again
  // before that answer comes.
  window->gone = false;
  createItem(window, Bytes("/srv"), "New Folder", false);
  window->gone = true;
  testing::drain();
  EXPECT_TRUE(window->revealed.empty());
}

}  // namespace
}  // namespace tessaly::app
