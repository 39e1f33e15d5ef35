// The about panel: the program's picture, name and version with its core's,
// and the credits with their links. One at a time; asking again brings it
// to the front.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <vector>

#include "models/desktop/about_credits.h"

class QUrl;

namespace tessaly::app {

class AboutPanel : public QDialog {
 public:
  // Shows the panel, made anew when none is open, and brings it in front.
  static AboutPanel* present();
  // What a link opens; the desktop's opener unless a test sets another.
  static std::function<void(const QUrl&)>& opener();

  // The credits as rich text: outside text escaped, links as anchors.
  static QString creditsHtml(const std::vector<CreditRun>& runs);

 private:
  AboutPanel();
};

}  // namespace tessaly::app
