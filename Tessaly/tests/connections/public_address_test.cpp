// The public address from an echo service: a small https server of the
// test's own on 127.0.0.1 (python3, with a certificate made for the run and
// trusted by this process alone), and the answers it gives.
#include <gtest/gtest.h>

#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTemporaryDir>

#include "tests/common/wait.h"
#include "models/common/bundle.h"
#include "models/connections/public_address.h"
#include "shell/linux_platform.h"

namespace tessaly::app {
namespace {

// Each path answers as its name says.
constexpr const char* SERVER = R"py(
import http.server, ssl, sys
class Echo(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args): pass
    def answer(self, status, body, headers=()):
        self.send_response(status)
        for name, value in headers: self.send_header(name, value)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        try: self.wfile.write(body)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError): pass
    def do_GET(self):
        if self.path == '/address': self.answer(200, b'203.0.113.7\n')
        elif self.path == '/blank': self.answer(200, b' \r\n\t')
        elif self.path == '/missing': self.answer(404, b'203.0.113.7')
        elif self.path == '/empty': self.answer(204, b'')
        elif self.path == '/bytes': self.answer(200, b'\xff203.0.113.8')
        elif self.path == '/v6': self.answer(200, b' 2001:db8::7\r\n')
        elif self.path == '/portal': self.answer(200, b'<html><body>Sign in</body></html>')
        elif self.path == '/big': self.answer(200, b'7' * (1 << 20))
        elif self.path.startswith('/to-http/'):
            target = 'http://127.0.0.1:%s/address' % self.path[len('/to-http/'):]
            self.answer(302, b'', [('Location', target)])
        else: self.answer(500, b'')
server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Echo)
port = server.server_address[1]
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(sys.argv[1], sys.argv[2])
server.socket = context.wrap_socket(server.socket, server_side=True)
print(port, flush=True)
server.serve_forever()
)py";

class PublicAddress : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new QTemporaryDir;
    const QString cert = folder_->filePath("cert.pem");
    const QString key = folder_->filePath("key.pem");
    QProcess openssl;
    openssl.start("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                              "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                              "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", cert});
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) return;
    // Trusted by this process only, for the run.
    QSslConfiguration trusted = QSslConfiguration::defaultConfiguration();
    trusted.addCaCertificates(QSslCertificate::fromPath(cert));
    QSslConfiguration::setDefaultConfiguration(trusted);
    QFile script(folder_->filePath("echo.py"));
    script.open(QIODevice::WriteOnly);
    script.write(SERVER);
    script.close();
    server_ = new QProcess;
    server_->start("python3", {script.fileName(), cert, key});
    if (!server_->waitForReadyRead(10000)) return;
    port_ = server_->readLine().trimmed().toInt();
  }
  static void TearDownTestSuite() {
    if (server_) {
      server_->kill();
      server_->waitForFinished(5000);
    }
    delete server_;
    delete folder_;
    server_ = nullptr;
    folder_ = nullptr;
  }
  void SetUp() override {
    if (port_ == 0) GTEST_SKIP() << "no https server: openssl or python3 did not start";
  }

  static std::string url(const std::string& path) {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
  }
  static std::optional<std::string> lookUp(const std::string& service) {
    bool answered = false;
    std::optional<std::string> address;
    lookUpPublicAddress(service, [&](std::optional<std::string> a) {
      address = std::move(a);
      answered = true;
    });
    EXPECT_TRUE(testing::runUntil([&] { return answered; }, 20000));
    return address;
  }

  static inline QTemporaryDir* folder_ = nullptr;
  static inline QProcess* server_ = nullptr;
  static inline int port_ = 0;
};

TEST_F(PublicAddress, TheBodyTrimmedIsTheAddressWhenItIsOne) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"/address", "203.0.113.7"},
      {"/blank", std::nullopt},
      {"/missing", std::nullopt},
      {"/empty", std::nullopt},
      {"/bytes", std::nullopt},
      {"/v6", "2001:db8::7"},
      {"/portal", std::nullopt},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(lookUp(url(path)), expected) << path;
}

TEST_F(PublicAddress, AnAnswerCutAtAKibibyteIsNoAddress) {
  EXPECT_EQ(lookUp(url("/big")), std::nullopt);
}

// Whatever else a service answers with, a page or an error's words, shows
// as no address at all.
TEST(PublicAddressAnswer, OnlyAnAddressTextIsAnAddress) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"198.51.100.23", "198.51.100.23"},
      {"\t198.51.100.23 \n", "198.51.100.23"},
      {"2001:db8:0:1::42", "2001:db8:0:1::42"},
      {"::ffff:198.51.100.23", "::ffff:198.51.100.23"},
      {"198.51.100", std::nullopt},
      {"198.51.100.256", std::nullopt},
      {"198.051.100.23", std::nullopt},
      {"198.51.100.23 extra", std::nullopt},
      {std::string("198.51.100.23\0hidden", 20), std::nullopt},
      {"2001:db8::1::2", std::nullopt},
      {"fe80::1%eth0", std::nullopt},
      {"<html>502 Bad Gateway</html>", std::nullopt},
      {"echo.example", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [body, expected] : cases) {
    const platform::HttpResult answer = platform::HttpResponse{200, "https://echo.example/", body};
    EXPECT_EQ(publicAddressOfAnswer(answer), expected) << body;
  }
  const platform::HttpResult refused = platform::HttpResponse{404, "https://echo.example/", "198.51.100.23"};
  EXPECT_EQ(publicAddressOfAnswer(refused), std::nullopt);
}

TEST_F(PublicAddress, OnlyHttpsIsAskedRedirectionsIncluded) {
  // A plain listener that no request may reach.
  QTcpServer plain;
  ASSERT_TRUE(plain.listen(QHostAddress::LocalHost, 0));
  const std::string port = std::to_string(plain.serverPort());
  EXPECT_EQ(lookUp(url("/to-http/" + port)), std::nullopt);
  EXPECT_EQ(lookUp("http://127.0.0.1:" + port + "/address"), std::nullopt);
  testing::drain();
  EXPECT_FALSE(plain.hasPendingConnections());
}

TEST(PublicAddressService, AnEmptyOrPlainHttpSettingAsksNothing) {
  BundleInfo info = readBundledInfo();
  for (const std::string& setting : {std::string(), std::string("http://echo.example/")}) {
    info.texts["TYPublicAddressURL"] = setting;
    setBundle(info);
    EXPECT_EQ(publicAddressService(), std::nullopt) << setting;
  }
  info.texts["TYPublicAddressURL"] = "https://echo.example/";
  setBundle(info);
  EXPECT_EQ(publicAddressService(), "https://echo.example/");
  setBundle(readBundledInfo());
  // Built without a setting, the bundle names no service at all.
  EXPECT_EQ(publicAddressService(), std::nullopt);
}

}  // namespace
}  // namespace tessaly::app
