// Observers of a model: views register a callback and read the model again
// when it runs. Models are used on the main thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <utility>

namespace tessaly::app {

class Observers {
 public:
  using Token = int;
  Token observe(std::function<void()> observer) {
    observers_.emplace(++last_, std::move(observer));
    return last_;
  }
  void forget(Token token) { observers_.erase(token); }
  // Every observer once; one that goes or comes meanwhile is safe.
  void notify() {
    auto copy = observers_;
    for (auto& [token, observer] : copy) {
      if (observers_.count(token)) observer();
    }
  }

 private:
  Token last_ = 0;
  std::map<Token, std::function<void()>> observers_;
};

// A value whose observers hear of it only when it really changes.
template <class T>
class Observable {
 public:
  explicit Observable(T value = {}) : value_(std::move(value)) {}
  const T& get() const { return value_; }
  // True when the value changed (and the observers were told).
  bool set(T value) {
    if (value == value_) return false;
    value_ = std::move(value);
    observers_.notify();
    return true;
  }
  Observers& observers() { return observers_; }

 private:
  T value_;
  Observers observers_;
};

// The same for a large value that readers keep as it was: each value is
// held once, and a reader that must compare the next with it keeps the
// one it read rather than a copy.
template <class T>
class SharedObservable {
 public:
  explicit SharedObservable(T value = {}) : value_(std::make_shared<const T>(std::move(value))) {}
  const T& get() const { return *value_; }
  // The value as it is now, kept alive for as long as the reader wants.
  std::shared_ptr<const T> shared() const { return value_; }
  bool set(T value) {
    if (value == *value_) return false;
    value_ = std::make_shared<const T>(std::move(value));
    observers_.notify();
    return true;
  }
  Observers& observers() { return observers_; }

 private:
  std::shared_ptr<const T> value_;
  Observers observers_;
};

}  // namespace tessaly::app
