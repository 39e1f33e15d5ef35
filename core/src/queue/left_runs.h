// The record of rsync runs left behind: one file per connection in the app
// folder's "rsync-left", listing each run from just before rsync starts
// until it completes, or is stopped or given up with its partial folders
// removed, so that clearing its line, or else the next session of the
// connection, removes what a cut run, a failed one or a quit application
// left.
#pragma once

#include <asio/awaitable.hpp>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bytes/bytes.h"
#include "json/json.h"
#include "queue/link.h"
#include "runtime/runtime.h"
#include "store/store_file.h"

namespace tessaly::queue {

struct LeftBehind {
  enum class Side { Remote, Local };
  Side side = Side::Remote;
  Bytes path;  // a server path, or this computer's path as text
  bool folder = false;
  // Server paths byte for byte; local ones component by component.
  bool same(const LeftBehind& other) const;
  bool operator==(const LeftBehind&) const = default;
};

// The record of a folder that keeps what a download's run replaced, beside
// the run's own: a Local run naming the folder itself (its last name begins
// with the kept marker). The next session puts the files it still holds in
// the desktop's trash from their own places.
LeftBehind kept_run(std::string folder);

// The file's body, read and written ("format" 1). Writing a local path that
// is not UTF-8 throws.
std::vector<LeftBehind> read_left_runs(const json::Value& document, json::Errors& errors);
std::string write_left_runs(const std::vector<LeftBehind>& runs);

class LeftRuns {
 public:
  // The connection's record under the app folder, read on the runtime's
  // blocking pool; never fails (a damaged file is set aside, a later one is
  // never written over).
  static asio::awaitable<std::shared_ptr<LeftRuns>> open(api::Runtime& rt,
                                                         std::filesystem::path app_folder,
                                                         std::string connection);
  std::vector<LeftBehind> runs() const { return file_.value(); }
  const std::filesystem::path& path() const { return file_.path(); }
  api::Runtime& runtime() const { return rt_; }
  // Failures leave the record as it was, silently.
  asio::awaitable<void> save(LeftBehind run);
  asio::awaitable<void> forget(LeftBehind run);

  LeftRuns(api::Runtime& rt, store::FileRead<std::vector<LeftBehind>> read,
           std::filesystem::path path);

 private:
  api::Runtime& rt_;
  store::StoreFile<std::vector<LeftBehind>> file_;
};

struct ItemJob;
// A run recorded for the connection and with the item's job, or forgotten
// from both: what the job still holds is what its line leaves behind.
asio::awaitable<void> save_left_run(ItemJob& job, const std::shared_ptr<LeftRuns>& record,
                                    LeftBehind run);
asio::awaitable<void> forget_left_run(ItemJob& job, const std::shared_ptr<LeftRuns>& record,
                                      LeftBehind run);

// Removes what the runs left and forgets each one cleaned: a run whose
// partial folders could not be removed on the server (the session never
// connected, or the command did not run) stays listed, and so does a folder
// of kept files that could not be emptied.
asio::awaitable<void> clean_runs(std::shared_ptr<LeftRuns> record, std::shared_ptr<QueueLink> link,
                                 std::vector<LeftBehind> runs);
// The same for every run the record lists: the cleaning at a session's
// opening.
asio::awaitable<void> clean_left_runs(std::shared_ptr<LeftRuns> record,
                                      std::shared_ptr<QueueLink> link);

}  // namespace tessaly::queue
