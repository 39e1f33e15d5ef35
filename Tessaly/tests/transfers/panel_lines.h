// The transfers panel's lines as its list draws them, for the window tests:
// a line's parts of one kind, their texts, and a click where one is drawn.
#pragma once

#include <QStringList>
#include <QTest>
#include <cstdint>
#include <optional>

#include "windows/transfers/transfer_lines_view.h"
#include "windows/transfers/transfers_panel_view.h"

namespace tessaly::app::testing {

inline int lineRowOf(const TransfersPanelView* panel, std::uint64_t id) { return panel->listModel().lineRow(id); }

inline std::vector<LinePart> partsOf(const TransfersPanelView* panel, int row, LinePart::Kind kind) {
  std::vector<LinePart> found;
  for (const LinePart& part : panel->lines()->parts(row)) {
    if (part.kind == kind) found.push_back(part);
  }
  return found;
}

inline QStringList textsOf(const TransfersPanelView* panel, int row, LinePart::Kind kind) {
  QStringList texts;
  for (const LinePart& part : partsOf(panel, row, kind)) texts << part.text;
  return texts;
}

// The status texts drawn under the line of that id; none without the line.
inline std::optional<QStringList> lineStatusTexts(const TransfersPanelView* panel, std::uint64_t id) {
  const int row = lineRowOf(panel, id);
  if (row < 0) return std::nullopt;
  return textsOf(panel, row, LinePart::Kind::text);
}

inline QStringList buttonLabels(const TransfersPanelView* panel, int row) {
  return textsOf(panel, row, LinePart::Kind::button);
}

// A click on the row's part of that kind and place, scrolled to first; false
// when the row draws none.
inline bool clickPart(TransfersPanelView* panel, int row, LinePart::Kind kind, int index = 0) {
  TransferLinesView* lines = panel->lines();
  if (row < 0 || row >= lines->lines().rowCount()) return false;
  lines->scrollTo(lines->lines().index(row));
  for (const LinePart& part : lines->parts(row)) {
    if (part.kind != kind || part.index != index) continue;
    if (!lines->shownRect(row)) return false;
    QTest::mouseMove(lines->viewport(), part.rect.center());
    QTest::mouseClick(lines->viewport(), Qt::LeftButton, {}, part.rect.center());
    return true;
  }
  return false;
}

// A click on the row's button of that label.
inline bool clickButton(TransfersPanelView* panel, int row, const QString& label) {
  const std::vector<LinePart> buttons = partsOf(panel, row, LinePart::Kind::button);
  for (const LinePart& button : buttons) {
    if (button.text == label) return clickPart(panel, row, LinePart::Kind::button, button.index);
  }
  return false;
}

}  // namespace tessaly::app::testing
