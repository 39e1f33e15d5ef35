// The rule of the inline editor of a place's label (a synchronisation
// point's or a bookmark's): the text being typed, the label the model
// holds, and when the typed text, trimmed, is handed to the commit. The
// field's widget only forwards its events here. Main thread only.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tessaly::app {

// Spaces and line ends taken from both ends.
std::string trimmedLabel(std::string_view text);

class PlaceLabelEdit {
 public:
  using Commit = std::function<void(const std::string& label)>;
  PlaceLabelEdit(std::string label, Commit commit);

  const std::string& text() const { return text_; }
  const std::string& label() const { return label_; }
  bool focused() const { return focused_; }
  // The checkmark shows while the trimmed text differs from the label.
  bool offersCommit() const { return trimmedLabel(text_) != label_; }

  void typed(std::string text) { text_ = std::move(text); }
  // The model's label; it replaces the text unless the user is typing.
  void labelChanged(std::string label);
  void focusChanged(bool focused);
  // Return and the checkmark; the checkmark then takes the focus away,
  // which the widget tells through focusChanged.
  void submit() { commit(); }

 private:
  void commit();

  std::string label_;
  Commit commit_;
  std::string text_;
  bool focused_ = false;
};

}  // namespace tessaly::app
