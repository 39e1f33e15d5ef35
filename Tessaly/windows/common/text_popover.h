// A small popup that explains something beside a place on the screen: a
// wrapping text, an optional quieter second text and an optional button
// that does one thing. It closes when the user clicks outside it, presses
// its button (before the button's action runs) or its caller closes it.
#pragma once

#include <QFrame>
#include <QPointer>
#include <functional>
#include <optional>
#include <string>

class QLabel;
class QPushButton;

namespace tessaly::app {

class TextPopover : public QFrame {
 public:
  // The texts wrap at this width; the button is no wider.
  static constexpr int TEXT_WIDTH = 280;
  static constexpr int INSET_X = 10;
  static constexpr int INSET_Y = 8;
  static constexpr int SPACING = 8;

  TextPopover(const std::string& text, const std::optional<std::string>& secondary,
              const std::optional<std::string>& buttonTitle, std::function<void()> action, QWidget* parent);

  QLabel* textLabel() const { return text_; }
  QLabel* secondaryLabel() const { return secondary_; }
  QPushButton* button() const { return button_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void act();

  QLabel* text_ = nullptr;
  QLabel* secondary_ = nullptr;
  QPushButton* button_ = nullptr;
  std::function<void()> action_;
};

// Shows a popover beside `anchor` (in `view`'s coordinates), on its `edge`
// side when the screen has room.
QPointer<TextPopover> showTextPopover(const std::string& text, const std::optional<std::string>& secondary,
                                      const std::optional<std::string>& buttonTitle, const QRect& anchor,
                                      std::function<void()> action, QWidget* view, Qt::Edge edge);

}  // namespace tessaly::app
