// A window's handle on one edit of its session: several handles, in several
// windows, may designate the same edit, which lives on in the session's
// edits when a handle is let go of. The quick calls read memory; the others
// run as tasks on the core's runtime, the edit's turn serialising them.
#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "edit/edit_status.h"
#include "edit/live.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace tessaly {

using EditResolution = edit::EditResolution;

class EditSession {
 public:
  explicit EditSession(std::shared_ptr<edit::Edit> edit);

  // Fixed for the edit's life.
  const std::string& id() const { return edit_->id(); }
  // The working copy's path, bytes that are no UTF-8 replaced.
  const std::string& local_path() const { return local_path_; }
  EditStatus status() const;
  // Asks the watch to look at the copy now: it goes when it differs from
  // what the server has. Returns at once.
  void send_now();

  // The user's answer to a conflict, a file gone from the server or a held
  // save; for KeepBoth, the path of the user's version set aside.
  asio::awaitable<Result<std::optional<std::string>>> resolve(EditResolution choice,
                                                              std::string mark);
  // The server's version beside the copy, under the name marked with
  // `mark` (a copy made before is replaced): its path.
  asio::awaitable<Result<std::string>> server_copy(std::string mark);
  // A kept version offered by the status, or a file it lists as saved under
  // another name, in place of the copy, which then goes as any save.
  asio::awaitable<Result<void>> restore(std::uint32_t number);
  asio::awaitable<Result<void>> send_instead(std::string name);
  // What is left sent, then the copy removed; kept, with its record, when
  // something did not go, which is the failure.
  asio::awaitable<Result<void>> finish();
  // The edit dropped with its copy, nothing sent.
  asio::awaitable<void> discard();

  // The same, completing on a core thread.
  void resolve(EditResolution choice, std::string mark,
               api::Completion<std::optional<std::string>> done);
  void server_copy(std::string mark, api::Completion<std::string> done);
  void restore(std::uint32_t number, api::Completion<void> done);
  void send_instead(std::string name, api::Completion<void> done);
  void finish(api::Completion<void> done);
  void discard(api::Completion<void> done);

  const std::shared_ptr<edit::Edit>& edit() const { return edit_; }

 private:
  const std::shared_ptr<edit::Edit> edit_;
  const std::string local_path_;
};

}  // namespace tessaly
