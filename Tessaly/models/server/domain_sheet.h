// The sheet that ties a server folder to a web site: the address typed or
// proposed, the witness test of the site (one at a time; a stopped test's
// outcome is dropped), the outcome shown until the next test replaces it,
// and the association, with or without a test. The window gives the model
// its closures; the sheet changes nothing on the server itself. Main
// thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <tl/expected.hpp>

#include "models/bridge/domain_records.h"
#include "models/common/observable.h"

namespace tessaly::app {

class DomainSheetModel : public std::enable_shared_from_this<DomainSheetModel> {
 public:
  // An address as a domain stores it, or why it cannot be one.
  using Normalize = std::function<tl::expected<std::string, ServerProblem>(const std::string& text)>;
  // The witness test of a normalised address; it answers once.
  using Test = std::function<void(std::string address, std::function<void(DomainTestResult)> done)>;

  DomainSheetModel(std::string folder, std::string address) : folder_(std::move(folder)), address_(std::move(address)) {}

  Normalize normalize = [](const std::string& text) { return tl::expected<std::string, ServerProblem>(text); };
  Test test = [](std::string, std::function<void(DomainTestResult)>) {};
  // Ties the folder to a normalised address; the window ends the sheet.
  std::function<void(std::string address)> associate = [](std::string) {};
  std::function<void()> cancel = [] {};

  Observers& changed() { return changed_; }
  const std::string& folder() const { return folder_; }
  const std::string& address() const { return address_; }
  bool testing() const { return testing_; }
  const std::optional<DomainTestResult>& result() const { return result_; }
  const std::string& testedAddress() const { return testedAddress_; }

  // Editing leaves the outcome shown as it is.
  void setAddress(std::string address);
  // Tests the address unless its outcome is shown already or a test runs.
  void testIfNeeded();
  // The sheet shown: the address it opened with is tested at once.
  void shown();
  // "domain.check": the address is tested again.
  void check();
  // "common.stop": the test's outcome will be dropped; the previous
  // outcome shows again.
  void stop();
  // The redirection's address adopted as confirmed, with no new test.
  void useRedirection();
  // Cancel or Escape: the test is dropped and the sheet given up.
  void cancelSheet();
  // The associate button: nothing while the address does not normalise.
  void associateClicked();

  // The normalised address, or the typed text when it does not normalise,
  // without anything up to its last "://".
  std::string addressWithoutScheme() const;
  // Why the typed address cannot be a site's; none when empty or fine.
  std::optional<std::string> addressProblem() const;
  bool normalizes() const { return normalize(address_).has_value(); }
  bool canCheck() const { return !testing_ && normalizes(); }
  // "domain.associate.associate" before any outcome, while testing and
  // when confirmed; "domain.test.associateAnyway" after any other.
  std::string associateTitle() const;

 private:
  void startTest(std::string address);
  void notify() { changed_.notify(); }

  const std::string folder_;
  std::string address_;
  bool testing_ = false;
  std::optional<DomainTestResult> result_;
  std::string testedAddress_;
  // The running test's number: the answer of a stopped or older one is
  // dropped.
  std::uint64_t testRun_ = 0;
  Observers changed_;
};

// How the sheet shows an outcome: a green check for a confirmation, else
// an orange warning; the line; the button that adopts a redirection; and
// whether the line saying the test may come later follows.
struct DomainOutcomeLook {
  bool confirmed = false;
  std::string line;
  std::optional<std::string> useButton;
  bool later = false;
  bool operator==(const DomainOutcomeLook&) const = default;
};

// `tested`: the address the outcome is about; `host`: the address typed,
// without its scheme.
DomainOutcomeLook outcomeLook(const DomainTestResult& result, const std::string& tested, const std::string& host);

}  // namespace tessaly::app
