/*
 * Runs one witness test from start to end. test has file_name draw up a Witness, writes the file,
 * lets ask_until_cancelled fetch it, removes it, and only then has report judge the answer. Path,
 * content, request and verdict all derive from that one Witness, so they agree with each other.
 * Removal comes before the answer is looked at, so a failed or cancelled request still leads to
 * it. Trouble before the write is a failed Result, while later trouble becomes a case of
 * WitnessReport.
 */
#include "domains/witness.h"

#include <sys/random.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/this_coro.hpp>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <utility>

#include "domains/web_address.h"
#include "paths/paths.h"

namespace tessaly::domains::witness {
namespace {

using platform::HttpFailed;
using platform::HttpFailure;
using platform::HttpResponse;
using platform::HttpResult;

constexpr std::string_view SCHEME_SEPARATOR = "://";
constexpr std::string_view ASCII_WHITE = " \t\n\f\r";

std::string_view trim_ascii_white(std::string_view text) {
  const std::size_t start = text.find_first_not_of(ASCII_WHITE);
  if (start == std::string_view::npos) return {};
  const std::size_t end = text.find_last_not_of(ASCII_WHITE);
  return text.substr(start, end - start + 1);
}

// A port as an unsigned 16-bit number, a leading '+' allowed.
std::optional<std::uint16_t> port_text(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t port = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + static_cast<std::uint32_t>(c - '0');
    // Checked at each digit, so a long run of digits stops before the sum can overflow. Unlike the
    // parser of typed addresses, this accepts 0.
    if (port > 0xFFFF) return std::nullopt;
  }
  return static_cast<std::uint16_t>(port);
}

// The port an unreachable site was asked on: the one its address names,
// else the scheme's default (none known for another scheme).
std::uint16_t port_of(std::string_view url) {
  const std::size_t sep = url.find(SCHEME_SEPARATOR);
  const std::string_view rest =
      sep == std::string_view::npos ? url : url.substr(sep + SCHEME_SEPARATOR.size());
  if (const std::size_t colon = rest.find(':'); colon != std::string_view::npos) {
    // Text that is no port falls through to the scheme's default.
    if (auto port = port_text(rest.substr(colon + 1))) return *port;
  }
  const std::string_view scheme =
      sep == std::string_view::npos ? std::string_view() : url.substr(0, sep);
  if (scheme == "http") return 80;
  if (scheme == "https") return 443;
  return 0;
}

WitnessReport failure_report(const Witness& witness, const HttpFailed& failed) {
  switch (failed.kind) {
    case HttpFailure::CertificateRefused:
      return {WitnessReport::CertificateRefused{}};
    case HttpFailure::HostNotFound:
      return {WitnessReport::Unreachable{Problem::HostNotFound{host_of(witness.url)}}};
    case HttpFailure::TimedOut:
      return {WitnessReport::Unreachable{Problem::TimedOut{}}};
    // These kinds share one report, told apart only by the failure's detail text.
    case HttpFailure::Unreachable:
    case HttpFailure::TooManyRedirects:
    case HttpFailure::Other:
      break;
  }
  return {WitnessReport::Unreachable{
      Problem::Unreachable{host_of(witness.url), port_of(witness.url), failed.detail}}};
}

WitnessReport response_report(const Witness& witness, const HttpResponse& response) {
  const bool success = response.status >= 200 && response.status <= 299;
  // The file ends with a line feed that the token lacks, so the body is trimmed before comparing.
  if (success && trim_ascii_white(response.body) == witness.token) {
    const std::optional<std::string> site = site_of_url(response.final_url);
    if (!site || *site == witness.url) return {WitnessReport::Confirmed{}};
    return {WitnessReport::ConfirmedAt{*site}};
  }
  if (response.status == 401 || response.status == 403)
    return {WitnessReport::Protected{response.status}};
  return {WitnessReport::OtherContent{response.status}};
}

// The app's answer, or none when `cancel` fires first. The request runs on as
// a task of its own; an answer that comes after the cancellation is dropped.
asio::awaitable<std::optional<HttpResult>> ask_until_cancelled(
    std::shared_ptr<platform::Platform> platform, platform::HttpRequest request,
    signals::Node cancel) {
  // Shared by the waiting coroutine and the request task, because the task may still store its
  // result after the waiter has gone.
  struct Answer {
    std::mutex mutex;
    std::optional<HttpResult> result;
  };
  auto answer = std::make_shared<Answer>();
  // Cancelled when the answer is in; under `cancel`, so that a wait on it
  // also ends when the test is cancelled.
  auto answered = signals::CancelNode::make(cancel);
  // The coroutine reads its captures from this closure; co_spawn keeps the closure alive until the
  // task ends.
  auto asking = [platform = std::move(platform), request = std::move(request), answer,
                 answered]() -> asio::awaitable<void> {
    HttpResult result = co_await platform::ask_app(platform, request);
    {
      std::lock_guard lock(answer->mutex);
      answer->result = std::move(result);
    }
    // Comes after the result is stored, so a waiter woken by it finds the answer in place.
    answered->cancel();
  };
  auto executor = co_await asio::this_coro::executor;
  asio::co_spawn(executor, std::move(asking), asio::detached);

  auto waiting = signals::until_cancelled(answered);
  co_await std::move(waiting);
  // After a cancellation the task may be storing its result at this very moment, hence the lock.
  // An answer already stored is returned even then; otherwise the optional is empty.
  std::lock_guard lock(answer->mutex);
  co_return std::move(answer->result);
}

}  // namespace

Result<std::string> token() {
  unsigned char bytes[TOKEN_BYTES];
  // Fills the whole buffer or fails, so there is no short read to handle.
  if (getentropy(bytes, sizeof bytes) != 0) {
    return fail(Problem::Local{"", LocalIssue::Other, std::strerror(errno)});
  }
  static constexpr char HEX[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * TOKEN_BYTES);
  for (unsigned char byte : bytes) {
    text.push_back(HEX[byte >> 4]);
    text.push_back(HEX[byte & 0x0F]);
  }
  return text;
}

Result<Witness> file_name(Bytes folder, std::string_view url) {
  auto address = parse_web_address(url);
  if (!address) return fail(address.error());
  auto name_token = token();
  if (!name_token) return fail(name_token.error());
  // The name's token travels in the requested URL, and an error page may echo it. A separate token
  // in the content keeps such a page from passing as the file.
  auto content_token = token();
  if (!content_token) return fail(content_token.error());
  // Prefix, 32 digits and ending make 44 characters, none of which needs encoding in a URL.
  std::string name(FILE_PREFIX);
  name.append(*name_token).append(FILE_ENDING);
  return Witness{std::move(folder), std::move(*address), std::move(name),
                 std::move(*content_token)};
}

std::string content(const Witness& witness) { return witness.token + "\n"; }

Bytes file_path(const Witness& witness) { return paths::join(witness.folder, witness.file_name); }

platform::HttpRequest request(const Witness& witness) {
  // The address was normalised by file_name and has no trailing slash, so one is added here.
  return {witness.url + "/" + witness.file_name, TIMEOUT_MS, MAX_BODY, MAX_REDIRECTS};
}

WitnessReport report(const Witness& witness, const HttpResult& result) {
  if (const auto* failed = std::get_if<HttpFailed>(&result))
    return failure_report(witness, *failed);
  return response_report(witness, std::get<HttpResponse>(result));
}

std::string host_of(std::string_view url) {
  const std::size_t sep = url.find(SCHEME_SEPARATOR);
  std::string_view rest =
      sep == std::string_view::npos ? url : url.substr(sep + SCHEME_SEPARATOR.size());
  return std::string(rest.substr(0, rest.find(':')));
}

// The parameters are taken by value because the coroutine's frame must own them across its waits.
asio::awaitable<Result<WitnessReport>> test(TestServices services, Bytes folder, std::string url,
                                            signals::Node cancel) {
  // A read-only connection writes nothing on the server, the witness
  // included, as every other domain operation refuses there.
  if (services.read_only) co_return fail(Problem::ReadOnly{});
  auto witness = file_name(std::move(folder), url);
  if (!witness) co_return fail(witness.error());
  // A caller may pass no node; ask_until_cancelled still needs a parent for its own.
  if (!cancel) cancel = signals::CancelNode::make();

  // Not raced against the cancellation: a write cut midway would leave a
  // partial file behind.
  Bytes path = file_path(*witness);
  // The write and the removal each consume a copy, as the path is needed again for both the
  // removal and the note.
  Bytes write_path = path;
  Bytes text = content(*witness);
  auto written =
      co_await services.files->write_file(std::move(write_path), std::move(text), FILE_MODE);
  if (!written) co_return WitnessReport{WitnessReport::NotWritten{written.error()}};

  auto asking = ask_until_cancelled(services.platform, request(*witness), cancel);
  std::optional<HttpResult> answer = co_await std::move(asking);

  Bytes remove_path = path;
  auto removed = co_await services.files->remove_file(std::move(remove_path));
  // A file already gone counts as removed. Any other failure is only noted, and the verdict stays
  // as it is.
  if (!removed && !removed.error().is<Problem::Missing>() && services.note_problem) {
    services.note_problem(Problem::Refused{path, std::string(NOT_REMOVED)});
  }

  // The answer is empty only when the cancellation came first; failed requests arrive as an
  // HttpFailed and go through report.
  if (!answer) co_return WitnessReport{WitnessReport::Unreachable{Problem::Cancelled{}}};
  co_return report(*witness, *answer);
}

}  // namespace tessaly::domains::witness
