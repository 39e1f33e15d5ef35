// What the window tests share: an in-memory keyring, the screenshots they
// save for a person to look at, and the finding of a window shown.
#pragma once

#include <QApplication>
#include <QDir>
#include <QAbstractScrollArea>
#include <QLabel>
#include <QTextDocument>
#include <QTextEdit>
#include <QScreen>
#include <QWidget>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "tests/common/wait.h"
#include "api/records.h"
#include "windows/desktop/app_delegate.h"
#include "windows/server/server_frame.h"
#include "windows/server/server_window.h"

namespace tessaly::app {

// The keyring of these tests: kept in memory.
class MemoryPlatform : public platform::Platform {
 public:
  platform::PlatformResult<std::optional<std::string>> secret(const std::string& account) override {
    std::lock_guard lock(mutex_);
    auto found = secrets_.find(account);
    if (found == secrets_.end()) return std::optional<std::string>();
    return std::optional<std::string>(found->second);
  }
  platform::PlatformResult<void> set_secret(const std::string& account,
                                            const std::optional<std::string>& secret) override {
    std::lock_guard lock(mutex_);
    if (secret) secrets_[account] = *secret;
    else secrets_.erase(account);
    return {};
  }
  void http_get(const platform::HttpRequest&, std::shared_ptr<platform::HttpReply> reply) override {
    reply->give(platform::HttpFailed{platform::HttpFailure::Unreachable, "no network in tests"});
  }
  platform::PlatformResult<void> trash(const std::string&) override { return {}; }

 private:
  std::mutex mutex_;
  std::map<std::string, std::string> secrets_;
};

inline void screenshot(QWidget* widget, const std::string& name) {
  testing::drain();
  QDir().mkpath(TESSALY_SCREENSHOTS);
  const QString path = QString(TESSALY_SCREENSHOTS) + "/" + QString::fromStdString(name) + ".png";
  EXPECT_TRUE(widget->grab().save(path)) << path.toStdString();
}

// The shown texts of `widget` (labels and wrapping texts) that have less
// room than they need, each with its text: cut at a side or at the bottom,
// by their own size or by a parent that clips them. A scroll area's
// viewport may hold more than it shows.
inline std::vector<std::string> cutLabels(QWidget* widget) {
  testing::drain();
  auto clipped = [widget](QWidget* shown) {
    QRect area = shown->rect();
    for (QWidget* at = shown; at != widget && at->parentWidget(); at = at->parentWidget()) {
      QWidget* parent = at->parentWidget();
      area.translate(at->pos());
      if (qobject_cast<QAbstractScrollArea*>(parent->parentWidget()) &&
          static_cast<QAbstractScrollArea*>(parent->parentWidget())->viewport() == parent) {
        return false;
      }
      if (!parent->rect().contains(area)) return true;
    }
    return false;
  };
  std::vector<std::string> cut;
  for (QLabel* label : widget->findChildren<QLabel*>()) {
    if (!label->isVisibleTo(widget) || label->text().isEmpty()) continue;
    const QSize needed = label->sizeHint();
    const bool narrow = !label->wordWrap() && label->width() < needed.width();
    const int height = label->wordWrap() ? label->heightForWidth(label->width()) : needed.height();
    if (narrow || label->height() < height || clipped(label)) cut.push_back(label->text().toStdString());
  }
  for (QTextEdit* text : widget->findChildren<QTextEdit*>()) {
    if (!text->isVisibleTo(widget) || text->toPlainText().isEmpty()) continue;
    const int height = static_cast<int>(text->document()->size().height());
    if (text->viewport()->height() < height || clipped(text)) cut.push_back(text->toPlainText().toStdString());
  }
  return cut;
}

// The screen's pixels over `area`: what a grab of one widget leaves out,
// such as the popups that stand over it.
inline void screenshotOfScreen(const QRect& area, QScreen* screen, const std::string& name) {
  testing::drain();
  QDir().mkpath(TESSALY_SCREENSHOTS);
  const QPixmap shot = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());
  EXPECT_TRUE(shot.save(QString(TESSALY_SCREENSHOTS) + "/" + QString::fromStdString(name) + ".png"));
}
// The frame with whatever popup stands over it, as the screen shows them.
inline void screenshotOfScreen(QWidget* frame, const std::string& name) {
  testing::drain();
  screenshotOfScreen(frame->frameGeometry(), frame->screen(), name);
}

// The first shown window of type W that `matches`, once one is there.
template <class W>
W* shownWindow(const std::function<bool(W*)>& matches = {}, int ms = 20000) {
  W* found = nullptr;
  testing::runUntil(
      [&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
          auto* window = dynamic_cast<W*>(top);
          if (window && window->isVisible() && (!matches || matches(window))) found = window;
        }
        return found != nullptr;
      },
      ms);
  return found;
}

// The chosen tab of the server window shown, once there is one; with
// `connectionId`, of a frame whose chosen tab is that connection's, for the
// tests that open several.
inline ServerWindow* shownServerWindow(const std::string& connectionId = {}) {
  auto* frame = shownWindow<ServerFrame>([&](ServerFrame* shown) {
    return connectionId.empty() || (shown->current() && shown->current()->connectionId() == connectionId);
  });
  return frame ? frame->current() : nullptr;
}

// The application started on the folder at `path`, as the program starts
// it; `adjust` may change its options first.
inline std::unique_ptr<AppDelegate> launchAppIn(const QString& path, std::shared_ptr<platform::Platform> platform,
                                                const std::function<void(AppDelegate::Options&)>& adjust = {}) {
  AppDelegate::Options options{path.toStdString() + "/app", path.toStdString(), std::move(platform)};
  options.dataFolder = path.toStdString() + "/data";
#ifdef TSY_RELAY_PROGRAM
  options.relay = TSY_RELAY_PROGRAM;
#endif
  if (adjust) adjust(options);
  auto delegate = std::make_unique<AppDelegate>(std::move(options));
  delegate->launched();
  testing::drain();
  return delegate;
}

// Ends the application `delegate` runs and waits, a bounded time, until its
// core has closed: the core's own threads may hold it a moment past the
// application's end, and a start on the same folder meanwhile finds it in
// use. True when it closed.
inline bool endApp(std::unique_ptr<AppDelegate>& delegate, int ms = 30000) {
  if (!delegate) return true;
  const std::weak_ptr<const void> core = delegate->coreHeld();
  delegate.reset();
  testing::drain();
  return testing::runUntil([&] { return core.expired(); }, ms);
}

// The application started on `folder`, as the program starts it.
inline std::unique_ptr<AppDelegate> launchApp(const QTemporaryDir& folder,
                                              std::shared_ptr<platform::Platform> platform) {
  return launchAppIn(folder.path(), std::move(platform));
}

}  // namespace tessaly::app
