// The window's transfers button: its symbol, then the overall progress as a
// ring from twelve o'clock, clockwise, and a red mark when something
// failed. It redraws only when what it draws changed; its accessible value
// is the progress in whole percent, none without a ring.
#pragma once

#include <QToolButton>

#include "models/transfers/transfers_panel_model.h"

namespace tessaly::app {

class TransfersButton : public QToolButton {
 public:
  static constexpr int WIDTH = 34;
  static constexpr int HEIGHT = 28;

  explicit TransfersButton(QWidget* parent = nullptr);

  // True when it changed, and so is drawn again.
  bool setState(const TransfersButtonState& state);
  const TransfersButtonState& state() const { return state_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TransfersButtonState state_;
};

// Where the ring and the mark go in a button of `size`: the ring's square,
// side min(width, height) - 6, centred; the mark's 7 by 7 square 2 from
// the top and right edges.
QRectF transfersRingSquare(QSizeF size);
QRectF transfersMarkSquare(QSizeF size);

}  // namespace tessaly::app
