// A window's domains over its core session: the domains the session met,
// the witness test, tying and untying, and the last test of each folder run
// from this window, kept as long as the window's session.
#pragma once

#include <map>
#include <memory>

#include "models/bridge/domain_records.h"

namespace tessaly::app {

class LiveDomains : public DomainsManaging, public std::enable_shared_from_this<LiveDomains> {
 public:
  LiveDomains(std::shared_ptr<Session> session, ProblemContext context)
      : session_(std::move(session)), context_(std::move(context)) {}

  std::vector<DomainSummary> domains() const override;
  std::optional<DomainTestResult> lastTest(BytesView folder) const override;
  DomainSummary summaryOf(const Domain& domain) const override;
  void test(Bytes folder, std::string url, std::function<void(DomainTestResult)> done) override;
  void associate(Bytes folder, std::string url,
                 std::function<void(Expected<DomainSummary>)> done) override;
  void dissociate(Bytes folder, std::function<void(Expected<void>)> done) override;

 private:
  const std::shared_ptr<Session> session_;
  const ProblemContext context_;
  // By folder; changed on the main thread only.
  std::map<Bytes, DomainTestResult, std::less<>> lastTests_;
};

}  // namespace tessaly::app
