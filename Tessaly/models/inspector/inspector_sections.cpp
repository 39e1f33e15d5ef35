#include "models/inspector/inspector_sections.h"

#include "models/bridge/texts.h"
#include "models/folders/server_format.h"

namespace tessaly::app {

std::string hostText(const ServerSummary& summary) {
  if (summary.port == 22) return summary.host;
  return summary.host + ":" + std::to_string(summary.port);
}

DomainTestLine domainTestLineOf(bool checking, const DomainSummary& domain) {
  if (checking) return DomainTestLine::testing;
  if (!domain.lastTest) return DomainTestLine::none;
  // Found only after a redirection is not found at its own address.
  if (std::holds_alternative<DomainTestResult::Confirmed>(domain.lastTest->value)) return DomainTestLine::shown;
  return DomainTestLine::unverified;
}

ItemBlocks itemBlocks(const InspectorModel& model, const InspectorModel::One& one) {
  ItemBlocks blocks;
  const FolderRow& row = one.row;
  const bool folderLike = row.kind == FolderRowKind::folder || row.kind == FolderRowKind::linkToFolder;
  blocks.kindLine = folderLike ? kindName(row) : texts::inspectorKindSize(kindName(row), formatBytes(row.size));
  blocks.sizeLine = folderLike;
  if (row.linkTarget) {
    blocks.linkLine = row.kind == FolderRowKind::brokenLink ? texts::browseBrokenLink(*row.linkTarget)
                                                            : texts::browseLink(*row.linkTarget);
  }
  blocks.oldName = row.notUTF8;
  if (row.notUTF8 && one.details && one.details->nameBytes) blocks.nameBytes = *one.details->nameBytes;
  blocks.noAddressAssociate = !one.webAddress && model.connected.get();
  blocks.domainSection = row.kind == FolderRowKind::folder;
  blocks.syncSection = blocks.domainSection && (one.sync || one.linkable);
  return blocks;
}

InspectorButtons inspectorButtons(const InspectorModel& model, const SyncPointSummary* point) {
  InspectorButtons buttons;
  const bool connected = model.connected.get();
  const auto& allows = model.actions.allows;
  buttons.computeSize = model.enables(InspectorCommand::computeSize);
  buttons.rightsEdit = model.enables(InspectorCommand::editRights);
  buttons.checkDomain = model.enables(InspectorCommand::checkDomain) && !model.domainChecking.get();
  // The domain's row goes grey as a whole while the session is not ready.
  buttons.domainEdit = connected && allows(InspectorCommand::associate) && allows(InspectorCommand::dissociate);
  buttons.associate = model.enables(InspectorCommand::associate);
  // A damaged marker can be tied again whatever the session's state: the
  // command says what it cannot do.
  buttons.associateAgain = allows(InspectorCommand::associate);
  const bool local = point && localFolderExists(point->local);
  buttons.synchronize = local && model.enables(InspectorCommand::synchronize);
  buttons.fetch = local && model.enables(InspectorCommand::fetchSync);
  buttons.revealLocal = local;
  return buttons;
}

std::string sizeSummaryText(const FolderSizeSummary& size) {
  return texts::infoSize(formatBytes(size.bytes), texts::infoFiles(static_cast<std::int64_t>(size.files)),
                         texts::infoFolders(static_cast<std::int64_t>(size.folders)));
}

std::string exactSizeText(std::uint64_t bytes) {
  return texts::inspectorSizeExact(formatBytes(bytes), texts::unitBytes(static_cast<std::int64_t>(bytes)));
}

}  // namespace tessaly::app
