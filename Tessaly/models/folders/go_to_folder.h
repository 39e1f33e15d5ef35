// The go-to-folder sheet as its opener makes it: a typed path that starts
// empty, Tab's completion of it, going there, and cancelling. The opener
// says what each of the three does; the sheet shows itself busy while a go
// is awaited and shows in its problem line the text the go returns. Main
// thread only.
#pragma once

#include <functional>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "models/common/observable.h"

namespace tessaly::app {

class GoToFolderModel : public std::enable_shared_from_this<GoToFolderModel> {
 public:
  // The completions of a typed text.
  using Complete =
      std::function<void(std::string text, std::function<void(std::vector<std::string>)> done)>;
  // Goes to the typed text; a text answered is why not, none: the opener
  // dealt with it (it closes the sheet). `newest` says whether this go is
  // still the newest one asked: an opener goes nowhere for one overtaken.
  using Go = std::function<void(std::string text, std::function<bool()> newest,
                                std::function<void(std::optional<std::string>)> done)>;

  GoToFolderModel(Complete complete, Go go, std::function<void()> cancel)
      : complete_(std::move(complete)), go_(std::move(go)), cancel_(std::move(cancel)) {}

  Observers& changed() { return changed_; }
  const std::string& text() const { return text_; }
  bool busy() const { return busy_; }
  const std::optional<std::string>& problem() const { return problem_; }
  bool canGo() const { return !text_.empty() && !busy_; }

  // Editing clears the problem line.
  void setText(std::string text);
  // Tab: one completion takes the text's place; several give their longest
  // common beginning when it is longer than what was typed. Completions of
  // a text typed on meanwhile are dropped.
  void complete();
  // The go button: nothing while the text is empty or a go runs.
  void go();
  // Return in the field: goes even while an earlier go runs; the newest
  // one wins, the answers of those it overtook are dropped.
  void goOnReturn();
  void cancel();

 private:
  void notify() { changed_.notify(); }
  void start();

  Complete complete_;
  Go go_;
  std::function<void()> cancel_;
  Observers changed_;
  std::string text_;
  bool busy_ = false;
  std::uint64_t turn_ = 0;
  std::optional<std::string> problem_;
};

// The longest beginning that every text shares, cut between letters.
std::string commonBeginning(const std::vector<std::string>& texts);

}  // namespace tessaly::app
