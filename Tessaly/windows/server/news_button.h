// The news button of a server window's toolbar, with its dot while a post
// is unseen and its opacity pulse, and the news popover it opens: the
// latest posts of the blog, a post opening in the browser.
#pragma once

#include <QPointer>
#include <QToolButton>
#include <QFrame>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "models/desktop/news_model.h"
#include "models/server/toolbar_model.h"

class QGraphicsOpacityEffect;
class QPropertyAnimation;
class QVBoxLayout;

namespace tessaly::app {

class NewsButton : public QToolButton {
 public:
  static constexpr int WIDTH = 34;
  static constexpr int HEIGHT = 28;
  static constexpr int DOT = 7;
  static constexpr int DOT_INSET = 3;

  explicit NewsButton(QWidget* parent = nullptr);

  bool unseen() const { return unseen_; }
  void setUnseen(bool unseen);
  // The owner's record of whether the endless pulse runs.
  bool pulsing() const { return pulses_.pulsing(); }
  // The model's count of pulse requests this button last acted on.
  std::int64_t pulsesShown() const { return pulses_.shown(); }
  // The opacity pulse: `repeats` times, or without end; nothing when the
  // desktop wants no motion.
  void pulse(std::optional<int> repeats = std::nullopt);
  void stopPulse();
  bool pulseRunning() const;

  // Keeps the button in step with the model (none: no news model): its
  // dot, its endless pulse, and three pulses once per change of the
  // model's requests seen. Gives what changed, its label among it.
  NewsButtonChange follow(const NewsModel* model);
  NewsButtonChange follow(const NewsModel& model) { return follow(&model); }

  // Whether the desktop wants motion; tests set their own.
  static std::function<bool()>& motionAllowed();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool unseen_ = false;
  NewsPulses pulses_;
  QGraphicsOpacityEffect* effect_ = nullptr;
  QPropertyAnimation* animation_ = nullptr;
};

// The popover of the news: reading, the posts, or the words for none.
class NewsPopover : public QFrame {
 public:
  static constexpr int WIDTH = 340;

  NewsPopover(std::shared_ptr<NewsModel> model, QWidget* parent);
  ~NewsPopover() override;

  // Opens an address in the user's browser; tests set their own.
  static std::function<void(const std::string& url)>& opener();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void refresh();
  QWidget* row(const NewsItem& item);
  void open(const std::string& url);

  // What the popover shows: it is built again only when this changes, so
  // that the seen mark coming back from the core leaves the rows in place.
  struct Shown {
    bool reading = false;
    std::vector<NewsItem> items;
    std::optional<std::string> home;
    bool operator==(const Shown&) const = default;
  };

  std::shared_ptr<NewsModel> model_;
  int observer_ = 0;
  std::optional<Shown> shown_;
  QWidget* content_ = nullptr;
  QVBoxLayout* layout_ = nullptr;
};

// Opens the popover under the button and gives it back; it closes when the
// user works elsewhere.
NewsPopover* showNewsPopover(const std::shared_ptr<NewsModel>& model, QWidget* button);

// The text cut to at most `lines` lines of `width` pixels in `font`, the
// last ending in "…" when cut.
QString clampedText(const QString& text, const QFont& font, int width, int lines);

}  // namespace tessaly::app
