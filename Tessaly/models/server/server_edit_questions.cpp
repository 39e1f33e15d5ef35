/*
 * Turns the state of edited files into alerts, and the button pressed back into an instruction. A
 * waiting edit becomes a question, its alert goes to the window's hooks, and the index that comes
 * back is read as an effect and, where there is one, as a resolution. The review and the unsent
 * offers each run this as a loop: they note an edit as asked before showing its alert, and an
 * answer starts the next look. The close functions keep no state.
 */
#include "models/server/server_edit_questions.h"

#include <algorithm>

#include "models/bridge/texts.h"
#include "models/folders/server_format.h"

namespace tessaly::app {
namespace {

using Plain = EditSummary::State::Plain;

std::optional<Plain> plainState(const EditSummary& edit) {
  // The state is a variant: an edit holding another alternative gives no plain state, so it
  // neither waits nor gets a question.
  if (const Plain* plain = std::get_if<Plain>(&edit.state.value)) return *plain;
  return std::nullopt;
}

// The long date with the short time; the empty text when unknown.
std::string dateText(const std::optional<std::int64_t>& seconds) {
  if (!seconds) return {};
  return longDateTime(std::chrono::system_clock::time_point(std::chrono::seconds(*seconds)));
}

// The button Escape presses: the first that does nothing.
int gentleChoice(const std::vector<EditChoice>& choices) {
  // For a conflict the effects are viewServer, sendMine, none, which gives 2; for an emptied file
  // the first choice has no effect, which gives 0.
  for (std::size_t index = 0; index < choices.size(); ++index) {
    if (choices[index].effect == EditEffect::none) return int(index);
  }
  return -1;
}

}  // namespace

AlertSpec EditQuestion::alert() const {
  AlertSpec alert;
  alert.style = AlertSpec::Style::warning;
  alert.message = title;
  alert.informative = text;
  // Buttons keep the order of the choices, because effectOf reads the pressed index straight back
  // into the same list.
  for (std::size_t index = 0; index < choices.size(); ++index) {
    alert.buttons.push_back(choices[index].title);
    if (choices[index].destructive) alert.destructive = int(index);
  }
  alert.escape = gentleChoice(choices);
  return alert;
}

EditEffect EditQuestion::effectOf(int index) const {
  // An answer of -1, no button pressed, ends here and counts as doing nothing.
  if (index < 0 || std::size_t(index) >= choices.size()) return EditEffect::none;
  return choices[std::size_t(index)].effect;
}

bool waitsForAnswer(const EditSummary& edit) {
  const std::optional<Plain> state = plainState(edit);
  // These four states match the cases of editQuestion. A state added only there would be filtered
  // out before the review asks it; one added only here would be skipped without an alert.
  return state && (*state == Plain::conflict || *state == Plain::serverGone || *state == Plain::emptied ||
                   *state == Plain::byteOrderMark);
}

std::optional<EditQuestion> editQuestion(const EditSummary& edit) {
  const std::optional<Plain> state = plainState(edit);
  if (!state) return std::nullopt;
  EditQuestion question;
  question.number = edit.id;
  using E = EditEffect;
  switch (*state) {
    case Plain::serverGone:
      question.title = texts::editGoneOnServerTitle(edit.name);
      question.text = texts::editGoneOnServerText();
      question.choices = {{texts::editGoneOnServerRecreate(), false, E::sendMine},
                          {texts::editGoneOnServerDontSend(), false, E::none}};
      break;
    case Plain::emptied:
      question.title = texts::editEmptiedTitle(edit.name);
      question.text = texts::editEmptiedText();
      question.choices = {{texts::editEmptiedDontSend(), false, E::none},
                          {texts::editEmptiedSend(), true, E::sendAnyway}};
      break;
    case Plain::byteOrderMark:
      question.title = texts::editByteOrderMarkTitle(edit.name);
      question.text = texts::editByteOrderMarkText();
      question.choices = {{texts::editByteOrderMarkRemove(), false, E::removeMark},
                          {texts::editByteOrderMarkSend(), true, E::sendAnyway},
                          {texts::editChangedOnServerLater(), false, E::none}};
      break;
    case Plain::conflict:
      question.title = texts::editChangedOnServerTitle(edit.name);
      // Without a server time the text stays empty, since the sentence is built around the date.
      question.text = edit.serverModified ? texts::editChangedOnServerText(dateText(edit.serverModified)) : "";
      question.choices = {{texts::editChangedOnServerViewServer(), false, E::viewServer},
                          {texts::editChangedOnServerSendMine(), true, E::sendMine},
                          {texts::editChangedOnServerLater(), false, E::none}};
      break;
    default: return std::nullopt;
  }
  return question;
}

// A choice without a resolution leaves the edit waiting; viewServer is carried out by the window's
// own hook in answered.
std::optional<EditResolution> resolutionOf(EditEffect effect) {
  switch (effect) {
    case EditEffect::sendMine: return EditResolution::SendMine;
    case EditEffect::sendAnyway: return EditResolution::SendAnyway;
    case EditEffect::removeMark: return EditResolution::RemoveMark;
    case EditEffect::none:
    case EditEffect::viewServer: return std::nullopt;
  }
  return std::nullopt;
}

// --- The review ----------------------------------------------------------------

EditReview::EditReview(std::set<std::uint64_t>& asked, Hooks hooks) : asked_(asked), hooks_(std::move(hooks)) {}

void EditReview::review() {
  if (!hooks_.ready() || hooks_.sheetOpen() || !hooks_.edits || !hooks_.present) return;
  std::vector<EditSummary> waiting = hooks_.edits();
  std::erase_if(waiting, [](const EditSummary& edit) { return !waitsForAnswer(edit); });
  // An edit that no longer waits is asked again when it waits anew.
  std::erase_if(asked_, [&](std::uint64_t number) {
    return std::none_of(waiting.begin(), waiting.end(), [&](const EditSummary& edit) { return edit.id == number; });
  });
  for (const EditSummary& edit : waiting) {
    // With 4, 7 and 9 waiting, 4 already asked and 7 being carried out, the alert shown is that of
    // 9.
    if (asked_.contains(edit.id) || answering_.contains(edit.id)) continue;
    std::optional<EditQuestion> question = editQuestion(edit);
    if (!question) continue;
    // Noted before the alert is shown, so a review that runs while it is open cannot ask the same
    // edit twice.
    asked_.insert(edit.id);
    // The callback holds a bare pointer to this object. The token dies with the object, so it is
    // tested before any member is touched; the question is copied because the local one is gone by
    // then.
    std::weak_ptr<char> life = life_;
    hooks_.present(question->alert(), [this, life, question = *question](int index) {
      if (life.expired()) return;
      answered(question, index);
    });
    return;
  }
}

void EditReview::answered(const EditQuestion& question, int index) {
  const EditEffect effect = question.effectOf(index);
  if (const std::optional<EditResolution> resolution = resolutionOf(effect); resolution && hooks_.resolve) {
    // Until the core has sent or taken what was chosen, the edit still
    // reads as waiting: it is not asked again meanwhile.
    answering_.insert(question.number);
    std::weak_ptr<char> life = life_;
    // The number is already in the answering set when the hook is called: if the hook reports done
    // at once, the erase finds it, and it cannot stay behind and block later questions.
    hooks_.resolve(question.number, *resolution, [this, life, number = question.number] {
      if (life.expired()) return;
      answering_.erase(number);
      review();
    });
  }
  if (effect == EditEffect::viewServer && hooks_.viewServer) {
    std::weak_ptr<char> life = life_;
    std::string name;
    // The question carries only the number and the finished title, so the name is looked up again;
    // it stays empty if the edit has left the list.
    for (const EditSummary& edit : hooks_.edits()) {
      if (edit.id == question.number) name = edit.name;
    }
    hooks_.viewServer(question.number, name, [this, life, number = question.number] {
      if (life.expired()) return;
      // The same question comes back while the edit stays in conflict.
      asked_.erase(number);
      review();
    });
  }
  // Moves on to the next waiting edit without waiting for the hooks. The one just answered is
  // still in the asked or answering set and is passed over.
  review();
}

// --- Unsent edits --------------------------------------------------------------

AlertSpec unsentEditAlert(const UnsentEditSummary& edit) {
  AlertSpec alert;
  alert.style = AlertSpec::Style::warning;
  alert.message = texts::editUnsentTitle(edit.name);
  alert.informative = edit.savedAs.empty() ? texts::editUnsentText(dateText(edit.modified))
                                           : texts::editUnsentSavedAsText(edit.savedAs.front(), edit.name);
  // The order is tied to UNSENT_SEND (0) and UNSENT_DISCARD (1). Index 2, also the one for Escape,
  // matches neither, so the edit stays as it is.
  alert.buttons = {texts::editUnsentSend(), texts::editUnsentDiscard(), texts::editChangedOnServerLater()};
  alert.destructive = UNSENT_DISCARD;
  alert.escape = 2;
  return alert;
}

UnsentEditOffers::UnsentEditOffers(Hooks hooks, std::shared_ptr<MainClock> clock)
    : hooks_(std::move(hooks)), clock_(std::move(clock)) {}

void UnsentEditOffers::ask() {
  if (!hooks_.ready() || !hooks_.unsent || !hooks_.present) return;
  std::optional<UnsentEditSummary> next;
  // Finds the first edit not yet offered and moves it out, because the returned list ends with the
  // loop.
  for (UnsentEditSummary& edit : hooks_.unsent()) {
    if (!asked_.contains(edit.id)) {
      next = std::move(edit);
      break;
    }
  }
  if (!next) return;
  std::weak_ptr<char> life = life_;
  if (hooks_.sheetOpen()) {
    // One look at a time, whoever asks meanwhile.
    if (std::exchange(retryDue_, true)) return;
    clock_->after(RETRY, [this, life] {
      if (life.expired()) return;
      // Cleared before asking, so that a sheet still open can start the next wait of 300 ms.
      retryDue_ = false;
      ask();
    });
    return;
  }
  asked_.insert(next->id);
  hooks_.present(unsentEditAlert(*next), [this, life, edit = *next](int index) {
    // The session may have gone while the alert was open; its answer is then neither sent nor
    // discarded.
    if (life.expired() || !hooks_.ready()) return;
    if (index == UNSENT_SEND && hooks_.send) hooks_.send(edit);
    else if (index == UNSENT_DISCARD && hooks_.discard) hooks_.discard(edit.id);
    ask();
  });
}

// --- Closing -------------------------------------------------------------------

AlertSpec editsCloseQuestion(std::size_t pending) {
  AlertSpec alert;
  alert.style = AlertSpec::Style::warning;
  alert.message = texts::editClosePendingTitle();
  alert.informative = texts::editClosePendingText(std::int64_t(pending));
  alert.buttons = {texts::editClosePendingWait(), texts::editClosePendingCloseAnyway()};
  alert.destructive = EDITS_CLOSE_ANYWAY;
  alert.escape = EDITS_CLOSE_WAIT;
  return alert;
}

bool closesNow(const WaitingClose& facts) {
  // A waiting, ready window with no sheet and 2 pending edits stays open; the same facts with 0
  // pending close it.
  return facts.waiting && facts.ready && !facts.sheetOpen && facts.pending == 0;
}

}  // namespace tessaly::app
