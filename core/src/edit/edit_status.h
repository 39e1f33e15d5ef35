// An edit as the windows see it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "bytes/bytes.h"
#include "problem/problem.h"
#include "store/editor_choice.h"

namespace tessaly {

enum class EditDoubt { Emptied, ByteOrderMark };

// Exactly one state at a time, each carrying only the data that belongs to it. Equality covers
// that data too: Sent at 5 and Sent at 6 differ, so the listener is told of the second send.
struct EditState {
  struct Watching {
    bool operator==(const Watching&) const = default;
  };
  struct Sending {
    bool operator==(const Sending&) const = default;
  };
  struct Sent {
    std::int64_t at = 0;
    bool operator==(const Sent&) const = default;
  };
  // Edit::may_send() hands both values on in its ChangedOnServer problem.
  struct Conflict {
    std::optional<std::int64_t> server_modified;
    std::uint64_t server_size = 0;
    bool operator==(const Conflict&) const = default;
  };
  struct ServerGone {
    bool operator==(const ServerGone&) const = default;
  };
  struct WaitingForConnection {
    bool operator==(const WaitingForConnection&) const = default;
  };
  struct Failed {
    Problem problem;
    bool operator==(const Failed&) const = default;
  };
  struct Doubt {
    EditDoubt doubt = EditDoubt::Emptied;
    bool operator==(const Doubt&) const = default;
  };
  struct Finished {
    bool operator==(const Finished&) const = default;
  };

  std::variant<Watching, Sending, Sent, Conflict, ServerGone, WaitingForConnection, Failed, Doubt,
               Finished>
      value = Watching{};
  bool operator==(const EditState&) const = default;
};

// The values index the table of names in edit_record.cpp; reorder both together.
enum class EditVersionOrigin { Opened, Sent, Server };

// A KeptVersion without its digest.
struct EditVersion {
  std::uint32_t number = 0;
  std::int64_t at = 0;
  std::uint64_t size = 0;
  EditVersionOrigin origin = EditVersionOrigin::Opened;
  bool operator==(const EditVersion&) const = default;
};

// Edit::change_status() compares whole statuses to decide whether to tell the listener, so a field
// left out of the comparison would change unseen.
struct EditStatus {
  std::string id;
  Bytes path;
  std::string display;
  // Follows the server path when the file is moved, while the record's name, which names the
  // working copy, stays. Never build a local path from it.
  std::string name;
  std::string local_path;
  EditorChoice editor;
  EditState state;
  std::uint64_t size = 0;
  std::uint64_t opened_size = 0;
  std::optional<std::int64_t> opened_modified;
  std::uint64_t server_size = 0;
  std::optional<std::int64_t> server_modified;
  std::optional<std::int64_t> sent_at;
  std::vector<EditVersion> versions;
  std::vector<std::string> saved_as;
  bool operator==(const EditStatus&) const = default;
};

}  // namespace tessaly
