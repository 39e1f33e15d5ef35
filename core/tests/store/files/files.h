// What the store file tests share: a folder of their own, a tiny body to
// store, problems in a form that reads well in expectations, and a way to
// run a piece of a test where permission checks apply.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "json/json.h"
#include "problem/problem.h"
#include "store/document.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace tessaly::store::testing {

namespace fs = std::filesystem;

using ::tessaly::testing::TempDir;

inline std::string contents(const fs::path& path) { return TempDir::read(path); }
inline void put_file(const fs::path& path, std::string_view bytes) { TempDir::write(path, bytes); }

// The body the tests store: one text, "" when the key is missing.
struct Note {
  std::string text;
  bool operator==(const Note&) const = default;
};

inline Note read_note(const json::Value& document, json::Errors& errors) {
  json::Fields fields(document, {"text"}, errors);
  return Note{fields.string("text")};
}

inline std::string write_note(const Note& note) {
  return write_document(FORMAT, {{"text", json::Value::string(note.text)}});
}

// "none", "Local Denied /path", "StoreDamaged notes.json", ...
inline std::string describe(const std::optional<Problem>& problem) {
  if (!problem) return "none";
  if (auto local = problem->as<Problem::Local>())
    return "Local " + std::string(case_name(local->kind)) + " " + local->path;
  if (auto damaged = problem->as<Problem::StoreDamaged>()) return "StoreDamaged " + damaged->file;
  if (auto newer = problem->as<Problem::StoreNewer>()) return "StoreNewer " + newer->file;
  return std::string(problem->case_name());
}

template <class T>
std::string describe(const Result<T>& result) {
  return result ? "ok" : describe(std::optional<Problem>(result.error()));
}

using ::tessaly::testing::as_unprivileged;
using ::tessaly::testing::UNPRIVILEGED;

}  // namespace tessaly::store::testing
