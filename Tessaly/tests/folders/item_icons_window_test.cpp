// The pictures of rows as drawn: each badge on its disc in its quarter, the
// same picture again for the same key, and a list of them saved for a
// person to look at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QPalette>

#include "models/bridge/texts.h"
#include "tests/common/window_helpers.h"
#include "windows/common/item_icons.h"

namespace tessaly::app {
namespace {

FolderRow row(std::string display, FolderRowKind kind, bool domain = false) {
  FolderRow r;
  r.display = std::move(display);
  r.kind = kind;
  r.domain = domain;
  return r;
}

TEST(ItemIcons, BadgesStandOnDiscsInTheLowerQuartersAndPicturesAreKept) {
  setCurrentTexts(Texts::forLanguage("en"));
  const QColor background = QApplication::palette().color(QPalette::Window);
  const FolderRow site = row("www", FolderRowKind::folder, true);
  const QImage both = itemIconImage(site, true).pixmap(QSize(32, 32), 1.0).toImage();
  // Inside each disc, clear of its symbol: the window's background.
  EXPECT_EQ(both.pixelColor(24, 17).rgb(), background.rgb()) << "the first badge, lower right";
  EXPECT_EQ(both.pixelColor(8, 17).rgb(), background.rgb()) << "the second badge, lower left";
  const QImage broken = itemIconImage(row("gone", FolderRowKind::brokenLink), false).pixmap(QSize(32, 32), 1.0).toImage();
  EXPECT_EQ(broken.pixelColor(24, 17).rgb(), background.rgb());
  EXPECT_NE(broken.pixelColor(8, 17).rgb(), background.rgb()) << "one badge leaves the lower left alone";
  EXPECT_EQ(itemIconImage(site, true).cacheKey(), itemIconImage(row("other", FolderRowKind::folder, true), true).cacheKey());

  QListWidget list;
  list.setIconSize(QSize(32, 32));
  const std::pair<FolderRow, bool> shown[] = {
      {row("Documents", FolderRowKind::folder), false},
      {site, true},
      {row("notes.txt", FolderRowKind::file), false},
      {row("photo.JPG", FolderRowKind::file), false},
      {row("up", FolderRowKind::linkToFolder), false},
      {row("gone", FolderRowKind::brokenLink), false},
      {row("fifo", FolderRowKind::other), false},
  };
  for (const auto& [r, point] : shown) {
    new QListWidgetItem(itemIconImage(r, point), QString::fromStdString(r.display + " — " + kindName(r)), &list);
  }
  list.resize(320, 300);
  list.show();
  screenshot(&list, "item-icons");
}

}  // namespace
}  // namespace tessaly::app
