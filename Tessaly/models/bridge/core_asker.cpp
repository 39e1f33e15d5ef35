/*
 * Takes a question from whichever thread the core asks on to one window, and brings the answer
 * back through the Reply. CoreAsker::ask posts both with runOnMainQueue; there the Show made by
 * askerOver locks the window, rewords the question for it and hands over a callback that fills the
 * Reply. The names and the host are fixed when the asker is made and serve each of its questions.
 */
#include "models/bridge/core_asker.h"

#include <cstdio>
#include <cstdlib>

#include "models/common/main_thread.h"

namespace tessaly::app {

void assumeMainThread() {
  if (onMainThread()) return;
  std::fputs("tessaly: main-thread work ran on another thread\n", stderr);
  std::abort();
}

void runOnMainQueue(std::function<void()> work) {
  postToMain([work = std::move(work)] {
    assumeMainThread();
    work();
  });
}

void CoreAsker::ask(asker::Question question, std::shared_ptr<asker::Reply> reply) {
  // The posted work takes a copy of show_ and nothing else of the asker, so the question still
  // reaches its window if the asker goes in the meantime.
  runOnMainQueue([show = show_, question = std::move(question), reply = std::move(reply)]() mutable {
    show(std::move(question), std::move(reply));
  });
}

namespace {

// The asker of one window: a window that is gone answers Cancel; `put`
// asks the one that is there.
template <class Window, class Put>
std::shared_ptr<CoreAsker> askerOver(std::weak_ptr<Window> window, Put put) {
  return std::make_shared<CoreAsker>([window = std::move(window), put = std::move(put)](
                                         asker::Question question, std::shared_ptr<asker::Reply> reply) {
    // Locked only here, just before use: the strong pointer keeps the window alive until `put`
    // returns.
    auto asking = window.lock();
    if (!asking) return reply->give({asker::Answer::Cancel{}});
    put(*asking, std::move(question), std::move(reply));
  });
}

}  // namespace

std::shared_ptr<CoreAsker> CoreAsker::forServerWindow(std::weak_ptr<ServerAsking> window,
                                                      ConnectionNames names, std::string host) {
  return askerOver(std::move(window), [names = std::move(names), host = std::move(host)](
                                          ServerAsking& asking, asker::Question question,
                                          std::shared_ptr<asker::Reply> reply) {
    asking.ask(serverQuestionFromCore(question, names, host),
               [reply](ServerAnswer answer) { giveServerAnswer(answer, *reply); });
  });
}

std::shared_ptr<CoreAsker> CoreAsker::forWindow(std::weak_ptr<QuestionAsking> window,
                                                ConnectionNames names, std::string host) {
  return askerOver(std::move(window), [names = std::move(names), host = std::move(host)](
                                          QuestionAsking& asking, asker::Question question,
                                          std::shared_ptr<asker::Reply> reply) {
    auto shown = connectionQuestionFromCore(question, names, host);
    // A name already there is no question of these windows.
    if (!shown) return reply->give({asker::Answer::Cancel{}});
    // The callback shares ownership of the Reply, so the window may answer long after this call
    // has returned.
    asking.ask(std::move(*shown), [reply](QuestionAnswer answer) { giveAnswer(answer, *reply); });
  });
}

}  // namespace tessaly::app
