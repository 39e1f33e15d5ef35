/*
 * Brings the core's questions to a window on the main thread and the window's answers back into
 * the core's reply. ask posts the work, and the function made by forServerWindow or forWindow then
 * turns the question into the window's own form. Windows are held weakly, so a pending question
 * keeps none of them alive.
 */
#include "models/core_asker.h"

#include <cstdio>
#include <cstdlib>

#include "models/main_thread.h"

namespace tessaly::app {

// Ends the process instead of returning an error, so the code after a call can rely on the thread.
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
  runOnMainQueue([show = show_, question = std::move(question), reply = std::move(reply)]() mutable {
    show(std::move(question), std::move(reply));
  });
}

std::shared_ptr<CoreAsker> CoreAsker::forServerWindow(std::weak_ptr<ServerAsking> window,
                                                      ConnectionNames names, std::string host) {
  return std::make_shared<CoreAsker>(
      [window = std::move(window), names = std::move(names), host = std::move(host)](
          asker::Question question, std::shared_ptr<asker::Reply> reply) {
        auto asking = window.lock();
        // With the window gone nobody can answer, so the question is cancelled and not left open.
        if (!asking) return reply->give({asker::Answer::Cancel{}});
        asking->ask(serverQuestionFromCore(question, names, host),
                    [reply](ServerAnswer answer) { giveServerAnswer(answer, *reply); });
      });
}

std::shared_ptr<CoreAsker> CoreAsker::forWindow(std::weak_ptr<QuestionAsking> window,
                                                ConnectionNames names, std::string host) {
  return std::make_shared<CoreAsker>(
      [window = std::move(window), names = std::move(names), host = std::move(host)](
          asker::Question question, std::shared_ptr<asker::Reply> reply) {
        auto asking = window.lock();
        if (!asking) return reply->give({asker::Answer::Cancel{}});
        auto shown = connectionQuestionFromCore(question, names, host);
        // A name already there is no question of these windows.
        if (!shown) return reply->give({asker::Answer::Cancel{}});
        // The closure shares the reply, which keeps it alive until the window answers, however
        // long that takes.
        asking->ask(std::move(*shown), [reply](QuestionAnswer answer) { giveAnswer(answer, *reply); });
      });
}

}  // namespace tessaly::app
