// Preference files far beyond any real use, seeded before the start: the terminal still starts,
// draws its candles and stays within a fixed resident memory. Each case records its peak
// resident memory and the processor time the terminal used while it showed the chart.
#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client/passet/passet.h"
#include "client/passet/passet_file.h"
#include "e2e_harness.h"
#include "tools/fakehub/candles.h"

namespace {

using namespace e2e;

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer's shadow memory and quarantine add a few hundred MB to every case; the
// unbounded files still go far past this.
constexpr int64_t kLimitKb = 1200 * 1024;
#else
constexpr int64_t kLimitKb = 600 * 1024;
#endif
// A run past this is stopped at once: the figure is then "more than this".
constexpr int64_t kStopKb = 2560 * 1024;

// A field of /proc/<pid>/status in kB; -1 when the process is gone.
int64_t StatusKb(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stoll(line.substr(field.size() + 1));
  }
  return -1;
}

// User and system time of the process so far, in clock ticks.
int64_t CpuTicks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = s.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(s.substr(close + 2));
  std::string f;
  int64_t utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> f; ++i) {
    if (i == 14) utime = std::stoll(f);
    if (i == 15) stime = std::stoll(f);
  }
  return utime + stime;
}

// The visible prices of the window a first start shows.
struct Span {
  int64_t left = 0, right = 0;
  double low = 0, high = 0;
};

Span ServedSpan(int64_t now) {
  Span s;
  s.left = LeftEdge(now);
  s.right = now;
  s.low = 1e300;
  s.high = -1e300;
  for (const fakehub::Instrument& inst : fakehub::DefaultInstruments()) {
    if (inst.stock.String() != kStock) continue;
    for (const market::Candle& c : fakehub::CandleGen(inst).Range(s.left, now, now)) {
      s.low = std::min(s.low, static_cast<double>(c.LowPrice));
      s.high = std::max(s.high, static_cast<double>(c.HighPrice));
    }
  }
  return s;
}

passet::RulerDraw RulerAcross(const Span& s, int64_t id) {
  passet::RulerDraw r;
  r.ID = id;
  const double w = static_cast<double>(s.right - s.left);
  r.Line = {{static_cast<double>(s.left) + w * 0.1, s.low + (s.high - s.low) * 0.2},
            {static_cast<double>(s.left) + w * 0.8, s.high - (s.high - s.low) * 0.2}};
  return r;
}

struct Case {
  const char* name;
  std::function<void(passet::FileRecord&, const Span&)> fill;
  bool clusterMode = false;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Bounds : public EndToEnd, public ::testing::WithParamInterface<Case> {};

TEST_P(Bounds, StartsDrawsCandlesAndStaysWithinMemory) {
  const Case& tc = GetParam();
  ASSERT_NO_FATAL_FAILURE(Prepare());
  const int64_t now = NowMs();
  const Span span = ServedSpan(now);
  ASSERT_LT(span.low, span.high);
  passet::FileRecord rec;
  tc.fill(rec, span);
  ASSERT_NO_FATAL_FAILURE(SeedInstrument(std::move(rec)));
  {
    std::ofstream settings(dir_ + "/quilmon_config_w_1.json");
    settings << "{\n  \"r_ruler_cluster_mode\": " << (tc.clusterMode ? "true" : "false")
             << ",\n  \"cluster_zones\": 20\n}\n";
  }
  ASSERT_NO_FATAL_FAILURE(StartTerminal());
  const pid_t pid = terminal_.Pid();
  // Watches the memory on its own thread: a run that grows past the stop mark is ended.
  std::atomic<int64_t> peak{0};
  std::atomic<bool> stopped{false};
  std::atomic<bool> watching{true};
  std::thread watcher([&] {
    while (watching.load()) {
      const int64_t hwm = StatusKb(pid, "VmHWM");
      if (hwm > peak.load()) peak.store(hwm);
      if (StatusKb(pid, "VmRSS") > kStopKb) {
        stopped.store(true);
        kill(pid, SIGKILL);
        return;
      }
      std::this_thread::sleep_for(20ms);
    }
  });
  struct Stop {
    std::atomic<bool>& w;
    std::thread& t;
    ~Stop() {
      w.store(false);
      if (t.joinable()) t.join();
    }
  } stop{watching, watcher};

  const auto started = Clock::now();
  const auto gone = [&] { return stopped.load() || !terminal_.Running(); };
  bool shown = false;
  const auto candles = [&] {
    e2e::Image img;
    return display_.Screenshot(win_, img) && CandlesIn(img, 0, kChartY0, kChartX1, kChartY1);
  };
  // Every day of the window asked for: the terminal is up and takes input.
  const auto asked = [&] {
    const auto days = HistoryDays();
    for (int64_t d = DayOf(span.left); d <= DayOf(now); d += kDayMs) {
      if (days.count(d) == 0) return false;
    }
    return true;
  };
  if (WaitUntil([&] { return gone() || asked(); }, 60s) &&
      WaitUntil([&] { return gone() || (win_ = display_.FindWindow("Quilmon")) != 0; }, 60s) &&
      !gone()) {
    // The first start's menu covers the chart.
    display_.PointerTo(win_, 300, 300);
    const bool closed =
        display_.Key("m") && WaitUntil(
                                 [&] {
                                   const auto r = GlobalPrefs(dir_);
                                   return gone() || (r && r->Mode && !r->Mode->Menu);
                                 },
                                 60s);
    shown = closed && WaitUntil([&] { return gone() || candles(); }, 60s) && !gone();
  }
  const double toCandles = std::chrono::duration<double>(Clock::now() - started).count();
  // Processor time while the chart is shown, in cores.
  double cores = 0;
  if (shown) {
    const int64_t t0 = CpuTicks(pid);
    const auto w0 = Clock::now();
    std::this_thread::sleep_for(4s);
    const int64_t t1 = CpuTicks(pid);
    const double wall = std::chrono::duration<double>(Clock::now() - w0).count();
    cores = static_cast<double>(t1 - t0) / static_cast<double>(sysconf(_SC_CLK_TCK)) / wall;
  }
  const int64_t hwm = StatusKb(pid, "VmHWM");
  if (hwm > peak.load()) peak.store(hwm);
  std::printf("[bounds] %-28s peak %s%lld MB, %.2f cores, candles after %.1f s%s\n", tc.name,
              stopped ? ">" : "", static_cast<long long>(peak.load() / 1024), cores, toCandles,
              shown ? "" : " (no candles)");
  RecordProperty("peak_kb", static_cast<int>(peak.load()));
  EXPECT_FALSE(stopped.load()) << "more than " << kStopKb / 1024 << " MB resident";
  EXPECT_TRUE(shown) << Log().substr(0, 4000);
  EXPECT_GT(peak.load(), 0);
  EXPECT_LT(peak.load(), kLimitKb) << "peak resident memory in kB";
}

// The zone over the whole window with n levels across its prices, each named name.
std::function<void(passet::FileRecord&, const Span&)> Zone(int n, std::string name) {
  return [n, name](passet::FileRecord& r, const Span& s) {
    r.SmartLevelZone.ON = true;
    r.SmartLevelZone.LeftZoneI = s.left;
    r.SmartLevelZone.RightZoneI = s.right;
    for (int i = 0; i < n; ++i) {
      passet::SmartLevelItem it;
      it.Show = true;
      it.SmartPrice = s.low + (s.high - s.low) * (i % 100 + 1) / 102;
      it.SmartTS = s.left;
      it.Name = name;
      it.IsDash = true;
      it.Segment = 6;
      it.Gap = 4;
      r.SmartLevelZone.ZoneItems.push_back(std::move(it));
    }
  };
}

// Predictions on with n levels, all on: the fixed levels over and over.
std::function<void(passet::FileRecord&, const Span&)> Levels(int n) {
  return [n](passet::FileRecord& r, const Span&) {
    r.Prediction = passet::NewPrediction();
    r.Prediction->On = true;
    const std::vector<passet::PredDev> fixed = r.Prediction->Deviations;
    r.Prediction->Deviations.clear();
    for (int i = 0; i < n; ++i) {
      r.Prediction->Deviations.push_back(
          {fixed[static_cast<size_t>(i) % fixed.size()].Deviation, true});
    }
  };
}

std::function<void(passet::FileRecord&, const Span&)> Rulers(int n) {
  return [n](passet::FileRecord& r, const Span& s) {
    for (int i = 0; i < n; ++i) r.RulersDraw.push_back(RulerAcross(s, i + 1));
  };
}

const Case kCases[] = {
    {"file without lists (for scale)", [](passet::FileRecord&, const Span&) {}},
    {"zone label of 10 MiB", Zone(1, std::string(10 << 20, 'x'))},
    {"zone label of 100 MiB", Zone(1, std::string(100 << 20, 'x'))},
    {"1e5 zone items", Zone(100000, " HI-Liq")},
    {"1e5 prediction levels", Levels(100000)},
    {"1e6 prediction levels", Levels(1000000)},
    {"1e3 rulers, clusters", Rulers(1000), true},
    {"1e4 rulers, clusters", Rulers(10000), true},
    {"1 ruler, 1e5 cluster items",
     [](passet::FileRecord& r, const Span& s) {
       passet::RulerDraw ruler = RulerAcross(s, 1);
       ruler.Cluster.DontUpdate = true;
       const double lo = ruler.Line.Origin.Y, hi = ruler.Line.Target.Y;
       for (int i = 0; i < 100000; ++i) {
         const double a = lo + (hi - lo) * i / 100000, b = lo + (hi - lo) * (i + 1) / 100000;
         ruler.Cluster.Items.push_back({a, b, i % 2 == 0 ? 1.5 : -2.5, 100});
       }
       r.RulersDraw.push_back(std::move(ruler));
     },
     true},
    {"1e5 lines",
     [](passet::FileRecord& r, const Span& s) {
       for (int i = 0; i < 100000; ++i) {
         passet::LineDraw l;
         l.ID = i + 1;
         l.Line = RulerAcross(s, 0).Line;
         l.Line.Target.Y -= (s.high - s.low) * (i % 50) / 100;
         r.LinesDraw.push_back(l);
       }
     }},
};

INSTANTIATE_TEST_SUITE_P(HostilePreferences, Bounds, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) {
                           std::string n;
                           for (const char* c = i.param.name; *c != 0; ++c) {
                             n += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           }
                           return n;
                         });

}  // namespace
