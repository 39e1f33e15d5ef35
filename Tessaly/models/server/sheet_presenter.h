// The one presenter of a window's sheets: showing a sheet first ends every
// sheet it shows, in the order they were shown, without asking them, so
// that a window shows at most one. A sheet that closed by itself is simply
// forgotten. Main thread only.
#pragma once

#include <functional>
#include <vector>

namespace tessaly::app {

class SheetPresenter {
 public:
  // What the presenter holds of a sheet shown: whether it is still on
  // screen, and how to end it.
  struct Shown {
    std::function<bool()> alive;
    std::function<void()> end;
  };

  // Every sheet still shown ends; none shown, nothing happens.
  void dismissSheets();
  // dismissSheets(), then `show` puts the new sheet up and says how to hold it.
  void presentSheet(const std::function<Shown()>& show);
  // How many sheets are on screen (at most one).
  std::size_t shownCount() const;

 private:
  std::vector<Shown> shown_;
};

}  // namespace tessaly::app
