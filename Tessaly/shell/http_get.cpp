// HTTP GET for the core, on a thread of its own with its own network access
// manager. Redirections are followed by hand so that each target is checked
// (http and https only) and counted; the body is read in bounded pieces and
// the transfer is dropped as soon as max_body bytes are in. A transfer that
// breaks before its body is whole (or max_body bytes are in) is a failure,
// never a response with part of a body, as far as QtNetwork reports the
// break: it may take a close between two chunks of a chunked body for the
// body's end.
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <algorithm>

#include "models/common/main_thread.h"
#include "models/connections/public_address.h"
#include "shell/linux_platform.h"

namespace tessaly::app {
namespace {

using platform::HttpFailed;
using platform::HttpFailure;
using platform::HttpResponse;

// The largest piece read at once, whatever the limit.
constexpr qint64 READ_PIECE = 64 * 1024;

bool webScheme(const QUrl& url, WebSchemes schemes) {
  if (url.scheme() == "https") return true;
  return schemes == WebSchemes::httpAndHttps && url.scheme() == "http";
}

HttpFailure failureOf(QNetworkReply::NetworkError error) {
  switch (error) {
    case QNetworkReply::HostNotFoundError: return HttpFailure::HostNotFound;
    case QNetworkReply::TimeoutError: return HttpFailure::TimedOut;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError: return HttpFailure::Unreachable;
    case QNetworkReply::SslHandshakeFailedError: return HttpFailure::CertificateRefused;
    case QNetworkReply::TooManyRedirectsError: return HttpFailure::TooManyRedirects;
    default: return HttpFailure::Other;
  }
}

// Whether the reply's error says the transfer itself broke (connection lost,
// refused, a body cut short, a framing QtNetwork could not read), as opposed
// to an error QtNetwork derives from the status of a whole answer, where the
// status is the answer.
bool transferBroke(QNetworkReply::NetworkError error) {
  const int code = int(error);
  if (code >= 1 && code <= 99) return true;  // the network layer's errors
  switch (error) {
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::UnknownProxyError:
    case QNetworkReply::ProtocolFailure: return true;
    default: return false;
  }
}

// One request and its redirections; lives on the worker thread.
class Fetch : public QObject {
 public:
  Fetch(QNetworkAccessManager* manager, platform::HttpRequest request,
        std::shared_ptr<platform::HttpReply> reply, WebSchemes schemes)
      : manager_(manager), request_(std::move(request)), reply_(std::move(reply)), schemes_(schemes) {}

  void start() {
    QUrl url(QString::fromStdString(request_.url), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) return fail(HttpFailure::Other, request_.url);
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] {
      fail(HttpFailure::TimedOut, "no answer within " + std::to_string(request_.timeout_ms) + " ms");
    });
    timer_.start(int(std::min<std::uint32_t>(request_.timeout_ms, INT32_MAX)));
    go(url);
  }

 private:
  void go(const QUrl& url) {
    if (!webScheme(url, schemes_)) {
      return fail(HttpFailure::Other, std::string(schemes_ == WebSchemes::httpsOnly
                                                      ? "only https is asked: "
                                                      : "only http and https are asked: ") +
                                          url.toString().toStdString());
    }
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    current_ = manager_->get(request);
    // QtNetwork buffers no more than this beyond what we read.
    current_->setReadBufferSize(std::clamp<qint64>(request_.max_body, 1, READ_PIECE));
    body_.clear();
    QObject::connect(current_, &QNetworkReply::metaDataChanged, this, [this] { headersIn(); });
    QObject::connect(current_, &QNetworkReply::readyRead, this, [this] { readSome(); });
    QObject::connect(current_, &QNetworkReply::finished, this, [this] { finished(); });
  }

  int status() const {
    QVariant code = current_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return code.isValid() ? code.toInt() : -1;
  }

  bool redirecting() const {
    int code = status();
    return (code == 301 || code == 302 || code == 303 || code == 307 || code == 308) &&
           current_->hasRawHeader("Location");
  }

  void headersIn() {
    if (done_ || redirecting() || status() < 0) return;
    if (request_.max_body == 0) respond();  // nothing of the body is wanted
  }

  void readSome() {
    if (done_ || redirecting()) return;
    const qint64 room = qint64(request_.max_body) - qint64(body_.size());
    if (room > 0) {
      QByteArray piece = current_->read(std::min(room, READ_PIECE));
      body_.append(piece.constData(), std::size_t(piece.size()));
    }
    if (body_.size() >= request_.max_body) respond();
  }

  void finished() {
    if (done_) return;
    if (redirecting()) return redirect();
    if (status() >= 0) {
      // What arrived before a break still answers when it fills max_body.
      readSome();
      if (done_) return;
      if (!transferBroke(current_->error())) return respond();
    }
    fail(failureOf(current_->error()), current_->errorString().toStdString());
  }

  void redirect() {
    const QUrl from = current_->url();
    if (followed_ >= request_.max_redirects) {
      return fail(HttpFailure::TooManyRedirects, from.toString().toStdString());
    }
    ++followed_;
    const QUrl to = from.resolved(QUrl::fromEncoded(current_->rawHeader("Location")));
    drop();
    go(to);
  }

  void respond() {
    HttpResponse response;
    response.status = std::uint16_t(std::clamp(status(), 0, 65535));
    response.final_url = current_->url().toString().toStdString();
    response.body = body_;
    finish(std::move(response));
  }

  void fail(HttpFailure kind, std::string detail) { finish(HttpFailed{kind, std::move(detail)}); }

  void finish(platform::HttpResult result) {
    if (done_) return;
    done_ = true;
    timer_.stop();
    reply_->give(std::move(result));
    reply_.reset();
    drop();
    deleteLater();
  }

  // Drops the transfer under way: nothing more of it is read.
  void drop() {
    if (!current_) return;
    QNetworkReply* reply = current_;
    current_ = nullptr;
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
  }

  QNetworkAccessManager* manager_;
  platform::HttpRequest request_;
  std::shared_ptr<platform::HttpReply> reply_;
  const WebSchemes schemes_;
  QNetworkReply* current_ = nullptr;
  QTimer timer_{this};
  Bytes body_;
  std::uint32_t followed_ = 0;
  bool done_ = false;
};

// The thread every request runs on, made at the first request and kept for
// the life of the process.
class HttpThread {
 public:
  HttpThread() {
    thread_.setObjectName("tessaly-http");
    thread_.start();
    manager_ = new QNetworkAccessManager;
    manager_->moveToThread(&thread_);
  }

  void run(platform::HttpRequest request, std::shared_ptr<platform::HttpReply> reply,
           WebSchemes schemes) {
    QNetworkAccessManager* manager = manager_;
    QMetaObject::invokeMethod(
        manager,
        [manager, request = std::move(request), reply = std::move(reply), schemes]() mutable {
          auto* fetch = new Fetch(manager, std::move(request), std::move(reply), schemes);
          fetch->start();
        },
        Qt::QueuedConnection);
  }

 private:
  QThread thread_;
  QNetworkAccessManager* manager_ = nullptr;
};

}  // namespace

void httpGet(const platform::HttpRequest& request, std::shared_ptr<platform::HttpReply> reply,
             WebSchemes schemes) {
  // Never ended: requests may still come while the process goes down.
  static HttpThread* thread = new HttpThread;
  thread->run(request, std::move(reply), schemes);
}

void lookUpPublicAddress(const std::string& service,
                         std::function<void(std::optional<std::string>)> done) {
  auto reply = std::make_shared<platform::HttpReply>([done = std::move(done)](platform::HttpResult result) {
    postToMain([done, address = publicAddressOfAnswer(result)] { done(address); });
  });
  httpGet(publicAddressRequest(service), std::move(reply), WebSchemes::httpsOnly);
}

}  // namespace tessaly::app
