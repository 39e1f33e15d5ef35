#include "models/folders/outline_keys.h"

#include <QChar>
#include <QList>

namespace tessaly::app {
namespace {

// Keys that name no character: arrows, Return, Delete, function keys...
bool isSpecialKey(int key) { return key >= Qt::Key_Escape && key < Qt::Key_unknown; }

bool typable(uint scalar) {
  if (scalar == U'\t') return true;
  switch (QChar::category(scalar)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
    case QChar::Punctuation_Connector:
    case QChar::Punctuation_Dash:
    case QChar::Punctuation_Open:
    case QChar::Punctuation_Close:
    case QChar::Punctuation_InitialQuote:
    case QChar::Punctuation_FinalQuote:
    case QChar::Punctuation_Other:
    case QChar::Separator_Space: return true;
    default: return false;
  }
}

OutlineKeyAnswer typing(const OutlineKey& key, double sinceTyped) {
  if (isSpecialKey(key.key) || !typesSelection(key.text)) return {};
  return {OutlineAction::typing, key.text, sinceTyped < TYPE_SELECT_SECONDS};
}

}  // namespace

bool typesSelection(const QString& text) {
  if (text.isEmpty()) return false;
  for (const uint scalar : text.toUcs4()) {
    if (!typable(scalar)) return false;
  }
  return true;
}

OutlineKeyAnswer outlineKeyAction(const OutlineKey& key, double sinceTyped, bool searchOrFilter) {
  const Qt::KeyboardModifiers modifiers =
      key.modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
  const bool plain = modifiers == Qt::NoModifier;
  const bool shifted = modifiers == Qt::ShiftModifier;
  const auto only = [&](OutlineAction action) {
    return plain ? OutlineKeyAnswer{action} : shifted ? typing(key, sinceTyped) : OutlineKeyAnswer{};
  };
  switch (key.key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return only(OutlineAction::open);
    case Qt::Key_F2: return plain ? OutlineKeyAnswer{OutlineAction::rename} : OutlineKeyAnswer{};
    case Qt::Key_Tab: return only(OutlineAction::focusNext);
    // Shift+Tab comes as Backtab, with Shift held.
    case Qt::Key_Backtab:
      return plain || shifted ? OutlineKeyAnswer{OutlineAction::focusPrevious} : OutlineKeyAnswer{};
    case Qt::Key_Space:
      if (plain && sinceTyped >= TYPE_SELECT_SECONDS) return {OutlineAction::togglePreview};
      return plain || shifted ? typing(key, sinceTyped) : OutlineKeyAnswer{};
    case Qt::Key_Backspace: return only(OutlineAction::deleteRows);
    case Qt::Key_Delete:
      if (modifiers == Qt::ControlModifier) return {OutlineAction::deleteRows};
      return only(OutlineAction::deleteRows);
    // Whatever the modifiers, and never passed on.
    case Qt::Key_Escape: return {searchOrFilter ? OutlineAction::clearSearch : OutlineAction::nothing};
    case Qt::Key_Left:
      if (modifiers == Qt::AltModifier) return {OutlineAction::collapseAll};
      return {};
    case Qt::Key_Right:
      if (modifiers == Qt::AltModifier) return {OutlineAction::expandOneLevel};
      return {};
    default: return plain || shifted ? typing(key, sinceTyped) : OutlineKeyAnswer{};
  }
}

}  // namespace tessaly::app
