// The rights functions every window shows and weighs rights with, as tables
// of cases.
#include "api/rights.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "api/constants.h"

namespace tessaly {
namespace {

constexpr auto M = std::nullopt;  // a box left mixed

TEST(Rights, TextIsWhatAListingWrites) {
  struct Case {
    std::uint32_t mode;
    const char* text;
  } cases[] = {
      {0755, "rwxr-xr-x"},      {0100644, "rw-r--r--"}, {0, "---------"},
      {04755, "rwsr-xr-x"},     {04644, "rwSr--r--"},   {02755, "rwxr-sr-x"},
      {02745, "rwxr-Sr-x"},     {01777, "rwxrwxrwt"},   {01776, "rwxrwxrwT"},
      {0047777, "rwsrwsrwt"},   {07000, "--S--S--T"},
  };
  for (const auto& c : cases) EXPECT_EQ(rights_text(c.mode), c.text) << std::oct << c.mode;
}

TEST(Rights, AChoiceAppliedKeepsMixedBoxesAndTheOldSpecialBits) {
  RightsChoice clear_others_read;
  clear_others_read.boxes[6] = false;
  RightsChoice setgid_only;
  setgid_only.special = 02000;
  struct Case {
    std::uint32_t old;
    RightsChoice choice;
    std::uint32_t after;
  } cases[] = {
      {0100644, rights_choice(0755), 0755},
      // The special bits kept from the old mode, the type bits dropped.
      {0104644, rights_choice(0755), 04755},
      {0644, rights_choice(04755), 04755},
      {0644, clear_others_read, 0640},
      {0640, RightsChoice{}, 0640},
      {04755, setgid_only, 02755},
  };
  for (const auto& c : cases)
    EXPECT_EQ(rights_after(c.old, c.choice), c.after) << std::oct << c.old;
}

TEST(Rights, TheLookShowsWhatTheItemsShareAndWhatLocksTheOwnerOut) {
  using Boxes = std::array<std::optional<bool>, 9>;
  struct Case {
    const char* name;
    std::vector<std::uint32_t> modes;
    bool folder;
    RightsLook look;
  } cases[] = {
      {"differ",
       {0755, 0750},
       false,
       {Boxes{true, true, true, true, false, true, M, false, M}, M, false, false}},
      {"agree", {0644, 0644}, false,
       {Boxes{true, true, false, true, false, false, true, false, false}, 0644, false, false}},
      {"common keeps the first mode whole", {04755, 0100755}, false,
       {Boxes{true, true, true, true, false, true, true, false, true}, 04755, false, false}},
      {"nothing chosen", {}, true, {Boxes{}, M, false, true}},
      {"written by all", {0666, 0777}, false,
       {Boxes{true, true, M, true, true, M, true, true, M}, M, true, false}},
      {"no folder has owner read", {0300, 0200}, true,
       {Boxes{false, true, M, false, false, false, false, false, false}, M, false, true}},
      {"one has owner read, both owner run", {0700, 0300}, true,
       {Boxes{M, true, true, false, false, false, false, false, false}, M, false, false}},
      {"files are never locked out", {0200}, false,
       {Boxes{false, true, false, false, false, false, false, false, false}, 0200, false, false}},
  };
  for (const auto& c : cases) EXPECT_EQ(rights_look(c.modes, c.folder), c.look) << c.name;
}

TEST(Rights, RisksOfADecision) {
  RightsChoice clear_others_read;
  clear_others_read.boxes[6] = false;
  RightsChoice clear_others_run;
  clear_others_run.boxes[8] = false;
  RightsChoice keep;
  struct Case {
    const char* name;
    std::vector<std::uint32_t> modes;
    RightsChoice choice;
    bool folder;
    std::vector<bool> reached;
    std::optional<std::uint32_t> inside_files, inside_folders;
    RightsRisks risks;
  } cases[] = {
      {"a reached file loses others' read", {0100644}, clear_others_read, false, {true}, M, M,
       {false, false, false, true}},
      {"the same file not reached", {0100644}, clear_others_read, false, {false}, M, M, {}},
      {"a reached folder keeps its run bit", {0040755}, clear_others_read, true, {true}, M, M,
       {}},
      {"a reached folder loses others' run", {0040755}, clear_others_run, true, {true}, M, M,
       {false, false, false, true}},
      {"a bit it never had is not lost", {0100640}, clear_others_read, false, {true}, M, M, {}},
      {"only the places in both lists count", {0100644, 0100644}, clear_others_read, false,
       {false}, M, M, {}},
      {"inside folders that lock out, first reached", {0040755}, keep, true, {true}, M, 0600,
       {false, false, true, true}},
      {"inside folders that lock out, not reached", {0040755}, keep, true, {false}, M, 0600,
       {false, false, true, false}},
      {"inside files hidden", {0040755}, keep, true, {true}, 0640, M, {false, false, false, true}},
      {"written by all", {0644}, rights_choice(0666), false, {}, M, M, {true, false, false, false}},
      {"inside files written by all", {0040755}, keep, true, {}, 0666, M,
       {true, false, false, false}},
      {"inside folders written by all", {0040755}, keep, true, {}, M, 0777,
       {true, false, false, false}},
      {"the folder locks its owner out", {0040755}, rights_choice(0055), true, {}, M, M,
       {false, true, false, false}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(rights_risks(c.modes, c.choice, c.folder, c.reached, c.inside_files,
                           c.inside_folders),
              c.risks)
        << c.name;
}

}  // namespace
}  // namespace tessaly
