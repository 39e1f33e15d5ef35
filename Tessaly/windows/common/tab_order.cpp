#include "windows/common/tab_order.h"

#include <QWidget>
#include <algorithm>

namespace tessaly::app {

void tabBefore(const std::vector<QWidget*>& ahead, QWidget* next) {
  if (!next || ahead.empty()) return;
  const auto among = [&](QWidget* widget) {
    return widget == next || std::find(ahead.begin(), ahead.end(), widget) != ahead.end();
  };
  // What stood before `next` stays before them all.
  QWidget* before = next->previousInFocusChain();
  while (before && before != next && among(before)) before = before->previousInFocusChain();
  if (!before || before == next) return;
  for (QWidget* widget : ahead) {
    if (!widget) continue;
    QWidget::setTabOrder(before, widget);
    before = widget;
  }
  QWidget::setTabOrder(before, next);
}

}  // namespace tessaly::app
