#include "models/server/sheet_presenter.h"

#include <algorithm>
#include <utility>

namespace tessaly::app {

void SheetPresenter::dismissSheets() {
  // A sheet's end may present or dismiss again: the list is taken first.
  std::vector<Shown> shown = std::exchange(shown_, {});
  for (Shown& sheet : shown) {
    if (sheet.alive && sheet.alive() && sheet.end) sheet.end();
  }
}

void SheetPresenter::presentSheet(const std::function<Shown()>& show) {
  dismissSheets();
  Shown sheet = show();
  if (sheet.alive && sheet.alive()) shown_.push_back(std::move(sheet));
}

std::size_t SheetPresenter::shownCount() const {
  return std::size_t(std::count_if(shown_.begin(), shown_.end(), [](const Shown& sheet) { return sheet.alive && sheet.alive(); }));
}

}  // namespace tessaly::app
