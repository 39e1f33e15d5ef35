// Changing the rights of server items and of what folders hold, with the
// guard against changes that would harm the account itself.
#pragma once

#include <asio/awaitable.hpp>
#include <vector>

#include "bytes/bytes.h"
#include "operations/report.h"
#include "operations/rights/rights.h"
#include "problem/problem.h"
#include "signals/signals.h"
#include "work/work.h"

namespace tessaly::rights {

// A site's settings files, whose rights the web command leaves alone.
inline constexpr std::string_view SITE_PRIVATE[] = {"wp-config.php", "configuration.php"};

// The command that gives what the folder holds a web host's usual rights:
// folders 755, programs (the owner may run them) 755, other files 644, a
// site's settings files as they are.
Bytes web_command(BytesView folder);

// Sets each item's own mode over SFTP and, for folders, the modes of what
// they hold by one find per folder. `home` empty: nothing is refused.
asio::awaitable<Result<OperationReport>> set_rights(const work::Context& context,
                                                    signals::Node cancel, std::vector<Bytes> paths,
                                                    Bytes home, RightsChange change);

}  // namespace tessaly::rights
