/*
 * Builds and reads the text of config.xml, and puts it with the .htaccess into the marker folder
 * through ServerFiles. On the way out, mark_folder makes the folder and hands over to
 * write_config, which records the folder in the shell's form and has config_xml lay out the text.
 * On the way in, read_config fetches the bytes, read_config_xml picks the XML or the JSON reader
 * by the first character, and domain_from_config judges the state. Both ways go through pwd_form
 * and config_path_text, so a path is compared in the form it was written in. No state is kept
 * between calls.
 */
#include "domains/marker.h"

#include <algorithm>
#include <cstdint>
#include <pugixml.hpp>
#include <utility>

#include "domains/web_address.h"
#include "xml/document.h"
#include "paths/paths.h"

namespace tessaly::domains {
namespace {

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";
constexpr std::string_view BLANKS = " \t\n\r";
constexpr std::string_view XML_DECLARATION = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
// Used for writing only: the reader takes a root of another name too.
constexpr std::string_view ROOT_ELEMENT = "SSHDomainRootEntryData";
constexpr std::string_view RECORDED_PATH_ELEMENT = "web_root_path";
constexpr std::string_view ADDRESS_ELEMENT = "web_url_root";
constexpr std::string_view INDENT = "    ";
// xml_element spells this name out in its own literal, so the two have to change together.
constexpr const char* VALUE_ATTRIBUTE = "val";

// The failures that read_config turns into a Damaged domain; others it hands back to its caller.
bool no_content_problem(const Problem& problem) {
  return problem.is<Problem::Missing>() || problem.is<Problem::Denied>() ||
         problem.is<Problem::Refused>();
}

// Begins with the node itself, so a caller moves on by passing the next sibling. With no element
// left the result is a null node, which ends the loops built on it.
pugi::xml_node first_element(pugi::xml_node node) {
  while (node && node.type() != pugi::node_element) node = node.next_sibling();
  return node;
}

pugi::xml_node last_element(pugi::xml_node node) {
  while (node && node.type() != pugi::node_element) node = node.previous_sibling();
  return node;
}

// The element opened last in the document: the one whose tag a reading
// error can have cut.
pugi::xml_node last_opened(const pugi::xml_document& document) {
  // Follows the last element of each level downwards: when a holds b and then an unfinished c, the
  // steps are a and c, and c is the answer. A document without elements gives the null node.
  pugi::xml_node last;
  for (pugi::xml_node node = last_element(document.last_child()); node;
       node = last_element(node.last_child())) {
    last = node;
  }
  return last;
}

// A missing attribute gives none, an empty one gives empty text; domain_from_config treats an
// absent path as a move. The parser leaves entities as written, so they are resolved here.
std::optional<std::string> value_of(const pugi::xml_node& element) {
  const pugi::xml_attribute val = element.attribute(VALUE_ATTRIBUTE);
  if (!val) return std::nullopt;
  return xml::unescaped(val.value());
}

// The values of an XML form, read as a stream of tags: the first top-level
// element is the root, whatever its name; the values are the val attributes
// of its first children so named. Reading stops at the first error; the
// elements read until then count, a tag the error cut does not: a file cut
// inside a value never gives part of it.
ConfigValues xml_values(std::string_view content) {
  std::string text = names::utf8_lossy(content);
  // XML allows no NUL: the text ends there, as at an error.
  if (const std::size_t nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
  pugi::xml_document document;
  // parse_minimal: attributes as written (resolved above), no text kept.
  const pugi::xml_parse_result parsed =
      document.load_buffer(text.data(), text.size(), pugi::parse_minimal, pugi::encoding_utf8);
  // These two errors stop the parser inside an opening tag, when the element is already in the
  // tree and may hold part of a value.
  const bool tag_cut = parsed.status == pugi::status_bad_start_element ||
                       parsed.status == pugi::status_bad_attribute;
  const pugi::xml_node cut = tag_cut ? last_opened(document) : pugi::xml_node();
  const pugi::xml_node root = first_element(document.first_child());
  ConfigValues values;
  // When no tag was cut, cut is the null node and equals no element, so this test and the one in
  // the loop exclude nothing.
  if (!root || root == cut) return values;
  // The first element of a name decides, even when it has no val: a second web_url_root after it
  // is not looked at.
  bool path_seen = false;
  bool address_seen = false;
  for (pugi::xml_node child = first_element(root.first_child()); child;
       child = first_element(child.next_sibling())) {
    // The cut element was the last one opened, so no sibling follows it. When it lies deeper than
    // this level, the child around it had a complete tag and still counts.
    if (child == cut) break;
    const std::string_view name = child.name();
    if (!path_seen && name == RECORDED_PATH_ELEMENT) {
      path_seen = true;
      values.recorded_path = value_of(child);
    } else if (!address_seen && name == ADDRESS_ELEMENT) {
      address_seen = true;
      values.address = value_of(child);
    }
  }
  return values;
}

std::optional<std::string> json_value(const xml::Element& root, std::string_view name) {
  const xml::Element* element = xml::child(root.children, name);
  if (!element) return std::nullopt;
  return element->value;
}

}  // namespace

Bytes pwd_form(BytesView path, const HomeForms& home) {
  if (home.real.empty() || home.pwd.empty()) return Bytes(path);
  const Bytes real = paths::trim(home.real);
  const Bytes shell = paths::trim(home.pwd);
  if (real == shell || !paths::is_within(path, real)) return Bytes(path);
  BytesView rest = path.substr(real == "/" ? 0 : real.size());
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  if (rest.empty()) return shell;
  return paths::join(shell, rest);
}

// Gives /srv/www/ for both /srv/www and /srv/www/, while the root keeps its single slash.
// Comparing two paths in this form therefore ignores how they ended.
std::string config_path_text(BytesView path) {
  std::string text = names::text(paths::normalize(path));
  if (text.empty() || text.back() != '/') text.push_back('/');
  return text;
}

// Works in one pass, so the '&' of an entity just added is not escaped again: a&b becomes a&amp;b.
// Tab and line ends need references because an XML parser turns raw ones in an attribute into
// spaces.
std::string xml_escaped(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    switch (c) {
      case '\t':
        out.append("&#9;");
        break;
      case '\n':
        out.append("&#10;");
        break;
      case '\r':
        out.append("&#13;");
        break;
      case '"':
        out.append("&quot;");
        break;
      case '&':
        out.append("&amp;");
        break;
      case '<':
        out.append("&lt;");
        break;
      case '>':
        out.append("&gt;");
        break;
      default:
        // Other control characters have no place in XML 1.0: dropped. Bytes
        // of multi-byte characters are all 0x80 or above and kept.
        if (static_cast<unsigned char>(c) >= 0x20) out.push_back(c);
    }
  }
  return out;
}

// The name goes in unescaped, so it has to be a valid element name already.
std::string xml_element(std::string_view name, std::string_view value) {
  std::string out("<");
  out.append(name).append(" val=\"").append(xml_escaped(value)).append("\"/>");
  return out;
}

std::string config_xml(std::string_view recorded_path, std::string_view address) {
  std::string out;
  out.append(XML_DECLARATION).push_back('\n');
  out.append("<").append(ROOT_ELEMENT).append(">\n");
  out.append(INDENT).append(xml_element(RECORDED_PATH_ELEMENT, recorded_path)).push_back('\n');
  out.append(INDENT).append(xml_element(ADDRESS_ELEMENT, address)).push_back('\n');
  out.append("</").append(ROOT_ELEMENT).append(">\n");
  return out;
}

// The byte order mark is looked for before the blanks; one that comes after blanks stays and sends
// the content to the JSON reader.
ConfigValues read_config_xml(std::string_view content) {
  if (content.starts_with(BYTE_ORDER_MARK)) content.remove_prefix(BYTE_ORDER_MARK.size());
  const std::size_t start = content.find_first_not_of(BLANKS);
  // Empty or blank content ends here, since front() below needs a character.
  if (start == std::string_view::npos) return {};
  content.remove_prefix(start);
  if (content.front() == '<') return xml_values(content);
  // Anything else is read as the older version's other document form, JSON.
  const std::optional<xml::Document> document = xml::read_document(content);
  if (!document) return {};
  return ConfigValues{json_value(document->root, RECORDED_PATH_ELEMENT),
                      json_value(document->root, ADDRESS_ELEMENT)};
}

Domain domain_from_config(BytesView folder, const std::optional<Bytes>& content,
                          const HomeForms& home) {
  const ConfigValues values = content ? read_config_xml(*content) : ConfigValues{};
  Domain domain;
  domain.folder = Bytes(folder);
  domain.recorded_folder = values.recorded_path.value_or("");
  const std::string address = values.address.value_or("");
  auto parsed = parse_web_address(address);
  // The address alone decides on Damaged, whatever the recorded path says; its text is kept as
  // read.
  if (!parsed) {
    domain.url = address;
    domain.state = DomainState::Damaged;
    return domain;
  }
  domain.url = std::move(*parsed);
  // Without a recorded path the domain counts as Moved, as it does when the path names another
  // folder. The folder goes through pwd_form first, or a home behind a link would look like a
  // move.
  const bool same_place = values.recorded_path && config_path_text(*values.recorded_path) ==
                                                      config_path_text(pwd_form(folder, home));
  domain.state = same_place ? DomainState::Ok : DomainState::Moved;
  return domain;
}

Bytes marker_path(BytesView folder) { return paths::join(folder, MARKER); }
Bytes config_file_path(BytesView folder) { return paths::join(marker_path(folder), CONFIG_FILE); }
Bytes htaccess_file_path(BytesView folder) {
  return paths::join(marker_path(folder), HTACCESS_FILE);
}

// Every argument of a coroutine call below is a named local moved in: g++ 12
// miscopies temporaries made inside a co_await expression.

asio::awaitable<Result<Domain>> mark_folder(ServerFiles& files, Bytes folder, std::string url,
                                            HomeForms home) {
  // Parsed before the first request, so that a bad address leaves the server untouched.
  auto address = parse_web_address(url);
  if (!address) co_return fail(address.error());

  Bytes marker = marker_path(folder);
  // A second copy, because the first is moved into make_folder and the name may be needed again.
  Bytes marker_again = marker;
  auto made = co_await files.make_folder(std::move(marker));
  if (!made) {
    // MKDIR fails on a name already taken: a folder there is the marker.
    auto there = co_await files.is_folder(std::move(marker_again));
    if (!there) co_return fail(there.error());
    // Something other than a folder holds the name: the failure of MKDIR is the one to report.
    if (!*there) co_return fail(made.error());
  }

  // The folder is copied here, as the path of the .htaccess is still to be made from it.
  auto domain = co_await write_config(files, folder, std::move(*address), std::move(home));
  if (!domain) co_return domain;

  // Written last: a failure here is returned although config.xml is already in place. Another call
  // takes the existing folder and writes both files again.
  Bytes htaccess = htaccess_file_path(folder);
  Bytes text(HTACCESS_TEXT);
  auto written = co_await files.write_file(std::move(htaccess), std::move(text), MARKER_FILE_MODE);
  if (!written) co_return fail(written.error());
  co_return domain;
}

asio::awaitable<Result<Domain>> write_config(ServerFiles& files, Bytes folder, std::string url,
                                             HomeForms home) {
  auto address = parse_web_address(url);
  if (!address) co_return fail(address.error());
  std::string recorded = config_path_text(pwd_form(folder, home));
  Bytes path = config_file_path(folder);
  Bytes text = config_xml(recorded, *address);
  auto written = co_await files.write_file(std::move(path), std::move(text), MARKER_FILE_MODE);
  if (!written) co_return fail(written.error());
  // Ok without reading back: the recorded text was made by the same steps with which
  // domain_from_config makes its side of the comparison.
  co_return Domain{std::move(folder), std::move(*address), std::move(recorded), DomainState::Ok};
}

asio::awaitable<Result<Domain>> read_config(ServerFiles& files, Bytes folder, HomeForms home) {
  Bytes path = config_file_path(folder);
  auto read = co_await files.read_file(std::move(path), MAX_CONFIG_BYTES);
  std::optional<Bytes> content;
  if (read) {
    // After a tolerated failure content stays empty, which domain_from_config turns into a Damaged
    // domain.
    content = std::move(*read);
  } else if (!no_content_problem(read.error())) {
    co_return fail(read.error());
  }
  co_return domain_from_config(folder, content, home);
}

asio::awaitable<Result<std::vector<bool>>> marked(ServerFiles& files, std::vector<Bytes> folders) {
  std::vector<bool> answers;
  answers.reserve(folders.size());
  // For 150 folders the rounds cover 64, 64 and 22; for none there is no round and the answer is
  // empty.
  for (std::size_t start = 0; start < folders.size(); start += MARKED_BATCH) {
    const std::size_t end = std::min(folders.size(), start + MARKED_BATCH);
    std::vector<Bytes> batch;
    batch.reserve(end - start);
    for (std::size_t i = start; i < end; ++i) batch.push_back(marker_path(folders[i]));
    auto got = co_await files.exist(std::move(batch));
    // One failed round fails the whole call, so a caller never takes a missing answer for a
    // missing marker.
    if (!got) co_return fail(got.error());
    // One answer per folder whatever the implementation gives back.
    got->resize(end - start, false);
    answers.insert(answers.end(), got->begin(), got->end());
  }
  co_return answers;
}

}  // namespace tessaly::domains
