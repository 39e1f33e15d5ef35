// What the legacy tests share: the fixture files of core/tests/data/legacy
// and small project texts.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace tessaly::testing {

// A file of core/tests/data/legacy. CTest names the data folder; a run by
// hand finds it beside this folder.
inline std::filesystem::path legacy_data(std::string_view name) {
  const char* root = std::getenv("TESSALY_TEST_DATA");
  const std::filesystem::path data =
      root != nullptr ? std::filesystem::path(root)
                      : std::filesystem::path(__FILE__).parent_path().parent_path() / "data";
  const auto file = data / "legacy" / name;
  EXPECT_TRUE(std::filesystem::exists(file)) << "no fixture " << file;
  return file;
}

// An XML project whose ssh_config holds a host and the given elements.
inline std::string project_xml(std::string_view ssh_config, std::string_view host = "example.com",
                               std::string_view rest = "") {
  return "<project><ssh_config><host val=\"" + std::string(host) + "\"/><login val=\"me\"/>" +
         std::string(ssh_config) + "</ssh_config>" + std::string(rest) + "</project>";
}

}  // namespace tessaly::testing
