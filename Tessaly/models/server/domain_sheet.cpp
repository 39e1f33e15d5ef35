/*
 * Keeps the state of one address test and turns its outcome into display text. A test starts from
 * the normalised address, marks the model as testing, tells the observers, and stores the result
 * when its answer comes back. Starting, stopping and cancelling all raise testRun_, so an answer
 * counts while its number is still the current one. Changes to the shown state end in notify(),
 * except in cancelSheet(), which hands over to the cancel closure.
 */
#include "models/server/domain_sheet.h"

#include "models/bridge/texts.h"
#include "models/common/cases.h"

namespace tessaly::app {

void DomainSheetModel::setAddress(std::string address) {
  if (address == address_) return;
  address_ = std::move(address);
  notify();
}

void DomainSheetModel::testIfNeeded() {
  const auto normalized = normalize(address_);
  if (!normalized) return;
  // An outcome already held for this same normalised address is enough; check() clears result_
  // first to get past this line.
  if (*normalized == testedAddress_ && result_) return;
  if (!testing_) startTest(*normalized);
}

void DomainSheetModel::shown() {
  if (!address_.empty()) testIfNeeded();
}

void DomainSheetModel::check() {
  if (result_) {
    result_.reset();
    notify();
  }
  testIfNeeded();
}

void DomainSheetModel::startTest(std::string address) {
  // The number is captured by the answer. If run 3 is under way and stop() raises testRun_ to 4,
  // the answer carrying 3 is dropped.
  const std::uint64_t run = ++testRun_;
  testing_ = true;
  testedAddress_ = address;
  // Observers hear of the test before it is launched, so even an answer given at once comes after
  // the testing state.
  notify();
  // The closure holds no owning reference, so a pending test does not keep the model alive. The
  // model must be owned by a shared_ptr, or the lock fails and the answer is lost.
  std::weak_ptr<DomainSheetModel> weak = weak_from_this();
  test(std::move(address), [weak, run](DomainTestResult result) {
    auto self = weak.lock();
    if (!self || run != self->testRun_) return;
    self->result_ = std::move(result);
    self->testing_ = false;
    self->notify();
  });
}

void DomainSheetModel::stop() {
  ++testRun_;
  if (!testing_) return;
  testing_ = false;
  notify();
}

void DomainSheetModel::useRedirection() {
  const auto* at = result_ ? std::get_if<DomainTestResult::ConfirmedAt>(&result_->value) : nullptr;
  if (!at) return;
  // Copied out because replacing result_ below destroys the alternative that at points into.
  const std::string url = at->url;
  address_ = url;
  testedAddress_ = url;
  result_ = DomainTestResult{DomainTestResult::Confirmed{}};
  notify();
}

void DomainSheetModel::cancelSheet() {
  ++testRun_;
  testing_ = false;
  cancel();
}

void DomainSheetModel::associateClicked() {
  auto normalized = normalize(address_);
  if (normalized) associate(std::move(*normalized));
}

std::string DomainSheetModel::addressWithoutScheme() const {
  const auto normalized = normalize(address_);
  const std::string& whole = normalized ? *normalized : address_;
  const std::size_t scheme = whole.rfind("://");
  if (scheme == std::string::npos) return whole;
  return whole.substr(scheme + 3);
}

std::optional<std::string> DomainSheetModel::addressProblem() const {
  if (address_.empty()) return std::nullopt;
  const auto normalized = normalize(address_);
  if (normalized) return std::nullopt;
  return normalized.error().text();
}

std::string DomainSheetModel::associateTitle() const {
  if (!result_ || testing_ || std::holds_alternative<DomainTestResult::Confirmed>(result_->value)) {
    return texts::domainAssociateAssociate();
  }
  return texts::domainTestAssociateAnyway();
}

DomainOutcomeLook outcomeLook(const DomainTestResult& result, const std::string& tested, const std::string& host) {
  using R = DomainTestResult;
  DomainOutcomeLook look;
  // A confirmation is the one outcome that clears this again.
  look.later = true;
  std::visit(Cases{
                 [&](const R::Confirmed&) {
                   look.confirmed = true;
                   look.later = false;
                   look.line = texts::domainTestShown(tested);
                 },
                 [&](const R::ConfirmedAt& at) {
                   look.line = texts::domainTestRedirected(tested, at.url);
                   look.useButton = texts::domainTestRedirectedUse(at.url);
                 },
                 [&](const R::OtherContent&) { look.line = texts::domainTestNotShown(host); },
                 [&](const R::Protected&) { look.line = texts::domainTestProtected(host); },
                 [&](const R::Unreachable&) { look.line = texts::domainTestNoAnswer(host); },
                 [&](const R::NotWritten& failed) {
                   look.line = texts::domainTestNotWritten() + " " + failed.problem.text();
                 },
                 [&](const R::CertificateRefused&) { look.line = texts::serverDomainCertificate(host); },
             },
             result.value);
  return look;
}

}  // namespace tessaly::app
