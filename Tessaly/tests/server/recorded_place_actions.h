// What the place menus' actions asked of a window, one line each, for the
// tests of the menus and of their widget.
#pragma once

#include <string>
#include <vector>

#include "models/server/place_menus.h"

namespace tessaly::app::testing {

// Stands in for a window by turning each call into a line of text, added to a public list in call
// order, and carrying nothing out. Tests compare the whole list, so an extra or missing call shows
// up as well as a wrong one.
class RecordedPlaceActions : public PlaceActions {
 public:
  std::vector<std::string> asked;
  void emptyTrash() override { asked.push_back("empty trash"); }
  void removeBookmark(const Bytes& path) override { asked.push_back("remove " + path); }
  // Two menu actions arrive through this one call, and the direction picks the word: toServer
  // gives "synchronize p-1", otherwise "fetch p-1".
  void synchronizePoint(const std::string& id, SyncWay way) override {
    asked.push_back((way == SyncWay::toServer ? "synchronize " : "fetch ") + id);
  }
  void editSyncPoint(const std::string& id) override { asked.push_back("edit " + id); }
  void confirmRemoveSyncPoint(const std::string& id) override { asked.push_back("remove point " + id); }
  void stopEditing(std::uint64_t edit) override { asked.push_back("stop " + std::to_string(edit)); }
  void resendEdit(std::uint64_t edit) override { asked.push_back("resend " + std::to_string(edit)); }
  void sendSavedAs(std::uint64_t edit, const std::string& name) override {
    asked.push_back("send " + std::to_string(edit) + " " + name);
  }
  // The edit comes before the version, so "restore 7 2" is version 2 of edit 7.
  void restoreVersion(std::uint64_t edit, std::uint32_t number) override {
    asked.push_back("restore " + std::to_string(edit) + " " + std::to_string(number));
  }
};

}  // namespace tessaly::app::testing
