// Server folders tied to web sites as a window shows them: each domain's
// site name and health with the last test run from the window, the results
// of that test, an item's web address, and what a window does with its
// domains (DomainsManaging, whose live form is LiveDomains).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "api/session.h"
#include "models/bridge/problems.h"

namespace tessaly::app {

// What the witness test of a folder at an address found.
struct DomainTestResult {
  struct Confirmed {
    bool operator==(const Confirmed&) const = default;
  };
  // Found after a redirection to another host or scheme: the site is there.
  struct ConfirmedAt {
    std::string url;
    bool operator==(const ConfirmedAt&) const = default;
  };
  // An answer without the witness.
  struct OtherContent {
    std::uint16_t status = 0;
    bool operator==(const OtherContent&) const = default;
  };
  // 401 or 403: nothing could be checked.
  struct Protected {
    std::uint16_t status = 0;
    bool operator==(const Protected&) const = default;
  };
  struct CertificateRefused {
    bool operator==(const CertificateRefused&) const = default;
  };
  struct Unreachable {
    ServerProblem problem;
    bool operator==(const Unreachable&) const = default;
  };
  // The witness could not be written, or the test not run at all.
  struct NotWritten {
    ServerProblem problem;
    bool operator==(const NotWritten&) const = default;
  };
  std::variant<Confirmed, ConfirmedAt, OtherContent, Protected, CertificateRefused, Unreachable,
               NotWritten>
      value;
  bool operator==(const DomainTestResult&) const = default;

  static DomainTestResult fromCore(const WitnessReport& report, const ProblemContext& context);
};

class DomainsManaging;

struct DomainSummary {
  struct Ok {
    bool operator==(const Ok&) const = default;
  };
  // The folder moved since it was tied.
  struct Moved {
    bool operator==(const Moved&) const = default;
  };
  // No address could be read; `value` is what was, possibly empty.
  struct Damaged {
    std::string value;
    bool operator==(const Damaged&) const = default;
  };
  using Health = std::variant<Ok, Moved, Damaged>;

  Bytes folder;
  std::string url;
  std::string name;  // the url without its scheme
  Health health = Ok{};
  std::optional<DomainTestResult> lastTest;
  bool operator==(const DomainSummary&) const = default;

  // The domain with the last test of its folder that `domains` remembers.
  static DomainSummary fromCore(const Domain& domain, const DomainsManaging& domains);
};

// What follows the first "://" of the address; the whole address without one.
std::string siteName(std::string_view url);

// An item's address on its site: `url` to copy and open, `display` to read.
struct WebAddress {
  std::string url;
  std::string display;
  bool operator==(const WebAddress&) const = default;

  static WebAddress fromCore(const tessaly::WebAddress& address);
};

// A window's work on its server's domains; every member on the main thread,
// every answer on the main thread.
class DomainsManaging {
 public:
  virtual ~DomainsManaging() = default;
  // Every domain the session met, in the core's order.
  virtual std::vector<DomainSummary> domains() const = 0;
  // The last test of the folder run from this window.
  virtual std::optional<DomainTestResult> lastTest(BytesView folder) const = 0;
  // The core's domain with this window's last test of it.
  virtual DomainSummary summaryOf(const Domain& domain) const = 0;
  // The witness test; never fails (a failure is a result), and remembered.
  virtual void test(Bytes folder, std::string url, std::function<void(DomainTestResult)> done) = 0;
  // Ties the folder to the address, or changes its address.
  virtual void associate(Bytes folder, std::string url,
                         std::function<void(Expected<DomainSummary>)> done) = 0;
  // Unties the folder; its last test is forgotten.
  virtual void dissociate(Bytes folder, std::function<void(Expected<void>)> done) = 0;
};

}  // namespace tessaly::app
