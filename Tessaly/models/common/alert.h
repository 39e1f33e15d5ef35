// An alert as the models describe it; the window shows it with our own
// dialog and answers with the index of the button chosen.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tessaly::app {

// A text field of an alert or a sheet: its placeholder (also its
// accessibility label), whether what is typed stays hidden, and the text it
// holds when shown.
struct AlertField {
  std::string placeholder;
  bool secure = false;
  std::string text;
  bool operator==(const AlertField&) const = default;
};

// A paragraph of an alert's scrolling accessory text: plain, or in bold.
struct AlertParagraph {
  std::string text;
  bool bold = false;
  bool operator==(const AlertParagraph&) const = default;
};

struct AlertSpec {
  enum class Style { informational, warning, critical };
  Style style = Style::warning;
  std::string message;
  std::string informative;
  std::vector<std::string> buttons;  // shown from the trailing edge inwards
  int defaultButton = 0;             // the index of the button Return presses
  int destructive = -1;              // the index of a destructive button
  int escape = -1;                   // the index of the button Escape presses
  // Under the texts: a selectable monospaced text, fields (the first takes
  // the focus), and a checkbox with its title and first state.
  std::string accessory;
  std::vector<AlertField> fields;
  std::optional<std::string> suppression;
  bool suppressionOn = false;
  // Under the texts, a read-only scrolling text of these paragraphs (none
  // when empty), this many pixels high; its text is never read as markup.
  // A screen reader calls it by its name, by the message without one.
  std::vector<AlertParagraph> accessoryText;
  int accessoryTextHeight = 0;
  std::string accessoryTextName;
};

// How an alert ended: the index of its button (-1: closed without one),
// its checkbox and what its fields hold.
struct AlertOutcome {
  int button = -1;
  bool suppressed = false;
  std::vector<std::string> fields;
};

// The return code of the button at `index`, as the dialog gives it.
inline constexpr int FIRST_BUTTON = 1000;

enum class NoteKind { info, success, warning };

// A line of information, success or warning under a form.
struct Note {
  NoteKind kind = NoteKind::info;
  std::string text;
  bool operator==(const Note&) const = default;
};

// The end of a sheet, at most once: the model keeps the handle and ends its
// own sheet when its work is done or cancelled.
class SheetHandle {
 public:
  // `window` names the sheet the handle ends, for telling one sheet of a
  // model from a later one; it is compared, never used.
  explicit SheetHandle(std::function<void()> end = {}, const void* window = nullptr)
      : end_(std::move(end)), window_(window) {}
  bool hasWindow() const { return static_cast<bool>(end_); }
  // Whether the handle still ends the sheet named `window`.
  bool holds(const void* window) const { return end_ && window_ == window; }
  void endSheet() {
    if (!end_) return;
    auto end = std::move(end_);
    end_ = nullptr;
    window_ = nullptr;
    end();
  }

 private:
  std::function<void()> end_;
  const void* window_ = nullptr;
};

}  // namespace tessaly::app
