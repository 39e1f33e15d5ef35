// Closing a server window: whether it closes now or asks first, the
// questions it asks as alert descriptions, and what it gives up once it
// closes. Plain functions; the window shows the alerts on itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "models/common/alert.h"
#include "models/server/server_windows.h"

namespace tessaly::app {

class ServerSession;

// What a close request looks at.
struct CloseFacts {
  // The titles of the window's running operations, in the order they began.
  std::vector<std::string> operations;
  // The user chose to close despite them: they pass once.
  bool passOperations = false;
  bool hasSession = false;
  // The open windows (and tabs) of the window's connection, itself among them.
  std::size_t windowsOfConnection = 1;
  std::uint32_t activeTransfers = 0;
  std::size_t editsBeingSent = 0;
};

// Asked in this order, each only when it applies: the window's own
// operations; for the last window of its connection, the connection's
// transfers, then the edits still being sent.
enum class CloseStep { close, askOperations, askTransfers, askEdits };

CloseStep closeStep(const CloseFacts& facts);

// The titles of the operations, by their numbers: in the order they began.
std::vector<std::string> operationTitles(const std::map<std::uint64_t, RunningOperation>& operations);

// Wait, then close anyway (destructive).
AlertSpec operationsCloseQuestion(const std::vector<std::string>& titles);
// Cancel, then close anyway (destructive), which cancels every transfer.
AlertSpec transfersCloseQuestion(const std::string& connectionName, std::uint32_t activeTransfers);
inline constexpr int CLOSE_WAIT = 0;
inline constexpr int CLOSE_ANYWAY = 1;

// What a closing window gives up, in this order: its connect task and its
// folder-size task, every running operation, then its hold on the session,
// whose close goes on in the core after the window has gone.
void giveUpWindowWork(const std::function<void()>& cancelConnect, const std::function<void()>& cancelSize,
                      std::map<std::uint64_t, RunningOperation>& operations,
                      const std::shared_ptr<ServerSession>& session);

}  // namespace tessaly::app
