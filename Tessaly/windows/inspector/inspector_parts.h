// The small pieces the inspector's sections are made of: headings, labels
// with a symbol, label and value rows, paths and addresses with their
// borderless buttons. Every text is shown as plain text.
#pragma once

#include <QColor>
#include <QLabel>
#include <QTextEdit>
#include <QToolButton>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QBoxLayout;
class QPushButton;

namespace tessaly::app {

// A text in the headline font.
QLabel* headingLabel(const std::string& text, QWidget* parent);
// A selectable plain text that wraps.
QLabel* wrappingLabel(const std::string& text, QWidget* parent, bool secondary = false);

// A symbol beside a text that wraps; `colour` tints the symbol and, unless
// `textColour` says otherwise, the text; no colour: the secondary style.
class SymbolLabel : public QWidget {
 public:
  SymbolLabel(const QString& symbol, const std::string& text, std::optional<QColor> colour, QWidget* parent,
              bool textInColour = true);
  QLabel* text() const { return text_; }

 private:
  QLabel* text_;
};

// A borderless button showing a symbol, with its help and accessible name.
QToolButton* symbolButton(const QString& symbol, const std::string& help, std::function<void()> action,
                          QWidget* parent);

// A label in the secondary style, room, and the value, selectable; the
// value goes to the trailing edge and wraps.
QWidget* infoRow(const std::string& label, const std::string& value, QWidget* parent);

// A selectable text that wraps anywhere (paths and names may have no
// spaces to wrap at) and shows at most `lines` lines, all with 0. A text
// longer than its lines is cut in its middle with an ellipsis, keeping
// more of its end: a path's last name stays in sight.
class WrappingText : public QTextEdit {
 public:
  WrappingText(const std::string& text, int lines, QWidget* parent);
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  // The whole text, whatever is shown of it.
  const QString& wholeText() const { return whole_; }
  void setWholeText(const QString& text);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  // The height `text` takes wrapped at `width`.
  int naturalHeight(const QString& text, int width) const;
  // What is shown at `width`: the whole text, or its middle cut.
  QString fitted(int width) const;

  const int lines_;
  QString whole_;
};

// A path or an address, limited to `lines` lines, then the accessory
// buttons; with `open`, the text is a link that runs it. `name` is what a
// screen reader calls the text (its caption).
QWidget* addressRow(const std::string& name, const std::string& text, std::function<void()> open, int lines,
                    const std::vector<QToolButton*>& accessory, QWidget* parent);

// A thin line between blocks.
QWidget* divider(QWidget* parent);

// A push button that runs `action`; its text is shown as given.
QPushButton* actionButton(const std::string& title, std::function<void()> action, bool enabled, QWidget* parent);

// A row of widgets, centred on each other, `spacing` apart, then room.
QWidget* rowOf(const std::vector<QWidget*>& widgets, QWidget* parent, int spacing = 6);

}  // namespace tessaly::app
