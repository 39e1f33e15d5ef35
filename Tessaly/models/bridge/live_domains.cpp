/*
 * Passes a window's domain calls to the core session and turns the answers into the window's
 * records. Testing, tying and untying answer through completions that hop to the main queue, where
 * the map of last tests is changed. The completions hold this object weakly and copy the context,
 * so a failure can still be worded after the object is gone.
 */
#include "models/bridge/live_domains.h"

#include "models/bridge/core_asker.h"

namespace tessaly::app {

std::vector<DomainSummary> LiveDomains::domains() const {
  std::vector<DomainSummary> out;
  for (const Domain& domain : session_->domains()) out.push_back(summaryOf(domain));
  return out;
}

// The result is a copy, so a later test or untying cannot change it under the caller.
std::optional<DomainTestResult> LiveDomains::lastTest(BytesView folder) const {
  auto found = lastTests_.find(folder);
  if (found == lastTests_.end()) return std::nullopt;
  return found->second;
}

DomainSummary LiveDomains::summaryOf(const Domain& domain) const {
  return DomainSummary::fromCore(domain, *this);
}

void LiveDomains::test(Bytes folder, std::string url, std::function<void(DomainTestResult)> done) {
  // Empty unless a shared_ptr owns this object; then no test result would be kept.
  std::weak_ptr<LiveDomains> weak = weak_from_this();
  // `folder` is copied, not moved: the completion captures it too, and the order of evaluating
  // arguments is not fixed.
  session_->test_domain(
      folder, std::move(url), nullptr,
      [weak, folder, context = context_, done = std::move(done)](api::Outcome<WitnessReport> outcome) {
        runOnMainQueue([weak, folder, context, done, outcome = std::move(outcome)]() mutable {
          Expected<WitnessReport> report = fromOutcome<WitnessReport>(std::move(outcome));
          DomainTestResult result =
              report ? DomainTestResult::fromCore(*report, context)
                     : DomainTestResult{DomainTestResult::NotWritten{problemFromError(report.error(), context)}};
          // Two tests of one folder at once: the one that ends last stays.
          if (auto self = weak.lock()) self->lastTests_.insert_or_assign(folder, result);
          // Called after the result is stored, so `done` can already read it through lastTest.
          done(std::move(result));
        });
      });
}

void LiveDomains::associate(Bytes folder, std::string url,
                            std::function<void(Expected<DomainSummary>)> done) {
  std::weak_ptr<LiveDomains> weak = weak_from_this();
  session_->associate_domain(
      std::move(folder), std::move(url),
      [weak, context = context_, done = std::move(done)](api::Outcome<Domain> outcome) {
        runOnMainQueue([weak, context, done, outcome = std::move(outcome)]() mutable {
          Expected<Domain> tied = fromOutcome<Domain>(std::move(outcome));
          if (!tied) return done(tl::unexpected(Failure{problemFromError(tied.error(), context)}));
          auto self = weak.lock();
          // The tie itself succeeded, but its summary needs a live object.
          if (!self) return done(tl::unexpected(Failure{TaskCancelled{}}));
          done(self->summaryOf(*tied));
        });
      });
}

void LiveDomains::dissociate(Bytes folder, std::function<void(Expected<void>)> done) {
  std::weak_ptr<LiveDomains> weak = weak_from_this();
  session_->dissociate_domain(
      folder, [weak, folder, context = context_, done = std::move(done)](api::Outcome<void> outcome) {
        runOnMainQueue([weak, folder, context, done, outcome = std::move(outcome)]() mutable {
          Expected<void> untied = fromOutcome<void>(std::move(outcome));
          if (!untied) return done(tl::unexpected(Failure{problemFromError(untied.error(), context)}));
          // Only a successful untying drops the last test; after a failure it stays.
          if (auto self = weak.lock()) self->lastTests_.erase(folder);
          done({});
        });
      });
}

}  // namespace tessaly::app
