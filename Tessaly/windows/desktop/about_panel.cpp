#include "windows/desktop/about_panel.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "models/common/launch.h"
#include "api/constants.h"
#include "models/bridge/texts.h"
#include "models/common/bundle.h"
#include "windows/common/pictures.h"
#include "windows/common/plain_text.h"
#include "windows/common/sheet_parts.h"

namespace tessaly::app {
namespace {

constexpr int PICTURE_SIDE = 64;
constexpr int PANEL_WIDTH = 300;

QPointer<AboutPanel>& shownPanel() {
  static QPointer<AboutPanel> panel;
  return panel;
}

// The version line: the program's, then its core's in brackets.
std::string versionLine() {
  const std::string core = texts::aboutCore(core_version());
  const std::string version = appVersion();
  return version.empty() ? core : version + " (" + core + ")";
}

}  // namespace

std::function<void(const QUrl&)>& AboutPanel::opener() {
  static std::function<void(const QUrl&)> open = [](const QUrl& url) { openOnDesktop(url); };
  return open;
}

QString AboutPanel::creditsHtml(const std::vector<CreditRun>& runs) {
  QString html;
  for (const CreditRun& run : runs) {
    QString text = qs(run.text).toHtmlEscaped().replace('\n', "<br>");
    if (run.link) {
      text = QString("<a href=\"%1\">%2</a>").arg(qs(*run.link).toHtmlEscaped(), text);
    }
    html += text;
  }
  return html;
}

AboutPanel::AboutPanel() {
  setObjectName("aboutPanel");
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(qs(texts::menuAppAbout(appDisplayName())));
  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(8);
  auto* picture = new QLabel(this);
  picture->setPixmap(appIconPicture(PICTURE_SIDE, this));
  picture->setAlignment(Qt::AlignCenter);
  layout->addWidget(picture);
  QLabel* name = plainLabel(appDisplayName(), this);
  name->setObjectName("aboutName");
  QFont bold = name->font();
  bold.setBold(true);
  bold.setPointSizeF(bold.pointSizeF() * 1.3);
  name->setFont(bold);
  name->setAlignment(Qt::AlignCenter);
  layout->addWidget(name);
  QLabel* version = plainLabel(versionLine(), this);
  version->setObjectName("aboutVersion");
  version->setAlignment(Qt::AlignCenter);
  version->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(version);
  auto* credits = new QLabel(this);
  credits->setObjectName("aboutCredits");
  credits->setTextFormat(Qt::RichText);
  credits->setText(creditsHtml(aboutCredits()));
  credits->setAlignment(Qt::AlignCenter);
  credits->setWordWrap(true);
  credits->setTextInteractionFlags(Qt::TextBrowserInteraction);
  QFont small = credits->font();
  small.setPointSizeF(small.pointSizeF() * 0.9);
  credits->setFont(small);
  connect(credits, &QLabel::linkActivated, this, [](const QString& link) { opener()(QUrl(link)); });
  layout->addWidget(credits);
  auto* buttons = new QDialogButtonBox(this);
  QPushButton* close = buttons->addButton(qs(texts::commonClose()), QDialogButtonBox::AcceptRole);
  close->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  buttons->setCenterButtons(true);
  layout->addWidget(buttons);
  setFixedWidth(PANEL_WIDTH);
}

AboutPanel* AboutPanel::present() {
  QPointer<AboutPanel>& panel = shownPanel();
  if (!panel) {
    panel = new AboutPanel();
    // Closed, it gives back the window it was asked from.
    givesWindowBack(panel);
  }
  panel->show();
  panel->raise();
  panel->activateWindow();
  return panel;
}

}  // namespace tessaly::app
