// The square drawing shown while something is awaited: the application's
// mark, dimmed, and a ring of dots around it that turns once every 1.4
// seconds, redrawn about 60 times a second while it is shown; the ring
// stands still, at turn 0, when the desktop asks for less motion. It is
// decoration: it says nothing to assistive technologies.
#pragma once

#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>

namespace tessaly::app {

class WaitingOctopus : public QWidget {
 public:
  static constexpr std::chrono::milliseconds FRAME{16};

  explicit WaitingOctopus(int side, QWidget* parent = nullptr);

  int side() const { return side_; }
  // The turn drawn now, in degrees.
  double turn() const;
  bool animating() const { return frames_.isActive(); }

  // Whether the desktop wants motion; tests set their own.
  static std::function<bool()>& motionAllowed();
  // The one steady clock every animation turns by; tests set their own.
  static std::function<std::chrono::steady_clock::duration()>& clock();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  int side_;
  QTimer frames_;
};

}  // namespace tessaly::app
