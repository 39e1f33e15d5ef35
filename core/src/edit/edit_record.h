// The record of an edit, "<id>.json" in the edits' folder: what the edit
// needs to go on in a later session, read and written by the store's file
// rules.
#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bytes/bytes.h"
#include "edit/edit_status.h"
#include "json/json.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "store/editor_choice.h"
#include "store/store_file.h"

namespace tessaly::edit {

struct KeptVersion {
  std::uint32_t number = 0;  // 1 for the first; never reused
  std::int64_t at = 0;       // when kept, seconds since 1970
  std::uint64_t size = 0;
  std::string digest;  // SHA-1 text of its content
  EditVersionOrigin origin = EditVersionOrigin::Opened;
  bool operator==(const KeptVersion&) const = default;
};

// Fields in the order the file writes them. The empty record (the value
// of a record that is missing or unreadable) is the default one.
struct EditRecord {
  std::string connection;  // the id of the connection whose session opened it
  Bytes path;              // the server file
  std::string name;        // the working copy's name in the edit's folder
  EditorChoice editor;
  std::int64_t opened_at = 0;
  std::uint64_t opened_size = 0;
  std::optional<std::int64_t> opened_modified;
  // The server's file at the last exchange (opening or send).
  std::uint64_t server_size = 0;
  std::optional<std::int64_t> server_modified;
  std::string digest;  // SHA-1 text of the content last exchanged
  std::optional<std::int64_t> sent_at;
  bool marked = false;              // that content begins with EF BB BF
  std::vector<std::string> aside;   // files the core placed beside the copy
  std::vector<KeptVersion> versions;  // oldest first
  bool operator==(const EditRecord&) const = default;
};

// The record in memory: the value under its mutex, the file's path, the
// refusal that forbids writing it, the save lock.
using StoredRecord = store::StoreFile<EditRecord>;

namespace edit_record {

// The whole file: "format" first, then the keys in the order above,
// absent values as null, empty lists as [].
std::string write(const EditRecord& record, std::uint32_t format);
// The body of a parsed document; on a fault `errors` holds it. A "name"
// other than empty that is no copy name is a fault: a record cannot lead
// out of its folder.
EditRecord read_body(const json::Value& document, json::Errors& errors);
// Reads a record file: missing gives the empty record and nothing else; a
// later format what of it reads, StoreNewer and a refusal; a damaged file
// the empty record and StoreDamaged, the file set aside (a refusal only
// when it could not be); any other failure Local, also as the refusal.
store::FileRead<EditRecord> read(const std::filesystem::path& path);

}  // namespace edit_record

// The stored record of a record file; the problem met while reading, if
// any, is appended to `problems`. Blocking.
std::unique_ptr<StoredRecord> read_record(const std::filesystem::path& path,
                                          std::vector<Problem>& problems);

// One change of a record: its refusal when there is one; else, behind the
// record's earlier saves, the change applied to a copy, the copy written
// on the blocking pool and only then put in memory.
template <store::ChangeOf<EditRecord> Change>
asio::awaitable<Result<void>> write_record(api::Runtime& rt, StoredRecord& stored, Change change) {
  auto writer = [](const EditRecord& record) { return edit_record::write(record, store::FORMAT); };
  co_return co_await store::write_file(rt, stored, std::move(change), std::move(writer));
}

}  // namespace tessaly::edit
