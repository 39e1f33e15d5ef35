// What the sync sheets share: a line of a symbol in a colour beside a text
// in the same colour, wrapped over as many lines as it needs; the opening
// of a sheet over its window; the observers a sheet forgets when it goes.
#pragma once

#include <QColor>
#include <QWidget>
#include <string>
#include <utility>
#include <vector>

#include "models/common/observable.h"

class QDialog;
class QLabel;

namespace tessaly::app {

class SymbolLine : public QWidget {
 public:
  SymbolLine(const char* symbolName, QColor colour, QWidget* parent);
  void setText(const std::string& text);
  // The semibold weight, for a warning that must not be missed.
  void setStrong(bool strong);
  QLabel* text() const { return text_; }

 private:
  QLabel* icon_;
  QLabel* text_;
};

// Window-modal over its parent, gone once closed.
void openSyncSheet(QDialog* sheet);

// The model's observers a view is told by, until it goes.
class Observing {
 public:
  Observing() = default;
  Observing(const Observing&) = delete;
  Observing& operator=(const Observing&) = delete;
  ~Observing();
  void observe(Observers& observers, std::function<void()> told);

 private:
  std::vector<std::pair<Observers*, Observers::Token>> tokens_;
};

}  // namespace tessaly::app
