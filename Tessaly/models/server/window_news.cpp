/*
 * Works out what a server window tells its user about ended transfers, connection trouble, failed
 * edits and failing sites, and puts questions to the user one at a time. The first functions
 * compare an earlier state with the present one and return texts or a banner. SiteBanners and
 * QuestionQueue act over time through the clock; their delayed callbacks hold a weak life token
 * and check it before touching the object.
 */
#include "models/server/window_news.h"

#include <QString>

#include "models/bridge/texts.h"

namespace tessaly::app {
namespace {

using LineState = TransferLineState;
using Banner = ServerViewState::Banner;

bool endedWell(const LineState& state) {
  return std::holds_alternative<LineState::Done>(state.value) ||
         std::holds_alternative<LineState::DoneWithRemarks>(state.value);
}

// Gives nothing for a line that neither failed nor finished, so other ways of ending stay silent.
std::optional<std::string> endedText(const TransferLine& line, const std::string& connection) {
  const auto* failed = std::get_if<LineState::Failed>(&line.state.value);
  if (!failed && !endedWell(line.state)) return std::nullopt;
  const auto withProblem = [failed](std::string text) { return text + " " + failed->problem().text(); };
  const std::string peer = line.peer.value_or("");
  switch (line.direction) {
    case TransferDirection::upload:
      return failed ? withProblem(texts::transferNotifyNotSentText(line.name, connection))
                    : texts::transferNotifyUploadedText(line.name, connection);
    case TransferDirection::download:
      return failed ? withProblem(texts::transferNotifyNotDownloadedText(line.name))
                    : texts::transferNotifyDownloadedText(line.name, line.to);
    case TransferDirection::fromOtherServer:
      return failed ? withProblem(texts::transferNotifyNotCopiedText(line.name, peer, connection))
                    : texts::transferNotifyCopiedText(line.name, peer, connection);
    // The other server's window tells it as a copy from this one.
    case TransferDirection::toOtherServer: return std::nullopt;
  }
  return std::nullopt;
}

// One line of at most `limit` characters, cut with an ellipsis.
std::string oneLine(const std::string& text, std::size_t limit) {
  QString line = QString::fromStdString(text);
  for (QChar& c : line) {
    if (c == u'\n' || c == u'\r' || c == u'\t' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator) c = u' ';
  }
  if (std::size_t(line.size()) <= limit) return line.toStdString();
  qsizetype cut = qsizetype(limit);
  // The length is counted in UTF-16 units, so a cut can fall inside a surrogate pair. With a limit
  // of 10 and a high surrogate at index 9, nine units are kept instead of half a character.
  if (line.at(cut - 1).isHighSurrogate()) --cut;
  return line.left(cut).toStdString() + "…";
}

}  // namespace

std::vector<std::string> endedTransferTexts(const TransfersSnapshot& previous, const TransfersSnapshot& snapshot,
                                            const std::string& connection) {
  // Only a line whose record changed can have ended since.
  std::vector<std::string> texts;
  for_each_change(
      previous.items, snapshot.items,
      [&](const TransferLine* before, const TransferLine& line) {
        // A line seen for the first time gives no text even if it has already ended, so a first
        // snapshot full of old transfers is not announced.
        if (!before || before->state.ended()) return;
        if (std::optional<std::string> text = endedText(line, connection)) texts.push_back(std::move(*text));
      },
      [](const TransferLine&) {});
  return texts;
}

// Returns the shared slot by reference, so assigning to it replaces the announcer for every
// caller. It starts with one that does nothing.
std::shared_ptr<Announcer>& announcer() {
  struct Silent : Announcer {
    void announce(QObject*, const std::string&, AnnouncementPriority) override {}
  };
  static std::shared_ptr<Announcer> one = std::make_shared<Silent>();
  return one;
}

bool showsConnectionBanner(const std::optional<Banner>& banner) {
  return banner && (banner->is<Banner::Lost>() || banner->is<Banner::NeedsUser>() || banner->is<Banner::Restored>());
}

std::optional<std::string> spokenConnectionBanner(const std::optional<Banner>& before,
                                                  const std::optional<Banner>& now) {
  // Only the kind of banner is compared. A retry countdown going from 10 to 9 seconds stays the
  // same kind and is not spoken again.
  if (!showsConnectionBanner(now) || (before && before->value.index() == now->value.index())) return std::nullopt;
  const auto said = [](const std::string& title, const std::optional<std::string>& why) {
    return why && !why->empty() ? title + texts::serverVoiceSeparator() + *why : title;
  };
  if (const auto* lost = std::get_if<Banner::Lost>(&now->value)) {
    return said(lost->seconds ? texts::connectLostRetry(*lost->seconds) : texts::connectLost(), lost->problem);
  }
  if (const auto* stuck = std::get_if<Banner::NeedsUser>(&now->value)) {
    return said(texts::serverBannerNeedsUser(), stuck->text);
  }
  return texts::connectRestored();
}

// Connection banners win over failed edits, and the first failed edit in the list wins over the
// rest. With no failure left, or no session, an edit banner is removed while other banners stay.
std::optional<Banner> bannerForEdits(const std::optional<Banner>& now, bool hasSession,
                                     const std::vector<EditSummary>& edits) {
  if (showsConnectionBanner(now)) return now;
  if (hasSession) {
    for (const EditSummary& edit : edits) {
      if (const auto* failed = std::get_if<EditSummary::State::Failed>(&edit.state.value)) {
        return Banner{Banner::EditFailed{edit.id, texts::editSendFailedTitle(edit.name), failed->problem.text()}};
      }
    }
  }
  if (now && now->is<Banner::EditFailed>()) return std::nullopt;
  return now;
}

std::string siteFailedTitle(const SiteFailure& failure) {
  return texts::siteFailedTitle(std::to_string(failure.status), oneLine(failure.cause, SiteBanners::CAUSE_LIMIT));
}

SiteBanners::SiteBanners(ServerViewState& state, std::shared_ptr<MainClock> clock)
    : state_(state), clock_(std::move(clock)) {}

// Returns false, leaving the banner alone, while the connection is lost or needs the user. A
// restored banner may be replaced.
bool SiteBanners::failed(const SiteFailure& failure) {
  const std::optional<Banner>& now = state_.banner.get();
  if (now && (now->is<Banner::Lost>() || now->is<Banner::NeedsUser>())) return false;
  ++turn_;  // a recovered banner's wait ends here
  const Banner shown{Banner::SiteFailed{failure.folder, failure.url, siteFailedTitle(failure),
                                        texts::siteFailedText(failure.url)}};
  state_.banner.set(shown);
  return true;
}

void SiteBanners::recovered(const Bytes& folder) {
  const std::optional<Banner>& now = state_.banner.get();
  // A recovery counts only for the folder whose failure is on show; one for another folder leaves
  // the banner up.
  if (!now || !now->is<Banner::SiteFailed>() || std::get<Banner::SiteFailed>(now->value).folder != folder) return;
  static const std::optional<Banner> RECOVERED = Banner{Banner::SiteRecovered{}};
  state_.banner.set(RECOVERED);
  const std::uint64_t turn = ++turn_;
  clock_->after(RECOVERED_TIME, [this, life = std::weak_ptr<char>(life_), turn] {
    // The token is tested first because turn_ belongs to the object. If recovery took turn 5 and a
    // new failure made it 6, this callback finds 5 outdated and does nothing.
    if (!life.lock() || turn != turn_) return;
    const std::optional<Banner>& banner = state_.banner.get();
    // Other code can set the banner without advancing the turn, so the kind is checked again
    // before clearing.
    if (banner && banner->is<Banner::SiteRecovered>()) state_.banner.set(std::nullopt);
  });
}

QuestionQueue::QuestionQueue(Hooks hooks, std::shared_ptr<MainClock> clock)
    : hooks_(std::move(hooks)), clock_(std::move(clock)) {}

void QuestionQueue::ask(ServerQuestion question, Reply reply, bool declines) {
  if (declines) return reply({ServerAnswer::Cancel{}});
  waiting_.emplace_back(std::move(question), std::move(reply));
  askNext();
}

void QuestionQueue::askNext() {
  // Without a window no retry is scheduled; the questions wait for the next call.
  if (asking_ || waiting_.empty() || !hooks_.hasWindow()) return;
  if (hooks_.sheetOpen()) {
    // One look again at a time, however many questions wait.
    if (retryDue_) return;
    retryDue_ = true;
    clock_->after(RETRY, [this, life = std::weak_ptr<char>(life_)] {
      if (!life.lock()) return;
      // Cleared before asking again, so that a sheet still open can schedule another look.
      retryDue_ = false;
      askNext();
    });
    return;
  }
  auto [question, reply] = std::move(waiting_.front());
  waiting_.pop_front();
  // Set before presenting, so that an answer given from inside present can clear it without being
  // overwritten afterwards.
  asking_ = true;
  // A sheet that calls its answer twice gives it once.
  auto once = std::make_shared<Reply>(std::move(reply));
  hooks_.present(std::move(question), [this, life = std::weak_ptr<char>(life_), once](ServerAnswer answer) {
    if (!*once) return;
    // The reply is emptied before it runs, so a second answer arriving during the call is ignored
    // too.
    const Reply give = std::exchange(*once, nullptr);
    give(std::move(answer));
    // The reply may have destroyed the queue, so members are touched only after this check. A
    // question asked from within the reply just queues, as asking_ is still true, and askNext
    // below picks it up.
    if (!life.lock()) return;
    asking_ = false;
    askNext();
  });
}

void QuestionQueue::cancelWaiting() {
  // The list is moved out first, so questions that a reply asks anew do not disturb the loop. The
  // question already on show is not cancelled here.
  auto waiting = std::move(waiting_);
  waiting_.clear();
  for (auto& [question, reply] : waiting) reply({ServerAnswer::Cancel{}});
}

}  // namespace tessaly::app
