// A one-line label that never grows past the room it is given: its text,
// shown as it is, loses its middle or its end to an ellipsis when it does not
// fit, and the whole text stays in its tooltip.
#pragma once

#include <QLabel>
#include <string>

namespace tessaly::app {

class ElidedLabel : public QLabel {
 public:
  explicit ElidedLabel(Qt::TextElideMode mode, QWidget* parent = nullptr);
  ElidedLabel(const std::string& text, Qt::TextElideMode mode, QWidget* parent = nullptr);

  void setWholeText(const QString& text);
  // The text as given, whatever is shown of it.
  const QString& wholeText() const { return whole_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void fit();

  QString whole_;
  Qt::TextElideMode mode_;
};

}  // namespace tessaly::app
