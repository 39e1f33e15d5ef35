// What a site answers, any status, body and address it ended at: the
// witness test confirms the folder only when a 2xx answer's body is the
// token (ASCII white space around it aside), and at another site only when the
// answer ended at a site other than the one asked; 401 and 403 are
// Protected, anything else other content; a failure to ask is never a
// confirmation. The site check takes 400 and above for failing, and tells a
// notice only when the answer turned from good to bad or back.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "domains/site_checks.h"
#include "domains/web_address.h"
#include "domains/witness.h"

namespace {

using namespace tessaly;

void require(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "site_answers: %s\n", what);
    std::abort();
  }
}

// ASCII white space as the web's standards count it: no vertical tab.
std::string_view trimmed(std::string_view s) {
  constexpr std::string_view white = " \t\n\f\r";
  const std::size_t from = s.find_first_not_of(white);
  if (from == std::string_view::npos) return {};
  return s.substr(from, s.find_last_not_of(white) - from + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const auto status = static_cast<std::uint16_t>(data[0] << 8 | data[1]);
  const std::uint8_t cut_byte = data[2], kind = data[3];
  const std::string_view rest(reinterpret_cast<const char*>(data) + 4, size - 4);
  const std::size_t cut = rest.empty() ? 0 : cut_byte % (rest.size() + 1);

  domains::witness::Witness witness;
  witness.folder = "/srv/www";
  witness.url = "https://example.org";
  witness.file_name = "tessaly-00112233445566778899aabbccddeeff.txt";
  witness.token = "00112233445566778899aabbccddeeff";

  platform::HttpResponse response;
  response.status = status;
  response.body = Bytes(rest.substr(0, cut));
  response.final_url = std::string(rest.substr(cut));
  // Now and then the body is the token itself, so that confirmations are
  // reached with any address.
  if (kind & 1) response.body = " " + witness.token + (kind & 2 ? "\n" : "");
  const WitnessReport report = domains::witness::report(witness, response);
  const bool ok = status >= 200 && status <= 299;
  const bool holds_token = trimmed(response.body) == witness.token;
  if (std::holds_alternative<WitnessReport::Confirmed>(report.value)) {
    require(ok && holds_token, "confirmed without the token in a 2xx answer");
  } else if (const auto* at = std::get_if<WitnessReport::ConfirmedAt>(&report.value)) {
    require(ok && holds_token, "confirmed elsewhere without the token in a 2xx answer");
    require(at->url != witness.url, "confirmed elsewhere at the very site asked");
    require(domains::site_of_url(response.final_url) == at->url,
            "confirmed at a site the answer did not end at");
  } else if (const auto* p = std::get_if<WitnessReport::Protected>(&report.value)) {
    require(!(ok && holds_token), "the token's answer not taken");
    require((status == 401 || status == 403) && p->status == status,
            "Protected for another status");
  } else if (const auto* o = std::get_if<WitnessReport::OtherContent>(&report.value)) {
    require(!(ok && holds_token), "the token's answer not taken");
    require(status != 401 && status != 403 && o->status == status, "other content misread");
  } else {
    require(false, "an answer read as no answer");
  }

  platform::HttpFailed failed;
  failed.kind = static_cast<platform::HttpFailure>(kind % 6);
  failed.detail = std::string(rest);
  const WitnessReport failure = domains::witness::report(witness, failed);
  require(std::holds_alternative<WitnessReport::Unreachable>(failure.value) ||
              std::holds_alternative<WitnessReport::CertificateRefused>(failure.value),
          "a failure to ask read as an answer");

  const auto now = site::answer_of(status);
  require(now.status == status && now.failing == (status >= 400), "a status misread");
  const auto before = site::answer_of(static_cast<std::uint16_t>(cut_byte * 4));
  const std::optional<std::string> cause =
      kind & 4 ? std::optional<std::string>("index.html") : std::nullopt;
  const auto told = site::notice(before, now, "/srv/www", witness.url, cause);
  if (told) {
    require(cause.has_value(), "a notice without a change");
    require(before.failing != now.failing, "a notice without a turn");
  }
  require(!site::notice(std::nullopt, now, "/srv/www", witness.url, cause),
          "a notice with no answer before");
  return 0;
}
