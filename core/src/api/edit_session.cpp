/*
 * Forwards the calls of a window's handle to the edit itself or to the free functions of edit::.
 * The awaitable forms run in the caller's coroutine; the completion forms build a body and run it
 * through api::call on the runtime of the edit's context. Both forms of a method call the same
 * function, so a change of its arguments has to be made in both.
 */
#include "api/edit_session.h"

#include <utility>

#include "names/names.h"

namespace tessaly {

// The path is read through edit_, as the parameter is already moved from; edit_ must therefore
// stay declared before local_path_.
EditSession::EditSession(std::shared_ptr<edit::Edit> edit)
    : edit_(std::move(edit)), local_path_(names::utf8_lossy(edit_->working_copy().native())) {}

EditStatus EditSession::status() const { return edit_->status(); }

void EditSession::send_now() { edit_->send_now(); }

asio::awaitable<Result<std::optional<std::string>>> EditSession::resolve(EditResolution choice,
                                                                         std::string mark) {
  // The copy goes into the coroutine's frame, so the handle may go once the body has started. An
  // asio::awaitable starts only when awaited, so until then the handle has to be alive, here and
  // in the awaitable forms below.
  auto edit = edit_;
  co_return co_await edit::resolve(std::move(edit), choice, std::move(mark));
}

asio::awaitable<Result<std::string>> EditSession::server_copy(std::string mark) {
  auto edit = edit_;
  co_return co_await edit::server_copy(std::move(edit), std::move(mark));
}

asio::awaitable<Result<void>> EditSession::restore(std::uint32_t number) {
  auto edit = edit_;
  co_return co_await edit::restore(std::move(edit), number);
}

asio::awaitable<Result<void>> EditSession::send_instead(std::string name) {
  auto edit = edit_;
  co_return co_await edit::send_instead(std::move(edit), std::move(name));
}

asio::awaitable<Result<void>> EditSession::finish() {
  auto edit = edit_;
  co_return co_await edit::finish_edit(std::move(edit), true);
}

asio::awaitable<void> EditSession::discard() {
  auto edit = edit_;
  co_await edit::drop_edit(std::move(edit));
}

// Each task holds the edit, never the handle: a handle let go of meanwhile
// does not end the call.

void EditSession::resolve(EditResolution choice, std::string mark,
                          api::Completion<std::optional<std::string>> done) {
  auto body = [edit = edit_, choice, mark = std::move(mark)]() {
    return edit::resolve(edit, choice, mark);
  };
  api::call<std::optional<std::string>>(edit_->context().runtime(), std::move(body),
                                        std::move(done));
}

void EditSession::server_copy(std::string mark, api::Completion<std::string> done) {
  auto body = [edit = edit_, mark = std::move(mark)]() { return edit::server_copy(edit, mark); };
  api::call<std::string>(edit_->context().runtime(), std::move(body), std::move(done));
}

void EditSession::restore(std::uint32_t number, api::Completion<void> done) {
  auto body = [edit = edit_, number]() { return edit::restore(edit, number); };
  api::call<void>(edit_->context().runtime(), std::move(body), std::move(done));
}

void EditSession::send_instead(std::string name, api::Completion<void> done) {
  auto body = [edit = edit_, name = std::move(name)]() { return edit::send_instead(edit, name); };
  api::call<void>(edit_->context().runtime(), std::move(body), std::move(done));
}

void EditSession::finish(api::Completion<void> done) {
  auto body = [edit = edit_]() { return edit::finish_edit(edit, true); };
  api::call<void>(edit_->context().runtime(), std::move(body), std::move(done));
}

void EditSession::discard(api::Completion<void> done) {
  // drop_edit yields no result, so the body reports success once it has ended. As a coroutine
  // lambda it reads `edit` from the closure, which must outlive the run.
  auto body = [edit = edit_]() -> asio::awaitable<Result<void>> {
    co_await edit::drop_edit(edit);
    co_return Result<void>{};
  };
  api::call<void>(edit_->context().runtime(), std::move(body), std::move(done));
}

}  // namespace tessaly
