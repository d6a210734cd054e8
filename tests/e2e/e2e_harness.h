#pragma once
// The end-to-end harness: the real terminal started in a fresh folder against the loopback hub,
// in a private X server, and the readings the tests judge it by (hub requests, files, pixels).
// Every end-to-end test file of the one e2e_test program includes it; they share the fixed hub
// port, so they run in one process, one after the other.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include "client/algo/forecast/forecast.h"
#include "client/passet/passet_file.h"
#include "client/pglobal/pglobal_file.h"
#include "core/market/dayfile.h"
#include "core/market/stock.h"
#include "datahub/assethub/assethub.h"
#include "modules/ext/ext.h"
#include "modules/ui/col/col.h"
#include "testutil/https_server.h"
#include "tools/fakehub/hub.h"
#include "x_display.h"

extern char** environ;

namespace e2e {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using ext::kDayMs;
using ext::kMinuteMs;
constexpr const char* kKey = "e2e-access-key";
// The hub's first instrument, which is also the terminal's default.
constexpr const char* kStock = "INDEXCME_SP_BTC_USD";

// The chart view at display factor 1 in the 1200 x 675 window: 0..1092 across, 20..655 down.
inline constexpr int kChartX1 = 1092, kChartY0 = 20, kChartY1 = 655;

inline int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

inline int64_t DayOf(int64_t ts) { return ts / kDayMs * kDayMs; }

// The left edge of the visible window once the first candles arrived: time auto-centring puts
// now three quarters of the way across the range (36 hours on a first start).
inline int64_t LeftEdge(int64_t now, int64_t range = 36 * 3'600'000LL) {
  return (now - range / 4) / kMinuteMs * kMinuteMs - range / 2;
}

// A child process started by the test, ended by its pid when the test is done with it.
class Child {
 public:
  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() { Kill(); }

  // Starts argv[0] (looked up in PATH) with env; stdout and stderr go to logPath. Descriptors
  // without close-on-exec stay open in the child.
  bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
             const std::string& logPath) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    std::vector<char*> a, e;
    for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    for (const auto& s : env) e.push_back(const_cast<char*>(s.c_str()));
    e.push_back(nullptr);
    const int rc = posix_spawnp(&pid_, a[0], &fa, nullptr, a.data(), e.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) pid_ = -1;
    return rc == 0;
  }

  // The exit status once the process has ended within timeout; none otherwise.
  std::optional<int> Wait(std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    while (pid_ > 0) {
      int status = 0;
      const pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        pid_ = -1;
        return status;
      }
      if (Clock::now() > end) return std::nullopt;
      std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
  }

  bool Running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    return true;
  }

  pid_t Pid() const { return pid_; }

  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    if (!Wait(3s)) {
      kill(pid_, SIGKILL);
      Wait(3s);
    }
  }

 private:
  pid_t pid_ = -1;
};

// The environment of the test with some variables replaced or removed.
inline std::vector<std::string> Environment(const std::map<std::string, std::string>& set,
                                            const std::set<std::string>& drop) {
  std::vector<std::string> out;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string kv = *e;
    const std::string name = kv.substr(0, kv.find('='));
    if (set.count(name) != 0 || drop.count(name) != 0) continue;
    out.push_back(kv);
  }
  for (const auto& [k, v] : set) out.push_back(k + "=" + v);
  return out;
}

// Under AddressSanitizer the terminal's leak check is off: glfwTerminate unloads Mesa's driver,
// and the blocks only its static data still held then look leaked with no module left to
// suppress them by. Memory errors and undefined behaviour are still caught; the unit tests
// check the program's own code for leaks.
inline std::map<std::string, std::string> SanitizerEnvironment() {
#if defined(__SANITIZE_ADDRESS__)
  const char* old = std::getenv("ASAN_OPTIONS");
  return {{"ASAN_OPTIONS", std::string(old != nullptr ? old : "") + ":detect_leaks=0"}};
#else
  return {};
#endif
}

inline bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// While it lives, processes orphaned below this one become its children, so that a program run
// from path by a child that has ended since (an updating terminal, a start script) can be found
// and waited for. One still running at the end is ended by its id.
class Adopter {
 public:
  explicit Adopter(std::string path) : path_(std::move(path)) { prctl(PR_SET_CHILD_SUBREAPER, 1); }
  ~Adopter() {
    if (pid_ > 0 || Find()) {
      kill(pid_, SIGKILL);
      Wait(3s);
    }
    prctl(PR_SET_CHILD_SUBREAPER, 0);
  }
  Adopter(const Adopter&) = delete;
  Adopter& operator=(const Adopter&) = delete;

  // The adopted process running the program; false when there is none.
  bool Find() {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
      const std::string name = e.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      const std::string stat = ReadFile(e.path().string() + "/stat");
      const size_t close = stat.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream fields(stat.substr(close + 1));
      char state = 0;
      pid_t parent = 0;
      if (!(fields >> state >> parent) || parent != getpid()) continue;
      std::error_code linkErr;
      if (fs::read_symlink(e.path() / "exe", linkErr).string() != path_) continue;
      pid_ = std::stoi(name);
      return true;
    }
    return false;
  }

  // The found process's status once it has ended within timeout.
  std::optional<int> Wait(std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    for (;;) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return status;
      }
      if (Clock::now() >= end) return std::nullopt;
      std::this_thread::sleep_for(20ms);
    }
  }

 private:
  std::string path_;
  pid_t pid_ = -1;
};

// A private X server, so no other test's window can cover the terminal's.
class XServer {
 public:
  // One screen of the given size ("width x height x depth").
  bool Start(const std::string& logPath, const std::string& screen = "1920x1200x24") {
    int fds[2];
    if (pipe(fds) != 0) return false;
    // The write end must reach Xvfb, the read end must not.
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    const bool ok = proc_.Start({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                 screen, "-nolisten", "tcp", "-noreset"},
                                Environment({}, {}), logPath);
    close(fds[1]);
    if (!ok) {
      close(fds[0]);
      return false;
    }
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    const auto end = Clock::now() + 20s;
    while (Clock::now() < end && number.find('\n') == std::string::npos) {
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[32];
      const ssize_t n = read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      number.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos) return false;
    display_ = ":" + number.substr(0, number.find('\n'));
    return true;
  }
  const std::string& Display() const { return display_; }

 private:
  Child proc_;
  std::string display_;
};

// The global preferences the terminal last wrote; none while the file is missing or torn.
inline std::optional<pglobal::FileRecord> GlobalPrefs(const std::string& dir) {
  const std::string bytes = ReadFile(dir + "/config/quilmon.conf");
  if (bytes.empty()) return std::nullopt;
  auto r = pglobal::DecodeFile(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  if (r.err) return std::nullopt;
  return r.value;
}

// The active instrument's preferences as the terminal last wrote them; none while the file is
// missing or torn.
inline std::optional<passet::FileRecord> InstrumentPrefs(const std::string& dir,
                                                         const std::string& stock = kStock) {
  const std::string bytes = ReadFile(dir + "/config/" + stock + ".conf");
  if (bytes.empty()) return std::nullopt;
  auto r = passet::DecodeFile(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  if (r.err) return std::nullopt;
  return r.value;
}

// Pixels of the rectangle that differ between two screenshots of the same size.
inline int Changed(const e2e::Image& a, const e2e::Image& b, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y < std::min({y1, a.height, b.height}); ++y) {
    for (int x = x0; x < std::min({x1, a.width, b.width}); ++x) {
      const size_t i =
          static_cast<size_t>(y) * static_cast<size_t>(a.width) + static_cast<size_t>(x);
      const Rgb p = a.px[i], q = b.px[i];
      if (p.r != q.r || p.g != q.g || p.b != q.b) ++n;
    }
  }
  return n;
}

inline bool Near(Rgb p, col::Color c, int tol) {
  return std::abs(p.r - c.R) <= tol && std::abs(p.g - c.G) <= tol && std::abs(p.b - c.B) <= tol;
}

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/quilmon_e2e_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    terminal_.Kill();
    hub_.Stop();
    if (!HasFailure()) fs::remove_all(dir_);
  }

  // Waits (real time) until cond holds.
  static bool WaitUntil(const std::function<bool()>& cond, std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    while (Clock::now() < end) {
      if (cond()) return true;
      std::this_thread::sleep_for(20ms);
    }
    return cond();
  }

  std::vector<assethub::PacketClient> Requests(assethub::PacketClientType kind) const {
    std::vector<assethub::PacketClient> out;
    for (const auto& r : hub_.Requests()) {
      if (r.decoded && r.packet.P == kind) out.push_back(r.packet);
    }
    return out;
  }

  std::set<int64_t> HistoryDays() const {
    std::set<int64_t> days;
    for (const auto& p : Requests(assethub::PacketClientHistory)) days.insert(p.T);
    return days;
  }

  std::string Log() const { return ReadFile(dir_ + "/terminal.log"); }

  // The days the hub was asked for, for a failure's message.
  std::string AskedDays() const {
    std::string out = "days asked for, in order:";
    for (const auto& p : Requests(assethub::PacketClientHistory)) {
      out += " " + market::TimestampToDayNumber(p.T);
    }
    return out + "\n";
  }

  // A fresh folder with the terminal and an access key, the hub and a private X server.
  void Prepare(const std::string& screen = "1920x1200x24") {
    const std::string exe = dir_ + "/quilmon";
    fs::copy_file(QUILMON_E2E_EXE, exe);
    fs::permissions(exe, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    {
      std::ofstream key(dir_ + "/quilmon_accesskey.json");
      key << "{\n  \"accesskey\": \"" << kKey << "\"\n}\n";
    }
    fs::permissions(dir_ + "/quilmon_accesskey.json",
                    fs::perms::owner_read | fs::perms::owner_write);

    ASSERT_FALSE(hub_.Start()) << "the fake hub needs 127.0.0.1:" << QUILMON_E2E_HUB_PORT;
    ASSERT_FALSE(fakehub::WritePemFile(dir_ + "/hub-ca.pem", hub_.Cert().ca_pem));
    ASSERT_TRUE(x_.Start(dir_ + "/xvfb.log", screen)) << ReadFile(dir_ + "/xvfb.log");
    ASSERT_TRUE(display_.Open(x_.Display()));
  }

  void StartTerminal() {
    std::map<std::string, std::string> env = SanitizerEnvironment();
    env["DISPLAY"] = x_.Display();
    env["SSL_CERT_FILE"] = dir_ + "/hub-ca.pem";
    ASSERT_TRUE(terminal_.Start({dir_ + "/quilmon"},
                                Environment(env, {"XAUTHORITY", "WAYLAND_DISPLAY"}),
                                dir_ + "/terminal.log"));
  }

  // Until every day from the one holding leftEdge to today has been asked for.
  bool WaitForHistory(int64_t leftEdge, int64_t today) const {
    return WaitUntil(
        [&] {
          const auto days = HistoryDays();
          for (int64_t d = DayOf(leftEdge); d <= today; d += kDayMs) {
            if (days.count(d) == 0) return false;
          }
          return true;
        },
        30s);
  }

  // The instrument's cache folder holds each complete past day the hub was asked for, as whole
  // 80-byte records, and never the current day. A day that was today when the test began and
  // has ended since may be either: its request left before it was over.
  void ExpectCachedDays(const std::string& stock, const std::set<int64_t>& days,
                        int64_t started) const {
    const std::string cache = dir_ + "/cache/" + stock + "/";
    const int64_t today = DayOf(NowMs());
    for (const int64_t d : days) {
      const std::string file = cache + market::TimestampToDayNumber(d);
      if (d >= today) {
        EXPECT_FALSE(fs::exists(file)) << file;
        continue;
      }
      if (d >= DayOf(started) && !fs::exists(file)) continue;
      ASSERT_TRUE(fs::exists(file)) << file;
      const auto size = fs::file_size(file);
      EXPECT_GT(size, 0u) << file;
      EXPECT_EQ(size % 80, 0u) << file;
    }
  }

  // The instrument's preference file, written before the start.
  void SeedInstrument(passet::FileRecord rec) {
    rec.Stock = market::NewStock(kStock);
    fs::create_directories(dir_ + "/config");
    auto bytes = passet::EncodeFile(rec);
    ASSERT_FALSE(bytes.err);
    ASSERT_TRUE(WriteBytes(dir_ + "/config/" + kStock + ".conf", bytes.value));
  }

  // The global preference file with the window only: time frame and range, both autos on.
  void SeedWindow(int64_t timeframe, int64_t range) {
    pglobal::FileRecord rec;
    rec.TF = pglobal::TF{
        .Timeframe = timeframe, .TimeAuto = true, .PriceAuto = true, .TimeRange = range};
    fs::create_directories(dir_ + "/config");
    auto bytes = pglobal::EncodeFile(rec);
    ASSERT_FALSE(bytes.err);
    ASSERT_TRUE(WriteBytes(dir_ + "/config/quilmon.conf", bytes.value));
  }

  // Starts the terminal and waits until the days from the one holding left to today were asked
  // for, then parks the pointer at (x, y), closes the menu and waits for candles in the chart.
  void StartAndShowChart(int64_t left, int64_t today, int x, int y) {
    ASSERT_NO_FATAL_FAILURE(StartTerminal());
    ASSERT_TRUE(WaitForHistory(left, today)) << AskedDays() << Log();
    ASSERT_NO_FATAL_FAILURE(FindTerminalWindow());
    display_.PointerTo(win_, x, y);
    ASSERT_NO_FATAL_FAILURE(CloseMenu());
    ASSERT_TRUE(
        WaitUntil([&] { return CandlesIn(Screenshot(), 0, kChartY0, kChartX1, kChartY1); }, 15s))
        << Log();
  }

  // The terminal's window once it is mapped, with XTEST there for the input the tests send.
  void FindTerminalWindow(std::chrono::milliseconds timeout = 10s) {
    ASSERT_TRUE(WaitUntil([&] { return (win_ = display_.FindWindow("Quilmon")) != 0; }, timeout))
        << Log();
    ASSERT_TRUE(display_.HasInput()) << "the X server has no XTEST";
  }

  e2e::Image Screenshot() {
    e2e::Image img;
    EXPECT_TRUE(display_.Screenshot(win_, img));
    return img;
  }

  // More than 1,000 pixels of candle green or red in the rectangle.
  static bool CandlesIn(const e2e::Image& img, int x0, int y0, int x1, int y1) {
    return img.Count(x0, y0, x1, y1, [](Rgb p) {
      return (p.g >= 40 && p.r < 16 && p.b < 16) || (p.r >= 40 && p.g < 16 && p.b < 16);
    }) > 1000;
  }

  // A first start opens the menu over the chart: "M" closes it, seen in the saved settings.
  void CloseMenu() {
    ASSERT_TRUE(display_.Key("m"));
    ASSERT_TRUE(WaitUntil(
        [&] {
          const auto r = GlobalPrefs(dir_);
          return r && r->Mode && !r->Mode->Menu;
        },
        15s))
        << Log();
  }

  // The close button ends the program normally.
  void CloseAndExpectCleanExit(uint64_t win) {
    ASSERT_TRUE(terminal_.Running()) << Log();
    display_.RequestClose(win);
    const std::optional<int> status = terminal_.Wait(20s);
    ASSERT_TRUE(status.has_value()) << "still running after the close request\n" << Log();
    ASSERT_TRUE(WIFEXITED(*status)) << "status " << *status << "\n" << Log();
    EXPECT_EQ(WEXITSTATUS(*status), 0) << Log();
    const std::string log = Log();
    EXPECT_NE(log.find("Starting graceful shutdown..."), std::string::npos) << log;
    EXPECT_NE(log.find("Shutdown completed"), std::string::npos) << log;
  }

  std::string dir_;
  fakehub::Hub hub_{[] {
    fakehub::Hub::Options o;
    o.server.port = QUILMON_E2E_HUB_PORT;
    o.key = kKey;
    return o;
  }()};
  XServer x_;
  e2e::XDisplay display_;
  Child terminal_;
  uint64_t win_ = 0;  // set by FindTerminalWindow
};

// The hub's one-minute candles of the given days (today up to now), newest first, as the
// terminal hands its store to the analysis engines.
inline std::vector<market::Candle> ServedMinutes(const std::set<int64_t>& days, int64_t now) {
  std::vector<market::Candle> out;
  for (const fakehub::Instrument& inst : fakehub::DefaultInstruments()) {
    if (inst.stock.String() != kStock) continue;
    const fakehub::CandleGen gen(inst);
    for (const int64_t d : days) {
      const std::vector<market::Candle> day = gen.Day(d, now);
      out.insert(out.end(), day.begin(), day.end());
    }
  }
  std::reverse(out.begin(), out.end());
  return out;
}

// Where the chart puts a time and a price while its window follows now (time and price auto):
// the window's left edge as the terminal sets it, and the price range fitted to the served
// minutes of the window, with the margins the chart adds above and below.
struct ChartMap {
  int64_t left = 0;
  int64_t range = 0;
  double top = 0, bottom = 0;
  double lastClose = 0;  // the newest served minute's close: the last-price line's row

  int X(int64_t t) const {
    return static_cast<int>(static_cast<double>(t - left) * kChartX1 / static_cast<double>(range));
  }
  int Y(double price) const {
    return static_cast<int>(kChartY0 + (top - price) / (top - bottom) * (kChartY1 - kChartY0));
  }
};

inline ChartMap ChartMapAt(int64_t now, int64_t range = 36 * 3'600'000LL) {
  ChartMap m;
  m.left = LeftEdge(now, range);
  m.range = range;
  std::set<int64_t> days;
  for (int64_t d = DayOf(m.left); d <= DayOf(now); d += kDayMs) days.insert(d);
  double low = std::numeric_limits<double>::infinity();
  double high = -low;
  int64_t newest = 0;
  for (const market::Candle& c : ServedMinutes(days, now)) {
    if (c.OpenTs < m.left || c.OpenTs > m.left + range) continue;
    low = std::min(low, c.GetLowPrice());
    high = std::max(high, c.GetHighPrice());
    if (c.OpenTs > newest) {
      newest = c.OpenTs;
      m.lastClose = c.GetClosePrice();
    }
  }
  const double k = (high - low) * 0.5 / 100;
  m.top = high + 15 * k;
  m.bottom = low - 35 * k;
  return m;
}

// Pixels of colour c in the rectangle that are new since `before` and lie inside a solid patch
// of c (their 3x3 neighbourhood is all c): a label's background, not a thin line or the edge of
// a letter.
inline int NewSolid(const e2e::Image& before, const e2e::Image& after, col::Color c, int x0, int y0,
                    int x1, int y1) {
  const auto at = [](const e2e::Image& img, int x, int y) {
    return img.px[static_cast<size_t>(y) * static_cast<size_t>(img.width) + static_cast<size_t>(x)];
  };
  int n = 0;
  for (int y = std::max(y0, 1); y < std::min({y1, after.height, before.height}) - 1; ++y) {
    for (int x = std::max(x0, 1); x < std::min({x1, after.width, before.width}) - 1; ++x) {
      if (Near(at(before, x, y), c, 3)) continue;
      bool solid = true;
      for (int dy = -1; dy <= 1 && solid; ++dy) {
        for (int dx = -1; dx <= 1 && solid; ++dx) solid = Near(at(after, x + dx, y + dy), c, 3);
      }
      if (solid) ++n;
    }
  }
  return n;
}

}  // namespace e2e
