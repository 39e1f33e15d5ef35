// What a screen reader is given to read out: a text said by a control or a
// window becomes the name of its window's status object, of the
// notification role, which shows again. Only where Qt's bridge to the
// accessibility bus runs (accessibility_bus_session.sh); elsewhere the
// tests skip, saying so.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <string>
#include <vector>

#include "tests/common/window_helpers.h"
#include "windows/desktop/spoken_status.h"

// The suite is named as the status object; it lives apart from it.
namespace tessaly::app::spoken_test {
namespace {

struct Heard {
  QAccessible::Event type;
  QObject* object;
  QAccessible::Role role;
  std::string name;
};

std::vector<Heard>& heard() {
  static std::vector<Heard> events;
  return events;
}

void record(QAccessibleEvent* event) {
  QAccessibleInterface* spoken = event->accessibleInterface();
  heard().push_back({event->type(), event->object(), spoken ? spoken->role() : QAccessible::NoRole,
                     spoken ? spoken->text(QAccessible::Name).toStdString() : std::string()});
}

class SpokenStatus : public ::testing::Test {
 protected:
  void SetUp() override {
    // The bridge switches itself on once the bus has answered.
    if (!testing::runUntil([] { return QAccessible::isActive(); }, 2000)) {
      GTEST_SKIP() << "no accessibility bus: run through accessibility_bus_session.sh";
    }
    window.resize(300, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    heard().clear();
    before = QAccessible::installUpdateHandler(record);
  }
  void TearDown() override {
    if (QAccessible::isActive()) QAccessible::installUpdateHandler(before);
  }
  // What the status objects became showing with, in order.
  static std::vector<std::string> shownNotifications() {
    std::vector<std::string> names;
    for (const Heard& event : heard()) {
      if (event.type == QAccessible::ObjectShow && event.role == QAccessible::Notification) names.push_back(event.name);
    }
    return names;
  }

  QWidget window;
  QPushButton* button = new QPushButton("Transfers", &window);
  QAccessible::UpdateHandler before = nullptr;
};

TEST_F(SpokenStatus, EachTextSaidShowsTheWindowsNotificationNamedWithIt) {
  struct Case {
    const char* name;
    bool byWindow;  // else by a control in it
    const char* text;
    AnnouncementPriority priority;
  };
  const Case cases[] = {
      {"an ended transfer, by the transfers button", false, "a.bin was sent to Docs.", AnnouncementPriority::medium},
      {"the same text again", false, "a.bin was sent to Docs.", AnnouncementPriority::medium},
      {"a failing site, by the window", true, "The site answers 500 since index.html changed",
       AnnouncementPriority::high},
  };
  std::vector<std::string> said;
  for (const Case& c : cases) {
    QObject* speaker = c.byWindow ? static_cast<QObject*>(&window) : button;
    spokenAnnouncer()->announce(speaker, c.text, c.priority);
    said.push_back(c.text);
    EXPECT_EQ(shownNotifications(), said) << c.name;
  }
  // One status object for the window, named with the last text.
  // The class declares no meta-object of its own: found by its type.
  std::vector<app::SpokenStatus*> statuses;
  for (QObject* child : window.findChildren<QObject*>()) {
    if (auto* status = dynamic_cast<app::SpokenStatus*>(child)) statuses.push_back(status);
  }
  ASSERT_EQ(statuses.size(), 1u);
  QAccessibleInterface* status = QAccessible::queryAccessibleInterface(statuses.front());
  ASSERT_TRUE(status);
  EXPECT_EQ(status->role(), QAccessible::Notification);
  EXPECT_EQ(status->text(QAccessible::Name).toStdString(), said.back());
  bool named = false;
  for (const Heard& event : heard()) named |= event.type == QAccessible::NameChanged && event.name == said.back();
  EXPECT_TRUE(named) << "the bus is told the name changed";
}

TEST_F(SpokenStatus, NothingIsSaidForAnEmptyTextOrWithoutASpeaker) {
  spokenAnnouncer()->announce(button, "", AnnouncementPriority::medium);
  spokenAnnouncer()->announce(nullptr, "lost", AnnouncementPriority::high);
  EXPECT_TRUE(shownNotifications().empty());
}

}  // namespace
}  // namespace tessaly::app::spoken_test
