// Trusted host keys and known_hosts.json.
#include "store/known_hosts.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include "names/names.h"

namespace tessaly {

std::string known_hosts::host_key(std::string_view host) {
  std::string key(names::trim_white(host));
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return key;
}

std::vector<KnownHost> known_hosts::keys_of(const std::vector<KnownHost>& list,
                                            std::string_view host, std::uint16_t port) {
  const std::string key = host_key(host);
  std::vector<KnownHost> keys;
  for (const KnownHost& entry : list) {
    if (entry.host == key && entry.port == port) keys.push_back(entry);
  }
  return keys;
}

Result<bool> known_hosts::add(std::vector<KnownHost>& list, std::string_view host,
                              std::uint16_t port, std::string_view algorithm,
                              std::string_view fingerprint, std::int64_t now) {
  std::string key = host_key(host);
  auto known = std::find_if(list.begin(), list.end(), [&](const KnownHost& entry) {
    return entry.host == key && entry.port == port && entry.algorithm == algorithm;
  });
  if (known != list.end()) {
    if (known->fingerprint == fingerprint) return false;
    // Never replaced: the user forgets the host's keys first, so a changed
    // key is always a decision taken knowingly.
    return fail(Problem::HostKeyChanged{std::move(key), port, std::string(algorithm),
                                        known->fingerprint, std::string(fingerprint),
                                        known->added});
  }
  list.push_back(
      KnownHost{std::move(key), port, std::string(algorithm), std::string(fingerprint), now});
  return true;
}

bool known_hosts::forget(std::vector<KnownHost>& list, std::string_view host, std::uint16_t port) {
  const std::string key = host_key(host);
  return std::erase_if(list, [&](const KnownHost& entry) {
           return entry.host == key && entry.port == port;
         }) > 0;
}

std::vector<KnownHost> known_hosts::sorted(std::vector<KnownHost> list) {
  // std::string compares as unsigned bytes, which is the byte order wanted.
  std::stable_sort(list.begin(), list.end(), [](const KnownHost& a, const KnownHost& b) {
    return std::tie(a.host, a.port, a.algorithm) < std::tie(b.host, b.port, b.algorithm);
  });
  return list;
}

namespace known_hosts_json {

std::string write(const std::vector<KnownHost>& list, std::uint32_t format) {
  json::Value hosts = json::Value::array();
  for (const KnownHost& entry : list) {
    json::Value object = json::Value::object();
    object.add("host", json::Value::string(entry.host));
    object.add("port", json::Value::integer(entry.port));
    object.add("algorithm", json::Value::string(entry.algorithm));
    object.add("fingerprint", json::Value::string(entry.fingerprint));
    object.add("added", json::Value::integer(entry.added));
    hosts.push(std::move(object));
  }
  json::Value document = json::Value::object();
  document.add("format", json::Value::integer(format));
  document.add("hosts", std::move(hosts));
  return json::write_pretty(document);
}

std::vector<KnownHost> read_body(const json::Value& document, json::Errors& errors) {
  std::vector<KnownHost> list;
  json::Fields fields(document, {"hosts"}, errors);
  const json::Value* hosts = fields.array("hosts");
  if (hosts == nullptr) return list;
  for (const json::Value& item : hosts->items()) {
    if (!errors.ok()) break;
    // Entries stay as the file has them: a host written with capitals is
    // kept so, and found by no look-up.
    json::Fields entry(item, {"host", "port", "algorithm", "fingerprint", "added"}, errors);
    KnownHost host;
    host.host = entry.string("host");
    host.port = entry.u16("port", 0);
    host.algorithm = entry.string("algorithm");
    host.fingerprint = entry.string("fingerprint");
    host.added = entry.i64("added", 0);
    list.push_back(std::move(host));
  }
  return list;
}

}  // namespace known_hosts_json
}  // namespace tessaly
