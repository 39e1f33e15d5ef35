#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <atomic>
#include <future>
#include <map>
#include <optional>

#include "shell/linux_platform.h"

namespace tessaly::app {
namespace {

using platform::HttpFailed;
using platform::HttpFailure;
using platform::HttpRequest;
using platform::HttpResponse;
using platform::HttpResult;

// A small HTTP server on 127.0.0.1, on a thread of its own:
//   /redirect/N   redirects to /redirect/N-1, and /redirect/0 answers "end"
//   /to-file      redirects to a file: address
//   /big          sends BIG_BODY bytes in pieces, counting what went out
//   /silent       answers nothing
//   /cut          promises CUT_LENGTH bytes, sends CUT_SENT of them and closes
//   /chunked      answers "hello world" in two chunks
//   /chunked-cut  sends the first of those chunks and closes
class LoopbackServer {
 public:
  static constexpr qint64 BIG_BODY = 256LL * 1024 * 1024;
  static constexpr int CUT_LENGTH = 1000;
  static constexpr int CUT_SENT = 100;

  LoopbackServer() {
    thread_.start();
    server_->moveToThread(&thread_);
    std::promise<quint16> bound;
    auto port = bound.get_future();
    QMetaObject::invokeMethod(server_.get(), [this, &bound] {
      server_->listen(QHostAddress::LocalHost, 0);
      QObject::connect(server_.get(), &QTcpServer::newConnection, server_.get(), [this] { accept(); });
      bound.set_value(server_->serverPort());
    }, Qt::QueuedConnection);
    port_ = port.get();
  }
  ~LoopbackServer() {
    QMetaObject::invokeMethod(server_.get(), [this] { server_->close(); }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
    server_.reset();
  }

  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  qint64 bigSent() const { return bigSent_.load(); }

 private:
  void accept() {
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { request(socket); });
      QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
  }

  void request(QTcpSocket* socket) {
    QByteArray head = socket->peek(4096);
    if (!head.contains("\r\n\r\n")) return;
    socket->readAll();
    QByteArray path = head.split(' ').value(1);
    if (path.startsWith("/redirect/")) {
      int n = path.mid(10).toInt();
      if (n == 0) return answer(socket, "200 OK", "end");
      socket->write("HTTP/1.1 302 Found\r\nLocation: /redirect/" + QByteArray::number(n - 1) +
                    "\r\nContent-Length: 0\r\n\r\n");
    } else if (path == "/to-file") {
      socket->write("HTTP/1.1 302 Found\r\nLocation: file:///etc/passwd\r\nContent-Length: 0\r\n\r\n");
    } else if (path == "/big") {
      socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(BIG_BODY) + "\r\n\r\n");
      sendBig(socket);
    } else if (path == "/cut") {
      socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(CUT_LENGTH) +
                    "\r\n\r\n" + QByteArray(CUT_SENT, 'c'));
      socket->disconnectFromHost();
    } else if (path == "/chunked" || path == "/chunked-cut") {
      socket->write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n6\r\nhello \r\n");
      if (path == "/chunked") {
        socket->write("5\r\nworld\r\n0\r\n\r\n");
      } else {
        socket->disconnectFromHost();
      }
    } else if (path == "/silent") {
      // Says nothing: the client's time runs out.
    } else {
      answer(socket, "404 Not Found", "none");
    }
  }

  // Writes the big body a piece at a time, as the client takes it; a client
  // that stopped reading leaves most of it unsent.
  void sendBig(QTcpSocket* socket) {
    auto piece = std::make_shared<QByteArray>(64 * 1024, 'x');
    auto next = std::make_shared<std::function<void()>>();
    *next = [this, socket, piece] {
      if (socket->state() != QAbstractSocket::ConnectedState) return;
      if (socket->bytesToWrite() > 256 * 1024) return;
      if (bigSent_ >= BIG_BODY) return;
      bigSent_ += socket->write(*piece);
    };
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [next] { (*next)(); });
    (*next)();
  }

  void answer(QTcpSocket* socket, const QByteArray& status, const QByteArray& body) {
    socket->write("HTTP/1.1 " + status + "\r\nContent-Length: " + QByteArray::number(body.size()) +
                  "\r\n\r\n" + body);
  }

  QThread thread_;
  std::unique_ptr<QTcpServer> server_ = std::make_unique<QTcpServer>();
  quint16 port_ = 0;
  std::atomic<qint64> bigSent_{0};
};

HttpResult get(HttpRequest request) {
  auto result = std::make_shared<std::promise<HttpResult>>();
  auto future = result->get_future();
  httpGet(request, std::make_shared<platform::HttpReply>([result](HttpResult r) { result->set_value(std::move(r)); }));
  EXPECT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  return future.get();
}

HttpRequest request(std::string url, std::uint32_t maxBody = 1000, std::uint32_t redirects = 0,
                    std::uint32_t timeoutMs = 10000) {
  return {std::move(url), timeoutMs, maxBody, redirects};
}

class HttpGet : public ::testing::Test {
 protected:
  LoopbackServer server;
};

TEST_F(HttpGet, RedirectionsUpToTheLimitAreFollowedOneMoreIsRefused) {
  auto followed = get(request(server.url("/redirect/2"), 1000, 2));
  ASSERT_TRUE(std::holds_alternative<HttpResponse>(followed));
  EXPECT_EQ(std::get<HttpResponse>(followed).status, 200);
  EXPECT_EQ(std::get<HttpResponse>(followed).final_url, server.url("/redirect/0"));
  EXPECT_EQ(std::get<HttpResponse>(followed).body, "end");

  auto refused = get(request(server.url("/redirect/2"), 1000, 1));
  ASSERT_TRUE(std::holds_alternative<HttpFailed>(refused));
  EXPECT_EQ(std::get<HttpFailed>(refused).kind, HttpFailure::TooManyRedirects);
  EXPECT_EQ(std::get<HttpFailed>(refused).detail, server.url("/redirect/1"));

  auto none = get(request(server.url("/redirect/1"), 1000, 0));
  ASSERT_TRUE(std::holds_alternative<HttpFailed>(none));
  EXPECT_EQ(std::get<HttpFailed>(none).detail, server.url("/redirect/1"));
}

TEST_F(HttpGet, TheBodyIsNeverReadPastItsLimit) {
  auto cut = get(request(server.url("/big"), 100'000));
  ASSERT_TRUE(std::holds_alternative<HttpResponse>(cut));
  EXPECT_EQ(std::get<HttpResponse>(cut).status, 200);
  EXPECT_EQ(std::get<HttpResponse>(cut).body.size(), 100'000u);
  // The transfer was dropped: the server could push only a small part.
  QThread::msleep(300);
  EXPECT_LT(server.bigSent(), LoopbackServer::BIG_BODY / 8);

  auto empty = get(request(server.url("/redirect/0"), 0));
  ASSERT_TRUE(std::holds_alternative<HttpResponse>(empty));
  EXPECT_EQ(std::get<HttpResponse>(empty).status, 200);
  EXPECT_TRUE(std::get<HttpResponse>(empty).body.empty());
}

TEST_F(HttpGet, OnlyHttpAndHttpsAreAskedRedirectTargetsToo) {
  for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/x", "not an address"}) {
    auto refused = get(request(url));
    ASSERT_TRUE(std::holds_alternative<HttpFailed>(refused)) << url;
    EXPECT_EQ(std::get<HttpFailed>(refused).kind, HttpFailure::Other) << url;
  }
  auto redirected = get(request(server.url("/to-file"), 1000, 5));
  ASSERT_TRUE(std::holds_alternative<HttpFailed>(redirected));
  EXPECT_EQ(std::get<HttpFailed>(redirected).kind, HttpFailure::Other);
  EXPECT_NE(std::get<HttpFailed>(redirected).detail.find("file:"), std::string::npos);
}

// A transfer that breaks after its headers is a failure, not a response with
// part of a body; only a body already filled up to max_body still answers.
TEST_F(HttpGet, AnAnswerCutAfterItsHeadersIsAFailure) {
  struct Case {
    const char* name;
    const char* path;
    std::uint32_t maxBody;
    std::optional<std::string> body;  // none: the request fails as unreachable
  };
  const Case cases[] = {
      {"length promised, connection closed early", "/cut", 1000, std::nullopt},
      {"chunks, whole", "/chunked", 1000, std::string("hello world")},
      {"limit filled before the close", "/cut", 50, std::string(50, 'c')},
  };
  for (const Case& c : cases) {
    auto result = get(request(server.url(c.path), c.maxBody));
    if (!c.body) {
      ASSERT_TRUE(std::holds_alternative<HttpFailed>(result)) << c.name;
      EXPECT_EQ(std::get<HttpFailed>(result).kind, HttpFailure::Unreachable) << c.name;
      EXPECT_FALSE(std::get<HttpFailed>(result).detail.empty()) << c.name;
    } else {
      ASSERT_TRUE(std::holds_alternative<HttpResponse>(result)) << c.name;
      EXPECT_EQ(std::get<HttpResponse>(result).status, 200) << c.name;
      EXPECT_EQ(std::get<HttpResponse>(result).body, *c.body) << c.name;
    }
  }
  // QtNetwork (6.4) may finish a chunked reply at a close that comes between
  // two chunks, as if the body had ended there, and say nothing of the break.
  // What can be held to: a failure, or only the chunks that came whole.
  auto chunkCut = get(request(server.url("/chunked-cut"), 1000));
  if (auto* failed = std::get_if<HttpFailed>(&chunkCut)) {
    EXPECT_EQ(failed->kind, HttpFailure::Unreachable);
  } else {
    EXPECT_EQ(std::get<HttpResponse>(chunkCut).body, "hello ");
  }
}

TEST_F(HttpGet, AServerThatSaysNothingTimesOut) {
  auto silent = get(request(server.url("/silent"), 1000, 0, 300));
  ASSERT_TRUE(std::holds_alternative<HttpFailed>(silent));
  EXPECT_EQ(std::get<HttpFailed>(silent).kind, HttpFailure::TimedOut);
}

TEST_F(HttpGet, AStatusOfAnErrorIsStillAResponse) {
  auto missing = get(request(server.url("/nothing-here")));
  ASSERT_TRUE(std::holds_alternative<HttpResponse>(missing));
  EXPECT_EQ(std::get<HttpResponse>(missing).status, 404);
}

TEST(Trash, AMissingPathFailsInTheSystemsWords) {
  LinuxPlatform platform("com.marlowen.tessaly.test");
  auto result = platform.trash("/nonexistent/tessaly-test-file");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, platform::PlatformError::Kind::Failed);
  EXPECT_FALSE(result.error().message.empty());
}

}  // namespace
}  // namespace tessaly::app
