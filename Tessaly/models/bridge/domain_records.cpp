#include "models/bridge/domain_records.h"

#include "models/common/cases.h"

namespace tessaly::app {

DomainTestResult DomainTestResult::fromCore(const WitnessReport& report,
                                            const ProblemContext& context) {
  using R = WitnessReport;
  using T = DomainTestResult;
  return std::visit(
      Cases{
          [](const R::Confirmed&) -> T { return {Confirmed{}}; },
          [](const R::ConfirmedAt& at) -> T { return {ConfirmedAt{at.url}}; },
          [](const R::OtherContent& other) -> T { return {OtherContent{other.status}}; },
          [](const R::Protected& shut) -> T { return {Protected{shut.status}}; },
          [](const R::CertificateRefused&) -> T { return {CertificateRefused{}}; },
          [&](const R::Unreachable& none) -> T {
            return {Unreachable{ServerProblem::fromCore(none.problem, context)}};
          },
          [&](const R::NotWritten& not_written) -> T {
            return {NotWritten{ServerProblem::fromCore(not_written.problem, context)}};
          },
      },
      report.value);
}

std::string siteName(std::string_view url) {
  constexpr std::string_view SCHEME_END = "://";
  const std::size_t at = url.find(SCHEME_END);
  if (at == std::string_view::npos) return std::string(url);
  return std::string(url.substr(at + SCHEME_END.size()));
}

DomainSummary DomainSummary::fromCore(const Domain& domain, const DomainsManaging& domains) {
  DomainSummary out;
  out.folder = domain.folder;
  out.url = domain.url;
  out.name = siteName(domain.url);
  switch (domain.state) {
    case DomainState::Ok: out.health = Ok{}; break;
    case DomainState::Moved: out.health = Moved{}; break;
    case DomainState::Damaged: out.health = Damaged{domain.url}; break;
  }
  out.lastTest = domains.lastTest(domain.folder);
  return out;
}

WebAddress WebAddress::fromCore(const tessaly::WebAddress& address) {
  return {address.url, address.display};
}

}  // namespace tessaly::app
