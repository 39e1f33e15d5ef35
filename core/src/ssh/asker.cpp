/*
 * Puts a question to an asker and suspends the calling coroutine until an answer comes back. The
 * core ask() wraps the coroutine's handler in a shared waiter and gives the asker a reply that
 * feeds it; an answer, a dropped reply or a cancelled wait all end in the same completion, and the
 * first one wins. The typed variants build the question, await that core and reduce the general
 * answer to the kind they expect, so a refusal and an answer of the wrong kind look alike to their
 * callers.
 */
#include "ssh/asker.h"

#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <type_traits>

namespace tessaly::asker {
namespace {

// The waiting task's side of one question: resumes it once, on its own
// executor, with the first answer or with Cancel when it stops waiting.
template <class Handler>
class Waiter {
 public:
  explicit Waiter(Handler handler) : handler_(std::move(handler)) {}

  void complete(Answer answer) {
    // The handler is moved out under the lock, which makes an answer and a cancellation racing on
    // two threads resume the task once; the loser finds it empty.
    std::optional<Handler> taken;
    {
      std::lock_guard lock(mutex_);
      if (!handler_) return;  // already answered, or no longer waited for
      taken.emplace(std::move(*handler_));
      handler_.reset();
    }
    auto executor = asio::get_associated_executor(*taken);
    // Posted rather than called, so the task never resumes inside the asker's call to give() or on
    // the answering thread's stack.
    asio::post(executor, [h = std::move(*taken), answer = std::move(answer)]() mutable {
      std::move(h)(std::move(answer));
    });
  }

 private:
  std::mutex mutex_;
  std::optional<Handler> handler_;
};

}  // namespace

// A reply dropped unanswered counts as Cancel, so the task is not left waiting. After give() the
// sender is empty and nothing more is sent.
Reply::~Reply() {
  if (sender_) sender_(Answer{Answer::Cancel{}});
}

void Reply::give(Answer answer) {
  std::function<void(Answer)> sender;
  {
    std::lock_guard lock(mutex_);
    // Swapping leaves an empty sender behind: a second give() does nothing, and the first one
    // calls out with the mutex released.
    sender.swap(sender_);
  }
  if (sender) sender(std::move(answer));
}

asio::awaitable<Answer> ask(std::shared_ptr<Asker> asker, Question question) {
  // Without an asker every question is answered with Cancel at once.
  if (!asker) co_return Answer{Answer::Cancel{}};
  // Named, not a temporary inside the co_await: g++ 12 miscounts the
  // captures of a lambda made inside a co_await expression.
  auto initiation = [asker = std::move(asker), question = std::move(question)](auto handler) {
    using H = std::decay_t<decltype(handler)>;
    // Read before the handler is moved into the waiter on the next line.
    auto slot = asio::get_associated_cancellation_slot(handler);
    auto waiter = std::make_shared<Waiter<H>>(std::move(handler));
    if (slot.is_connected()) {
      // Weak, because the slot's callback should not keep the waiter, and the handler inside it,
      // alive.
      std::weak_ptr<Waiter<H>> weak = waiter;
      slot.assign([weak](asio::cancellation_type) {
        if (auto w = weak.lock()) w->complete(Answer{Answer::Cancel{}});
      });
    }
    // The reply holds the waiter strongly, so the suspended task can be resumed for as long as the
    // asker keeps the reply.
    auto reply =
        std::make_shared<Reply>([waiter](Answer answer) { waiter->complete(std::move(answer)); });
    asker->ask(std::move(question), std::move(reply));
  };
  co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(Answer)>(
      std::move(initiation), asio::use_awaitable);
}

bool trusts_key(const Answer& answer) {
  // Cancel and any other kind of answer count as no trust.
  return std::holds_alternative<Answer::TrustKey>(answer.value);
}

// Takes the answer by value so that the secret can be moved out instead of copied; empty for any
// other kind, Cancel included.
std::optional<Answer::Secret> secret_of(Answer answer) {
  if (auto* secret = std::get_if<Answer::Secret>(&answer.value)) return std::move(*secret);
  return std::nullopt;
}

std::optional<std::vector<std::string>> texts_of(Answer answer) {
  if (auto* texts = std::get_if<Answer::Texts>(&answer.value)) return std::move(texts->values);
  return std::nullopt;
}

// Copies the choice together with for_all, which tells whether it was given for all conflicts.
std::optional<ConflictAnswer> conflict_answer_of(const Answer& answer) {
  if (const auto* conflict = std::get_if<Answer::Conflict>(&answer.value))
    return ConflictAnswer{conflict->choice, conflict->for_all};
  return std::nullopt;
}

// Each awaitable is made into a named local before it is awaited: g++ 12
// destroys a question made as a temporary inside a co_await expression as if
// it had not been moved.
asio::awaitable<bool> ask_host_key(std::shared_ptr<Asker> asker, Question::HostKey question) {
  auto asking = ask(std::move(asker), Question{std::move(question)});
  const Answer answer = co_await std::move(asking);
  co_return trusts_key(answer);
}

asio::awaitable<std::optional<Answer::Secret>> ask_secret(std::shared_ptr<Asker> asker,
                                                          Question::Secret question) {
  auto asking = ask(std::move(asker), Question{std::move(question)});
  Answer answer = co_await std::move(asking);
  co_return secret_of(std::move(answer));
}

asio::awaitable<std::optional<std::vector<std::string>>> ask_sign_in(std::shared_ptr<Asker> asker,
                                                                     Question::SignIn question) {
  auto asking = ask(std::move(asker), Question{std::move(question)});
  Answer answer = co_await std::move(asking);
  co_return texts_of(std::move(answer));
}

asio::awaitable<std::optional<ConflictAnswer>> ask_conflict(std::shared_ptr<Asker> asker,
                                                            ConflictQuestion question) {
  auto asking = ask(std::move(asker), Question{Question::Conflict{std::move(question)}});
  const Answer answer = co_await std::move(asking);
  co_return conflict_answer_of(answer);
}

asio::awaitable<std::optional<std::vector<std::string>>> AskerHandle::sign_in(
    Question::SignIn question) {
  // asker_ is passed without a move, so the handle keeps its asker for later questions.
  auto asking = ask_sign_in(asker_, std::move(question));
  co_return co_await std::move(asking);
}

asio::awaitable<bool> AskerHandle::host_key(Question::HostKey question) {
  auto asking = ask_host_key(asker_, std::move(question));
  co_return co_await std::move(asking);
}

asio::awaitable<std::optional<Answer::Secret>> AskerHandle::secret(Question::Secret question) {
  auto asking = ask_secret(asker_, std::move(question));
  co_return co_await std::move(asking);
}

asio::awaitable<std::optional<ConflictAnswer>> AskerHandle::conflict(ConflictQuestion question) {
  auto asking = ask_conflict(asker_, std::move(question));
  co_return co_await std::move(asking);
}

}  // namespace tessaly::asker
