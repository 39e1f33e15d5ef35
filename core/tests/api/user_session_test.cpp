// One user's session walked through the whole interface against a real
// sshd, step by step, each step looking at what the user would see then: the
// folder views, the trash, the transfers, an edit's sending, a
// synchronisation and the close's report. The steps
// share one window and one folder, in order; a later gesture is one more
// step at the end of the walk.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/edit_session.h"
#include "api/session.h"
#include "api/transfer_queue.h"
#include "browse/browser.h"
#include "browse/folder_view.h"
#include "paths/paths.h"
#include "support/recording_observer.h"
#include "support/session_bed.h"
#include "support/shown_view.h"
#include "support/temp_dir.h"
#include "support/test_accounts.h"
#include "support/wait.h"

namespace tessaly {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::TempDir;

class UserSession : public testing::SessionSuite {
 protected:
  void SetUp() override {
    SessionSuite::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(open_core());
    top_ = own_folder();
    TempDir::write(top_ / "readme.txt", "read me first");
    for (const fs::path& p : {top_, top_ / "readme.txt"})
      ASSERT_EQ(::lchown(p.c_str(), account_->uid, account_->gid), 0) << p;
    fs::create_directories(dir_.path() / "computer");
  }

  Bytes at(const fs::path& rest) const { return (top_ / rest).string(); }
  fs::path computer(const std::string& name) const { return dir_.path() / "computer" / name; }

  // Whether the window's view of the folder comes to show these names.
  ::testing::AssertionResult shows(const Bytes& folder, std::vector<std::string> wanted) {
    std::sort(wanted.begin(), wanted.end());
    std::vector<std::string> names;
    const bool seen = testing::eventually(
        [&] {
          names = names_in(*views_.at(folder));
          return names == wanted;
        },
        10s);
    if (seen) return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure() << "the view shows:";
    for (const std::string& name : names) failure << " [" << name << "]";
    return failure;
  }
  static std::vector<std::string> names_in(browse::FolderView& view) {
    view.take_changes();
    std::vector<std::string> names;
    for (const browse::Row& row : view.rows(0, view.count())) names.push_back(row.display);
    std::sort(names.begin(), names.end());
    return names;
  }
  // The window shows the folder from now on, as a user who opened it.
  void open_folder(const Bytes& folder) { views_[folder] = testing::shown(*session_, folder); }
  std::optional<browse::Row> row_named(const Bytes& folder, const std::string& name) {
    auto& view = *views_.at(folder);
    view.take_changes();
    for (const browse::Row& row : view.rows(0, view.count()))
      if (row.display == name) return row;
    return std::nullopt;
  }
  // The queue's item once it has ended, Done or not; none past the wait.
  std::optional<TransferItem> ended(std::uint64_t id) {
    std::optional<TransferItem> found;
    testing::eventually(
        [&] {
          for (const TransferItem& item : session_->transfers()->snapshot().items)
            if (item.id == id &&
                (item.state.is<TransferState::Done>() || item.state.is<TransferState::Failed>() ||
                 item.state.is<TransferState::Cancelled>()))
              found = item;
          return found.has_value();
        },
        20s);
    return found;
  }
  static bool holds_lot(const TrashContents& trash, const std::string& lot) {
    return std::any_of(trash.lots.begin(), trash.lots.end(),
                       [&](const TrashLot& l) { return l.name == lot; });
  }

  // One step of the walk: what the user does, then what they see.
  struct Step {
    const char* what;
    std::function<void()> run;
  };
  void walk(const std::vector<Step>& steps) {
    for (const Step& step : steps) {
      SCOPED_TRACE(step.what);
      step.run();
      if (HasFatalFailure()) return;
    }
  }

  std::shared_ptr<testing::RecordingObserver> observer_ =
      std::make_shared<testing::RecordingObserver>();
  std::string id_;
  fs::path top_;
  std::map<Bytes, browse::ViewRef> views_;
  // What one step leaves for a later one.
  std::optional<std::string> lot_;
  std::optional<Bytes> unpacked_;
};

TEST_F(UserSession, ConnectBrowseChangeTransferAndClose) {
  const Bytes here = top_.string();
  const Bytes photos = at("Photos");
  std::string journal;
  const std::vector<Step> steps = {
      {"connect",
       [&] {
         Connection c = connection_for(*account_, "A user's server", server_->port());
         auto stored = save_trusted(c, *server_, server_->port());
         ASSERT_TRUE(stored) << stored.error().fmt();
         id_ = stored->id;
         auto window = open_window(id_, observer_);
         ASSERT_TRUE(window) << window.error().fmt();
         session_ = *window;
         EXPECT_TRUE(session_->state().is<SessionState::Ready>());
         EXPECT_EQ(session_->home(), Bytes(account_->real_home.string()));
         // The purge of the new session reads the trash once, empty.
         auto trash = observer_->wait_for_trash([](const TrashContents&) { return true; }, 20s);
         ASSERT_TRUE(trash);
         EXPECT_TRUE(trash->lots.empty());
         journal = core_->diagnostics();
       }},
      {"browse",
       [&] {
         auto home = testing::shown(*session_, session_->home());
         EXPECT_TRUE(std::ranges::count(names_in(*home), top_.filename().string()) == 1)
             << "the home lists the test's folder";
         session_->browser().go_to(session_->home());
         session_->browser().go_to(here);
         open_folder(here);
         EXPECT_EQ(names_in(*views_.at(here)), std::vector<std::string>{"readme.txt"});
         EXPECT_EQ(session_->browser().back(), (browse::Visit{session_->home(), session_->home()}));
         EXPECT_EQ(session_->browser().forward(), (browse::Visit{here, here}));
       }},
      {"create a folder and a file",
       [&] {
         auto folder = run<Bytes>([&] { return session_->make_folder(here, "Photos"); });
         ASSERT_TRUE(folder) << folder.error().fmt();
         EXPECT_EQ(*folder, photos);
         auto file = run<Bytes>([&] { return session_->create_text_file(here, " notes.txt"); });
         ASSERT_TRUE(file) << file.error().fmt();
         EXPECT_EQ(*file, at("notes.txt")) << "the typed name is trimmed";
         EXPECT_TRUE(shows(here, {"Photos", "notes.txt", "readme.txt"}));
         EXPECT_TRUE(fs::is_directory(top_ / "Photos"));
         EXPECT_EQ(TempDir::read(top_ / "notes.txt"), "");
       }},
      {"rename",
       [&] {
         const auto before = row_named(here, "notes.txt");
         ASSERT_TRUE(before);
         auto renamed = run<Bytes>([&] { return session_->rename(at("notes.txt"), "todo.txt"); });
         ASSERT_TRUE(renamed) << renamed.error().fmt();
         EXPECT_EQ(*renamed, at("todo.txt"));
         EXPECT_TRUE(shows(here, {"Photos", "readme.txt", "todo.txt"}));
         const auto after = row_named(here, "todo.txt");
         ASSERT_TRUE(after);
         EXPECT_EQ(after->id, before->id) << "the renamed row is the same row";
       }},
      {"copy",
       [&] {
         open_folder(photos);
         EXPECT_TRUE(names_in(*views_.at(photos)).empty());
         auto copied = run<OperationReport>([&] {
           return session_->copy_items({at("todo.txt")}, photos, Conflicts::Ask, nullptr);
         });
         ASSERT_TRUE(copied) << copied.error().fmt();
         EXPECT_EQ(copied->done, std::vector<Bytes>{at("todo.txt")});
         EXPECT_TRUE(shows(photos, {"todo.txt"}));
         EXPECT_TRUE(row_named(here, "todo.txt")) << "a copy leaves the item where it was";
       }},
      {"move",
       [&] {
         auto moved = run<OperationReport>([&] {
           return session_->move_items({at("readme.txt")}, photos, Conflicts::Ask, nullptr);
         });
         ASSERT_TRUE(moved) << moved.error().fmt();
         EXPECT_TRUE(shows(here, {"Photos", "todo.txt"}));
         EXPECT_TRUE(shows(photos, {"readme.txt", "todo.txt"}));
         EXPECT_EQ(TempDir::read(top_ / "Photos" / "readme.txt"), "read me first");
       }},
      {"trash",
       [&] {
         const Bytes readme = paths::join(photos, "readme.txt");
         EXPECT_TRUE(session_->plan_delete({readme}).trash);
         auto trashed =
             run<OperationReport>([&] { return session_->delete_items({readme}, nullptr); });
         ASSERT_TRUE(trashed) << trashed.error().fmt();
         ASSERT_TRUE(trashed->trashed) << "the item went to the server's trash";
         lot_ = *trashed->trashed;
         EXPECT_TRUE(shows(photos, {"todo.txt"}));
         auto heard = observer_->wait_for_trash(
             [&](const TrashContents& trash) { return holds_lot(trash, *lot_); }, 10s);
         ASSERT_TRUE(heard) << "the window hears the trash with the lot";
         ASSERT_EQ(heard->lots.size(), 1u);
         EXPECT_EQ(heard->lots[0].gesture, TrashGesture::Delete);
         ASSERT_EQ(heard->lots[0].items.size(), 1u);
         EXPECT_EQ(heard->lots[0].items[0].path, readme);
         EXPECT_EQ(session_->trash(), heard);
         EXPECT_FALSE(fs::exists(top_ / "Photos" / "readme.txt"));
       }},
      {"restore",
       [&] {
         ASSERT_TRUE(lot_);
         const TrashRef item{*lot_, paths::join(photos, "readme.txt")};
         auto restored = run<OperationReport>(
             [&] { return session_->restore({item}, Conflicts::Ask, nullptr); });
         ASSERT_TRUE(restored) << restored.error().fmt();
         EXPECT_TRUE(shows(photos, {"readme.txt", "todo.txt"}));
         EXPECT_TRUE(observer_->wait_for_trash(
             [&](const TrashContents& trash) { return !holds_lot(trash, *lot_); }, 10s))
             << "the emptied lot leaves the trash the window hears";
         EXPECT_EQ(TempDir::read(top_ / "Photos" / "readme.txt"), "read me first");
       }},
      {"change rights",
       [&] {
         auto changed = run<OperationReport>([&] {
           return session_->set_rights({at("todo.txt")}, RightsChange{.mode = 0600}, nullptr);
         });
         ASSERT_TRUE(changed) << changed.error().fmt();
         EXPECT_EQ(changed->done, std::vector<Bytes>{at("todo.txt")});
         struct stat st {};
         ASSERT_EQ(::stat((top_ / "todo.txt").c_str(), &st), 0);
         EXPECT_EQ(st.st_mode & 07777, 0600u);
         EXPECT_TRUE(testing::eventually([&] {
           auto row = row_named(here, "todo.txt");
           return row && (row->rights & 07777) == 0600u;
         })) << "the view shows the new rights";
       }},
      {"pack an archive",
       [&] {
         auto packed = run<Compressed>(
             [&] { return session_->compress({photos}, ArchiveFormat::Zip, nullptr); });
         ASSERT_TRUE(packed) << packed.error().fmt();
         EXPECT_EQ(packed->archive, at("Photos.zip"));
         EXPECT_FALSE(packed->incomplete);
         EXPECT_TRUE(shows(here, {"Photos", "Photos.zip", "todo.txt"}));
       }},
      {"unpack it beside itself",
       [&] {
         auto plan = run<DecompressPlan>(
             [&] { return session_->plan_decompress(at("Photos.zip"), nullptr); });
         ASSERT_TRUE(plan) << plan.error().fmt();
         EXPECT_FALSE(plan->asks);
         EXPECT_GE(plan->bytes, std::string("read me first").size());
         // A working folder that an unpacking cut short left, shown: it
         // goes with this one.
         fs::create_directory(top_ / "Photos.zip.tsy-partial");
         const std::vector<Bytes> left{at("Photos.zip.tsy-partial")};
         auto refreshed = run<bool>([&]() -> asio::awaitable<Result<bool>> {
           co_await session_->refresh_paths(left);
           co_return true;
         });
         ASSERT_TRUE(refreshed);
         ASSERT_TRUE(shows(here, {"Photos", "Photos.zip", "Photos.zip.tsy-partial", "todo.txt"}));
         // The folder it holds is there already: both are kept.
         auto unpacked = run<Decompressed>(
             [&] { return session_->decompress(at("Photos.zip"), Conflicts::KeepBoth, nullptr); });
         ASSERT_TRUE(unpacked) << unpacked.error().fmt();
         ASSERT_TRUE(unpacked->path);
         unpacked_ = *unpacked->path;
         EXPECT_EQ(paths::parent(*unpacked_), here);
         EXPECT_NE(*unpacked_, photos);
         const std::string name(paths::last_name(*unpacked_));
         EXPECT_TRUE(shows(here, {"Photos", name, "Photos.zip", "todo.txt"}));
         EXPECT_EQ(TempDir::read(top_ / name / "readme.txt"), "read me first");
       }},
      {"search",
       [&] {
         auto found = session_->search(search_query(here, "todo", false), nullptr);
         ASSERT_TRUE(found);
         ASSERT_TRUE(testing::eventually(
             [&] {
               // As the window does at each doorbell: the view takes what came.
               found->take_changes();
               return found->state().is<browse::FolderState::Searched>();
             },
             20s))
             << "the search never ended";
         const browse::FolderState state = found->state();
         const auto* searched = state.as<browse::FolderState::Searched>();
         EXPECT_EQ(searched->found, 3u) << "here, in Photos and in the unpacked copy";
         EXPECT_FALSE(searched->limit_reached);
         found->take_changes();
         std::vector<Bytes> where;
         for (const browse::Row& row : found->rows(0, found->count())) {
           EXPECT_EQ(row.display, "todo.txt");
           ASSERT_TRUE(row.location);
           where.push_back(*row.location);
         }
         std::sort(where.begin(), where.end());
         std::vector<Bytes> wanted = {here, photos, *unpacked_};
         std::sort(wanted.begin(), wanted.end());
         EXPECT_EQ(where, wanted);
       }},
      {"upload",
       [&] {
         TempDir::write(computer("from-here.txt"), "written on this computer");
         auto ids = session_->transfers()->upload({computer("from-here.txt").string()}, here,
                                                  Conflicts::Ask);
         ASSERT_EQ(ids.size(), 1u);
         auto item = ended(ids[0]);
         ASSERT_TRUE(item) << "the upload never ended";
         EXPECT_TRUE(item->state.is<TransferState::Done>());
         EXPECT_TRUE(shows(here, {"Photos", paths::last_name(*unpacked_), "Photos.zip",
                                  "from-here.txt", "todo.txt"}));
         EXPECT_EQ(TempDir::read(top_ / "from-here.txt"), "written on this computer");
       }},
      {"download",
       [&] {
         TempDir::write(top_ / "Photos" / "readme.txt", "read me on the computer");
         auto ids =
             session_->transfers()->download({paths::join(photos, "readme.txt")},
                                             (dir_.path() / "computer").string(), Conflicts::Ask);
         ASSERT_EQ(ids.size(), 1u);
         auto item = ended(ids[0]);
         ASSERT_TRUE(item) << "the download never ended";
         EXPECT_TRUE(item->state.is<TransferState::Done>());
         EXPECT_EQ(TempDir::read(computer("readme.txt")), "read me on the computer");
       }},
      {"edit in a local editor",
       [&] {
         // Dated back, so that the editor's save is a change whatever the
         // clock's grain.
         const timespec times[2] = {{0, UTIME_OMIT}, {1'700'000'000, 0}};
         ASSERT_EQ(::utimensat(AT_FDCWD, (top_ / "todo.txt").c_str(), times, 0), 0);
         auto edit = call<std::shared_ptr<EditSession>>(
             [&](api::Completion<std::shared_ptr<EditSession>> done) {
               session_->edit(at("todo.txt"), false, nullptr, std::move(done));
             });
         ASSERT_TRUE(edit) << edit.error().fmt();
         EXPECT_EQ(TempDir::read((*edit)->local_path()), "");
         EXPECT_TRUE(testing::eventually([&] {
           auto info = run<ItemInfo>([&] { return session_->info(at("todo.txt")); });
           return info && info->edited;
         })) << "the file shows as edited";
         TempDir::write((*edit)->local_path(), "buy milk");
         EXPECT_TRUE(testing::eventually(
             [&] {
               return std::holds_alternative<EditState::Sent>((*edit)->status().state.value);
             },
             20s))
             << "the save never reached the server";
         EXPECT_EQ(TempDir::read(top_ / "todo.txt"), "buy milk");
         auto finished =
             call<void>([&](api::Completion<void> done) { (*edit)->finish(std::move(done)); });
         ASSERT_TRUE(finished) << finished.error().fmt();
         EXPECT_TRUE(session_->edits().empty());
       }},
      {"synchronise a folder of this computer to the server",
       [&] {
         core_->set_programs("rsync", TSY_RELAY_PROGRAM);
         fs::create_directories(computer("site"));
         TempDir::write(computer("site") / "index.html", "hello");
         auto folder = run<Bytes>([&] { return session_->make_folder(here, "Site"); });
         ASSERT_TRUE(folder) << folder.error().fmt();
         TempDir::write(top_ / "Site" / "old.html", "old");
         ASSERT_EQ(::lchown((top_ / "Site" / "old.html").c_str(), account_->uid, account_->gid),
                   0);
         open_folder(*folder);
         auto saved = run<SyncPoint>([&] {
           return session_->save_sync_point(SyncPoint::make(*folder, computer("site").string()));
         });
         ASSERT_TRUE(saved) << saved.error().fmt();
         auto preview = run<SyncPreview>([&] {
           return session_->preview_sync(saved->id, SyncDirection::ToServer, false);
         });
         ASSERT_TRUE(preview) << preview.error().fmt();
         ASSERT_EQ(preview->to_send.size(), 1u);
         EXPECT_EQ(preview->to_send[0].path, "index.html");
         ASSERT_EQ(preview->to_delete.size(), 1u);
         EXPECT_EQ(preview->to_delete[0].path, "old.html");
         auto added = session_->synchronize(saved->id, SyncDirection::ToServer, false,
                                            {preview->to_delete[0].path});
         ASSERT_TRUE(added) << added.error().fmt();
         auto item = ended(*added);
         ASSERT_TRUE(item) << "the synchronisation never ended";
         EXPECT_TRUE(item->state.is<TransferState::Done>());
         EXPECT_TRUE(shows(*folder, {"index.html"}));
         EXPECT_EQ(TempDir::read(top_ / "Site" / "index.html"), "hello");
         EXPECT_FALSE(fs::exists(top_ / "Site" / "old.html"));
       }},
  };
  walk(steps);
  if (HasFatalFailure()) return;

  // The close ends every walk: the only window's close reports nothing
  // unsent and returns once the session has ended.
  SCOPED_TRACE("close");
  auto report = call<CloseReport>(
      [&](api::Completion<CloseReport> done) { session_->close(std::move(done)); });
  ASSERT_TRUE(report) << report.error().fmt();
  EXPECT_TRUE(report->unsent.empty());
  EXPECT_TRUE(session_->state().is<SessionState::Closed>());
  EXPECT_EQ(core_->session_of(id_), nullptr);
  EXPECT_EQ(core_->diagnostics(), journal) << "the walk met no problem";
}

}  // namespace
}  // namespace tessaly
