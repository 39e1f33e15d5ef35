// A web server on the loopback for the tests of web domains: one that
// serves a folder, as the site of a domain does, one that answers every
// request with one status, or one that sends every request on to another
// address. Each runs python3's http.server until it goes.
#pragma once

#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <filesystem>
#include <string>

#include "tests/common/wait.h"

namespace tessaly::app::testing {

class SiteServer {
 public:
  enum class Mode { folder, status, redirect };

  // Serves `folder` on 127.0.0.1.
  explicit SiteServer(const std::filesystem::path& folder) : SiteServer(Mode::folder, "127.0.0.1", folder.string()) {}
  // `argument`: the folder served, the status answered, or the address
  // that the request's path is sent on to. `host` is a loopback address.
  SiteServer(Mode mode, const std::string& host, const std::string& argument) : host_(host) {
    static const char* const script = R"(
import functools, http.server, sys
mode, host, argument = sys.argv[1:4]
class Folder(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args): pass
class Answer(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        if mode == "redirect":
            self.send_response(301)
            self.send_header("Location", argument + self.path)
        else:
            self.send_response(int(argument))
        self.send_header("Content-Length", "0")
        self.end_headers()
    def log_message(self, *args): pass
handler = functools.partial(Folder, directory=argument) if mode == "folder" else Answer
server = http.server.ThreadingHTTPServer((host, 0), handler)
print("port", server.server_address[1], flush=True)
server.serve_forever()
)";
    const char* modes[] = {"folder", "status", "redirect"};
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start("python3", {"-u", "-c", script, modes[static_cast<int>(mode)], QString::fromStdString(host),
                               QString::fromStdString(argument)});
    const QRegularExpression serving("port (\\d+)");
    QByteArray said;
    runUntil(
        [&] {
          process_.waitForReadyRead(50);
          said += process_.readAll();
          auto match = serving.match(QString::fromUtf8(said));
          if (match.hasMatch()) port_ = match.captured(1).toInt();
          return port_ != 0 || process_.state() == QProcess::NotRunning;
        },
        20000);
  }
  ~SiteServer() {
    process_.kill();
    process_.waitForFinished(5000);
  }
  SiteServer(const SiteServer&) = delete;
  SiteServer& operator=(const SiteServer&) = delete;

  int port() const { return port_; }
  std::string url() const { return "http://" + host_ + ":" + std::to_string(port_); }

 private:
  std::string host_;
  QProcess process_;
  int port_ = 0;
};

}  // namespace tessaly::app::testing
