// The terminal as a user meets it: the real program, built against the loopback hub and download
// host, started in a fresh folder, in a private X server. One test checks what the hub receives,
// what the cache holds, what the window shows, and that closing the window ends the program
// cleanly; one that the forecast key draws the signals of the instrument's stored settings; the
// last ones that a newer published build replaces the program and is started, that a program
// announcing an older version than the host is installed once, and that a shared library is not
// installed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <link.h>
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
#include <memory>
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
#include "e2e_harness.h"
#include "modules/ext/ext.h"
#include "modules/ui/col/col.h"
#include "testutil/https_server.h"
#include "tools/fakehub/hub.h"
#include "x_display.h"

namespace {

using namespace e2e;

TEST_F(EndToEnd, ConnectsLoadsHistoryPollsDrawsAndClosesCleanly) {
  ASSERT_NO_FATAL_FAILURE(Prepare());
  const int64_t started = NowMs();
  ASSERT_NO_FATAL_FAILURE(StartTerminal());

  // ---- connects and asks for the list, then for today ----
  const int64_t today = DayOf(started);
  ASSERT_TRUE(WaitUntil([&] { return HistoryDays().count(today) != 0; }, 30s)) << Log();
  const auto lists = Requests(assethub::PacketClientList);
  ASSERT_FALSE(lists.empty());
  EXPECT_EQ(lists[0].K, kKey);

  // ---- and for earlier days until the visible window is covered ----
  // With time auto-centring the window starts 27 hours before now.
  const int64_t leftDay = DayOf(LeftEdge(started));
  ASSERT_TRUE(WaitForHistory(LeftEdge(started), today)) << Log();
  std::this_thread::sleep_for(1500ms);  // nothing further is asked for once covered
  const std::set<int64_t> days = HistoryDays();
  RecordProperty("history_days", static_cast<int>(days.size()));
  EXPECT_GE(*days.begin(), leftDay - kDayMs);
  for (const auto& p : Requests(assethub::PacketClientHistory)) {
    EXPECT_EQ(p.S.String(), kStock);
    EXPECT_EQ(p.K, kKey);
  }

  // ---- complete past days are in the cache, today is not ----
  ASSERT_NO_FATAL_FAILURE(ExpectCachedDays(kStock, days, started));

  // ---- live updates about once a second ----
  std::vector<Clock::time_point> seen;
  size_t count = Requests(assethub::PacketClientUpdate).size();
  const auto watchEnd = Clock::now() + 5s;
  while (Clock::now() < watchEnd) {
    const size_t now = Requests(assethub::PacketClientUpdate).size();
    if (now > count) seen.push_back(Clock::now());
    count = now;
    std::this_thread::sleep_for(10ms);
  }
  RecordProperty("update_requests_in_5s", static_cast<int>(seen.size()));
  ASSERT_GE(seen.size(), 3u);
  // Arrival times at the hub carry the terminal's send delays and this loop's own scheduling
  // (large under sanitizers on a loaded machine); the exact 1000 ms spacing of the decisions
  // is checked on a fake clock by the session tests. Here: no burst, no stall.
  for (size_t i = 1; i < seen.size(); ++i) {
    const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(seen[i] - seen[i - 1]);
    EXPECT_GE(gap.count(), 500) << i;
    EXPECT_LE(gap.count(), 3000) << i;
  }
  for (const auto& p : Requests(assethub::PacketClientUpdate)) EXPECT_EQ(p.S.String(), kStock);

  // ---- the window shows candles and the instrument in the status bar ----
  ASSERT_NO_FATAL_FAILURE(FindTerminalWindow());
  const uint64_t win = win_;
  e2e::Image shot;
  ASSERT_TRUE(display_.Screenshot(win, shot));
  ASSERT_EQ(shot.width, 1200);
  ASSERT_EQ(shot.height, 675);
  // Chart view: 0..1092 across, 20..655 down (display factor 1 under Xvfb).
  const int weighted = shot.Count(0, 20, 1092, 655, [](Rgb p) {
    return p.r > 200 && p.g > 200 && p.b < 80;  // the yellow weighted-price line of a candle
  });
  const int bodies = shot.Count(0, 20, 1092, 655, [](Rgb p) {
    return (p.g >= 40 && p.r < 16 && p.b < 16) || (p.r >= 40 && p.g < 16 && p.b < 16);
  });
  RecordProperty("weighted_price_pixels", weighted);
  RecordProperty("candle_body_pixels", bodies);
  EXPECT_GT(weighted, 100);
  EXPECT_GT(bodies, 1000);
  // The instrument button: exactly as wide as its text, white letters on its background.
  const std::string name = market::NewStock(kStock).DescriptionName();
  const int right = 10 + static_cast<int>(static_cast<double>(name.size()) * 10.5);
  const col::Color bg = col::Accent;  // the menu is open on a first start
  const int area = (right - 10) * 20;
  const auto isBg = [&](Rgb p) { return Near(p, bg, 3); };
  const int bgInside = shot.Count(10, 0, right, 20, isBg);
  const int letters =
      shot.Count(10, 0, right, 20, [](Rgb p) { return p.r > 200 && p.g > 200 && p.b > 200; });
  const int bgBefore = shot.Count(0, 0, 9, 20, isBg);
  const int bgAfter = shot.Count(right + 2, 0, right + 10, 20, isBg);
  RecordProperty("name_background_pixels", bgInside);
  RecordProperty("name_letter_pixels", letters);
  EXPECT_GT(bgInside, area / 3);
  EXPECT_GT(letters, static_cast<int>(name.size()) * 5);
  EXPECT_EQ(bgBefore, 0);
  EXPECT_EQ(bgAfter, 0);

  // ---- the user's input: "M", a time-frame key, a drag and a wheel scroll over the chart and a
  // click on a status-bar toggle; the global preferences are written 2 s after a change ----
  auto prefsHold = [&](const std::function<bool(const pglobal::FileRecord&)>& cond) {
    return WaitUntil(
        [&] {
          const auto r = GlobalPrefs(dir_);
          return r && r->TF && r->Mode && cond(*r);
        },
        15s);
  };
  // Chart area (display factor 1): the pointer rests in it between the steps.
  constexpr int kX0 = 500, kY0 = 300;
  // Lets the terminal redraw after a step (it redraws within a frame; live updates also come).
  auto settle = [] { std::this_thread::sleep_for(800ms); };
  display_.PointerTo(win, kX0, kY0);
  settle();

  // "M" closes the menu, which a first start opens: the instrument button loses its accent.
  ASSERT_TRUE(display_.Key("m"));
  ASSERT_TRUE(prefsHold([](const pglobal::FileRecord& r) { return !r.Mode->Menu; })) << Log();
  settle();
  e2e::Image img = Screenshot();
  EXPECT_EQ(img.Count(10, 0, right, 20, isBg), 0);
  EXPECT_GT(img.Count(10, 0, right, 20, [](Rgb p) { return Near(p, col::PanelLight, 3); }),
            area / 3);

  // "4": one-hour candles.
  ASSERT_TRUE(display_.Key("4"));
  ASSERT_TRUE(prefsHold([](const pglobal::FileRecord& r) { return r.TF->Timeframe == 3'600'000; }))
      << Log();
  settle();

  // A drag to the right and down moves the chart with the pointer and stops the auto-fit.
  const e2e::Image beforeDrag = Screenshot();
  display_.Button(1, true);
  for (int step = 1; step <= 4; ++step) {
    display_.PointerTo(win, kX0 + 50 * step, kY0 + 15 * step);
    std::this_thread::sleep_for(50ms);
  }
  display_.Button(1, false);
  display_.PointerTo(win, kX0, kY0);
  ASSERT_TRUE(prefsHold([](const pglobal::FileRecord& r) {
    return !r.TF->TimeAuto && !r.TF->PriceAuto;
  })) << Log();
  settle();
  const e2e::Image afterDrag = Screenshot();
  const int dragged = Changed(beforeDrag, afterDrag, 0, kChartY0, kChartX1, kChartY1);
  RecordProperty("chart_pixels_changed_by_drag", dragged);
  EXPECT_GT(dragged, 3000);

  // One wheel step up over the chart widens the visible time range by a tenth.
  const int64_t range = GlobalPrefs(dir_)->TF->TimeRange;
  display_.Button(4, true);
  display_.Button(4, false);
  ASSERT_TRUE(prefsHold([&](const pglobal::FileRecord& r) { return r.TF->TimeRange != range; }))
      << Log();
  EXPECT_NEAR(static_cast<double>(GlobalPrefs(dir_)->TF->TimeRange),
              static_cast<double>(range) * 1.1, 1.0);
  settle();
  const e2e::Image afterScroll = Screenshot();
  const int zoomed = Changed(afterDrag, afterScroll, 0, kChartY0, kChartX1, kChartY1);
  RecordProperty("chart_pixels_changed_by_scroll", zoomed);
  EXPECT_GT(zoomed, 3000);

  // The "SMART" toggle of the status bar: after the name, "|TF:", "1 hour", "|MODE:", "AT" and
  // "AP", each 10.5 pixels a letter, the labels 10.5 and the toggles 4 pixels apart.
  const int smartX0 = right + 247, smartX1 = right + 299;
  auto isDark = [](Rgb p) { return Near(p, col::PanelDark, 3); };
  auto isLight = [](Rgb p) { return Near(p, col::PanelLight, 3); };
  const int smartArea = (smartX1 - smartX0 - 4) * 16;
  EXPECT_GT(afterScroll.Count(smartX0 + 2, 2, smartX1 - 2, 18, isDark), smartArea / 3)
      << "smart candles start off";
  display_.PointerTo(win, (smartX0 + smartX1) / 2, 10);
  std::this_thread::sleep_for(100ms);
  display_.Button(1, true);
  display_.Button(1, false);
  ASSERT_TRUE(prefsHold([](const pglobal::FileRecord& r) { return r.Mode->SmartCandle; })) << Log();
  settle();
  img = Screenshot();
  EXPECT_EQ(img.Count(smartX0 + 2, 2, smartX1 - 2, 18, isDark), 0);
  EXPECT_GT(img.Count(smartX0 + 2, 2, smartX1 - 2, 18, isLight), smartArea / 3);
  // Everything else kept what the steps before it left.
  const auto prefs = GlobalPrefs(dir_);
  ASSERT_TRUE(prefs && prefs->TF && prefs->Mode);
  EXPECT_EQ(prefs->TF->Timeframe, 3'600'000);
  EXPECT_FALSE(prefs->TF->TimeAuto);
  EXPECT_FALSE(prefs->Mode->Menu);

  // ---- closing the window ends the program with status 0 ----
  CloseAndExpectCleanExit(win);
}

// ---- forecast display
// ------------------------------------------------------------------------------------------

// Every signal the engine makes of those minutes with the settings f, oldest first.
std::vector<forecast::Signal> SignalsOf(const passet::ForecastPref& f,
                                        const std::vector<market::Candle>& newestFirst) {
  forecast::Forecast engine(f.StepMin, f.DepthMin, 0);
  engine.CalcRealTime(f, newestFirst);
  return engine.GetCacheSignals(std::numeric_limits<double>::lowest());
}

TEST_F(EndToEnd, ForecastKeyShowsTheSignalsOfTheSeededSettings) {
  ASSERT_NO_FATAL_FAILURE(Prepare());
  // A five-day window of hourly candles: the terminal loads every minute back to its left edge,
  // so a one-day grid has several points in the store.
  constexpr int64_t kRange = 5 * kDayMs;
  constexpr int64_t kHour = 3'600'000;
  // Signals this far right of the left edge have room for their labels.
  constexpr int64_t kLabelRoom = 12 * kHour;
  const int64_t started = NowMs();
  const int64_t today = DayOf(started);
  const int64_t left = LeftEdge(started, kRange);

  // ---- settings as a tuning leaves them: a one-day grid anchored some hours before now, a depth
  // and a reverse factor. The served prices change with the date, so the first candidate whose
  // signals in the window show both types (else at least one) is taken; whether there are any is
  // decided by the engine itself on the data the hub serves. ----
  std::set<int64_t> days;
  for (int64_t d = DayOf(left); d <= today; d += kDayMs) days.insert(d);
  const std::vector<market::Candle> predicted = ServedMinutes(days, started);
  const auto typesShown = [&](const std::vector<forecast::Signal>& signals, int64_t from) {
    std::set<forecast::SignalType> types;
    for (const forecast::Signal& s : signals) {
      if (s.TS >= static_cast<double>(from) && s.Type != forecast::SignalNone) types.insert(s.Type);
    }
    return types.size();
  };
  std::vector<passet::ForecastPref> candidates;
  for (const int64_t hoursAgo : {2, 5, 8, 11, 14, 17, 20}) {
    for (const int64_t depth : {60, 240, 720}) {
      for (const double reverse : {1.0, 0.5, 2.0}) {
        passet::ForecastPref f;
        f.StepMin = 1440;
        f.DepthMin = depth;
        f.TS = (started - hoursAgo * kHour) / kMinuteMs * kMinuteMs;
        f.Reverse = reverse;
        f.StepStr = std::to_string(f.StepMin);
        f.DepthStr = std::to_string(f.DepthMin);
        candidates.push_back(f);
      }
    }
  }
  std::optional<passet::ForecastPref> chosen;
  size_t chosenTypes = 0;
  for (const passet::ForecastPref& f : candidates) {
    const size_t types = typesShown(SignalsOf(f, predicted), left + kLabelRoom);
    if (types > chosenTypes) {
      chosen = f;
      chosenTypes = types;
    }
    if (chosenTypes == 2) break;
  }
  ASSERT_TRUE(chosen.has_value()) << "no candidate settings give a signal on the served days";
  RecordProperty("forecast_anchor_ts", std::to_string(chosen->TS));
  RecordProperty("forecast_depth", static_cast<int>(chosen->DepthMin));
  RecordProperty("forecast_reverse", std::to_string(chosen->Reverse));

  // ---- seeded before the start: the instrument's settings and the window ----
  {
    passet::FileRecord rec;
    rec.Forecast = *chosen;
    ASSERT_NO_FATAL_FAILURE(SeedInstrument(rec));
  }
  ASSERT_NO_FATAL_FAILURE(SeedWindow(kHour, kRange));

  // The pointer (and with it the crosshair) stays in a corner of the chart throughout.
  ASSERT_NO_FATAL_FAILURE(StartAndShowChart(left, today, 30, 40));
  const uint64_t win = win_;
  std::this_thread::sleep_for(1s);  // the last history reply and the rebuild reach the chart
  const e2e::Image before = Screenshot();

  // ---- "F": the display goes on (signals, not series), and the global preferences keep it ----
  ASSERT_TRUE(display_.Key("f"));
  ASSERT_TRUE(WaitUntil(
      [&] {
        const auto r = GlobalPrefs(dir_);
        return r && r->Mode && r->Mode->ForecastOn;
      },
      15s))
      << Log();
  const auto prefs = GlobalPrefs(dir_);
  ASSERT_TRUE(prefs && prefs->Mode && prefs->TF);
  EXPECT_FALSE(prefs->Mode->ForecastSeriesMode);
  EXPECT_FALSE(prefs->Mode->ForecastOn2);
  EXPECT_EQ(prefs->TF->TimeRange, kRange);

  // ---- each signal the engine makes of the served minutes has its label on the chart: new
  // solid patches of its type's colour just left of its minute ----
  const std::vector<forecast::Signal> expected =
      SignalsOf(*chosen, ServedMinutes(HistoryDays(), NowMs()));
  struct Mark {
    forecast::Signal signal;
    col::Color colour;
  };
  std::vector<Mark> marks;
  for (const forecast::Signal& s : expected) {
    if (s.TS < static_cast<double>(left + kLabelRoom)) continue;
    if (s.Type == forecast::SignalLong) marks.push_back({s, col::Green});
    if (s.Type == forecast::SignalShort) marks.push_back({s, col::DeepRed});
  }
  ASSERT_FALSE(marks.empty()) << "the served days changed between the choice and the start";
  std::vector<int> found(marks.size(), 0);
  const auto labelsShown = [&] {
    const e2e::Image after = Screenshot();
    const int64_t l = LeftEdge(NowMs(), kRange);
    bool all = true;
    for (size_t i = 0; i < marks.size(); ++i) {
      const int x = ext::ToInt32((marks[i].signal.TS - static_cast<double>(l)) * kChartX1 /
                                 static_cast<double>(kRange));
      found[i] = NewSolid(before, after, marks[i].colour, x - 160, kChartY0, x + 4, kChartY1);
      all = all && found[i] >= 40;
    }
    return all;
  };
  const bool shown = WaitUntil(labelsShown, 10s);
  for (size_t i = 0; i < marks.size(); ++i) {
    RecordProperty("label_pixels_" + std::to_string(i), found[i]);
    EXPECT_GE(found[i], 40) << "signal at " << ext::ToInt64(marks[i].signal.TS) << " type "
                            << marks[i].signal.Type;
  }
  EXPECT_TRUE(shown) << Log();

  CloseAndExpectCleanExit(win);
}

// ---- self-update
// ---------------------------------------------------------------------------------

// The version the terminal under test was built as.
constexpr const char* kInstalledVersion = "2026_05_18_14";

// The archive path a Linux build of this processor asks the download host for.
#if defined(__aarch64__)
constexpr const char* kArchivePath = "/downloads/quilmon_linux_arm.zip";
#else
constexpr const char* kArchivePath = "/downloads/quilmon_linux_intel.zip";
#endif

// A ZIP archive holding one program file named "quilmon", stored as it is: the terminal itself
// takes seconds to compress.
std::string ArchiveWithProgram(const std::string& program, const std::string& dir) {
  const std::string path = dir + "/made.zip";
  int code = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (za == nullptr) return "";
  zip_source_t* src = zip_source_buffer(za, program.data(), program.size(), 0);
  const zip_int64_t i = src != nullptr ? zip_file_add(za, "quilmon", src, 0) : -1;
  if (i < 0) {
    zip_discard(za);
    return "";
  }
  zip_set_file_compression(za, static_cast<zip_uint64_t>(i), ZIP_CM_STORE, 0);
  zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(i), 0, ZIP_OPSYS_UNIX,
                                   static_cast<zip_uint32_t>(0100755) << 16);
  if (zip_close(za) != 0) return "";
  const std::string bytes = ReadFile(path);
  fs::remove(path);
  return bytes;
}

int FindLibz(dl_phdr_info* info, size_t, void* data) {
  const std::string name = info->dlpi_name != nullptr ? info->dlpi_name : "";
  if (name.find("/libz.so") == std::string::npos) return 0;
  *static_cast<std::string*>(data) = name;
  return 1;
}

// The bytes of a shared library this test has loaded (libz): of this machine, but no program.
std::string SharedLibrary() {
  std::string path;
  dl_iterate_phdr(&FindLibz, &path);
  return path.empty() ? "" : ReadFile(path);
}

class SelfUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/quilmon_e2e_update_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    auto cert = fakehub::MakeTestCert();
    ASSERT_FALSE(cert.err) << cert.err.message();
    cert_ = cert.value;
    ASSERT_FALSE(fakehub::WritePemFile(dir_ + "/host-ca.pem", cert_.ca_pem));
    ASSERT_TRUE(x_.Start(dir_ + "/xvfb.log")) << ReadFile(dir_ + "/xvfb.log");
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(dir_);
  }

  // A download host on the fixed port that publishes a newer version and serves archive().
  std::unique_ptr<testutil::HttpsServer> Host(std::function<std::string()> archive) {
    return HostAnswering([archive] { return testutil::HttpResponse(200, "OK", archive()); });
  }
  // The same, answering the archive's path with answer().
  std::unique_ptr<testutil::HttpsServer> HostAnswering(
      std::function<testutil::HttpReply()> answer) {
    auto host = std::make_unique<testutil::HttpsServer>(
        cert_,
        [answer](const std::string& path) -> testutil::HttpReply {
          if (path == "/downloads/version.json") {
            return testutil::HttpResponse(200, "OK", R"({"version": "2099_01_01_00"})");
          }
          if (path == kArchivePath) return answer();
          return testutil::HttpResponse(404, "Not Found", "");
        },
        QUILMON_E2E_DOWNLOAD_PORT);
    EXPECT_TRUE(host->Listening())
        << "the download host needs 127.0.0.1:" << QUILMON_E2E_DOWNLOAD_PORT;
    return host;
  }

  // The terminal installed in a fresh folder <dir>/run.
  void Install() {
    run_ = dir_ + "/run";
    fs::create_directories(run_);
    exe_ = run_ + "/quilmon";
    fs::copy_file(QUILMON_E2E_EXE, exe_);
    fs::permissions(exe_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  }

  // Starts the installed terminal.
  void StartTerminal(Child& terminal) {
    std::map<std::string, std::string> env = SanitizerEnvironment();
    env["DISPLAY"] = x_.Display();
    env["SSL_CERT_FILE"] = dir_ + "/host-ca.pem";
    ASSERT_TRUE(terminal.Start({exe_}, Environment(env, {"XAUTHORITY", "WAYLAND_DISPLAY"}), Log()));
  }

  // Expects the terminal to end by itself within timeout with exit status 0.
  void ExpectNormalEnd(Child& terminal, std::chrono::milliseconds timeout) {
    const std::optional<int> status = terminal.Wait(timeout);
    ASSERT_TRUE(status.has_value()) << "still running\n" << Output();
    ASSERT_TRUE(WIFEXITED(*status)) << *status << "\n" << Output();
    EXPECT_EQ(WEXITSTATUS(*status), 0) << Output();
  }

  // Runs the installed terminal until it ends and expects exit status 0.
  void RunTerminal() {
    Child terminal;
    ASSERT_NO_FATAL_FAILURE(StartTerminal(terminal));
    ASSERT_NO_FATAL_FAILURE(ExpectNormalEnd(terminal, 60s));
  }

  // Runs the installed terminal, expects its window to open as the installed build's version,
  // closes it and expects exit status 0.
  void RunShowingThisVersion() {
    Child terminal;
    ASSERT_NO_FATAL_FAILURE(StartTerminal(terminal));
    XDisplay display;
    ASSERT_TRUE(display.Open(x_.Display()));
    const std::string title = "Quilmon   v" + ext::GetDateVersion(kInstalledVersion).value;
    uint64_t win = 0;
    const auto end = Clock::now() + 30s;
    while ((win = display.FindWindow(title)) == 0 && terminal.Running() && Clock::now() < end) {
      std::this_thread::sleep_for(50ms);
    }
    ASSERT_NE(win, 0u) << "no window titled " << title << "\n" << Output();
    display.RequestClose(win);
    ASSERT_NO_FATAL_FAILURE(ExpectNormalEnd(terminal, 20s));
  }

  // Nothing of the update is left beside the program.
  void ExpectNoLeftovers() {
    const std::vector<std::string> names = {".quilmon.old", ".quilmon.new", "update",
                                            fs::path(kArchivePath).filename().string()};
    for (const std::string& name : names) {
      EXPECT_FALSE(fs::exists(run_ + "/" + name)) << name << "\n" << Output();
    }
  }

  static size_t Count(const std::vector<std::string>& paths, const std::string& path) {
    return static_cast<size_t>(std::count(paths.begin(), paths.end(), path));
  }
  static size_t Count(const std::string& text, const std::string& line) {
    size_t n = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
    return n;
  }

  std::string Log() const { return run_ + "/terminal.log"; }
  std::string Output() const { return ReadFile(Log()); }

  std::string dir_;
  std::string run_;
  std::string exe_;
  fakehub::TestCert cert_;
  XServer x_;
};

TEST_F(SelfUpdate, NewerBuildReplacesTheProgramAndStarts) {
  const std::string newBuild = ReadFile(QUILMON_E2E_NEW_BUILD);
  const std::string goodArchive = ArchiveWithProgram(newBuild, dir_);
  ASSERT_FALSE(goodArchive.empty());
  std::atomic<bool> broken{true};
  auto host = Host([&] { return broken ? std::string("not an archive") : goodArchive; });
  ASSERT_TRUE(host->Listening());
  ASSERT_NO_FATAL_FAILURE(Install());
  const std::string original = ReadFile(exe_);

  // ---- a broken archive: nothing installed, the window opens as this version ----
  ASSERT_NO_FATAL_FAILURE(RunShowingThisVersion());
  EXPECT_NE(Output().find("Ошибка распаковки: "), std::string::npos) << Output();
  EXPECT_TRUE(ReadFile(exe_) == original) << "the program changed";
  EXPECT_FALSE(fs::exists(run_ + "/new_build_started"));
  EXPECT_FALSE(fs::exists(run_ + "/.quilmon.old"));

  // ---- the next start checks again, and this time the archive is sound ----
  broken = false;
  ASSERT_NO_FATAL_FAILURE(RunTerminal());
  const std::string out = Output();
  for (const char* line :
       {"Архив успешно скачан", "Новый файл: ", "Обновление выполнено успешно!",
        "Обновление успешно! Перезапускаю программу...", "Старый файл успешно удален"}) {
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  }
  // The new program was started: it left its marker before the terminal ended.
  EXPECT_EQ(ReadFile(run_ + "/new_build_started"), run_ + "\n") << out;
  EXPECT_TRUE(ReadFile(exe_) == newBuild) << "the program was not replaced";
  ExpectNoLeftovers();
  const std::vector<std::string> paths = host->Paths();
  EXPECT_EQ(Count(paths, "/downloads/version.json"), 2u);
  EXPECT_EQ(Count(paths, kArchivePath), 2u);
}

// The archive's program announces an older version than the host: it is installed once, and
// the copy the update started opens its window instead of installing itself again.
TEST_F(SelfUpdate, ArchiveOfAnOlderVersionIsInstalledOnce) {
  const std::string archive = ArchiveWithProgram(ReadFile(QUILMON_E2E_EXE), dir_);
  ASSERT_FALSE(archive.empty());
  auto host = Host([&] { return archive; });
  ASSERT_TRUE(host->Listening());
  ASSERT_NO_FATAL_FAILURE(Install());

  // The updating terminal ends once the new copy has run for a while.
  Adopter adopter(exe_);
  ASSERT_NO_FATAL_FAILURE(RunTerminal());
  XDisplay display;
  ASSERT_TRUE(display.Open(x_.Display()));
  uint64_t win = 0;
  const auto end = Clock::now() + 15s;
  while ((win = display.FindWindow("Quilmon")) == 0 && Clock::now() < end) {
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_NE(win, 0u) << "no window\n" << Output();
  ASSERT_TRUE(adopter.Find()) << Output();
  const std::string out = Output();
  EXPECT_EQ(Count(out, "Обновление выполнено успешно!"), 1u) << out;
  EXPECT_EQ(Count(out, "Обновление 2099_01_01_00 уже установлено, повторная установка пропущена"),
            1u)
      << out;
  ExpectNoLeftovers();
  const std::vector<std::string> paths = host->Paths();
  EXPECT_EQ(Count(paths, "/downloads/version.json"), 2u);
  EXPECT_EQ(Count(paths, kArchivePath), 1u);

  // Closing the window ends the copy as usual.
  display.RequestClose(win);
  const std::optional<int> status = adopter.Wait(20s);
  ASSERT_TRUE(status.has_value()) << "still running after the close request\n" << Output();
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status << "\n" << Output();
  EXPECT_NE(Output().find("Shutdown completed"), std::string::npos) << Output();
}

// A shared library named like the program is no program: nothing is installed.
TEST_F(SelfUpdate, SharedLibraryIsNotInstalled) {
  const std::string library = SharedLibrary();
  ASSERT_FALSE(library.empty()) << "the test has no libz loaded";
  const std::string archive = ArchiveWithProgram(library, dir_);
  ASSERT_FALSE(archive.empty());
  auto host = Host([&] { return archive; });
  ASSERT_TRUE(host->Listening());
  ASSERT_NO_FATAL_FAILURE(Install());
  const std::string original = ReadFile(exe_);

  ASSERT_NO_FATAL_FAILURE(RunShowingThisVersion());
  EXPECT_NE(Output().find("Ошибка применения обновления: не найден исполняемый файл в "
                          "обновлении: исполняемый файл не найден в " +
                          run_ + "/update"),
            std::string::npos)
      << Output();
  EXPECT_TRUE(ReadFile(exe_) == original) << "the program changed\n" << Output();
  EXPECT_FALSE(fs::exists(run_ + "/.quilmon.old"));
  EXPECT_EQ(Count(host->Paths(), kArchivePath), 1u);
}

// A failed update keeps the program in place and opens the window as this version, with the
// reason in the log; the next start tries again.
TEST_F(SelfUpdate, FailedUpdateOpensTheWindowAsThisVersion) {
  struct Case {
    const char* name;
    testutil::HttpReply answer;
    std::string reason;
  };
  const Case cases[] = {
      {"not_a_zip", testutil::HttpResponse(200, "OK", "not an archive"), "Ошибка распаковки: "},
      {"download_fails", testutil::HttpResponse(404, "Not Found", ""),
       "Ошибка скачивания: ошибка сервера: 404 Not Found"},
  };
  ASSERT_NO_FATAL_FAILURE(Install());
  const std::string original = ReadFile(exe_);
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    auto host = HostAnswering([&] { return tc.answer; });
    ASSERT_TRUE(host->Listening());
    for (int start = 0; start < 2; ++start) {
      ASSERT_NO_FATAL_FAILURE(RunShowingThisVersion());
      EXPECT_NE(Output().find(tc.reason), std::string::npos) << Output();
      EXPECT_NE(
          Output().find(std::string("Update not installed, starting version ") + kInstalledVersion),
          std::string::npos)
          << Output();
      EXPECT_TRUE(ReadFile(exe_) == original) << "the program changed\n" << Output();
    }
    EXPECT_EQ(Count(host->Paths(), kArchivePath), 2u);
    EXPECT_FALSE(fs::exists(run_ + "/new_build_started"));
    EXPECT_FALSE(fs::exists(run_ + "/.quilmon.old"));
  }
}

// SIGTERM while the archive is still coming: the download is abandoned and its file removed,
// nothing is installed or started, and the program ends promptly and normally.
TEST_F(SelfUpdate, TermDuringTheDownloadEndsTheProgram) {
  const std::string archive = ArchiveWithProgram(ReadFile(QUILMON_E2E_NEW_BUILD), dir_);
  ASSERT_FALSE(archive.empty());
  // The archive in a hundred pieces, 200 ms apart: twenty seconds in all.
  auto host = HostAnswering([&] {
    testutil::HttpReply r("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(archive.size()) +
                          "\r\nConnection: close\r\n\r\n");
    const size_t step = (archive.size() + 99) / 100;
    for (size_t at = 0; at < archive.size(); at += step)
      r.pieces.push_back(archive.substr(at, step));
    r.pauseMs = 200;
    return r;
  });
  ASSERT_TRUE(host->Listening());
  ASSERT_NO_FATAL_FAILURE(Install());
  const std::string original = ReadFile(exe_);
  const std::string partial = run_ + "/" + fs::path(kArchivePath).filename().string();

  Child terminal;
  ASSERT_NO_FATAL_FAILURE(StartTerminal(terminal));
  // The download has begun: the first bytes are on disk.
  std::error_code ec;
  const auto end = Clock::now() + 30s;
  while (!(fs::file_size(partial, ec) > 0 && !ec) && terminal.Running() && Clock::now() < end) {
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(fs::file_size(partial, ec) > 0 && !ec) << Output();
  ASSERT_EQ(kill(terminal.Pid(), SIGTERM), 0);
  ASSERT_NO_FATAL_FAILURE(ExpectNormalEnd(terminal, 5s));

  EXPECT_TRUE(ReadFile(exe_) == original) << "the program changed\n" << Output();
  EXPECT_FALSE(fs::exists(run_ + "/new_build_started")) << Output();
  ExpectNoLeftovers();
  EXPECT_EQ(Output().find("Shutdown completed"), std::string::npos) << "a session ran\n"
                                                                    << Output();
}

}  // namespace
