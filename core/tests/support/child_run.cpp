#include "support/child_run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "support/sshd_tools.h"

namespace tessaly::testing {

namespace {
// Names the case a child run was started for.
constexpr const char* CHILD_CASE = "TESSALY_TEST_CHILD_CASE";
}  // namespace

bool in_child_with(const std::string& name, const std::map<std::string, std::optional<std::string>>& env,
                   std::chrono::milliseconds limit) {
  if (const char* asked = std::getenv(CHILD_CASE)) return name == asked;
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  if (!test) {
    ADD_FAILURE() << "a child run is started from inside a test";
    return false;
  }
  ProcessOptions options;
  options.env = env;
  options.env[CHILD_CASE] = name;
  // The one test alone, whatever share of the tests this run was given, and
  // no report of its own over this run's.
  for (const char* outer : {"GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX", "GTEST_SHARD_STATUS_FILE", "GTEST_OUTPUT"})
    options.env.try_emplace(outer, std::nullopt);
  const ToolResult ran =
      run_tool({std::filesystem::read_symlink("/proc/self/exe").string(),
                "--gtest_filter=" + std::string(test->test_suite_name()) + "." + test->name()},
               options, limit);
  if (!ran.ok() || ran.out.find("[  PASSED  ] 1 test.") == std::string::npos)
    ADD_FAILURE() << "the case \"" << name << "\" in a child run did not pass:\n" << ran.describe();
  return false;
}

}  // namespace tessaly::testing
