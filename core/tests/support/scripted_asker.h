// A window's asker for tests: it records every question and answers each one
// from a thread of its own, after a delay, as a person at a window would.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ssh/asker.h"

namespace tessaly::testing {

class ScriptedAsker : public asker::Asker {
 public:
  // The answer to give to a question; the number is the question's place,
  // counting from 0.
  using Script = std::function<asker::Answer(const asker::Question&, std::size_t number)>;

  explicit ScriptedAsker(Script script,
                         std::chrono::milliseconds delay = std::chrono::milliseconds(0));
  // Waits for the answering threads.
  ~ScriptedAsker() override;

  void ask(asker::Question question, std::shared_ptr<asker::Reply> reply) override;
  std::vector<asker::Question> questions() const;

  // A handle of the connect flow over a new asker.
  static std::shared_ptr<asker::Questions> handle(
      Script script, std::chrono::milliseconds delay = std::chrono::milliseconds(0),
      std::shared_ptr<ScriptedAsker>* asker = nullptr);

 private:
  Script script_;
  std::chrono::milliseconds delay_;
  mutable std::mutex mutex_;
  std::vector<asker::Question> questions_;
  std::vector<std::thread> threads_;
};

// Answers that tests use often.
asker::Answer trust_key();
asker::Answer cancel();
asker::Answer typed_secret(std::string value, bool remember = false);
asker::Answer texts(std::vector<std::string> values);

}  // namespace tessaly::testing
