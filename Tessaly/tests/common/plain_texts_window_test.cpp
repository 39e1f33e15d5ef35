// A server's or the user's text on a button shows as it is: an ampersand
// in it marks no shortcut and stays on the button, also where the text is
// cut to fit. One line per kind of button built from such text; the search
// scope's segment is tested with the server window it belongs to.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QKeySequence>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <memory>
#include <optional>

#include "models/bridge/texts.h"
#include "models/connections/create_key_model.h"
#include "tests/common/fake_core.h"
#include "tests/common/wait.h"
#include "tests/common/window_helpers.h"
#include "windows/common/plain_text.h"
#include "windows/connections/create_key_sheet.h"
#include "windows/common/text_popover.h"
#include "windows/folders/server_path_bar.h"

namespace tessaly::app {
namespace {

// Every ampersand of `shown` doubled: none of them marks a shortcut.
bool readsAsItIs(const QString& shown) { return !QString(shown).remove("&&").contains('&'); }

struct Case {
  const char* name;
  const char* shot;  // the screenshot's name
  // Makes the button on `host` and gives it.
  std::function<QAbstractButton*(QWidget* host)> make;
  // What the button shows, as Qt reads it; none when it is cut to fit.
  std::optional<std::string> shows;
};

class PlainButtonTexts : public ::testing::Test {
 protected:
  void SetUp() override {
    setCurrentTexts(Texts::forLanguage("en"));
    host.resize(400, 200);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
  }
  void TearDown() override {
    for (QWidget* made : made_) delete made;
  }
  template <class W>
  W* keep(W* made) {
    made_.emplace_back(made);
    return made;
  }

  QWidget host;
  std::vector<QPointer<QWidget>> made_;
  std::shared_ptr<AppServices> services = std::make_shared<AppServices>(std::make_shared<testing::FakeCore>());

  // A path bar `width` points wide whose only folder is named with 200
  // ampersands, too long to show whole.
  Case pathBarCut(const char* name, const char* shot, int width) {
    return {name, shot,
            [this, width](QWidget* parent) -> QAbstractButton* {
              auto* bar = keep(new ServerPathBar(parent));
              bar->resize(width, ServerPathBar::HEIGHT);
              bar->show();
              const std::string folder(200, '&');
              bar->setPath({{folder, QIcon(), "/" + folder}});
              testing::drain();
              return bar->segmentButtons().empty() ? nullptr : bar->segmentButtons().back();
            },
            std::nullopt};
  }
};

TEST_F(PlainButtonTexts, AnAmpersandOfTheServerOrTheUserIsNoShortcut) {
  const Case cases[] = {
      {"the new key's box names the user and the server", "plain-text-key-box",
       [this](QWidget* parent) -> QAbstractButton* {
         ConnectionRecord record;
         record.host = "r&d.example";
         record.user = "o&b";
         record.auth = ConnectionAuth{ConnectionAuth::Password{}};
         auto* sheet = keep(new CreateKeySheet(std::make_shared<CreateKeyModel>(services, record, "pw"), parent));
         sheet->show();
         return sheet->findChild<QCheckBox*>("install");
       },
       texts::keyCreateInstall("r&d.example", "o&b")},
      // Where the cut falls depends on the font: a few widths put it at
      // either parity of the ampersands kept on each side.
      pathBarCut("the path bar's last folder, cut at 200 points", "plain-text-path-bar-200", 200),
      pathBarCut("the path bar's last folder, cut at 211 points", "plain-text-path-bar-211", 211),
      pathBarCut("the path bar's last folder, cut at 223 points", "plain-text-path-bar-223", 223),
      pathBarCut("the path bar's last folder, cut at 236 points", "plain-text-path-bar-236", 236),
      {"a popover's button naming a folder", "plain-text-popover-button",
       [this](QWidget* parent) -> QAbstractButton* {
         QPointer<TextPopover> popover = showTextPopover(texts::serverSidebarDomainsHelp(), std::nullopt,
                                                         texts::serverSidebarInviteDomain("R&D"), QRect(0, 0, 20, 20),
                                                         [] {}, parent, Qt::RightEdge);
         if (!popover) return nullptr;
         keep(popover.data());
         return popover->button();
       },
       texts::serverSidebarInviteDomain("R&D")},
  };
  for (const Case& c : cases) {
    QAbstractButton* button = c.make(&host);
    ASSERT_TRUE(button) << c.name;
    testing::drain();
    const QString text = button->text();
    EXPECT_TRUE(readsAsItIs(text)) << c.name << ": " << text.toStdString();
    EXPECT_TRUE(QKeySequence::mnemonic(text).isEmpty()) << c.name << ": " << text.toStdString();
    if (c.shows) {
      EXPECT_EQ(text, plainMenuText(*c.shows)) << c.name;
    }
    screenshot(button->window(), c.shot);
  }
}

}  // namespace
}  // namespace tessaly::app
