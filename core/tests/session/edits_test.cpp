// The entry of taking up a kept edit admits only identifiers of the form the
// edits give, before anything is looked for on this computer.
#include <gtest/gtest.h>

#include <string>

#include "session/edits.h"
#include "uuid/uuid.h"

namespace tessaly::session {
namespace {

TEST(EditEntry, OnlyAnIdOfTheEditsOwnFormIsLookedFor) {
  struct Case {
    std::string id;
    bool admitted;
  };
  const Case cases[] = {
      {uuid::new_id(), true},
      {"0f8fad5b-d9cb-469f-a165-70867728950e", true},
      {"0F8FAD5B-D9CB-469F-A165-70867728950E", true},
      {"", false},
      {"..", false},
      {"../0f8fad5b", false},
      {"0f8fad5b/..", false},
      {"/tmp/x", false},
      {"0f8fad5b.json", false},
      {"0f8fad5b ", false},
      {std::string("0f8f\0ad5b", 9), false},
      {"0f8fad5g", false},
  };
  for (const Case& c : cases) {
    const Result<void> checked = check_edit_id(c.id);
    if (c.admitted) {
      EXPECT_TRUE(checked) << c.id;
    } else {
      EXPECT_EQ(checked, fail(Problem::Local{c.id, LocalIssue::Other,
                                             "no edit of this connection by that id"}))
          << c.id;
    }
  }
}

}  // namespace
}  // namespace tessaly::session
