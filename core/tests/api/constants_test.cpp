#include "api/constants.h"

#include <gtest/gtest.h>

#include "api/rights.h"

namespace tessaly {
namespace {

TEST(Constants, DecompressAsks) {
  struct Case {
    std::uint64_t bytes;
    std::optional<std::uint64_t> free;
    bool asks;
  };
  const Case cases[] = {
      {500'000'000, std::nullopt, false},
      {500'000'001, std::nullopt, true},
      {1000, 999, true},
      {1000, 1000, false},
      {1000, 0, true},
      {0, 0, false},
  };
  for (const auto& c : cases) EXPECT_EQ(decompress_asks(c.bytes, c.free), c.asks) << c.bytes;
}

TEST(Constants, PortText) {
  EXPECT_EQ(port_text(22), "");
  EXPECT_EQ(port_text(2222), "2222");
  EXPECT_EQ(port_text(0), "0");
  EXPECT_EQ(default_port(), 22);
}

TEST(Constants, RightsChangedLooksAtTheTwelveLowBits) {
  EXPECT_FALSE(rights_changed(0100644, 0644));
  EXPECT_TRUE(rights_changed(04755, 0755));
  EXPECT_TRUE(rights_changed(0644, 0640));
}

TEST(Constants, RightsChoiceFromDigits) {
  RightsChoice setuid = rights_choice(04755);
  const bool want[9] = {true, true, true, true, false, true, true, false, true};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(setuid.boxes[i], want[i]) << i;
  EXPECT_EQ(setuid.special, 04000u);
  EXPECT_EQ(rights_choice(0644).special, std::nullopt);
  // Digits that name the special bits clear those they do not set.
  EXPECT_EQ(rights_choice(0644, true).special, 0u);
  EXPECT_EQ(rights_choice(02755, true).special, 02000u);
  EXPECT_EQ(rights_after(04755, rights_choice(0644, true)), 0644u);
  EXPECT_EQ(rights_after(04755, rights_choice(0644)), 04644u);
}

TEST(Constants, EditUnsentByStateAndSavedAs) {
  struct Case {
    EditState state;
    bool saved_as;
    bool unsent;
  };
  const Case cases[] = {
      {{EditState::Watching{}}, false, false},
      {{EditState::Sent{10}}, false, false},
      {{EditState::Finished{}}, false, false},
      {{EditState::Finished{}}, true, true},
      {{EditState::Sending{}}, false, true},
      {{EditState::Conflict{std::nullopt, 3}}, false, true},
      {{EditState::ServerGone{}}, false, true},
      {{EditState::WaitingForConnection{}}, false, true},
      {{EditState::Failed{Problem::TimedOut{}}}, false, true},
      {{EditState::Doubt{EditDoubt::Emptied}}, false, true},
  };
  for (const auto& c : cases) {
    EditStatus status;
    status.state = c.state;
    if (c.saved_as) status.saved_as.push_back("notes copy.txt");
    EXPECT_EQ(edit_unsent(status), c.unsent) << c.state.value.index();
  }
}

TEST(Constants, FixedValues) {
  EXPECT_EQ(timeout_seconds(true), 15u);
  EXPECT_EQ(timeout_seconds(false), 60u);
  EXPECT_EQ(cancelled_key(), "cancelled");
  EXPECT_EQ(refused_key(), "problem.refused");
  EXPECT_EQ(partial_suffix(), ".tsy-partial");
  EXPECT_EQ(trash_cap(), 500'000'000u);
  EXPECT_EQ(trash_days(), 30u);
  EXPECT_EQ(core_version(), "0.1.0");
  EXPECT_EQ(web_rights(), (RightsChange{0755, 0644, 0755, true}));
}

}  // namespace
}  // namespace tessaly
