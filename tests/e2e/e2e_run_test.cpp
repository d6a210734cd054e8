// scripts/run-local.sh, where run.sh ends: the local feed and the terminal of a build folder,
// started and stopped together. A stop signal to the script ends the terminal as its close
// button does, and the feed after it; a second start on the port in use changes nothing of the
// first's. The terminal is this program's own, built for the feed's port; the feed is the fake
// hub program; each start has a build folder of its own, laid out as run.sh leaves it.
// scripts/run.sh before that: a stop signal during its build ends the build, and a start on the
// port in use, or on the port of a start still building, says only that.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "e2e_harness.h"

namespace {

using namespace e2e;

class RunLocal : public EndToEnd {
 protected:
  void SetUp() override {
    EndToEnd::SetUp();
    ASSERT_TRUE(x_.Start(dir_ + "/xvfb.log")) << ReadFile(dir_ + "/xvfb.log");
    ASSERT_TRUE(display_.Open(x_.Display()));
  }

  // The terminal in src/ and the feed in tools/fakehub/, as run.sh builds them.
  std::string BuildFolder(const std::string& name) {
    const std::string build = dir_ + "/" + name;
    fs::create_directories(build + "/src");
    fs::create_directories(build + "/tools/fakehub");
    fs::copy_file(QUILMON_E2E_EXE, build + "/src/quilmon");
    fs::create_symlink(FAKEHUB_BIN, build + "/tools/fakehub/fakehub");
    return build;
  }

  // run-local.sh on the build folder and the feed's port, in a session of its own as a console
  // starts it (its process group is what Ctrl-C reaches); its output and the terminal's log go
  // to logPath (the harness's Log() by default).
  void StartScript(Child& script, const std::string& build, std::string logPath = "") {
    if (logPath.empty()) logPath = dir_ + "/terminal.log";
    std::map<std::string, std::string> env = SanitizerEnvironment();
    env["DISPLAY"] = x_.Display();
    ASSERT_TRUE(script.Start(
        {"setsid", "bash", std::string(QUILMON_SOURCE_DIR) + "/scripts/run-local.sh", build,
         std::to_string(QUILMON_E2E_HUB_PORT)},
        Environment(env, {"XAUTHORITY", "WAYLAND_DISPLAY", "SSL_CERT_FILE"}), logPath));
  }

  // The terminal's window is up and it has connected to the feed.
  void WaitConnected() {
    ASSERT_NO_FATAL_FAILURE(FindTerminalWindow(30s));
    ASSERT_TRUE(WaitUntil([&] { return Log().find("CONNECT") != std::string::npos; }, 30s))
        << Log();
  }

  // Nothing listens on the feed's port.
  static bool PortFree() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(QUILMON_E2E_HUB_PORT);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool refused = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0;
    close(fd);
    return refused;
  }

  // The script ended by itself with status 0, after the terminal shut down normally and without
  // losing its feed, and the feed is gone too.
  void ExpectBothStopped(Child& script, Adopter& terminal) {
    const std::optional<int> status = script.Wait(30s);
    ASSERT_TRUE(status.has_value()) << "run-local.sh still running\n" << Log();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status << "\n" << Log();
    EXPECT_FALSE(terminal.Find()) << "the terminal runs on without the script\n" << Log();
    const std::string log = Log();
    EXPECT_NE(log.find("Shutdown completed"), std::string::npos) << log;
    EXPECT_EQ(log.find("read_error"), std::string::npos) << "the feed ended first\n" << log;
    EXPECT_TRUE(PortFree());
  }
};

// Each file directly in the folder, and the access key, with its bytes.
std::map<std::string, std::string> Files(const std::string& build) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(build)) {
    if (e.is_regular_file()) out[e.path().string()] = ReadFile(e.path().string());
  }
  const std::string key = build + "/src/quilmon_accesskey.json";
  out[key] = ReadFile(key);
  return out;
}

TEST_F(RunLocal, StopSignalEndsTheTerminalThenTheFeed) {
  struct Case {
    const char* name;
    int sig;     // 0: the close button
    bool group;  // to the script's process group, as a console sends Ctrl-C or its hang-up
  };
  for (const Case c :
       {Case{"term", SIGTERM, false}, Case{"int", SIGINT, false}, Case{"ctrl-c", SIGINT, true},
        Case{"hangup", SIGHUP, true}, Case{"close", 0, false}}) {
    SCOPED_TRACE(c.name);
    const std::string build = BuildFolder(c.name);
    Adopter terminal(build + "/src/quilmon");
    Child script;
    ASSERT_NO_FATAL_FAILURE(StartScript(script, build));
    ASSERT_NO_FATAL_FAILURE(WaitConnected());
    if (c.sig != 0) {
      ASSERT_EQ(kill(c.group ? -script.Pid() : script.Pid(), c.sig), 0);
    } else {
      display_.RequestClose(win_);
    }
    ExpectBothStopped(script, terminal);
  }
}

TEST_F(RunLocal, SecondStartOnThePortInUseChangesNothing) {
  const std::string build = BuildFolder("first");
  Adopter terminal(build + "/src/quilmon");
  Child first;
  ASSERT_NO_FATAL_FAILURE(StartScript(first, build));
  ASSERT_NO_FATAL_FAILURE(WaitConnected());
  const auto before = Files(build);

  Child second;
  const std::string secondLog = dir_ + "/second.log";
  ASSERT_NO_FATAL_FAILURE(StartScript(second, build, secondLog));
  const std::optional<int> status = second.Wait(20s);
  ASSERT_TRUE(status.has_value()) << ReadFile(secondLog);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << *status;
  EXPECT_NE(ReadFile(secondLog).find("port " + std::to_string(QUILMON_E2E_HUB_PORT) +
                                     " on 127.0.0.1 is taken"),
            std::string::npos)
      << ReadFile(secondLog);
  EXPECT_EQ(Files(build), before);

  // The first runs on, and stops as usual.
  ASSERT_TRUE(first.Running()) << Log();
  ASSERT_EQ(kill(first.Pid(), SIGTERM), 0);
  ExpectBothStopped(first, terminal);
}

// run.sh on a copy of the scripts, with nothing to install, and a stand-in for cmake on the path:
// its build writes its own process id and that of a child it starts, as cmake starts ninja, and
// waits; every call is written down.
class RunScript : public EndToEnd {
 protected:
  void SetUp() override {
    EndToEnd::SetUp();
    repo_ = dir_ + "/repo";
    fs::create_directories(repo_ + "/scripts");
    for (const char* name : {"run.sh", "run-local.sh"}) {
      fs::copy_file(std::string(QUILMON_SOURCE_DIR) + "/scripts/" + name,
                    repo_ + "/scripts/" + name);
    }
    Script(repo_ + "/scripts/install-deps.sh", "exit 0\n");
    fs::create_directories(dir_ + "/bin");
    Script(dir_ + "/bin/cmake", "echo \"$*\" >>'" + dir_ + "/calls'\n" +
                                    "[ \"$1\" = --build ] || exit 0\n" + "echo $$ >'" + dir_ +
                                    "/cmake.pid'\n" + "sleep 600 &\n" + "echo $! >'" + dir_ +
                                    "/ninja.pid'\n" + "wait\n");
  }

  void Script(const std::string& path, const std::string& body) {
    std::ofstream(path) << "#!/usr/bin/env bash\n" << body;
    fs::permissions(path, fs::perms::owner_all);
  }

  void Start(Child& script, const std::string& log = "run.log") {
    std::map<std::string, std::string> env;
    env["PATH"] = dir_ + "/bin:" + std::string(std::getenv("PATH"));
    env["LOCAL_HUB_PORT"] = std::to_string(QUILMON_E2E_HUB_PORT);
    ASSERT_TRUE(script.Start({"bash", repo_ + "/scripts/run.sh"},
                             Environment(env, {"HUB_URL", "DOWNLOAD_HOST"}), dir_ + "/" + log));
  }

  // The process id written to the file; 0 until it is there whole.
  pid_t Written(const std::string& name) const {
    const std::string text = ReadFile(dir_ + "/" + name);
    if (text.empty() || text.back() != '\n') return 0;
    return static_cast<pid_t>(std::stoi(text));
  }

  // The process runs; one that ended and waits to be reaped does not.
  static bool Runs(pid_t pid) {
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(") ");
    return close != std::string::npos && stat[close + 2] != 'Z';
  }

  std::string repo_;
};

TEST_F(RunScript, StopSignalDuringTheBuildEndsTheBuild) {
  Child script;
  ASSERT_NO_FATAL_FAILURE(Start(script));
  ASSERT_TRUE(WaitUntil([&] { return Written("ninja.pid") != 0; }, 20s))
      << ReadFile(dir_ + "/run.log");
  const pid_t cmake = Written("cmake.pid");
  const pid_t ninja = Written("ninja.pid");
  ASSERT_EQ(kill(script.Pid(), SIGTERM), 0);
  const std::optional<int> status = script.Wait(20s);
  ASSERT_TRUE(status.has_value()) << "run.sh still running";
  EXPECT_TRUE(WaitUntil([&] { return !Runs(cmake) && !Runs(ninja); }, 5s))
      << "the build runs on without run.sh";
  for (const pid_t pid : {cmake, ninja}) {
    if (Runs(pid)) kill(pid, SIGKILL);
  }
}

// A second start while the first still builds (its port not yet listened on) finds out at once
// and builds nothing beside it.
TEST_F(RunScript, SecondStartDuringTheBuildIsAllItSays) {
  Child first;
  ASSERT_NO_FATAL_FAILURE(Start(first));
  ASSERT_TRUE(WaitUntil([&] { return Written("ninja.pid") != 0; }, 20s))
      << ReadFile(dir_ + "/run.log");
  const std::string calls = ReadFile(dir_ + "/calls");
  Child second;
  ASSERT_NO_FATAL_FAILURE(Start(second, "second.log"));
  const std::optional<int> status = second.Wait(20s);
  const std::string out = ReadFile(dir_ + "/second.log");
  EXPECT_EQ(ReadFile(dir_ + "/calls"), calls) << "the second start ran cmake beside the first";
  ASSERT_TRUE(status.has_value()) << "the second start waits or builds\n" << out;
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << *status;
  EXPECT_NE(out.find("is taken"), std::string::npos) << out;
  EXPECT_EQ(out.find("starting against the local feed"), std::string::npos) << out;

  // The first builds on, and its stop ends its build as before.
  const pid_t ninja = Written("ninja.pid");
  EXPECT_TRUE(Runs(ninja));
  ASSERT_EQ(kill(first.Pid(), SIGTERM), 0);
  EXPECT_TRUE(first.Wait(20s).has_value()) << "run.sh still running";
  EXPECT_TRUE(WaitUntil([&] { return !Runs(ninja); }, 5s)) << "the build runs on without run.sh";
  if (Runs(ninja)) kill(ninja, SIGKILL);
}

TEST_F(RunScript, PortInUseIsAllItSays) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(QUILMON_E2E_HUB_PORT);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(fd, 4), 0);
  Child script;
  ASSERT_NO_FATAL_FAILURE(Start(script));
  const std::optional<int> status = script.Wait(20s);
  close(fd);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << *status;
  const std::string out = ReadFile(dir_ + "/run.log");
  EXPECT_NE(out.find("is taken"), std::string::npos) << out;
  EXPECT_EQ(out.find("starting against the local feed"), std::string::npos) << out;
  EXPECT_FALSE(fs::exists(dir_ + "/calls")) << "cmake ran";
}

}  // namespace
