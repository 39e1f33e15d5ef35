// What the inspector pane of a server window shows: the folder shown when
// nothing is selected, one item, several, or a place that is missing; the
// size of a folder as far as it was computed, whether its site is being
// tested, whether the session is ready, the rights of the selection; and, as
// closures the window sets once, what each of its buttons does, so that the
// pane knows nothing of the window. Main thread only; a field written with
// the value it holds tells no view.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "api/records.h"
#include "api/rights.h"
#include "models/bridge/domain_records.h"
#include "models/bridge/listing_records.h"
#include "models/bridge/live_session.h"
#include "models/bridge/operation_records.h"
#include "models/bridge/sync_records.h"
#include "models/common/observable.h"

namespace tessaly::app {

// The server as the window knows it once connected.
struct ServerSummary {
  std::string user;
  std::string host;
  std::uint16_t port = 22;
  Bytes home;
  std::string software;
  std::optional<std::string> shellTalk;
  bool operator==(const ServerSummary&) const = default;
};

// The buttons of the pane that a window may refuse beyond its session's
// readiness: a read-only connection's window refuses those that change the
// server, as it refuses their commands.
enum class InspectorCommand { editRights, computeSize, checkDomain, associate, dissociate, synchronize, fetchSync };

class InspectorModel {
 public:
  struct Here {
    std::string folder;
    std::string path;
    std::optional<ServerSummary> summary;
    std::string connection;
    std::optional<SyncPointSummary> sync;
    std::optional<ServerBookmark> bookmark;
    // The web domain whose folder is the folder shown: the result of its
    // test shows here.
    std::optional<DomainSummary> domain;
    bool operator==(const Here&) const = default;
  };
  struct One {
    FolderRow row;
    Bytes path;
    std::string pathText;
    std::optional<WebAddress> webAddress;
    std::optional<DomainSummary> domain;
    std::optional<SyncPointSummary> sync;
    std::optional<ServerBookmark> bookmark;
    bool linkable = false;
    std::optional<ItemDetails> details;
    bool operator==(const One&) const = default;
  };
  // Two or more rows: how many, and the bytes of those that are files.
  struct Many {
    std::int64_t count = 0;
    std::uint64_t size = 0;
    bool operator==(const Many&) const = default;
  };
  struct Missing {
    Bytes path;
    std::string title;
    std::string pathText;
    std::optional<SyncPointSummary> sync;
    std::optional<ServerBookmark> bookmark;
    bool operator==(const Missing&) const = default;
  };
  using Selection = std::variant<Here, One, Many, Missing>;

  // What a selection is about: the pane's content is replaced, with a fade,
  // only when this changes; otherwise it updates in place.
  struct Subject {
    enum class Kind { folder, element, several, missing };
    Kind kind = Kind::folder;
    std::string path;  // the display path of a folder, else the path's bytes
    bool operator==(const Subject&) const = default;
  };
  static Subject subjectOf(const Selection& selection);

  struct SizeState {
    struct Done {
      FolderSizeSummary size;
      bool operator==(const Done&) const = default;
    };
    struct Failed {
      std::string text;
      bool operator==(const Failed&) const = default;
    };
    struct Idle {
      bool operator==(const Idle&) const = default;
    };
    struct Computing {
      bool operator==(const Computing&) const = default;
    };
    std::variant<Done, Failed, Idle, Computing> value = Idle{};
    bool operator==(const SizeState&) const = default;
  };

  // What the pane's buttons do; each does nothing until the window sets it.
  struct Actions {
    std::function<std::string(std::uint32_t mode)> rightsText = [](std::uint32_t) { return std::string(); };
    // Whether the window's validation lets the command run; readiness is
    // the model's `connected`.
    std::function<bool(InspectorCommand)> allows = [](InspectorCommand) { return true; };
    std::function<void()> editRights = [] {};
    std::function<void()> computeSize = [] {};
    std::function<void()> stopSize = [] {};
    std::function<void()> copyAddress = [] {};
    std::function<void()> openAddress = [] {};
    std::function<void()> copyPath = [] {};
    std::function<void(const std::string& text)> copyLocal = [](const std::string&) {};
    std::function<void(const std::string& path)> revealLocal = [](const std::string&) {};
    std::function<void()> associate = [] {};
    std::function<void()> checkDomain = [] {};
    std::function<void()> dissociate = [] {};
    std::function<void()> associateParent = [] {};
    std::function<void()> linkSync = [] {};
    std::function<void()> synchronize = [] {};
    std::function<void()> fetchSync = [] {};
    std::function<void()> removeSync = [] {};
    std::function<void(const std::string& point)> removePoint = [](const std::string&) {};
    std::function<void(const Bytes& path)> removeBookmark = [](const Bytes&) {};
    std::function<void(const std::string& text)> copyText = [](const std::string&) {};
    std::function<void(const std::string& point, const std::string& label)> labelSync =
        [](const std::string&, const std::string&) {};
    std::function<void(const Bytes& path, const std::string& label)> labelBookmark =
        [](const Bytes&, const std::string&) {};
  };

  Observable<Selection> selection{Here{}};
  Observable<SizeState> size;
  Observable<bool> domainChecking{false};
  Observable<bool> connected{false};
  Observable<std::optional<RightsLook>> rights;
  Observable<std::string> rightsField;
  Actions actions;

  // Replaces the selection only when it differs from the one held.
  void update(Selection next) { selection.set(std::move(next)); }
  // Whether a button of that command may be pressed now.
  bool enables(InspectorCommand command) const { return connected.get() && actions.allows(command); }
};

// The rights field of a look: its common mode's twelve low bits in octal,
// at least three digits; empty when the items differ.
std::string rightsFieldOf(const RightsLook& look);

}  // namespace tessaly::app
