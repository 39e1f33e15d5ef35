// The launch count: its identifier kept once, its address from the
// identity document, its one request.
#include "usage/usage.h"

#include <utility>

#include "json/json.h"
#include "store/store.h"
#include "uuid/uuid.h"

namespace tessaly::usage {
namespace {

// The identity document, as the build wrote it.
constexpr std::string_view IDENTITY =
#include "usage_identity.inc"
    ;

// The identifier usage.json holds once the call is through: the one kept
// already (another call may have made it meanwhile), or a new one written;
// none when it cannot be written.
asio::awaitable<std::optional<std::string>> kept_id(Store& store) {
  std::optional<std::string> kept;
  bool already = false;
  auto change = [&kept, &already](UsageMemory& memory) -> Result<void> {
    if (memory.id) {
      kept = memory.id;
      already = true;
      return fail(Problem::Cancelled{});  // nothing to write
    }
    memory.id = new_installation_id();
    kept = memory.id;
    return {};
  };
  auto writer = [](const UsageMemory& memory) {
    return usage_json::write(memory, store::FORMAT);
  };
  auto written =
      co_await store::write_file(store.runtime(), store.usage_file(), std::move(change),
                                 std::move(writer));
  if (!written && !already) co_return std::nullopt;
  co_return kept;
}

}  // namespace

std::string address() { return address_in(IDENTITY); }

std::string address_in(std::string_view document) {
  const auto parsed = json::parse(document);
  if (!parsed) return {};
  const json::Value* usage = parsed->find("usage");
  const json::Value* address = usage ? usage->find("address") : nullptr;
  if (!address || !address->is_string()) return {};
  return address->as_string();
}

std::string new_installation_id() {
  std::string id = uuid::new_id();
  std::erase(id, '-');
  return id;
}

platform::HttpRequest count_request(std::string_view base, const UsageContext& context,
                                    std::string_view id) {
  return {count_address(base, context, id), TIMEOUT_MS, MAX_BODY, MAX_REDIRECTS};
}

asio::awaitable<void> count_use(Store& store, UsageContext context, std::string base) {
  if (!store.settings().usage_statistics || base.empty()) co_return;
  std::optional<std::string> id = store.usage_id();
  if (!id) {
    // A usage.json this version must not write: no identifier, no count.
    if (store.usage_file().refusal()) co_return;
    id = co_await kept_id(store);
    if (!id) co_return;
  }
  const std::shared_ptr<platform::Platform>& platform = store.platform();
  if (!platform) co_return;
  // Whatever comes back (any status, a failure) is of no use to anyone.
  (void)co_await platform::ask_app(platform, count_request(base, context, *id));
}

}  // namespace tessaly::usage
