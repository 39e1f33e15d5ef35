// The inspector pane of a server window over its InspectorModel: for now the
// folder shown (its name, its path, the connection), one item's name and
// path, or the count of the items selected.
#pragma once

#include <QWidget>
#include <memory>

#include "models/common/observable.h"
#include "models/inspector/inspector_model.h"

class QLabel;

namespace tessaly::app {

class InspectorView : public QWidget {
 public:
  InspectorView(InspectorModel& model, QWidget* parent = nullptr);
  ~InspectorView() override;

  QLabel* title() const { return title_; }
  QLabel* detail() const { return detail_; }

 private:
  void refresh();

  InspectorModel& model_;
  Observers::Token token_;
  QLabel* heading_;
  QLabel* title_;
  QLabel* detail_;
};

}  // namespace tessaly::app
