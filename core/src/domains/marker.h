// The marker folder that ties a server folder to a web site, and its two
// files. Their format is the one the older version of the product writes and
// reads: config.xml and .htaccess are written byte for byte as it expects,
// and config.xml is read tolerantly, whatever that version left behind.
#pragma once

#include <asio/awaitable.hpp>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bytes/bytes.h"
#include "domains/domain.h"
#include "domains/server_files.h"
#include "names/names.h"
#include "problem/problem.h"
#include "store/pwd_form.h"

namespace tessaly::domains {

inline constexpr std::string_view MARKER = names::DOMAIN_MARKER;
inline constexpr std::string_view CONFIG_FILE = "config.xml";
inline constexpr std::string_view HTACCESS_FILE = ".htaccess";
inline constexpr std::uint32_t MARKER_FILE_MODE = 0644;
inline constexpr std::uint64_t MAX_CONFIG_BYTES = 65536;
// The markers looked for in one pipelined round of LSTATs.
inline constexpr std::size_t MARKED_BATCH = 64;

// Keeps any web server from serving the marker: 143 bytes, Apache 2.4 and
// 2.2 forms.
inline constexpr std::string_view HTACCESS_TEXT =
    "<IfModule mod_authz_core.c>\n"
    "    Require all denied\n"
    "</IfModule>\n"
    "<IfModule !mod_authz_core.c>\n"
    "    Order allow,deny\n"
    "    Deny from all\n"
    "</IfModule>\n";

// The session's home in its two forms: as SFTP's REALPATH gives it, and as
// the login shell's pwd prints it (they differ when the home lies behind a
// link). Paths recorded in config.xml are in the shell's form; an empty
// shell's form keeps paths as they are.
using HomeForms = PwdForm;

// The path with its real-home part replaced by the shell's form of the home,
// when it is the real home or lies under it.
Bytes pwd_form(BytesView path, const HomeForms& home);

// A path as config.xml records it: normalised lexically, readable as UTF-8
// (else Latin-1), with one '/' at its end.
std::string config_path_text(BytesView path);

// A value escaped for the val attribute: tab, line feed and carriage return
// as character references, the XML specials as entities, the other control
// characters dropped; the apostrophe kept as it is.
std::string xml_escaped(std::string_view value);
// One element line's tag: <name val="escaped value"/>.
std::string xml_element(std::string_view name, std::string_view value);

// The config.xml text for a recorded path and a site's address (no I/O).
std::string config_xml(std::string_view recorded_path, std::string_view address);

// The two values config.xml holds, each absent when the file does not give
// it.
struct ConfigValues {
  std::optional<std::string> recorded_path;  // web_root_path
  std::optional<std::string> address;        // web_url_root
  bool operator==(const ConfigValues&) const = default;
};

// The values taken out of the content of a config.xml, whatever it holds: a
// byte order mark and blanks before it, another name of its root, a JSON
// form, a file cut short all read; anything else gives no values.
ConfigValues read_config_xml(std::string_view content);

// The domain of `folder` as config.xml describes it; no content (the file
// missing or unreadable) gives a Damaged domain.
Domain domain_from_config(BytesView folder, const std::optional<Bytes>& content,
                          const HomeForms& home);

// --- On the server ---------------------------------------------------------

// folder/.vellonDomain and the paths of its files.
Bytes marker_path(BytesView folder);
Bytes config_file_path(BytesView folder);
Bytes htaccess_file_path(BytesView folder);

// Makes folder/.vellonDomain (one already there as a folder is taken) with
// its config.xml and .htaccess. An address that does not parse fails with
// UrlInvalid and nothing is written. Gives the domain written.
asio::awaitable<Result<Domain>> mark_folder(ServerFiles& files, Bytes folder, std::string url,
                                            HomeForms home);

// Writes folder/.vellonDomain/config.xml for the address (the marker folder
// must exist). Gives the domain written, state Ok.
asio::awaitable<Result<Domain>> write_config(ServerFiles& files, Bytes folder, std::string url,
                                             HomeForms home);

// The domain of a marked folder as its config.xml says. A config.xml that is
// missing, denied or refused is no failure: the domain is Damaged. Any other
// failure of the read (connection, time-out, a file too large) is.
asio::awaitable<Result<Domain>> read_config(ServerFiles& files, Bytes folder, HomeForms home);

// Whether each folder holds a .vellonDomain, in the order given: one round of
// LSTATs per batch of MARKED_BATCH folders.
asio::awaitable<Result<std::vector<bool>>> marked(ServerFiles& files, std::vector<Bytes> folders);

}  // namespace tessaly::domains
