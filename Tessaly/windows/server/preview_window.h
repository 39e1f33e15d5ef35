// The one preview window of the server windows: a tool window that stands
// by the window that shows it and shows one item of that window's preview
// at a time — an image scaled to the window, a text, or the desktop's icon
// of the file's type with its name; the name only until its copy is there.
// It gives the keyboard back to its server window when it hides, so it
// never keeps it for good. It only draws; what it shows and its keys are
// the panel's (models/server/server_preview.h).
#pragma once

#include <QImage>
#include <QWidget>

#include "models/server/server_preview.h"

class QLabel;
class QPlainTextEdit;
class QStackedWidget;

namespace tessaly::app {

// The shared preview window as the previews reach it.
PreviewPanel* sharedPreviewPanel(bool make);

class PreviewWindow : public QWidget, public PreviewPanel {
 public:
  static constexpr int WIDTH = 640;
  static constexpr int HEIGHT = 480;

  // The shared one, made when `make`; null when none was made.
  static PreviewWindow* shared(bool make);

  // What it shows now, for tests.
  enum class Page { name, image, text, icon };
  Page page() const;
  QString shownName() const;
  QString shownText() const;
  QImage shownImage() const { return image_; }

 protected:
  void showPanel(const QObject* host) override;
  void hidePanel(const QObject* host) override;
  void present() override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  PreviewWindow();
  void showFile(const QString& file, const std::string& title);
  void scaleImage();

  QStackedWidget* pages_;
  QLabel* name_;
  QLabel* picture_;
  QPlainTextEdit* text_;
  QLabel* icon_;
  QLabel* iconName_;
  QLabel* position_;
  QString file_;  // the copy drawn, not drawn again while it stays
  QImage image_;
  bool placed_ = false;
};

}  // namespace tessaly::app
