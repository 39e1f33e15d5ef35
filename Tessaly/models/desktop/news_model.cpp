#include "models/desktop/news_model.h"

#include <QDate>
#include <QLocale>

namespace tessaly::app {

NewsModel::NewsModel(NewsCore& core, std::shared_ptr<NewsClock> clock)
    : core_(core), clock_(std::move(clock)) {}

void NewsModel::notifyChange() {
  changed_.notify();
  if (onChange) onChange();
}

void NewsModel::read() {
  const std::int64_t ticket = ++asked_;
  std::weak_ptr<NewsModel> weak = shared_from_this();
  core_.news([weak, ticket](NewsDigest digest) {
    auto self = weak.lock();
    // A later read or a mark-as-seen started meanwhile: this answer is old.
    if (!self || self->asked_ != ticket) return;
    self->setDigest(std::move(digest));
  });
}

void NewsModel::setDigest(NewsDigest digest) {
  const bool unseen = digest.unseen;
  if (phase_ != digest) {
    phase_ = std::move(digest);
    notifyChange();
  }
  // A post that comes out while the popover is open counts as seen at once.
  if (showing && unseen) markSeenNow();
  digestRead();
}

void NewsModel::markSeenNow() {
  NewsDigest seen = digest();
  if (!seen.unseen) return;
  ++asked_;
  if (pulsing_) {
    pulsing_ = false;
    notifyChange();
  }
  seen.unseen = false;
  seen.first = false;
  setDigest(std::move(seen));
  std::weak_ptr<NewsModel> weak = shared_from_this();
  core_.markSeen([weak] {
    auto self = weak.lock();
    if (!self) return;
    const std::int64_t ticket = ++self->asked_;
    self->core_.news([weak, ticket](NewsDigest digest) {
      auto self = weak.lock();
      if (self && self->asked_ == ticket) self->setDigest(std::move(digest));
    });
  });
}

void NewsModel::digestRead() {
  const NewsDigest& now = digest();
  if (!announces_ || !now.unseen || showing || now.items.empty()) return;
  const std::string url = now.items.front().url;
  if (announced_ == url) return;
  auto held = announcer.lock();
  // Nothing is recorded: a later read, when a window shows the button,
  // announces the post.
  if (!held || !held->anyServerWindowShowsNewsItem()) return;
  announced_ = url;
  std::weak_ptr<NewsModel> weak = shared_from_this();
  if (now.first) {
    pulsing_ = true;
    notifyChange();
    clock_->after(FIRST_LAUNCH_PULSE, [weak] {
      auto self = weak.lock();
      if (!self || !self->pulsing_) return;
      self->pulsing_ = false;
      self->notifyChange();
    });
    return;
  }
  clock_->after(ANNOUNCEMENT_DELAY, [weak, url] {
    auto self = weak.lock();
    if (!self) return;
    const NewsDigest& later = self->digest();
    if (!later.unseen || later.items.empty() || later.items.front().url != url) return;
    auto held = self->announcer.lock();
    if (held && held->presentPendingNewsInKeyWindow()) {
      ++self->openings_;
      self->changed_.notify();
      return;
    }
    ++self->pulseRequests_;
    self->notifyChange();
  });
}

std::optional<std::string> newsDayText(const std::optional<NewsDay>& day) {
  if (!day) return std::nullopt;
  // A calendar day, never an instant: no time zone can move it.
  const QDate date(day->year, day->month, day->day);
  if (!date.isValid()) return std::nullopt;
  return QLocale().toString(date, "d MMM yyyy").toStdString();
}

}  // namespace tessaly::app
