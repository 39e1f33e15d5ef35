// An alert as the models describe it; the window shows it with our own
// dialog and answers with the index of the button chosen.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tessaly::app {

struct AlertSpec {
  enum class Style { informational, warning, critical };
  Style style = Style::warning;
  std::string message;
  std::string informative;
  std::vector<std::string> buttons;  // the first is the default button
  int destructive = -1;              // the index of a destructive button
};

// The return code of the button at `index`, as the dialog gives it.
inline constexpr int FIRST_BUTTON = 1000;

// The end of a sheet, at most once: the model keeps the handle and ends its
// own sheet when its work is done or cancelled.
class SheetHandle {
 public:
  explicit SheetHandle(std::function<void()> end = {}) : end_(std::move(end)) {}
  bool hasWindow() const { return static_cast<bool>(end_); }
  void endSheet() {
    if (!end_) return;
    auto end = std::move(end_);
    end_ = nullptr;
    end();
  }

 private:
  std::function<void()> end_;
};

}  // namespace tessaly::app
