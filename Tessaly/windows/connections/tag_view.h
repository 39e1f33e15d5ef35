// A connection's tag as a chip: its colour, its label and the read-only
// mark, in the rows of the Connections list and wherever a connection is
// named; and the same chip in full as a server window's toolbar button.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QWidget>
#include <functional>
#include <memory>

#include "models/bridge/records.h"
#include "models/common/observable.h"

namespace tessaly::app {

QColor tintColor(ConnectionTint tint);
std::string tintDisplayName(ConnectionTint tint);
// What the chip reads out: the label, the colour's name and the read-only
// mark, those present, comma-separated.
std::string tagAccessibleText(const ConnectionTag& tag);

// Nothing at all for a tag of no colour, no label and not read-only.
class TagView : public QWidget {
 public:
  TagView(const ConnectionTag& tag, bool compact, QWidget* parent = nullptr);
};

// A window's connection tag: its chip draws it again only when it changes.
using ConnectionTagModel = Observable<ConnectionTag>;

// The toolbar's chip: the model's tag in full, as a button without a bezel
// that its whole rectangle answers; `clicked` brings up the Connections
// window. Its tooltip is the label, since a long one is cut in the bar.
class TagChip : public QAbstractButton {
 public:
  TagChip(std::shared_ptr<ConnectionTagModel> model, QWidget* parent = nullptr);
  ~TagChip() override;

  const ConnectionTag& tag() const { return model_->get(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void showTag();

  std::shared_ptr<ConnectionTagModel> model_;
  Observers::Token observer_ = 0;
};

}  // namespace tessaly::app
