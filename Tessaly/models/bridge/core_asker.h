// The interface layer's side of the core's Asker: the core calls it on one of
// its threads while a connection opens or a transfer meets a name already
// there; the question crosses to the main thread and goes to one window,
// whose answer goes back through the core's Reply. Every window is held
// weakly: a question for a window that is gone is answered Cancel.
#pragma once

#include <functional>
#include <memory>

#include "api/core.h"
#include "models/bridge/questions.h"

namespace tessaly::app {

// A server window as the asker of its session.
class ServerAsking {
 public:
  virtual ~ServerAsking() = default;
  // On the main thread; `reply` is called once with the window's answer.
  virtual void ask(ServerQuestion question, std::function<void(ServerAnswer)> reply) = 0;
};

// Any other window that puts the core's questions as sheets (the
// connection editor's test, a key's installation).
class QuestionAsking {
 public:
  virtual ~QuestionAsking() = default;
  virtual void ask(ConnectionQuestion question, std::function<void(QuestionAnswer)> reply) = 0;
};

class CoreAsker : public asker::Asker {
 public:
  using Show = std::function<void(asker::Question, std::shared_ptr<asker::Reply>)>;
  explicit CoreAsker(Show show) : show_(std::move(show)) {}

  // The core's call, on a core thread: the question goes to the main thread.
  void ask(asker::Question question, std::shared_ptr<asker::Reply> reply) override;

  // The asker of a server window's session; `host` is the connection's host
  // as read before the session opened.
  static std::shared_ptr<CoreAsker> forServerWindow(std::weak_ptr<ServerAsking> window,
                                                    ConnectionNames names, std::string host);
  // The asker of another window's work with the core.
  static std::shared_ptr<CoreAsker> forWindow(std::weak_ptr<QuestionAsking> window,
                                              ConnectionNames names, std::string host);

 private:
  const Show show_;
};

// Hands `work` to the main thread's event loop; when it runs there it first
// makes sure it is there, and stops the program otherwise.
void runOnMainQueue(std::function<void()> work);
// Stops the program when called off the main thread.
void assumeMainThread();

}  // namespace tessaly::app
