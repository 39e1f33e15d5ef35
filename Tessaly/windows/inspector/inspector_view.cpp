#include "windows/inspector/inspector_view.h"

#include <QLabel>
#include <QVBoxLayout>

#include "models/bridge/texts.h"
#include "models/common/cases.h"
#include "windows/common/plain_text.h"

namespace tessaly::app {

InspectorView::InspectorView(InspectorModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  setObjectName("inspector");
  setAccessibleName(qs(texts::serverInspector()));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 14, 16, 14);
  layout->setSpacing(6);
  heading_ = secondaryLabel(texts::serverInspector(), this);
  QFont small = heading_->font();
  small.setWeight(QFont::DemiBold);
  heading_->setFont(small);
  title_ = plainLabel("", this);
  title_->setObjectName("inspectorTitle");
  QFont big = title_->font();
  big.setPointSizeF(big.pointSizeF() * 1.25);
  big.setWeight(QFont::DemiBold);
  title_->setFont(big);
  title_->setWordWrap(true);
  detail_ = secondaryLabel("", this);
  detail_->setObjectName("inspectorDetail");
  detail_->setWordWrap(true);
  detail_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(heading_);
  layout->addWidget(title_);
  layout->addWidget(detail_);
  layout->addStretch(1);
  token_ = model_.selection.observers().observe([this] { refresh(); });
  refresh();
}

InspectorView::~InspectorView() { model_.selection.observers().forget(token_); }

void InspectorView::refresh() {
  using M = InspectorModel;
  std::visit(Cases{
                 [&](const M::Here& here) {
                   title_->setText(qs(here.folder));
                   detail_->setText(here.path.empty() ? QString() : qs(here.path + "\n" + here.connection));
                 },
                 [&](const M::One& one) {
                   title_->setText(qs(one.row.display));
                   detail_->setText(qs(one.pathText));
                 },
                 [&](const M::Many& many) {
                   title_->setText(QString::number(many.count));
                   detail_->clear();
                 },
                 [&](const M::Missing& missing) {
                   title_->setText(qs(missing.title));
                   detail_->setText(qs(missing.pathText));
                 },
             },
             model_.selection.get());
}

}  // namespace tessaly::app
