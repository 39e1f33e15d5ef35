/*
 * Answers questions from a script, each on a thread of its own. ask() records the question, gets
 * its answer from the script at once, and leaves a new thread to sleep for the delay and hand the
 * answer to the reply; the destructor joins these threads.
 */
#include "support/scripted_asker.h"

namespace tessaly::testing {

ScriptedAsker::ScriptedAsker(Script script, std::chrono::milliseconds delay)
    : script_(std::move(script)), delay_(delay) {}

ScriptedAsker::~ScriptedAsker() {
  std::vector<std::thread> threads;
  {
    // The threads are taken out under the lock but joined without it, as a join can last the whole
    // delay.
    std::lock_guard lock(mutex_);
    threads.swap(threads_);
  }
  for (auto& t : threads) t.join();
}

void ScriptedAsker::ask(asker::Question question, std::shared_ptr<asker::Reply> reply) {
  std::lock_guard lock(mutex_);
  const std::size_t number = questions_.size();
  questions_.push_back(question);
  // The script runs with mutex_ held, so it must not call questions() or ask() on this asker.
  asker::Answer answer = script_(question, number);
  threads_.emplace_back([reply = std::move(reply), answer = std::move(answer), delay = delay_] {
    std::this_thread::sleep_for(delay);
    reply->give(answer);
  });
}

std::vector<asker::Question> ScriptedAsker::questions() const {
  std::lock_guard lock(mutex_);
  return questions_;
}

std::shared_ptr<asker::Questions> ScriptedAsker::handle(Script script,
                                                        std::chrono::milliseconds delay,
                                                        std::shared_ptr<ScriptedAsker>* asker) {
  auto made = std::make_shared<ScriptedAsker>(std::move(script), delay);
  if (asker) *asker = made;
  return std::make_shared<asker::AskerHandle>(made);
}

asker::Answer trust_key() { return {asker::Answer::TrustKey{}}; }
asker::Answer cancel() { return {asker::Answer::Cancel{}}; }
asker::Answer typed_secret(std::string value, bool remember) {
  return {asker::Answer::Secret{std::move(value), remember}};
}
asker::Answer texts(std::vector<std::string> values) {
  return {asker::Answer::Texts{std::move(values)}};
}

}  // namespace tessaly::testing
