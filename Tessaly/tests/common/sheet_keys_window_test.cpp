// Return in an alert, in a sheet and in a main window presses the button
// that has the focus, as everywhere on this desktop; the default button
// answers it only where the focus is on no button (a field, a check box).
// One line per place of the focus, each through the window system as a key
// pressed comes.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QShortcut>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <functional>

#include "models/bridge/texts.h"
#include "tests/common/wait.h"
#include "tests/common/window_helpers.h"
#include "windows/common/alert_dialog.h"
#include "windows/common/desktop_keys.h"
#include "windows/common/sheet_parts.h"

namespace tessaly::app {
namespace {

// The delete sheet's kind of question: the default button is the one that
// does nothing.
AlertSpec trashQuestion(bool withField) {
  AlertSpec alert;
  alert.message = "Move “draft.txt” to the server trash?";
  alert.buttons = {"Cancel", "Move to Server Trash", "Delete Now"};
  alert.defaultButton = 0;
  alert.escape = 0;
  alert.destructive = 2;
  alert.suppression = "Do not ask again";
  if (withField) alert.fields = {AlertField{"Name", false, "draft.txt"}};
  return alert;
}

struct ReturnFocus {
  const char* name;
  bool withField;
  // The widget that has the focus when Return comes.
  std::function<QWidget*(AlertDialog*)> focused;
  int answered;  // the index of the button pressed
};

void PrintTo(const ReturnFocus& c, std::ostream* out) { *out << c.name; }

QPushButton* alertButtonAt(QWidget* alert, int index) {
  return alert->findChild<QPushButton*>(QString("alertButton%1").arg(index));
}

class ReturnInAnAlert : public ::testing::TestWithParam<ReturnFocus> {
 protected:
  void SetUp() override {
    setCurrentTexts(Texts::forLanguage("en"));
    host.resize(600, 400);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
  }
  QWidget host;
};

TEST_P(ReturnInAnAlert, PressesTheFocusedButtonElseTheDefault) {
  const ReturnFocus& c = GetParam();
  std::optional<int> answered;
  QPointer<AlertDialog> alert = AlertDialog::runAsSheet(trashQuestion(c.withField), &host, [&](int index) { answered = index; });
  ASSERT_TRUE(alert && QTest::qWaitForWindowActive(alert));
  QWidget* focused = c.focused(alert);
  ASSERT_TRUE(focused);
  focused->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(testing::runUntil([&] { return QApplication::focusWidget() == focused; }));
  if (c.answered == 1) screenshot(alert, "alert-return-on-a-focused-button");
  QTest::keyClick(alert->windowHandle(), Qt::Key_Return);
  ASSERT_TRUE(testing::runUntil([&] { return answered.has_value(); }));
  EXPECT_EQ(*answered, c.answered);
  EXPECT_TRUE(!alert || !alert->isVisible());
}

INSTANTIATE_TEST_SUITE_P(
    Focus, ReturnInAnAlert,
    ::testing::Values(
        ReturnFocus{"the default button", false, [](AlertDialog* a) -> QWidget* { return alertButtonAt(a, 0); }, 0},
        ReturnFocus{"the second button", false, [](AlertDialog* a) -> QWidget* { return alertButtonAt(a, 1); }, 1},
        ReturnFocus{"a destructive button", false, [](AlertDialog* a) -> QWidget* { return alertButtonAt(a, 2); }, 2},
        ReturnFocus{"the check box", false, [](AlertDialog* a) -> QWidget* { return a->findChild<QCheckBox*>(); }, 0},
        ReturnFocus{"a field", true, [](AlertDialog* a) -> QWidget* { return a->findChild<QLineEdit*>(); }, 0}),
    [](const ::testing::TestParamInfo<ReturnFocus>& info) {
      std::string name;
      for (char c : std::string(info.param.name)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

// A sheet of the shared row of buttons: Return on its cancel button
// cancels, in a field it confirms; so does a button the sheet adds later.
TEST(ReturnInASheet, PressesTheFocusedButtonOfTheRowAndOfOneAddedLater) {
  QWidget host;
  host.resize(600, 400);
  host.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
  struct Ending {
    const char* name;
    const char* focused;  // the object name of the focused widget
    const char* pressed;  // the button pressed
  };
  for (const Ending& e : {Ending{"cancel focused", "cancel", "cancel"}, Ending{"field focused", "field", "confirm"},
                          Ending{"later button focused", "later", "later"}}) {
    SCOPED_TRACE(e.name);
    QPointer<QDialog> sheet = new QDialog(&host);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(sheet);
    auto* field = new QLineEdit(sheet);
    field->setObjectName("field");
    layout->addWidget(field);
    SheetButtons row = sheetButtons(sheet, "Cancel", "Save");
    layout->addLayout(row.row);
    std::string pressed;
    QObject::connect(row.cancel, &QPushButton::clicked, [&] { pressed = "cancel"; });
    QObject::connect(row.confirm, &QPushButton::clicked, [&] { pressed = "confirm"; });
    openSheet(sheet);
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
    auto* later = new QPushButton("Choose…", sheet);
    later->setObjectName("later");
    later->setAutoDefault(false);
    layout->addWidget(later);
    later->show();
    QObject::connect(later, &QPushButton::clicked, [&] { pressed = "later"; });
    auto* focused = sheet->findChild<QWidget*>(e.focused);
    ASSERT_TRUE(focused);
    focused->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(testing::runUntil([&] { return QApplication::focusWidget() == focused; }));
    QTest::keyClick(sheet->windowHandle(), Qt::Key_Return);
    EXPECT_TRUE(testing::runUntil([&] { return !pressed.empty(); }));
    EXPECT_EQ(pressed, e.pressed);
    delete sheet.data();
    testing::drain();
  }
}

// A main window's push buttons answer no Return of their own: the focused
// one is pressed all the same, before the window's key that stands for its
// default button (as the server window's Retry and Connect have); in a
// field, that key answers.
TEST(ReturnInAMainWindow, PressesTheFocusedButtonBeforeTheWindowsDefault) {
  installDesktopKeys();
  QMainWindow window;
  auto* body = new QWidget(&window);
  auto* layout = new QVBoxLayout(body);
  auto* field = new QLineEdit(body);
  field->setObjectName("field");
  auto* retry = new QPushButton("Retry", body);
  retry->setObjectName("retry");
  auto* edit = new QPushButton("Edit Connection", body);
  edit->setObjectName("edit");
  for (QWidget* part : {static_cast<QWidget*>(field), static_cast<QWidget*>(retry), static_cast<QWidget*>(edit)}) {
    layout->addWidget(part);
  }
  window.setCentralWidget(body);
  std::string pressed;
  QObject::connect(retry, &QPushButton::clicked, [&] { pressed = "retry"; });
  QObject::connect(edit, &QPushButton::clicked, [&] { pressed = "edit"; });
  auto* byDefault = new QShortcut(QKeySequence(Qt::Key_Return), retry);
  byDefault->setContext(Qt::WindowShortcut);
  QObject::connect(byDefault, &QShortcut::activated, retry, &QPushButton::click);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  for (const auto& [focused, expected] : {std::pair{"edit", "edit"}, std::pair{"retry", "retry"},
                                          std::pair{"field", "retry"}}) {
    SCOPED_TRACE(focused);
    pressed.clear();
    auto* holder = window.findChild<QWidget*>(focused);
    holder->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(testing::runUntil([&] { return QApplication::focusWidget() == holder; }));
    QTest::keyClick(window.windowHandle(), Qt::Key_Return);
    EXPECT_TRUE(testing::runUntil([&] { return !pressed.empty(); }));
    EXPECT_EQ(pressed, expected);
  }
}

}  // namespace
}  // namespace tessaly::app
