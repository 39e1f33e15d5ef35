// A server window's questions about edited files: the alert of an edit that
// waits for the user's word (gone from the server, emptied, with a byte
// order mark, changed on the server) with its choices, the review that asks
// them one at a time, the offer of the edits an earlier session left
// unsent, and the close that waits for the edits still being sent. Plain
// C++ over hooks the window gives; main thread only.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "api/edit_session.h"
#include "models/bridge/operation_records.h"
#include "models/common/alert.h"
#include "models/common/main_clock.h"

namespace tessaly::app {

// What a choice of an edit's alert does.
enum class EditEffect { none, sendMine, sendAnyway, removeMark, viewServer };

struct EditChoice {
  std::string title;
  bool destructive = false;
  EditEffect effect = EditEffect::none;
  bool operator==(const EditChoice&) const = default;
};

struct EditQuestion {
  std::uint64_t number = 0;
  std::string title;
  std::string text;
  // The alert's buttons, in this order.
  std::vector<EditChoice> choices;
  AlertSpec alert() const;
  // The effect of the button at `index`; none outside the buttons.
  EditEffect effectOf(int index) const;
};

// Gone from the server, emptied, with a byte order mark or in conflict:
// the core waits for the user before it sends.
bool waitsForAnswer(const EditSummary& edit);
// The alert of a waiting edit; none for any other.
std::optional<EditQuestion> editQuestion(const EditSummary& edit);
// What the core is told for a choice; none for the choices it is not told.
std::optional<EditResolution> resolutionOf(EditEffect effect);

// What the review and the offers ask of the window their alerts are
// sheets of.
struct EditSheetHooks {
  // The window and its live session are there.
  std::function<bool()> ready = [] { return true; };
  // Another sheet or alert is open on the window.
  std::function<bool()> sheetOpen = [] { return false; };
  // Shows the alert as a sheet; `answered` gets the button's index (-1 for
  // none).
  std::function<void(AlertSpec, std::function<void(int)> answered)> present;
};

// Asks the waiting edits one at a time, each at most once in the window
// until its number leaves `asked` (the application becoming active empties
// it; the edit's news of being asked takes it out). An edit whose answer
// the core is carrying out is not asked again until the core is done.
class EditReview {
 public:
  struct Hooks : EditSheetHooks {
    std::function<std::vector<EditSummary>()> edits;
    // `done` once the core has carried the answer out.
    std::function<void(std::uint64_t number, EditResolution resolution, std::function<void()> done)> resolve;
    // Opens the server's version of the edit; `opened` once it is open.
    std::function<void(std::uint64_t number, const std::string& name, std::function<void()> opened)> viewServer;
  };

  EditReview(std::set<std::uint64_t>& asked, Hooks hooks);
  EditReview(const EditReview&) = delete;
  EditReview& operator=(const EditReview&) = delete;

  void review();

 private:
  void answered(const EditQuestion& question, int index);

  std::set<std::uint64_t>& asked_;
  std::set<std::uint64_t> answering_;  // answered, the core not done yet
  Hooks hooks_;
  std::shared_ptr<char> life_ = std::make_shared<char>();
};

// --- Edits an earlier session left unsent -----------------------------------

AlertSpec unsentEditAlert(const UnsentEditSummary& edit);
inline constexpr int UNSENT_SEND = 0;
inline constexpr int UNSENT_DISCARD = 1;

// Offers each unsent edit once in the window; while another sheet is open
// it looks again every RETRY.
class UnsentEditOffers {
 public:
  static constexpr std::chrono::milliseconds RETRY{300};

  struct Hooks : EditSheetHooks {
    std::function<std::vector<UnsentEditSummary>()> unsent;
    std::function<void(const UnsentEditSummary& edit)> send;
    std::function<void(const std::string& id)> discard;
  };

  explicit UnsentEditOffers(Hooks hooks, std::shared_ptr<MainClock> clock = MainClock::standard());
  UnsentEditOffers(const UnsentEditOffers&) = delete;
  UnsentEditOffers& operator=(const UnsentEditOffers&) = delete;

  void ask();
  const std::set<std::string>& asked() const { return asked_; }

 private:
  Hooks hooks_;
  std::shared_ptr<MainClock> clock_;
  std::set<std::string> asked_;
  bool retryDue_ = false;
  std::shared_ptr<char> life_ = std::make_shared<char>();
};

// --- Closing while edits are being sent --------------------------------------

// Wait, then close anyway (destructive).
AlertSpec editsCloseQuestion(std::size_t pending);
inline constexpr int EDITS_CLOSE_WAIT = 0;
inline constexpr int EDITS_CLOSE_ANYWAY = 1;

// A window told to wait closes once it has its live session and its window,
// no sheet is open on it and no edit holds work the server lacks.
struct WaitingClose {
  bool waiting = false;
  bool ready = false;
  bool sheetOpen = false;
  std::size_t pending = 0;
};
bool closesNow(const WaitingClose& facts);

}  // namespace tessaly::app
