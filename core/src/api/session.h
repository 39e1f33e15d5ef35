// A window's hold on the server session of its connection. Windows of one
// connection share one session inside the core; each has its own asker,
// observer and number.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>
#include <vector>

#include "session/session_state.h"
#include "session/closing.h"
#include "session/sync_points.h"
#include "bytes/bytes.h"
#include "operations/changes.h"
#include "operations/commands/commands.h"
#include "operations/delete_plan.h"
#include "operations/folder_size.h"
#include "operations/info/info.h"
#include "operations/report.h"
#include "operations/archive/archive.h"
#include "operations/rights/rights.h"
#include "operations/search/search.h"
#include "queue/conflicts.h"
#include "rsync/mirror.h"
#include "ssh/settings.h"
// For the web domains.
#include "runtime/cancellation.h"
#include "runtime/runtime.h"
#include "domains/domain.h"
#include "domains/web_address.h"
#include "domains/witness.h"
#include "edit/edit_status.h"
#include "edit/kept_edits.h"
#include "problem/problem.h"
#include "transfer/transfer.h"
#include "trash/trash_contents.h"
#include "store/connection.h"

namespace tessaly::session {
class Shared;
}
namespace tessaly::browse {
class Browser;
class FolderView;
}

namespace tessaly {

class Cancellation;
class EditSession;
class TransferQueue;

// A synchronisation's preview as windows show it.
using SyncDirection = mirror::SyncDirection;
using SyncItem = mirror::SyncItem;
using SyncDeletion = mirror::SyncDeletion;
using SyncPreview = mirror::SyncPreview;

class Session {
 public:
  Session(std::shared_ptr<session::Shared> shared, std::uint64_t window);
  // Lets go of the window's hold, as close() does.
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  std::uint64_t window() const { return window_; }
  // The id of the stored connection the session was opened on.
  std::string connection() const;
  // Whether the stored connection is read-only now; false once the store
  // no longer has it.
  bool read_only() const;
  // The server trash folder in the home.
  Bytes trash_folder() const;
  // The path in the form the session's tree uses: a path in the login
  // shell's name for the home is moved to the server's; any other path is
  // unchanged.
  Bytes real_path(BytesView path) const;
  // One text of the problem, the server and the core, for the support; the
  // home written "~" where it leads a path. Holds no secret.
  std::string problem_details(const Problem& problem) const;
  SessionState state() const;
  ssh::ServerInfo server() const;
  // The server's realpath of "." at the last connection.
  Bytes home() const;
  // What the login shell printed before the first command's output, tidied
  // to one line; none without a live connection or talk.
  std::optional<std::string> shell_talk() const;
  // The folder a window opens at first.
  Bytes opening_folder() const;
  std::optional<SignedInBy> signed_in_by() const;

  // The computer woke or the network came back: a ready session checks its
  // connection, a waiting one tries at once.
  void reconnect_now();
  // The user asks to reconnect from this window, answering its questions.
  void retry();
  // The window leaves at once, as when its Session is let go of: no edit is
  // finished and nothing is waited for. The last window ends the session.
  void close();
  // The window's close: when it is the session's last window, the edits are
  // finished first and what they could not send is reported; the window
  // leaves once, however often it closes; the last window's close returns
  // once the session has ended, or after a bounded wait. Never fails.
  void close(api::Completion<CloseReport> done);

  // The window's way through its folders, over the session's browser cache.
  browse::Browser& browser() const { return *browser_; }
  // The window's handle on the session's transfer queue; its questions go
  // to this window.
  std::shared_ptr<TransferQueue> transfers() const;

  const std::shared_ptr<session::Shared>& shared() const { return shared_; }

  // What a copy of `path` from the source window's server into `folder`
  // here would find there and meet here; nothing is written.
  asio::awaitable<Result<transfer::CopyPreview>> preview_copy_from(
      const Session& source, Bytes path, Bytes folder, std::shared_ptr<Cancellation> cancel);
  void preview_copy_from(const Session& source, Bytes path, Bytes folder,
                         std::shared_ptr<Cancellation> cancel,
                         api::Completion<transfer::CopyPreview> done);
  // Edits. A server file downloaded into the edits' folder and sent back at
  // each save, with the editor the settings give for its name; a file above
  // the edits' limit is TooLarge unless `large_ok`. An edit an earlier
  // session left unsent, taken up again by its id (checked against the
  // server before its copy goes). Both refused on a read-only connection;
  // their failures noted in the journal. Each success is a new handle.
  asio::awaitable<Result<std::shared_ptr<EditSession>>> edit(Bytes path, bool large_ok,
                                                             std::shared_ptr<Cancellation> cancel);
  asio::awaitable<Result<std::shared_ptr<EditSession>>> resume_edit(std::string id);
  void edit(Bytes path, bool large_ok, std::shared_ptr<Cancellation> cancel,
            api::Completion<std::shared_ptr<EditSession>> done);
  void resume_edit(std::string id, api::Completion<std::shared_ptr<EditSession>> done);
  // The session's open edits, whichever window opened them, in their order.
  std::vector<EditStatus> edits() const;
  // What earlier sessions left on this computer that the server has not,
  // and the dropping of one of them (unless a running session holds it).
  // Both read or remove files on the calling thread.
  std::vector<UnsentEdit> unsent_edits() const;
  void discard_unsent_edit(std::string_view id) const;

  // Synchronisation points. The connection's points as stored; saving one
  // (a new one when its id is empty or unknown) or removing one tells every
  // window connection_changed. What a new point on `folder` is offered to
  // leave alone on the server. The counts known of what each point would
  // send and remove.
  std::vector<SyncPoint> sync_points() const;
  asio::awaitable<Result<SyncPoint>> save_sync_point(SyncPoint point);
  asio::awaitable<Result<void>> remove_sync_point(std::string id);
  asio::awaitable<Result<std::optional<SuggestedExclusions>>> suggested_exclusions(Bytes folder);
  void save_sync_point(SyncPoint point, api::Completion<SyncPoint> done);
  void remove_sync_point(std::string id, api::Completion<void> done);
  void suggested_exclusions(Bytes folder,
                            api::Completion<std::optional<SuggestedExclusions>> done);
  std::vector<SyncPending> sync_pending() const;
  // The points not looked at lately (none within 30 seconds of its last
  // look's end, at most one look per point at a time) are looked at again
  // in the background; each look's end tells every window
  // connection_changed. The calls return once the looks are started and
  // never fail; nothing starts unless the session is ready. One point may
  // be named to be looked at again at once, its last count readable until
  // the new one comes.
  asio::awaitable<void> look_at_sync_points();
  asio::awaitable<void> look_at_sync_point(std::string id);
  void look_at_sync_points(api::Completion<void> done);
  void look_at_sync_point(std::string id, api::Completion<void> done);
  // What synchronising the point would do, nothing written; then the point
  // synchronised as an item of the queue, by its number, removing from the
  // server only what `seen` holds of its preview's removals. A
  // synchronisation towards the server of a read-only connection is
  // refused; failures are journaled.
  asio::awaitable<Result<SyncPreview>> preview_sync(
      std::string id, SyncDirection direction, bool keep_deleted,
      std::shared_ptr<Cancellation> cancel = nullptr);
  void preview_sync(std::string id, SyncDirection direction, bool keep_deleted,
                    std::shared_ptr<Cancellation> cancel, api::Completion<SyncPreview> done);
  Result<std::uint64_t> synchronize(std::string id, SyncDirection direction,
                                    bool keep_deleted, std::vector<std::string> seen);

  // Web domains. The domains met on this server so far, by their folders'
  // paths; the closest domain at a path or above it; an item's address on
  // its site.
  std::vector<Domain> domains() const;
  std::optional<Domain> domain_of(BytesView path) const;
  std::optional<WebAddress> web_address(BytesView path) const;

  // Ties the folder to the site (its marker written), unties it (its marker
  // removed) or writes a moved domain's marker again where it now is. The
  // three are refused with ReadOnly on a read-only connection. Every window
  // then hears domains_changed.
  asio::awaitable<Result<Domain>> associate_domain(Bytes folder, std::string url);
  asio::awaitable<Result<void>> dissociate_domain(Bytes folder);
  asio::awaitable<Result<Domain>> repair_domain(Bytes folder);
  // Whether the site at `url` serves the folder: a witness file written,
  // asked for and removed. Advice only.
  asio::awaitable<Result<WitnessReport>> test_domain(Bytes folder, std::string url,
                                                     std::shared_ptr<Cancellation> cancel);
  // The same, completing on a core thread.
  void associate_domain(Bytes folder, std::string url, api::Completion<Domain> done);
  void dissociate_domain(Bytes folder, api::Completion<void> done);
  void repair_domain(Bytes folder, api::Completion<Domain> done);
  void test_domain(Bytes folder, std::string url, std::shared_ptr<Cancellation> cancel,
                   api::Completion<WitnessReport> done);

  // What the server offers for the operations that run commands, probed
  // once per session; an account held to SFTP offers nothing.
  asio::awaitable<Result<ServerTools>> tools();
  // Adds the public key line (as a .pub file holds it) to the account's
  // ~/.ssh/authorized_keys unless it holds the key already. Not refused on a
  // read-only connection: it changes the account, not its files.
  asio::awaitable<Result<void>> install_public_key(std::string public_key);
  void tools(api::Completion<ServerTools> done);
  void install_public_key(std::string public_key, api::Completion<void> done);

  // A new folder or empty file in `folder`, named as the user typed it
  // (trimmed and composed); its path, its row already in every view of the
  // folder. A name taken is Exists; a bad name InvalidName or ReservedName.
  asio::awaitable<Result<Bytes>> make_folder(Bytes folder, std::string name);
  asio::awaitable<Result<Bytes>> create_text_file(Bytes folder, std::string name);
  // The item under another name in its folder: its new path (the old one
  // when nothing had to change). Its row keeps its id; views, histories,
  // domains and bookmarks follow.
  asio::awaitable<Result<Bytes>> rename(Bytes path, std::string name);
  // The same under a name given as the server's bytes, used as they are
  // (the name an item had, as an undo gives it back): nothing trimmed,
  // composed or read as text.
  asio::awaitable<Result<Bytes>> rename_exact(Bytes path, Bytes name);
  void make_folder(Bytes folder, std::string name, api::Completion<Bytes> done);
  void create_text_file(Bytes folder, std::string name, api::Completion<Bytes> done);
  void rename(Bytes path, std::string name, api::Completion<Bytes> done);
  void rename_exact(Bytes path, Bytes name, api::Completion<Bytes> done);

  // What the item is, a link not followed, for the information panel; and
  // what a folder holds, counted on the server (cancel may stop it). Neither
  // is refused on a read-only connection.
  asio::awaitable<Result<ItemInfo>> info(Bytes path);
  asio::awaitable<Result<FolderSize>> folder_size(Bytes path, std::shared_ptr<Cancellation> cancel);
  void info(Bytes path, api::Completion<ItemInfo> done);
  void folder_size(Bytes path, std::shared_ptr<Cancellation> cancel,
                   api::Completion<FolderSize> done);

  // A search by name under query.start: its view at once, filled as items
  // are found and ended with its counts (Searched) or its failure.
  std::shared_ptr<browse::FolderView> search(SearchQuery query,
                                             std::shared_ptr<Cancellation> cancel);
  // The rights of the items and of what folders hold; refused with
  // ReadOnly on a read-only connection.
  asio::awaitable<Result<OperationReport>> set_rights(std::vector<Bytes> paths,
                                                      RightsChange change,
                                                      std::shared_ptr<Cancellation> cancel);
  // The items packed into one archive in the folder that holds them all,
  // and an archive opened beside itself; both refused on a read-only
  // connection. The plan changes nothing and is not.
  asio::awaitable<Result<Compressed>> compress(std::vector<Bytes> paths, ArchiveFormat format,
                                               std::shared_ptr<Cancellation> cancel);
  asio::awaitable<Result<DecompressPlan>> plan_decompress(Bytes archive,
                                                          std::shared_ptr<Cancellation> cancel);
  asio::awaitable<Result<Decompressed>> decompress(Bytes archive, Conflicts conflicts,
                                                   std::shared_ptr<Cancellation> cancel);
  // A copy of the server file on this computer for its preview: its path.
  asio::awaitable<Result<std::string>> preview(Bytes path, std::shared_ptr<Cancellation> cancel);
  void set_rights(std::vector<Bytes> paths, RightsChange change,
                  std::shared_ptr<Cancellation> cancel, api::Completion<OperationReport> done);
  void compress(std::vector<Bytes> paths, ArchiveFormat format,
                std::shared_ptr<Cancellation> cancel, api::Completion<Compressed> done);
  void plan_decompress(Bytes archive, std::shared_ptr<Cancellation> cancel,
                       api::Completion<DecompressPlan> done);
  void decompress(Bytes archive, Conflicts conflicts, std::shared_ptr<Cancellation> cancel,
                  api::Completion<Decompressed> done);
  void preview(Bytes path, std::shared_ptr<Cancellation> cancel, api::Completion<std::string> done);
  // The sidebar's favourites, in the user's order, and the folder the window
  // shows, kept in the connection for its next opening. Neither touches the
  // server nor is refused on a read-only connection; favourites saved tell
  // every window connection_changed.
  asio::awaitable<Result<void>> set_bookmarks(std::vector<Bookmark> bookmarks);
  asio::awaitable<Result<void>> set_last_folder(Bytes folder);
  void set_bookmarks(std::vector<Bookmark> bookmarks, api::Completion<void> done);
  void set_last_folder(Bytes folder, api::Completion<void> done);

  // A name for a new item of the folder that no item of it has as far as
  // the cache knows: `base` itself, else numbered ("page (2).html"). A
  // folder the cache does not hold gives `base`. Asks nothing of the server.
  std::string suggest_name(BytesView folder, std::string_view base, bool is_folder) const;

  // After an operation changed the server: what the session keeps by path
  // follows, before the operation's call returns.
  asio::awaitable<void> apply_changes(Changes changes);
  // The entries of the paths asked of the server and put into the cache.
  asio::awaitable<void> refresh_paths(std::vector<Bytes> paths);
  // Shows or hides dotted names in every window of the session; a change
  // is recorded in the stored connection.
  void set_show_hidden(bool show);
  // What deleting the paths, or emptying the folder, would take away, as the
  // session knows it now: at once, nothing asked of the server.
  DeletePlan plan_delete(const std::vector<Bytes>& paths) const;
  DeletePlan plan_empty(BytesView folder) const;
  // Why the folder may not be emptied, if it may not: a domain's marker, the
  // home in it (or the home not known yet), a synchronisation point on it.
  std::optional<Problem> empty_refused(BytesView folder) const;
  // The paths that count on the account, and why; whether a site's visitors
  // go through each path. At once, from the home and the domains met.
  std::vector<SensitiveItem> sensitive(const std::vector<Bytes>& paths) const;
  std::vector<bool> visitors_reach(const std::vector<Bytes>& paths) const;
  // The same, with what the cache does not know counted on the server.
  // Never fail: a failed count gives the cache's plan.
  asio::awaitable<DeletePlan> count_delete(std::vector<Bytes> paths,
                                           std::shared_ptr<Cancellation> cancel);
  asio::awaitable<DeletePlan> count_empty(Bytes folder, std::shared_ptr<Cancellation> cancel);

  // Copies or moves the items into the folder on the same server, names
  // already there settled by `conflicts` (Ask: through this window's asker).
  // What a replace puts aside goes to the server's trash. Every window
  // follows the changes before the report comes back.
  using Report = Result<OperationReport>;
  asio::awaitable<Report> copy_items(std::vector<Bytes> paths, Bytes folder, Conflicts conflicts,
                                     std::shared_ptr<Cancellation> cancel);
  asio::awaitable<Report> move_items(std::vector<Bytes> paths, Bytes folder, Conflicts conflicts,
                                     std::shared_ptr<Cancellation> cancel);
  void copy_items(std::vector<Bytes> paths, Bytes folder, Conflicts conflicts,
                  std::shared_ptr<Cancellation> cancel, api::Completion<OperationReport> done);
  void move_items(std::vector<Bytes> paths, Bytes folder, Conflicts conflicts,
                  std::shared_ptr<Cancellation> cancel, api::Completion<OperationReport> done);

  // Deleting: into the server's trash when the setting is on and no path is
  // in the trash, else for good; what weighs more than the trash keeps is
  // LargeForTrash unless the window said large. delete_now: for good.
  asio::awaitable<Report> delete_items(std::vector<Bytes> paths,
                                       std::shared_ptr<Cancellation> cancel);
  asio::awaitable<Report> delete_items_large(std::vector<Bytes> paths,
                                             std::shared_ptr<Cancellation> cancel);
  asio::awaitable<Report> delete_now(std::vector<Bytes> paths, std::shared_ptr<Cancellation> cancel);
  void delete_items(std::vector<Bytes> paths, std::shared_ptr<Cancellation> cancel,
                    api::Completion<OperationReport> done);
  void delete_items_large(std::vector<Bytes> paths, std::shared_ptr<Cancellation> cancel,
                          api::Completion<OperationReport> done);
  void delete_now(std::vector<Bytes> paths, std::shared_ptr<Cancellation> cancel,
                  api::Completion<OperationReport> done);

  // Emptying a folder: all it holds but a domain's marker goes, first
  // refused by the path alone (empty_refused). `trash` is the window's wish:
  // a folder in the trash, or the setting off, empties for good all the same.
  asio::awaitable<Report> empty(Bytes folder, bool trash, bool large,
                                std::shared_ptr<Cancellation> cancel);
  asio::awaitable<Report> empty_folder(Bytes folder, std::shared_ptr<Cancellation> cancel);
  asio::awaitable<Report> empty_folder_as(Bytes folder, bool into_trash,
                                          std::shared_ptr<Cancellation> cancel);
  void empty(Bytes folder, bool trash, bool large, std::shared_ptr<Cancellation> cancel,
             api::Completion<OperationReport> done);
  void empty_folder(Bytes folder, std::shared_ptr<Cancellation> cancel,
                    api::Completion<OperationReport> done);
  void empty_folder_as(Bytes folder, bool into_trash, std::shared_ptr<Cancellation> cancel,
                       api::Completion<OperationReport> done);

  // The server's trash as last read, none before the first reading; and
  // whether trash items may be dropped on the folder (not one in the trash).
  std::optional<TrashContents> trash() const;
  bool restores_into(BytesView folder) const;
  // Reads the trash again; every window hears it. Not refused read-only.
  asio::awaitable<Result<TrashContents>> load_trash();
  void load_trash(api::Completion<TrashContents> done);
  // Puts trash items back where they were, or into the folder, or a whole
  // lot back where it came from (asking about what is in the way). Then the
  // views follow and the trash is read again for every window.
  asio::awaitable<Report> restore(std::vector<TrashRef> items, Conflicts conflicts,
                                  std::shared_ptr<Cancellation> cancel);
  asio::awaitable<Report> restore_into(std::vector<TrashRef> items, Bytes folder,
                                       Conflicts conflicts, std::shared_ptr<Cancellation> cancel);
  asio::awaitable<Report> restore_lot(std::string lot, std::shared_ptr<Cancellation> cancel);
  void restore(std::vector<TrashRef> items, Conflicts conflicts,
               std::shared_ptr<Cancellation> cancel, api::Completion<OperationReport> done);
  void restore_into(std::vector<TrashRef> items, Bytes folder, Conflicts conflicts,
                    std::shared_ptr<Cancellation> cancel, api::Completion<OperationReport> done);
  void restore_lot(std::string lot, std::shared_ptr<Cancellation> cancel,
                   api::Completion<OperationReport> done);
  // Deletes trash items, or every lot, for good.
  asio::awaitable<Report> forget(std::vector<TrashRef> items,
                                 std::shared_ptr<Cancellation> cancel);
  asio::awaitable<Report> empty_trash(std::shared_ptr<Cancellation> cancel);
  void forget(std::vector<TrashRef> items, std::shared_ptr<Cancellation> cancel,
              api::Completion<OperationReport> done);
  void empty_trash(std::shared_ptr<Cancellation> cancel, api::Completion<OperationReport> done);

 private:
  std::shared_ptr<session::Shared> shared_;
  std::uint64_t window_;
  std::shared_ptr<browse::Browser> browser_;
  std::shared_ptr<session::WindowHold> hold_;
  std::shared_ptr<TransferQueue> transfers_;
};

}  // namespace tessaly
