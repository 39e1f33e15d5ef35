#include "windows/common/public_address_link.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "models/bridge/texts.h"
#include "windows/common/sheet_parts.h"

namespace tessaly::app {

PublicAddressLink::PublicAddressLink(std::function<void()> ask, bool centred, QWidget* parent)
    : QWidget(parent) {
  // The note takes the whole width, so that it wraps as one paragraph
  // beside its icon; the link to ask (again) stands under it.
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  note_ = new NoteLine(this);
  note_->setObjectName("publicAddress");
  if (centred) {
    auto* middle = new QHBoxLayout;
    middle->addStretch(1);
    middle->addWidget(note_);
    middle->addStretch(1);
    column->addLayout(middle);
  } else {
    column->addWidget(note_);
  }
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  asking_ = smallSpinner(this);
  ask_ = linkButton(texts::connectionEditPublicAddress(), this);
  ask_->setObjectName("askPublicAddress");
  connect(ask_, &QPushButton::clicked, this, [ask = std::move(ask)] { ask(); });
  if (centred) row->addStretch(1);
  row->addWidget(asking_);
  row->addWidget(ask_);
  row->addStretch(1);
  column->addLayout(row);
}

void PublicAddressLink::setState(const PublicAddressState& state, bool offered) {
  auto shown = std::get_if<PublicAddressState::Shown>(&state.value);
  const bool unknown = std::holds_alternative<PublicAddressState::Unknown>(state.value);
  const bool asking = std::holds_alternative<PublicAddressState::Asking>(state.value);
  note_->setVisible(shown || unknown);
  if (shown) note_->setNote(NoteKind::info, texts::connectionEditPublicAddressIs(shown->address));
  if (unknown) note_->setNote(NoteKind::warning, texts::connectionEditPublicAddressUnknown());
  asking_->setVisible(asking);
  ask_->setVisible(offered && !shown && !asking);
  setVisible(offered || shown || unknown);
}

}  // namespace tessaly::app
