#include "windows/common/symbol_line.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>

#include "windows/common/pictures.h"
#include "windows/common/plain_text.h"
#include "windows/common/sheet_parts.h"

namespace tessaly::app {

SymbolLine::SymbolLine(const char* symbolName, QColor colour, QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  icon_ = new QLabel(this);
  icon_->setAlignment(Qt::AlignTop);
  icon_->setPixmap(symbol(symbolName, colour, 16, this));
  text_ = plainLabel("", this);
  text_->setWordWrap(true);
  QPalette palette = text_->palette();
  palette.setColor(QPalette::WindowText, colour);
  text_->setPalette(palette);
  row->addWidget(icon_, 0, Qt::AlignTop);
  row->addWidget(text_, 1);
}

void SymbolLine::setText(const std::string& text) { text_->setText(qs(text)); }

void SymbolLine::setStrong(bool strong) {
  QFont font = text_->font();
  font.setWeight(strong ? QFont::DemiBold : QFont::Normal);
  text_->setFont(font);
}

void openSyncSheet(QDialog* sheet) {
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  sheet->setWindowModality(Qt::WindowModal);
  openSheet(sheet);
}

Observing::~Observing() {
  for (auto& [observers, token] : tokens_) observers->forget(token);
}

void Observing::observe(Observers& observers, std::function<void()> told) {
  tokens_.emplace_back(&observers, observers.observe(std::move(told)));
}

}  // namespace tessaly::app
