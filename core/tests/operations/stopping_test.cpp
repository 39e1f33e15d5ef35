// Long operations stopped while their work runs on the server, through the
// session's calls: a change of the rights of what a folder holds, the
// packing of an archive and its opening end their command there, so that
// nothing changes once they have answered; a change of many items' own
// rights leaves the items whose requests it had not sent yet as they were.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "api/session.h"
#include "operation_bed.h"
#include "runtime/cancellation.h"
#include "support/fault_proxy.h"
#include "support/wait.h"

namespace tessaly {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Cancels once `seen` holds, looking from a thread of its own every
// millisecond for at most `limit`.
class CancelWhen {
 public:
  CancelWhen(std::function<bool()> seen, std::shared_ptr<Cancellation> cancel,
             std::chrono::milliseconds limit = 20s)
      : thread_([this, seen = std::move(seen), cancel = std::move(cancel), limit] {
          const auto end = std::chrono::steady_clock::now() + limit;
          while (!done_ && std::chrono::steady_clock::now() < end) {
            if (seen()) {
              cancel->cancel();
              cancelled_ = true;
              return;
            }
            std::this_thread::sleep_for(1ms);
          }
        }) {}
  ~CancelWhen() { finish(); }
  // Stops looking; whether it cancelled.
  bool finish() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
    return cancelled_;
  }

 private:
  std::atomic<bool> done_{false};
  std::atomic<bool> cancelled_{false};
  std::thread thread_;
};

class Stopping : public testing::OperationBed {
 protected:
  // Through the proxy, which slows the requests when a test asks it to.
  void prepare(Connection&) override {
    proxy_ = std::make_unique<testing::FaultProxy>(server_->port());
    port_ = proxy_->port();
  }
  void TearDown() override {
    fs::remove(gate());
    for (const char* tool : {"find", "tar", "zip"}) {
      fs::remove(log_of(tool));
      fs::remove(home_ / (std::string(tool) + ".pid"));
    }
    OperationBed::TearDown();
    proxy_.reset();
  }

  fs::path gate() const { return home_ / "gate"; }
  fs::path log_of(const std::string& tool) const { return home_ / (tool + ".log"); }
  // The system's own program of that name.
  static std::string system_tool(const std::string& name) {
    for (const char* folder : {"/usr/bin/", "/bin/"})
      if (fs::exists(std::string(folder) + name)) return folder + name;
    return name;
  }
  // The account's `name`, when its arguments match `when`, writes "start"
  // in its log, waits while the gate stands (at most 30 s), then runs the
  // system's own and writes "end"; otherwise it runs the system's own.
  void gated(const std::string& name, const std::string& when = "*") const {
    std::ofstream(gate()) << "closed\n";
    fs::remove(log_of(name));
    tool(name, "#!/bin/sh\n"
               "case \"$*\" in " + when + ") ;; *) exec " + system_tool(name) + " \"$@\" ;; esac\n"
               "echo $$ > \"$HOME/" + name + ".pid\"\n"
               "echo start >> \"$HOME/" + name + ".log\"\n"
               "n=0\n"
               "while [ -e \"$HOME/gate\" ] && [ $n -lt 300 ]; do sleep 0.1; n=$((n+1)); done\n" +
                   system_tool(name) + " \"$@\"; status=$?\n"
               "echo end >> \"$HOME/" + name + ".log\"\n"
               "exit $status\n");
  }
  bool logged(const std::string& tool, const std::string& word) const {
    std::ifstream in(log_of(tool));
    for (std::string line; std::getline(in, line);)
      if (line == word) return true;
    return false;
  }
  // Whether the gated run of the tool is no more: gone, or a zombie.
  bool gone(const std::string& tool) const {
    std::ifstream pid(home_ / (tool + ".pid"));
    std::string number;
    if (!(pid >> number)) return false;
    std::ifstream stat("/proc/" + number + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const auto state = line.rfind(')');
    return state != std::string::npos && line.compare(state, 3, ") Z") == 0;
  }
  // Opens the gate, then gives what got through it the time to act.
  void open_gate() const {
    fs::remove(gate());
    std::this_thread::sleep_for(1500ms);
  }

  std::unique_ptr<testing::FaultProxy> proxy_;
};

// Each case starts an operation whose command waits at a gated tool, stops
// it once the tool has started, opens the gate and looks at the disk.
TEST_F(Stopping, AStoppedCommandEndsOnTheServerAndChangesNothingAfterwards) {
  struct Case {
    const char* name;
    const char* tool;
    const char* when;  // the arguments of the run the gate holds
    std::function<void()> make;
    std::function<bool(std::shared_ptr<Cancellation>)> stopped_run;
    std::function<void()> unchanged;
  };
  const fs::path inside = top_ / "inside";
  const fs::path packed = top_ / "packed";
  const fs::path opened = top_ / "opened";
  const Case cases[] = {
      {"the rights of what a folder holds", "find", "*",
       [&] {
         for (const char* name : {"a.txt", "b.txt", "sub/c.txt"}) put(std::string("inside/") + name, "x");
         for (const char* name : {"a.txt", "b.txt", "sub/c.txt"}) fs::permissions(inside / name, fs::perms(0644));
       },
       [&](std::shared_ptr<Cancellation> cancel) {
         RightsChange change;
         change.inside_files = 0600;
         auto report = call<OperationReport>([&](api::Completion<OperationReport> done) {
           session_->set_rights({inside.string()}, change, cancel, std::move(done));
         });
         EXPECT_TRUE(report) << report.error().fmt();
         return report && report->stopped && report->done.empty();
       },
       [&] {
         for (const char* name : {"a.txt", "b.txt", "sub/c.txt"})
           EXPECT_EQ(mode_of(inside / name), 0644u) << name;
       }},
      {"an archive packed", "tar", "*",
       [&] { put("packed/notes.txt", "notes"); },
       [&](std::shared_ptr<Cancellation> cancel) {
         auto made = call<Compressed>([&](api::Completion<Compressed> done) {
           session_->compress({(packed / "notes.txt").string()}, ArchiveFormat::TarGz, cancel,
                              std::move(done));
         });
         return !made && made.error().is<Problem::Cancelled>();
       },
       [&] { EXPECT_EQ(names_in("packed"), std::vector<std::string>{"notes.txt"}) << "no archive, no partial file"; }},
      // Its names are read first, then the extraction is held.
      {"an archive opened", "tar", "-x*",
       [&] {
         put("opened/site/index.html", "<p>\n");
         const std::string made = "tar -czf '" + (opened / "site.tar.gz").string() + "' -C '" + opened.string() +
                                  "' site";
         ASSERT_EQ(std::system(made.c_str()), 0);
         fs::remove_all(opened / "site");
         own(opened);
       },
       [&](std::shared_ptr<Cancellation> cancel) {
         auto open = call<Decompressed>([&](api::Completion<Decompressed> done) {
           session_->decompress((opened / "site.tar.gz").string(), Conflicts::Ask, cancel, std::move(done));
         });
         return !open && open.error().is<Problem::Cancelled>();
       },
       [&] { EXPECT_EQ(names_in("opened"), std::vector<std::string>{"site.tar.gz"}) << "nothing came out"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.make();
    gated(c.tool, c.when);
    auto cancel = Cancellation::make();
    CancelWhen stop([&] { return logged(c.tool, "start"); }, cancel);
    EXPECT_TRUE(c.stopped_run(cancel)) << "the call did not answer its stop";
    EXPECT_TRUE(stop.finish()) << "the tool never started";
    open_gate();
    EXPECT_FALSE(logged(c.tool, "end")) << "the command went on after its stop";
    c.unchanged();
  }
}

// zip makes its work file (ziXXXXXX) before it reads what it packs; one
// killed then leaves the file where it was told to write it. The item is a
// FIFO in the home, which zip waits on with its work file made; the
// account's zip runs the real one apart and kills it when the command is
// ended.
TEST_F(Stopping, AStoppedZipLeavesNoWorkFileInTheHome) {
  const fs::path stream = home_ / "stream.in";
  ASSERT_EQ(::mkfifo(stream.c_str(), 0644), 0);
  own(stream);
  write(log_of("zip"), "");
  own(log_of("zip"));
  const std::string zip = system_tool("zip");
  std::string script = "#!/bin/sh\n";
  script += "case \"$*\" in *tsy-partial*) ;; *) exec " + zip + " \"$@\" ;; esac\n";
  script += "setsid " + zip + " -FI \"$@\" &\n";
  script += R"sh(pid=$!
trap 'kill -KILL $pid; exit 143' TERM HUP INT
n=0
while [ $n -lt 300 ] && [ -z "$(find . -maxdepth 2 -type f -name 'zi??????' ! -path './bin/*')" ]; do
  sleep 0.1; n=$((n+1))
done
echo start >> "$HOME/zip.log"
wait $pid
)sh";
  tool("zip", script);
  auto home_names = [&] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(home_)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> before = home_names();

  auto cancel = Cancellation::make();
  CancelWhen stop([&] { return logged("zip", "start"); }, cancel);
  auto made = call<Compressed>([&](api::Completion<Compressed> done) {
    session_->compress({stream.string()}, ArchiveFormat::Zip, cancel, std::move(done));
  });
  EXPECT_TRUE(!made && made.error().is<Problem::Cancelled>()) << "the call did not answer its stop";
  EXPECT_TRUE(stop.finish()) << "zip never made its work file";
  // A zip still waiting on the FIFO (were it never killed) reads its end.
  if (const int fd = ::open(stream.c_str(), O_WRONLY | O_NONBLOCK); fd >= 0) ::close(fd);
  EXPECT_TRUE(testing::eventually([&] { return home_names() == before; }, 5s))
      << "left in the home: " << ::testing::PrintToString(home_names());
  fs::remove(stream);
}

// The server starts the command while its answer to the request is still
// on the way back: a stop that comes between still ends the command there.
TEST_F(Stopping, AStopBeforeTheServerAnsweredTheCommandEndsItThere) {
  const fs::path inside = top_ / "inside";
  for (const char* name : {"a.txt", "sub/b.txt"}) {
    put(std::string("inside/") + name, "x");
    fs::permissions(inside / name, fs::perms(0644));
  }
  gated("find");
  auto cancel = Cancellation::make();
  proxy_->delay(400ms);
  CancelWhen stop([&] { return logged("find", "start"); }, cancel);
  RightsChange change;
  change.inside_files = 0600;
  auto report = call<OperationReport>([&](api::Completion<OperationReport> done) {
    session_->set_rights({inside.string()}, change, cancel, std::move(done));
  });
  ASSERT_TRUE(stop.finish()) << "the tool never started";
  proxy_->delay(0ms);
  ASSERT_TRUE(report) << report.error().fmt();
  EXPECT_TRUE(report->stopped);
  // The stop is on its way to the server behind the slowed bytes.
  EXPECT_TRUE(testing::eventually([&] { return gone("find"); }, 10s)) << "the command runs on";
  open_gate();
  EXPECT_FALSE(logged("find", "end")) << "the command went on after its stop";
  for (const char* name : {"a.txt", "sub/b.txt"}) EXPECT_EQ(mode_of(inside / name), 0644u) << name;
}

// Own modes go in groups of 64 requests: a stop while the first group is
// under way leaves every later item as it was, said skipped.
TEST_F(Stopping, AStoppedChangeOfManyItemsLeavesThoseNotSentAsTheyWere) {
  std::vector<Bytes> paths;
  for (int i = 0; i < 200; ++i) {
    const std::string name = "f" + std::to_string(1000 + i);
    put(name, "x");
    fs::permissions(top_ / name, fs::perms(0644));
    paths.push_back(at(name));
  }
  auto cancel = Cancellation::make();
  proxy_->delay(100ms);
  CancelWhen stop([&] { return mode_of(top_ / "f1000") == 0600u; }, cancel);
  RightsChange change;
  change.mode = 0600;
  auto report = call<OperationReport>([&](api::Completion<OperationReport> done) {
    session_->set_rights(paths, change, cancel, std::move(done));
  });
  ASSERT_TRUE(stop.finish()) << "no item changed";
  proxy_->delay(0ms);
  ASSERT_TRUE(report) << report.error().fmt();
  EXPECT_TRUE(report->stopped);
  EXPECT_FALSE(report->done.empty());
  EXPECT_FALSE(report->skipped.empty());
  EXPECT_EQ(report->done.size() + report->skipped.size(), paths.size());
  for (const Bytes& path : report->done) EXPECT_EQ(mode_of(fs::path(path)), 0600u) << path;
  for (const Bytes& path : report->skipped) EXPECT_EQ(mode_of(fs::path(path)), 0644u) << path;
}

}  // namespace
}  // namespace tessaly
