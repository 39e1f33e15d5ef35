// Which blocks and buttons the inspector pane shows for what its model
// holds, and the texts it writes of them, decided with no display: the pane
// draws what these say.
#pragma once

#include <optional>
#include <string>

#include "models/inspector/inspector_model.h"

namespace tessaly::app {

// The server's address as the pane shows it: the host alone on port 22,
// else host:port.
std::string hostText(const ServerSummary& summary);

// What the domain section says of its last test.
enum class DomainTestLine { none, testing, shown, unverified };
DomainTestLine domainTestLineOf(bool checking, const DomainSummary& domain);

// The blocks of one item's section and the state of its buttons.
struct ItemBlocks {
  std::string kindLine;                   // under the name
  bool sizeLine = false;                  // a folder or a link to one: the size to compute
  std::optional<std::string> linkLine;    // where a link goes
  bool oldName = false;                   // the name is no UTF-8
  std::optional<std::string> nameBytes;   // once the details came
  bool noAddressAssociate = false;        // the button under "domain.noAddress"
  bool domainSection = false;
  bool syncSection = false;
  bool operator==(const ItemBlocks&) const = default;
};
ItemBlocks itemBlocks(const InspectorModel& model, const InspectorModel::One& one);

// Whether each button that depends on more than its closure is enabled.
struct InspectorButtons {
  bool computeSize = false;
  bool rightsEdit = false;
  bool checkDomain = false;
  bool domainEdit = false;        // "domain.associated.edit" and ".dissociate"
  bool associate = false;         // "inspector.associate"
  bool associateAgain = false;    // "domain.damaged.associateAgain"
  bool synchronize = false;
  bool fetch = false;
  bool revealLocal = false;
  bool operator==(const InspectorButtons&) const = default;
};
// `point`: the sync point shown, if any.
InspectorButtons inspectorButtons(const InspectorModel& model, const SyncPointSummary* point);

// The size line's text once computed: bytes, files and folders.
std::string sizeSummaryText(const FolderSizeSummary& size);
// A file's size in the pane: the short form and the exact bytes.
std::string exactSizeText(std::uint64_t bytes);

}  // namespace tessaly::app
