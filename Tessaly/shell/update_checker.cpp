#include "shell/update_checker.h"

#include <openssl/evp.h>

#include "models/common/main_thread.h"
#include "models/common/user_defaults.h"
#include "shell/linux_platform.h"

namespace tessaly::app {

namespace {

constexpr std::size_t KEY_BYTES = 32;
constexpr std::size_t SIGNATURE_BYTES = 64;
constexpr std::uint32_t FEED_LIMIT = 1024 * 1024;
constexpr std::uint32_t FEED_TIMEOUT_MS = 30000;

std::optional<QByteArray> strictBase64(const QByteArray& text, std::size_t bytes) {
  auto decoded = QByteArray::fromBase64Encoding(text.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded || static_cast<std::size_t>(decoded.decoded.size()) != bytes) return std::nullopt;
  return decoded.decoded;
}

}  // namespace

bool feedSignatureHolds(const QByteArray& feed, const QByteArray& signature, const std::string& publicKey) {
  const auto key = strictBase64(QByteArray::fromStdString(publicKey), KEY_BYTES);
  const auto sig = strictBase64(signature, SIGNATURE_BYTES);
  if (!key || !sig) return false;
  EVP_PKEY* pkey = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                               reinterpret_cast<const unsigned char*>(key->constData()), KEY_BYTES);
  if (!pkey) return false;
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  bool holds = context && EVP_DigestVerifyInit(context, nullptr, nullptr, nullptr, pkey) == 1 &&
               EVP_DigestVerify(context, reinterpret_cast<const unsigned char*>(sig->constData()), SIGNATURE_BYTES,
                                reinterpret_cast<const unsigned char*>(feed.constData()),
                                static_cast<std::size_t>(feed.size())) == 1;
  EVP_MD_CTX_free(context);
  EVP_PKEY_free(pkey);
  return holds;
}

FeedChecker::FeedChecker(bool start, std::string feedURL, std::string publicKey, std::string currentVersion,
                         Fetch fetch, Tell tell)
    : started_(start && !feedURL.empty()),
      feed_(std::move(feedURL)),
      key_(std::move(publicKey)),
      current_(std::move(currentVersion)),
      fetch_(std::move(fetch)),
      tell_(std::move(tell)) {
  if (!started_) return;
  timer_.setSingleShot(false);
  timer_.setInterval(FIRST_MS);
  QObject::connect(&timer_, &QTimer::timeout, [this] {
    timer_.setInterval(INTERVAL_MS);
    if (automaticallyChecks()) check(false);
  });
  timer_.start();
}

bool FeedChecker::automaticallyChecks() const {
  return userDefaults()->value(AUTOMATIC_KEY, true).toBool();
}

void FeedChecker::setAutomaticallyChecks(bool on) { userDefaults()->setValue(AUTOMATIC_KEY, on); }

void FeedChecker::observeCanCheck(std::function<void(bool)> changed) {
  canCheckChanged_ = std::move(changed);
  if (canCheckChanged_) canCheckChanged_(started_ && !checking_);
}

void FeedChecker::setChecking(bool checking) {
  checking_ = checking;
  if (canCheckChanged_) canCheckChanged_(started_ && !checking_);
}

void FeedChecker::check(bool asked) {
  if (!started_ || checking_ || !fetch_) return;
  setChecking(true);
  std::weak_ptr<char> life = life_;
  fetch_(feed_, [this, life, asked](std::optional<QByteArray> feed) {
    if (!life.lock()) return;
    if (!feed) return finish({}, asked);
    fetch_(feed_ + ".sig", [this, life, asked, feed = *feed](std::optional<QByteArray> signature) {
      if (!life.lock()) return;
      // Nothing of a list whose signature does not hold is believed.
      if (!signature || !feedSignatureHolds(feed, *signature, key_)) return finish({}, asked);
      const auto newest = newestVersion(feed);
      if (!newest) return finish({}, asked);
      const bool newer = compareVersions(*newest, current_) > 0;
      finish({newer ? UpdateCheckResult::Kind::newer : UpdateCheckResult::Kind::current, *newest}, asked);
    });
  });
}

void FeedChecker::finish(const UpdateCheckResult& result, bool asked) {
  setChecking(false);
  if (tell_ && (asked || result.kind == UpdateCheckResult::Kind::newer)) tell_(result, asked);
}

FeedChecker::Fetch FeedChecker::webFetch() {
  return [](const std::string& url, std::function<void(std::optional<QByteArray>)> done) {
    platform::HttpRequest request{url, FEED_TIMEOUT_MS, FEED_LIMIT, 5};
    auto reply = std::make_shared<platform::HttpReply>([done](platform::HttpResult result) {
      std::optional<QByteArray> body;
      if (auto response = std::get_if<platform::HttpResponse>(&result); response && response->status == 200) {
        body = QByteArray::fromStdString(response->body);
      }
      postToMain([done, body] { done(body); });
    });
    httpGet(request, reply, WebSchemes::httpsOnly);
  };
}

}  // namespace tessaly::app
