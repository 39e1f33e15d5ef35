// A list read by many and written by none, its elements shared by every
// copy: facts copied for each of many commands, over a selection that may
// hold a whole folder, copy no element. Reads like a const std::vector.
// And the letting go of such lists away from the main thread.
#pragma once

#include <QThreadPool>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace tessaly::app {

template <class T>
class SharedList {
 public:
  SharedList() = default;
  SharedList(std::vector<T> elements)
      : elements_(std::make_shared<const std::vector<T>>(std::move(elements))) {}
  SharedList(std::initializer_list<T> elements) : SharedList(std::vector<T>(elements)) {}
  SharedList(std::shared_ptr<const std::vector<T>> elements) : elements_(std::move(elements)) {}

  const std::vector<T>& get() const { return elements_ ? *elements_ : none(); }
  operator const std::vector<T>&() const { return get(); }
  auto begin() const { return get().begin(); }
  auto end() const { return get().end(); }
  std::size_t size() const { return get().size(); }
  bool empty() const { return get().empty(); }
  const T& front() const { return get().front(); }
  const T& back() const { return get().back(); }
  const T& operator[](std::size_t at) const { return get()[at]; }
  bool operator==(const SharedList& other) const { return get() == other.get(); }

 private:
  static const std::vector<T>& none() {
    static const std::vector<T> empty;
    return empty;
  }
  std::shared_ptr<const std::vector<T>> elements_;
};

// Lists of this many elements or more are freed by a worker.
inline constexpr std::size_t FREED_ASIDE = 4096;

// Lets go of `value` (what the main thread made of a large selection) on a
// worker of the application's pool when it holds `elements` of at least
// FREED_ASIDE, so that the window does not wait for a hundred thousand rows
// to be freed when a click chooses one; else here and now. What others
// still share of it stays theirs.
template <class T>
void letGoAside(T&& value, std::size_t elements) {
  if (elements < FREED_ASIDE) return;
  auto kept = std::make_shared<std::decay_t<T>>(std::forward<T>(value));
  QThreadPool::globalInstance()->start([kept = std::move(kept)]() mutable { kept.reset(); });
}

}  // namespace tessaly::app
