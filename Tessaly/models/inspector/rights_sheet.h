// The rights sheet's state: the nine boxes decided so far, the digits field
// kept in step with them, the part that changes what a folder holds, and
// the decision the sheet hands back. All arithmetic on modes is the core's;
// the sheet's widget renders this state and forwards the user's gestures.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/rights.h"
#include "models/common/observable.h"

namespace tessaly::app {

// What the window gives the sheet.
struct RightsSheetInput {
  std::string title;
  // Each chosen item's mode, in the order of the selection; empty when the
  // sheet changes only what the window's folder holds.
  std::vector<std::uint32_t> modes;
  // The sheet is about exactly one folder.
  bool isFolder = false;
  // What that folder holds may change: false for the home folder and the
  // folders that hold it.
  bool insideAllowed = false;
  // For each chosen item, whether a site's visitors go through it.
  std::vector<bool> reached;
  // Opened to change what the folder holds: the inside part starts on.
  bool openedForInside = false;
  bool operator==(const RightsSheetInput&) const = default;
};

// What the user confirmed: the boxes, and the modes for every file and
// every folder the folder holds at any depth (none: that part stays).
struct RightsDecision {
  RightsChoice choice;
  std::optional<std::uint32_t> insideFiles;
  std::optional<std::uint32_t> insideFolders;
  bool operator==(const RightsDecision&) const = default;
};

// A mode's low twelve bits in octal, at least three digits: 644, 4755, 007.
std::string modeDigits(std::uint32_t mode);

class RightsSheetModel {
 public:
  static constexpr const char* FILES_MODE = "644";
  static constexpr const char* FOLDERS_MODE = "755";

  explicit RightsSheetModel(RightsSheetInput input);

  const RightsSheetInput& input() const { return input_; }
  const RightsChoice& choice() const { return choice_; }
  const std::string& field() const { return field_; }
  const std::string& written() const { return written_; }
  bool inside() const { return inside_; }
  bool files() const { return files_; }
  bool folders() const { return folders_; }
  const std::string& filesMode() const { return filesMode_; }
  const std::string& foldersMode() const { return foldersMode_; }

  // The grid and the digits show only for chosen items.
  bool showsGrid() const { return !input_.modes.empty(); }
  // The inside part shows for one folder whose inside may change; its
  // toggle only beside the grid (otherwise the sheet is about the inside).
  bool showsInside() const { return input_.isFolder && input_.insideAllowed; }
  bool showsInsideToggle() const { return showsInside() && showsGrid(); }

  // The items' rights as they will be once the choice is applied.
  RightsLook look() const;
  // The ls -l letters under the digits; none while the items would differ.
  std::optional<std::string> letters() const;

  // A click in the grid: box `index` takes `flag`, and the digits follow
  // the new look (empty while the items would differ). Outside the nine
  // boxes nothing happens.
  void decide(std::size_t index, bool flag);
  // The digits field's text as the user left it: from its third character
  // a mode it reads becomes the choice.
  void editDigits(std::string text);
  // Return in the digits field: any text that reads as a mode becomes the
  // choice. True when the choice changed.
  bool submitDigits();

  void setInside(bool on);
  void setFiles(bool on);
  void setFolders(bool on);
  void setFilesMode(std::string text);
  void setFoldersMode(std::string text);

  RightsDecision decision() const;
  // Something would change: with the inside part on, a part that is on and
  // whose modes all read; else some item's own rights.
  bool canApply() const;
  RightsRisks risks() const;

  Observers& changed() { return changed_; }

 private:
  bool takeDigits(bool submission);
  // The observers hear of a state only when it really changes.
  template <class T>
  void change(T& state, const T& value) {
    if (value == state) return;
    state = value;
    changed_.notify();
  }

  RightsSheetInput input_;
  RightsChoice choice_;
  std::string field_;
  std::string written_;
  bool inside_ = false;
  bool files_ = true;
  bool folders_ = true;
  std::string filesMode_ = FILES_MODE;
  std::string foldersMode_ = FOLDERS_MODE;
  Observers changed_;
};

}  // namespace tessaly::app
