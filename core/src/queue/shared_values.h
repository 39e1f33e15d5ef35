// Values shared by their copies: copying one copies a pointer, and the value
// once made is never changed. A queue's item, its line in every snapshot and
// the windows' lines made of it name the same paths and hold the same
// report: made once, they are held once, however many records show them.
#pragma once

#include <compare>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace tessaly {

// A value or none, as an optional is, whose copies share the value.
template <class T>
class Shared {
 public:
  Shared() = default;
  Shared(std::nullopt_t) {}                                        // NOLINT: none, as an optional
  Shared(T value) : value_(std::make_shared<T>(std::move(value))) {}  // NOLINT: as an optional
  Shared(const std::optional<T>& value) {                     // NOLINT: as an optional
    if (value) value_ = std::make_shared<T>(*value);
  }

  bool has_value() const { return value_ != nullptr; }
  explicit operator bool() const { return has_value(); }
  const T& operator*() const { return *value_; }
  const T* operator->() const { return value_.get(); }
  const T& value() const {
    if (!value_) throw std::bad_optional_access();
    return *value_;
  }
  void reset() { value_.reset(); }
  // The value to change: one of its own from now on (a default one when
  // there was none), the other copies left as they were. Always a copy: the
  // count of holders is no proof that another thread has done reading.
  T& edit() {
    value_ = value_ ? std::make_shared<T>(*value_) : std::make_shared<T>();
    return *value_;
  }
  // Whether both hold the very same value (or none), without a look at it.
  bool same(const Shared& other) const { return value_ == other.value_; }

  friend bool operator==(const Shared& a, const Shared& b) {
    return a.value_ == b.value_ || (a.value_ && b.value_ && *a.value_ == *b.value_);
  }
  friend bool operator==(const Shared& a, std::nullopt_t) { return !a.value_; }
  friend bool operator==(const Shared& a, const T& b) { return a.value_ && *a.value_ == b; }

 private:
  // Changed only through edit(), by a copy no other one shares.
  std::shared_ptr<T> value_;
};

// A text (or a server's bytes) whose copies share it; empty when made so.
// It reads as the string it holds.
class SharedText {
 public:
  SharedText() = default;
  SharedText(std::string text)  // NOLINT: a text is a shared text
      : text_(text.empty() ? nullptr : std::make_shared<const std::string>(std::move(text))) {}
  SharedText(const char* text) : SharedText(std::string(text)) {}          // NOLINT: as a string
  explicit SharedText(std::string_view text) : SharedText(std::string(text)) {}

  const std::string& str() const {
    static const std::string none;
    return text_ ? *text_ : none;
  }
  operator const std::string&() const { return str(); }  // NOLINT: it reads as its string
  operator std::string_view() const { return str(); }     // NOLINT: and as its bytes
  std::string_view view() const { return str(); }
  const char* c_str() const { return str().c_str(); }
  const char* data() const { return str().data(); }
  std::size_t size() const { return str().size(); }
  bool empty() const { return str().empty(); }
  // Whether both share one text, without a look at it.
  bool same(const SharedText& other) const { return text_ == other.text_; }

  friend bool operator==(const SharedText& a, const SharedText& b) {
    return a.text_ == b.text_ || a.str() == b.str();
  }
  friend bool operator==(const SharedText& a, const std::string& b) { return a.str() == b; }
  friend bool operator==(const SharedText& a, std::string_view b) { return a.str() == b; }
  friend bool operator==(const SharedText& a, const char* b) { return a.str() == b; }
  friend std::strong_ordering operator<=>(const SharedText& a, const SharedText& b) {
    return a.str() <=> b.str();
  }
  friend std::ostream& operator<<(std::ostream& out, const SharedText& text) { return out << text.str(); }

 private:
  std::shared_ptr<const std::string> text_;
};

}  // namespace tessaly
