// What the tests of the store's records share: the golden files and the
// records they hold, and reading a body out of a JSON text.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"
#include "store/connection.h"
#include "store/known_hosts.h"
#include "store/news_usage.h"
#include "store/settings.h"

namespace tessaly::testing {

// The bytes of a file of core/tests/data/store; empty when it is missing,
// which the comparison then reports. CTest names the data folder; a run by
// hand finds it beside this folder.
inline std::string golden(std::string_view name) {
  const char* root = std::getenv("TESSALY_TEST_DATA");
  const std::filesystem::path data =
      root != nullptr ? std::filesystem::path(root)
                      : std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "data";
  std::ifstream in(data / "store" / name, std::ios::binary);
  EXPECT_TRUE(in.good()) << "no golden file " << (data / "store" / name);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The body read from a text, or none when it does not read; the text must
// be JSON, so that a case tests the reader and not the parser.
template <class T, class Reader>
std::optional<T> read_text(std::string_view text, Reader read, std::string* fault = nullptr) {
  auto parsed = json::parse(text);
  EXPECT_TRUE(parsed.has_value()) << "not JSON: " << text;
  if (!parsed) return std::nullopt;
  json::Errors errors;
  T value = read(*parsed, errors);
  if (!errors.ok()) {
    if (fault != nullptr) *fault = *errors.first();
    return std::nullopt;
  }
  return value;
}

// --- The records of the golden files ----------------------------------------

// Every optional member present, every list filled, a path that is not
// UTF-8 (an é in Latin-1), a point that has run and one that has not.
inline Connection full_connection() {
  Connection c;
  c.id = "6f1c2a9e-3b4d-4e5f-8a7b-1c2d3e4f5a6b";
  c.name = "Caf\xC3\xA9 shop";
  c.host = "shop.example.com";
  c.port = 2222;
  c.user = "deploy";
  c.auth.value = Auth::KeyFile{"/home/me/.ssh/id_ed25519"};
  c.start_folder = Bytes("/srv/caf\xE9");
  c.show_hidden = false;
  c.color = ConnectionColor::Purple;
  c.label = "Staging";
  c.read_only = true;
  c.bookmarks = {{"/var/www", "www", "Site"}, {"/var/log", "log", ""}};
  c.last_folder = Bytes("/var/www/html");
  c.last_used = 1767225600;
  c.domain_folders = {"/var/www/shop", "/var/www/blog"};
  SyncPoint old;
  old.server = "/var/www/old";
  old.local = "/home/me/old";
  c.imported = Imported{
      "{0D4C1F3E-7A2B-4C5D-9E8F-0A1B2C3D4E5F}", "/home/me/Servers/Shop.vlon", 1700000000, {old}};
  SyncPoint live;
  live.id = "0b7e4d2c-9f1a-4c3b-8d5e-6f7a8b9c0d1e";
  live.label = "Live";
  live.server = "/var/www/shop";
  live.local = "/home/me/shop";
  live.excluded = {".git", "*.log"};
  live.keeps_deleted = true;
  live.skips_preview = true;
  live.last_run = 1767229200;
  live.last_result = SyncResult{12, 3, 1, true};
  SyncPoint blog;
  blog.id = "5a4b3c2d-1e0f-4a9b-8c7d-6e5f4a3b2c1d";
  blog.server = "/var/www/blog";
  blog.local = "/home/me/blog";
  blog.last_run = -1;
  c.sync_points = {live, blog};
  c.secret_kept = true;
  return c;
}

// Nothing optional: the keys every connection is written with, and no more.
inline Connection minimal_connection() {
  Connection c;
  c.name = "Lab";
  c.host = "10.0.0.2";
  c.user = "root";
  return c;
}

// The agent, a colour without a label, and an import with no points left.
inline Connection agent_connection() {
  Connection c;
  c.id = "c7d8e9f0-a1b2-4c3d-8e4f-5a6b7c8d9e0f";
  c.name = "Agent box";
  c.host = "box.local";
  c.user = "me";
  c.auth.value = Auth::Agent{};
  c.color = ConnectionColor::Red;
  c.imported =
      Imported{"{11111111-2222-3333-4444-555555555555}", "/home/me/Servers/Box.vlon", 0, {}};
  return c;
}

inline Settings full_settings() {
  Settings s;
  s.language = "fr";
  s.download_folder =
      "/home/me/T\xC3\xA9l\xC3\xA9"
      "chargements";
  s.ask_download_folder = true;
  s.editor.value = EditorChoice::App{"/usr/share/applications/code.desktop"};
  s.editors = {{"css", EditorChoice{EditorChoice::Internal{}}},
               {"html", EditorChoice{EditorChoice::App{"/usr/share/applications/gedit.desktop"}}},
               {"php", EditorChoice{EditorChoice::System{}}}};
  s.on_conflict = ConflictPolicy::KeepBoth;
  s.notify_transfers = false;
  s.server_trash = false;
  s.check_site = false;
  s.usage_statistics = false;
  s.legacy_offered = true;
  return s;
}

inline std::vector<KnownHost> full_known_hosts() {
  return {{"shop.example.com", 2222, "ssh-ed25519",
           "SHA256:uNiVztksCsDhcc0u9e8BujQXVUpKZIDTMczCvj3tD2s", 1767225600},
          {"10.0.0.2", 22, "ecdsa-sha2-nistp256",
           "SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU", 0}};
}

}  // namespace tessaly::testing
