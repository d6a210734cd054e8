/*
 * Tests the per-window preferences record: its built-in defaults, the config file it loads and
 * saves, the statistics steps, every setter and whether it schedules a save, the save debounced on
 * the fixture's timer service, and calls made from several threads at once. Each test builds
 * records with Fresh, which wires them to one TimerService driven by a FakeClock. Time moves only
 * when a test advances the clock. SavesDone waits for fired timers and then for the background
 * writer, so ReadRecord sees what was saved. The hand-built Future* types encode a record with
 * extra and reordered fields, to check that loading ignores what it does not know.
 */
#include "client/pglobal/pglobal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <latch>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "client/pglobal/pglobal_file.h"
#include "modules/ext/ext.h"
#include "modules/files/files.h"
#include "modules/files/writer.h"
#include "modules/gob/gob.h"
#include "modules/logger/logger.h"
#include "modules/runtime/clock.h"
#include "modules/runtime/task_runner.h"
#include "modules/runtime/timer_service.h"
#include "testutil/log_capture.h"
#include "testutil/temp_dir.h"

// A stream with fields the record does not know, to check that they are skipped.
struct FutureWindow {
  // ID, X, Y, W and H are the fields the loaded window keeps; Title and Monitors are extra fields
  // the decoder has to step over.
  int64_t ID = 0, X = 0, Y = 0, W = 0, H = 0;
  std::string Title;
  std::vector<int64_t> Monitors;
};
struct FutureExtra {
  int64_t A = 0;
  std::vector<std::string> B;
};
// Plugins, Zoom and Theme have no counterpart in FileRecord, and they include a list of structs, a
// double and an optional struct, so the skipping is tested on several kinds of value.
struct FutureRecord {
  std::optional<FutureWindow> Win;
  std::vector<FutureExtra> Plugins;
  double Zoom = 0;
  std::optional<FutureExtra> Theme;
};

template <>
struct gob::Schema<FutureWindow> {
  using T = FutureWindow;
  static constexpr std::string_view kName = "Window";
  // The fields are listed in an order unlike the record's, so a decoder that matched fields by
  // position rather than by name would put values in the wrong fields.
  static constexpr auto kFields =
      gob::Fields(gob::Field("Title", &T::Title), gob::Field("ID", &T::ID), gob::Field("X", &T::X),
                  gob::Field("Y", &T::Y), gob::Field("Monitors", &T::Monitors),
                  gob::Field("W", &T::W), gob::Field("H", &T::H));
};
template <>
struct gob::Schema<FutureExtra> {
  using T = FutureExtra;
  static constexpr std::string_view kName = "Extra";
  static constexpr auto kFields = gob::Fields(gob::Field("A", &T::A), gob::Field("B", &T::B));
};
template <>
struct gob::Schema<FutureRecord> {
  using T = FutureRecord;
  // The outer type is named "PGlobal" and its window field "Win", so the decoder takes the stream
  // as a preferences record and reads Win as the window section.
  static constexpr std::string_view kName = "PGlobal";
  static constexpr auto kFields =
      gob::Fields(gob::Field("Plugins", &T::Plugins), gob::Field("Win", &T::Win),
                  gob::Field("Zoom", &T::Zoom), gob::Field("Theme", &T::Theme));
};

namespace pglobal {
namespace {

// 2026-05-18 10:00:00 UTC.
constexpr int64_t kTen = 1779098400000;

using testutil::LogCapture;

// Each test gets a fresh temporary folder as the executable directory and a fake clock that starts
// at kTen. Every record made through Fresh shares this fixture's timers_.
class PGlobalTest : public ::testing::Test {
 protected:
  // The clock is installed before any record exists, because NewPref and the setters read the
  // current time from it. The config folder must exist for saves to succeed, and
  // FailedWriteIsLoggedAndTheNextChangeSavesAgain removes it on purpose.
  void SetUp() override {
    runtime::SetClock(&clock_);
    files::SetExecutableDirForTesting(dir_);
    ASSERT_FALSE(files::CreateDir(files::JoinPath(dir_, "config")));
  }
  void TearDown() override {
    // Stopping the timers first means no debounced save can fire while the runner shuts down or
    // after the clock is unset.
    timers_.Shutdown();
    runner_.Shutdown(-1);
    files::FlushWrites();  // before the folder goes
    runtime::SetClock(nullptr);
  }
  // The timers' work done, and the writes it handed to the background writer.
  bool SavesDone() {
    // After 5 s without going idle the helper returns false, and callers assert on that rather
    // than reading a file that may not be written yet.
    if (!timers_.WaitIdle(5000)) return false;
    // A fired timer only hands its bytes to the background writer. Without this flush a read right
    // after could still find the old file, or no file.
    files::FlushWrites();
    return true;
  }

  std::string ConfPath() const { return files::JoinPath(dir_, "config", "quilmon.conf"); }

  void WriteConf(const std::vector<uint8_t>& bytes) {
    ASSERT_FALSE(files::WriteToFile(ConfPath(), std::span<const uint8_t>(bytes)));
  }

  void WriteRecord(const FileRecord& rec) {
    auto bytes = EncodeFile(rec);
    ASSERT_FALSE(bytes.err);
    WriteConf(bytes.value);
  }

  FileRecord ReadRecord() {
    auto data = files::ReadFromFile(ConfPath());
    EXPECT_FALSE(data.err);
    auto rec = DecodeFile(data.value);
    EXPECT_FALSE(rec.err);
    return rec.value;
  }

  // The id becomes the window number in the default Window, so Fresh(3) starts with Window{3, 64,
  // 64, 1200, 675}.
  std::shared_ptr<PGlobal> Fresh(int64_t id = 1) { return NewPref(id, timers_); }

  // Declared first, so it is destroyed last and outlives the timer service and runner that read
  // it.
  runtime::FakeClock clock_{kTen};
  runtime::TaskRunner runner_;
  runtime::TimerService timers_{runner_};
  testutil::TempDir tmp_{"pglobal_test"};
  std::string dir_ = tmp_.Path();
};

// ---- defaults and the file ----

TEST_F(PGlobalTest, FreshStartWithoutFileKeepsDefaults) {
  LogCapture log;
  auto p = Fresh(3);
  p->Load();
  // Apart from the given id, these are the built-in window place and size.
  EXPECT_EQ(p->GetWin(), (Window{3, 64, 64, 1200, 675}));
  EXPECT_FALSE(p->WinSaved());  // the built-in place, which the window need not take
  EXPECT_EQ(p->GetStat(), (Stat{StatSortAZ, StatTime15Min, StatTypePercent, 100000}));
  EXPECT_EQ(p->Timeframe(), 900000);
  EXPECT_TRUE(p->TimeAuto());
  EXPECT_TRUE(p->PriceAuto());
  // The default chart window is 36 h wide and centred on the start time, so it spans kTen - 18 h
  // to kTen + 18 h.
  EXPECT_EQ(p->TimeLeftI(), kTen - 18 * ext::kHourMs);
  EXPECT_EQ(p->TimeRightI(), kTen + 18 * ext::kHourMs);
  EXPECT_EQ(p->PriceMin(), 0);
  EXPECT_EQ(p->PriceMax(), 0);
  Mode want_mode;
  want_mode.Menu = true;
  want_mode.CrossHair = true;
  EXPECT_EQ(p->GetMode(), want_mode);
  EXPECT_EQ(p->Active().String(), "INDEXCME_SP_BTC_USD");
  EXPECT_EQ(p->Filter().String(), "INDEXCME_SP_BTC_USD");
  EXPECT_EQ(p->StartDataTS(), 0);
  // No file exists yet, so Load must keep the defaults and write nothing to the log.
  EXPECT_TRUE(log.Lines().empty());  // a missing file is the normal first start
}

TEST_F(PGlobalTest, RoundTripKeepsStoredFieldsOnly) {
  auto p = Fresh(2);
  p->SetWinXY(-5, 7);
  p->SetWinWH(1920, 1080);
  p->SetStatSort(StatSortDeltaM);
  p->SetStatNextTime();
  p->SetStatNextType();
  p->SetStatNextFilter();
  p->SetTimeframe(3'600'000);
  p->SetTimeAuto(false);
  p->SetPriceAuto(false);
  // One wheel step on a 36 h range changes TimeRange to 142,560,000 (× 1.1). That value must
  // survive the reload.
  p->ScrollWheelChart(static_cast<double>(kTen), 2);
  p->SetModeMenu(false);
  p->SetModeSmart(true);
  p->SetModeRayLine(true);
  p->SetForecastSeriesMode2(true);
  p->SetActive(market::NewStock("BINANCE_FU_ETH_USDT"), 1600000000000);
  p->SetCrosshair(kTen + 0.5, 101.25);
  p->SetPriceRangeFrom(100, 200);
  p->Flush();
  // Flush writes at once because a save is pending from the setters above.
  ASSERT_EQ(p->FileWrites(), 1u);

  // The next start, an hour later.
  clock_.AdvanceMs(ext::kHourMs);
  auto q = Fresh(9);
  q->Load();
  // q was made with id 9 but loads id 2 from the file, so the stored window number wins over the
  // constructor's.
  EXPECT_EQ(q->GetWin(), p->GetWin());  // the stored window number too
  EXPECT_TRUE(q->WinSaved());
  EXPECT_EQ(q->GetStat(), p->GetStat());
  TF want_tf = p->GetTF();
  // Not stored: the window is centred on the time of the start, as a new one is.
  want_tf.timePoint = kTen + ext::kHourMs;
  // The price point and range, like the crosshair below, are not restored from the file.
  want_tf.pricePoint = 0;
  want_tf.priceRange = 0;
  EXPECT_EQ(q->GetTF(), want_tf);
  Mode want_mode = p->GetMode();
  want_mode.croosHairTime = 0;
  want_mode.crossHairPrice = 0;
  EXPECT_EQ(q->GetMode(), want_mode);
  EXPECT_EQ(q->Active().String(), "BINANCE_FU_ETH_USDT");
  // The filter is not restored. After a reload it is empty, even though SetActive had set it to
  // the instrument.
  EXPECT_TRUE(q->Filter().IsEmpty());
  EXPECT_EQ(q->StartDataTS(), 0);
}

TEST_F(PGlobalTest, FileWithSomeSectionsKeepsOtherDefaults) {
  struct Case {
    const char* name;
    FileRecord rec;
    std::function<void(const PGlobal&, const PGlobal&)> check;  // loaded, defaults
  };
  Mode only_mode;
  only_mode.Quote = true;
  only_mode.VolumeFilter = true;
  // Each case writes a file holding one section. A present section replaces its whole default; an
  // absent (nullopt) one leaves the default in place. def is a record that never loaded, for
  // comparison.
  const std::vector<Case> cases = {
      {"mode only", FileRecord{std::nullopt, std::nullopt, std::nullopt, only_mode, std::nullopt},
       [&](const PGlobal& got, const PGlobal& def) {
         EXPECT_EQ(got.GetMode(), only_mode);  // Menu and CrossHair off as the file says
         EXPECT_EQ(got.GetWin(), def.GetWin());
         EXPECT_EQ(got.GetStat(), def.GetStat());
         EXPECT_EQ(got.GetTF(), def.GetTF());
         EXPECT_EQ(got.GetAct(), def.GetAct());
       }},
      {"window only",
       FileRecord{Window{4, 1, 2, 3, 4}, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
       [](const PGlobal& got, const PGlobal& def) {
         EXPECT_EQ(got.GetWin(), (Window{4, 1, 2, 3, 4}));
         EXPECT_EQ(got.GetMode(), def.GetMode());
         EXPECT_EQ(got.GetTF(), def.GetTF());
       }},
      {"zero window section replaces the whole default",
       FileRecord{Window{}, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
       [](const PGlobal& got, const PGlobal&) { EXPECT_EQ(got.GetWin(), Window{}); }},
      {"active only",
       FileRecord{std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                  Active{market::NewStock("A_SP_B_C"), market::NewStock("X_X_X_X"), 5}},
       [](const PGlobal& got, const PGlobal& def) {
         // The file's filter and start time are ignored on load; only the active instrument is
         // taken.
         EXPECT_EQ(got.Active().String(), "A_SP_B_C");
         EXPECT_TRUE(got.Filter().IsEmpty());
         EXPECT_EQ(got.StartDataTS(), 0);
         EXPECT_EQ(got.GetStat(), def.GetStat());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteRecord(c.rec);
    auto got = Fresh();
    got->Load();
    auto def = Fresh();
    c.check(*got, *def);
  }
}

TEST_F(PGlobalTest, TimeframeAndRangeFromFileAreUsable) {
  struct Case {
    int64_t timeframe, range;
    int64_t want_timeframe, want_range;
  };
  // Non-positive values fall back to the defaults, ranges above kMaxTimeRange are cut to it, and
  // positive values within the bound are kept. The timeframe and range are checked separately, so
  // one bad field does not reset the other.
  const Case cases[] = {
      {0, 0, kDefaultTimeframe, kDefaultTimeRange},  // zero fields are absent from the file
      {-60000, 7200000, kDefaultTimeframe, 7200000},
      {60000, -1, 60000, kDefaultTimeRange},
      {std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::min(), kDefaultTimeframe,
       kDefaultTimeRange},
      {60000, 1000, 60000, 1000},  // small but positive stays as stored
      {60000, std::numeric_limits<int64_t>::max(), 60000, kMaxTimeRange},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.timeframe);
    TF tf;
    tf.Timeframe = c.timeframe;
    tf.TimeRange = c.range;
    tf.TimeAuto = true;
    WriteRecord(FileRecord{std::nullopt, std::nullopt, tf, std::nullopt, std::nullopt});
    auto p = Fresh();
    p->Load();
    EXPECT_EQ(p->Timeframe(), c.want_timeframe);
    EXPECT_EQ(p->GetTF().TimeRange, c.want_range);
    EXPECT_TRUE(p->TimeAuto());
    // A TF built here has PriceAuto false, so the default's true is gone once the section is
    // loaded.
    EXPECT_FALSE(p->PriceAuto());  // the section replaced the default whole
  }
}

TEST_F(PGlobalTest, UnknownFieldsAreSkipped) {
  FutureRecord f;
  f.Win = FutureWindow{6, 10, 20, 800, 600, "main", {1, 2}};
  f.Plugins = {FutureExtra{1, {"a", "b"}}, FutureExtra{2, {}}};
  f.Zoom = 1.5;
  f.Theme = FutureExtra{3, {"dark"}};
  // The stream is written with gob directly, because EncodeFile cannot produce fields that
  // FileRecord lacks.
  WriteConf(gob::Encode(f));
  LogCapture log;
  auto p = Fresh();
  p->Load();
  EXPECT_EQ(p->GetWin(), (Window{6, 10, 20, 800, 600}));
  EXPECT_EQ(p->GetMode(), Fresh()->GetMode());
  // Skipped fields are normal input and must not be logged.
  EXPECT_TRUE(log.Lines().empty());
}

TEST_F(PGlobalTest, UndecodableFileLogsOnceAndKeepsDefaults) {
  auto good = EncodeFile(
      FileRecord{Window{8, 1, 1, 1, 1}, std::nullopt, std::nullopt, std::nullopt, std::nullopt});
  ASSERT_FALSE(good.err);
  // The empty input, a few junk bytes and a valid record cut three bytes short each fail in a
  // different place in the decoder. Each must log one line and keep the whole default record.
  const std::vector<std::vector<uint8_t>> inputs = {
      {},
      {0xff, 0x00, 0x13},
      std::vector<uint8_t>(good.value.begin(), good.value.end() - 3),  // cut short
  };
  for (const auto& in : inputs) {
    // The three inputs differ in size, so the size names the failing case in the trace.
    SCOPED_TRACE(in.size());
    WriteConf(in);
    LogCapture log;
    auto p = Fresh(1);
    p->Load();
    EXPECT_EQ(p->GetWin(), (Window{1, 64, 64, 1200, 675}));
    EXPECT_EQ(log.Lines().size(), 1u);
  }
}

// ---- the statistics steps ----

TEST(StatSteps, NextFilterTimeType) {
  struct Case {
    Stat from;
    void (Stat::*step)();
    Stat want;
  };
  // The filter cycles 100000 → 50000 → 25000 → 100000, and any value off that cycle, such as 75000
  // or 0, restarts at 100000. The time cycles 15 min → 1 h → 4 h → 1 day → 15 min, and the type
  // flips between percent and quote per minute. Out-of-range times and types go back to the first
  // value.
  const Case cases[] = {
      {{StatSortAZ, StatTime15Min, StatTypePercent, 100000},
       &Stat::nextFilter,
       {StatSortAZ, StatTime15Min, StatTypePercent, 50000}},
      {{StatSortAZ, StatTime15Min, StatTypePercent, 50000},
       &Stat::nextFilter,
       {StatSortAZ, StatTime15Min, StatTypePercent, 25000}},
      {{StatSortAZ, StatTime15Min, StatTypePercent, 25000},
       &Stat::nextFilter,
       {StatSortAZ, StatTime15Min, StatTypePercent, 100000}},
      {{StatSortAZ, StatTime15Min, StatTypePercent, 75000},
       &Stat::nextFilter,
       {StatSortAZ, StatTime15Min, StatTypePercent, 100000}},
      {{StatSortAZ, StatTime15Min, StatTypePercent, 0},
       &Stat::nextFilter,
       {StatSortAZ, StatTime15Min, StatTypePercent, 100000}},
      {{StatSortAZ, StatTime15Min, StatTypePercent, 0},
       &Stat::nextTime,
       {StatSortAZ, StatTime1Hour, StatTypePercent, 0}},
      {{StatSortAZ, StatTime4Hour, StatTypePercent, 0},
       &Stat::nextTime,
       {StatSortAZ, StatTime1Day, StatTypePercent, 0}},
      {{StatSortAZ, StatTime1Day, StatTypePercent, 0},
       &Stat::nextTime,
       {StatSortAZ, StatTime15Min, StatTypePercent, 0}},
      {{StatSortAZ, static_cast<StatTime>(9), StatTypePercent, 0},
       &Stat::nextTime,
       {StatSortAZ, StatTime15Min, StatTypePercent, 0}},
      {{StatSortAZ, StatTime15Min, StatTypePercent, 0},
       &Stat::nextType,
       {StatSortAZ, StatTime15Min, StatTypeQuoteMin, 0}},
      {{StatSortAZ, StatTime15Min, StatTypeQuoteMin, 0},
       &Stat::nextType,
       {StatSortAZ, StatTime15Min, StatTypePercent, 0}},
      {{StatSortAZ, StatTime15Min, static_cast<StatType>(0xffffffffu), 0},
       &Stat::nextType,
       {StatSortAZ, StatTime15Min, StatTypePercent, 0}},
  };
  // Each step is called through a member pointer on a copy, so the table entries cannot affect one
  // another.
  for (const Case& c : cases) {
    Stat s = c.from;
    (s.*c.step)();
    EXPECT_EQ(s, c.want) << "from time " << c.from.Time << " type " << c.from.Type << " filter "
                         << c.from.Filter;
  }
}

TEST(StatSteps, Texts) {
  EXPECT_EQ(String(StatTime15Min), "15 Min");
  EXPECT_EQ(String(StatTime1Hour), "1 Hour");
  EXPECT_EQ(String(StatTime4Hour), "4 Hour");
  EXPECT_EQ(String(StatTime1Day), "1 Day");
  // Values past the named ones give an empty text instead of a wrong label.
  EXPECT_EQ(String(static_cast<StatTime>(4)), "");
  EXPECT_EQ(String(StatTypePercent), "PERCENT");
  EXPECT_EQ(String(StatTypeQuoteMin), "QUOTE/MIN");
  EXPECT_EQ(String(static_cast<StatType>(2)), "");
}

// ---- setters: effect and whether they save ----

TEST_F(PGlobalTest, SettersTable) {
  struct Case {
    const char* name;
    std::function<void(PGlobal&)> act;
    std::function<void(const PGlobal&)> check;
    bool saves;
  };
  // act runs on a fresh record at kTen, and check reads the result. saves says whether the act
  // leaves a save pending, measured by one Flush. Changes to the window, statistics, timeframe,
  // auto flags, modes, forecast flags, active instrument and zoom are saved. Filter edits, the
  // crosshair, shifts, slides and the price range are not.
  const Case cases[] = {
      {"SetWinXY", [](PGlobal& p) { p.SetWinXY(-10, 20); },
       [](const PGlobal& p) { EXPECT_EQ(p.WinXYWH(), std::make_tuple(-10, 20, 1200, 675)); }, true},
      {"SetWinWH", [](PGlobal& p) { p.SetWinWH(800, 600); },
       [](const PGlobal& p) { EXPECT_EQ(p.WinXYWH(), std::make_tuple(64, 64, 800, 600)); }, true},
      // The place a first start opened the window at: saved with the next change only.
      {"SetFirstWin", [](PGlobal& p) { p.SetFirstWin(5, 6, 2400, 1350); },
       [](const PGlobal& p) {
         EXPECT_EQ(p.WinXYWH(), std::make_tuple(5, 6, 2400, 1350));
         EXPECT_FALSE(p.WinSaved());
       },
       false},
      {"SetFirstWin after the user's own size",
       [](PGlobal& p) {
         p.SetWinWH(800, 600);
         // The user's own size has already set the window, so the first-start place is ignored.
         // The save pending from SetWinWH is why this case saves.
         p.SetFirstWin(5, 6, 2400, 1350);
       },
       [](const PGlobal& p) {
         EXPECT_EQ(p.WinXYWH(), std::make_tuple(64, 64, 800, 600));
         EXPECT_TRUE(p.WinSaved());
       },
       true},
      {"SetStatSort", [](PGlobal& p) { p.SetStatSort(StatSortLiquid); },
       [](const PGlobal& p) { EXPECT_EQ(p.StatSort(), StatSortLiquid); }, true},
      {"SetStatNextTime", [](PGlobal& p) { p.SetStatNextTime(); },
       [](const PGlobal& p) { EXPECT_EQ(p.StatTime(), StatTime1Hour); }, true},
      {"SetStatNextType", [](PGlobal& p) { p.SetStatNextType(); },
       [](const PGlobal& p) { EXPECT_EQ(p.StatType(), StatTypeQuoteMin); }, true},
      {"SetStatNextFilter", [](PGlobal& p) { p.SetStatNextFilter(); },
       [](const PGlobal& p) { EXPECT_EQ(p.StatFilter(), 50000); }, true},
      {"SetTimeframe", [](PGlobal& p) { p.SetTimeframe(60000); },
       [](const PGlobal& p) { EXPECT_EQ(p.Timeframe(), 60000); }, true},
      {"SetTimeAuto", [](PGlobal& p) { p.SetTimeAuto(false); },
       [](const PGlobal& p) { EXPECT_FALSE(p.TimeAuto()); }, true},
      {"SetPriceAuto", [](PGlobal& p) { p.SetPriceAuto(false); },
       [](const PGlobal& p) { EXPECT_FALSE(p.PriceAuto()); }, true},
      {"SetModeMenu", [](PGlobal& p) { p.SetModeMenu(false); },
       [](const PGlobal& p) { EXPECT_FALSE(p.ModeMenu()); }, true},
      {"SetModeCrosshair", [](PGlobal& p) { p.SetModeCrosshair(false); },
       [](const PGlobal& p) { EXPECT_FALSE(p.ModeCrosshair()); }, true},
      {"SetModeSmart", [](PGlobal& p) { p.SetModeSmart(true); },
       [](const PGlobal& p) { EXPECT_TRUE(p.ModeSmart()); }, true},
      {"SetModeQuote", [](PGlobal& p) { p.SetModeQuote(true); },
       [](const PGlobal& p) { EXPECT_TRUE(p.ModeQuote()); }, true},
      {"SetModeVolumeFilter", [](PGlobal& p) { p.SetModeVolumeFilter(true); },
       [](const PGlobal& p) { EXPECT_TRUE(p.ModeVolumeFilter()); }, true},
      {"SetModeRayLine", [](PGlobal& p) { p.SetModeRayLine(true); },
       [](const PGlobal& p) { EXPECT_TRUE(p.ModeRayLine()); }, true},
      {"SetForecastOn", [](PGlobal& p) { p.SetForecastOn(true); },
       [](const PGlobal& p) { EXPECT_TRUE(p.ForecastOn()); }, true},
      {"SetForecastSeriesMode", [](PGlobal& p) { p.SetForecastSeriesMode(true); },
       [](const PGlobal& p) { EXPECT_TRUE(p.ForecastSeriesMode()); }, true},
      {"SetForecastOn2", [](PGlobal& p) { p.SetForecastOn2(true); },
       [](const PGlobal& p) { EXPECT_TRUE(p.ForecastOn2()); }, true},
      {"SetForecastSeriesMode2", [](PGlobal& p) { p.SetForecastSeriesMode2(true); },
       [](const PGlobal& p) { EXPECT_TRUE(p.ForecastSeriesMode2()); }, true},
      {"SetActive", [](PGlobal& p) { p.SetActive(market::NewStock("E_FU_B_Q"), 42); },
       [](const PGlobal& p) {
         EXPECT_EQ(p.Active().String(), "E_FU_B_Q");
         EXPECT_EQ(p.Filter().String(), "E_FU_B_Q");
         EXPECT_EQ(p.StartDataTS(), 42);
       },
       true},
      {"ChartToDefault",
       [](PGlobal& p) {
         p.SetTimeAuto(false);
         p.SetPriceAuto(false);
         p.SetTimeframe(60000);
         // This flush clears the saves of the three setters, so the save counted afterwards comes
         // from ChartToDefault alone.
         p.Flush();
         p.ChartToDefault();
       },
       [](const PGlobal& p) {
         EXPECT_TRUE(p.TimeAuto());
         EXPECT_TRUE(p.PriceAuto());
         // With a 60,000 ms timeframe the default range is 60 timeframes, 3,600,000 ms.
         EXPECT_EQ(p.GetTF().TimeRange, 3'600'000);
       },
       true},
      {"ChartToDefault with an absurd time frame stops at the bound",
       [](PGlobal& p) {
         p.SetTimeframe(std::numeric_limits<int64_t>::max() / 2);
         p.Flush();
         p.ChartToDefault();
       },
       [](const PGlobal& p) { EXPECT_EQ(p.GetTF().TimeRange, kMaxTimeRange); }, true},
      {"ScrollWheelChart", [](PGlobal& p) { p.ScrollWheelChart(static_cast<double>(kTen), 1); },
       [](const PGlobal& p) {
         // 36 h × 1.1 = 142,560,000. The centre is then placed a quarter of the range before now
         // and rounded with ext::Module to a 60,000 step.
         EXPECT_EQ(p.GetTF().TimeRange, 142'560'000);
         // The window follows the time: placed at the store's current time.
         EXPECT_EQ(p.GetTF().timePoint, ext::Module(kTen - 142'560'000 / 4, 60000));
       },
       true},
      {"SetFilterE/T/Q",
       [](PGlobal& p) {
         p.SetFilterE("BYBIT");
         p.SetFilterT("FU");
         p.SetFilterQ("USDT");
       },
       [](const PGlobal& p) {
         // Each filter setter replaces one part of the current filter, and the base BTC comes from
         // the default instrument. The active instrument does not change.
         EXPECT_EQ(p.Filter().String(), "BYBIT_FU_BTC_USDT");
         EXPECT_EQ(p.Active().String(), "INDEXCME_SP_BTC_USD");
       },
       false},
      {"SetCrosshair truncates the time", [](PGlobal& p) { p.SetCrosshair(-1234.9, 99.5); },
       [](const PGlobal& p) { EXPECT_EQ(p.GetCrosshair(), std::make_tuple(true, -1234.0, 99.5)); },
       false},
      {"Shift", [](PGlobal& p) { p.Shift(-60000.7, 2.5); },
       [](const PGlobal& p) {
         // The shift of -60000.7 is also cut toward zero, so the centre moves by exactly 60000.
         EXPECT_EQ(p.GetTF().timePoint, kTen - 60000);
         EXPECT_EQ(p.GetTF().pricePoint, 2.5);
       },
       false},
      {"SlideChartLeft", [](PGlobal& p) { p.SlideChartLeft(); },
       [](const PGlobal& p) {
         // A slide moves the centre by a twentieth of the 36 h range, 6,480,000 ms, and turns off
         // automatic time.
         EXPECT_EQ(p.GetTF().timePoint, kTen - 6'480'000);
         EXPECT_FALSE(p.TimeAuto());
       },
       false},
      {"SlideChartRight", [](PGlobal& p) { p.SlideChartRight(); },
       [](const PGlobal& p) {
         EXPECT_EQ(p.GetTF().timePoint, kTen + 6'480'000);
         EXPECT_FALSE(p.TimeAuto());
       },
       false},
      {"ResetTimePrice",
       [&](PGlobal& p) {
         p.Shift(5e6, 10);
         p.SetPriceRangeFrom(1, 3);
         clock_.SetMs(kTen + 777);
         // The centre goes back to the clock's time as it is, 777 ms past the minute with no
         // rounding, and the price point and range go back to zero.
         p.ResetTimePrice();
       },
       [](const PGlobal& p) {
         EXPECT_EQ(p.GetTF().timePoint, kTen + 777);
         EXPECT_EQ(p.GetTF().pricePoint, 0);
         EXPECT_EQ(p.GetTF().priceRange, 0);
       },
       false},
      {"SetPriceRangeFrom", [](PGlobal& p) { p.SetPriceRangeFrom(100, 250); },
       [](const PGlobal& p) {
         EXPECT_EQ(p.PriceMin(), 100);
         EXPECT_EQ(p.PriceMax(), 250);
       },
       false},
      {"SetTimePointAuto",
       [&](PGlobal& p) {
         clock_.SetMs(kTen + 30'500);
         p.SetTimePointAuto();
       },
       [](const PGlobal& p) {
         // now - 9 h, floored to the minute: the current time lies three quarters across.
         EXPECT_EQ(p.GetTF().timePoint, kTen - 9 * ext::kHourMs);
       },
       false},
      {"ScrollWheelPrice",
       [](PGlobal& p) {
         p.SetPriceRangeFrom(90, 110);
         p.ScrollWheelPrice(100, 1);
       },
       [](const PGlobal& p) {
         // One wheel step widens the 20-wide range to 22 (× 1.1) around the given price and turns
         // automatic price off.
         EXPECT_DOUBLE_EQ(p.PriceMax() - p.PriceMin(), 22);
         EXPECT_FALSE(p.PriceAuto());
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Some cases move the clock, so each case starts again at kTen.
    clock_.SetMs(kTen);
    auto p = Fresh();
    c.act(*p);
    c.check(*p);
    // Counting from the writes already made lets cases that flush inside act, such as
    // ChartToDefault, still measure only the final Flush.
    const uint64_t before = p->FileWrites();
    p->Flush();  // writes exactly when a save is pending
    EXPECT_EQ(p->FileWrites() - before, c.saves ? 1u : 0u);
  }
}

// ---- the visible window ----

TEST_F(PGlobalTest, WindowAccessorsReadTheChartWindow) {
  auto p = Fresh();
  // The large shifts push the centre far out in both directions; the accessors must still agree
  // with the TF's own values.
  for (double dt : {0.0, 1e30, -1e30, -1e30}) {
    p->Shift(dt, 0);
    p->SetPriceRangeFrom(90, 110);
    const TF tf = p->GetTF();
    EXPECT_EQ(p->TimeLeftI(), tf.TimeLeftI());
    EXPECT_EQ(p->TimeRightI(), tf.TimeRightI());
    EXPECT_EQ(p->TimeLeft(), static_cast<double>(tf.TimeLeftI()));
    EXPECT_EQ(p->TimeRight(), static_cast<double>(tf.TimeRightI()));
    EXPECT_EQ(p->PriceMin(), 90);
    EXPECT_EQ(p->PriceMax(), 110);
  }
}

// ---- the debounced save ----

TEST_F(PGlobalTest, BurstOfChangesWritesOnce2sAfterTheLast) {
  auto p = Fresh();
  for (int i = 0; i < 10; ++i) {
    p->SetWinXY(i, i);
    // The last change happens at 900 ms, and the loop ends at 1000 ms.
    clock_.AdvanceMs(100);
  }
  // The last change was 100 ms ago; 1899 ms more is still short of 2 s.
  clock_.AdvanceMs(1899);
  ASSERT_TRUE(SavesDone());
  EXPECT_EQ(p->FileWrites(), 0u);
  // Now exactly 2000 ms have passed since the last change, so the single write holds the tenth
  // value, X = 9.
  clock_.AdvanceMs(1);
  ASSERT_TRUE(SavesDone());
  EXPECT_EQ(p->FileWrites(), 1u);
  auto rec = ReadRecord();
  ASSERT_TRUE(rec.Win.has_value());
  EXPECT_EQ(rec.Win->X, 9);

  // The timer is re-armed by the next change after it fired.
  p->SetModeQuote(true);
  clock_.AdvanceMs(2000);
  ASSERT_TRUE(SavesDone());
  EXPECT_EQ(p->FileWrites(), 2u);
  EXPECT_TRUE(ReadRecord().Mode->Quote);
}

TEST_F(PGlobalTest, FlushWritesAPendingChangeAtOnce) {
  auto p = Fresh();
  p->Flush();
  EXPECT_EQ(p->FileWrites(), 0u);  // nothing pending, nothing written
  p->SetModeRayLine(true);
  clock_.AdvanceMs(500);
  p->Flush();
  // Flush writes without waiting out the 2 s and stops the timer.
  EXPECT_EQ(p->FileWrites(), 1u);
  EXPECT_TRUE(ReadRecord().Mode->RayLine);
  // The stopped timer does not write the same change a second time.
  clock_.AdvanceMs(5000);
  ASSERT_TRUE(SavesDone());
  EXPECT_EQ(p->FileWrites(), 1u);
}

TEST_F(PGlobalTest, FailedWriteIsLoggedAndTheNextChangeSavesAgain) {
  // With the folder gone, the write fails.
  ASSERT_FALSE(files::RemoveDirAll(files::JoinPath(dir_, "config")));
  auto p = Fresh();
  {
    LogCapture log;
    p->SetModeQuote(true);
    p->Flush();
    // FileWrites counts only writes that succeeded, and the failure is logged once.
    EXPECT_EQ(p->FileWrites(), 0u);
    EXPECT_EQ(log.Lines().size(), 1u);
  }
  EXPECT_TRUE(p->ModeQuote());  // the record in memory is unchanged
  ASSERT_FALSE(files::CreateDir(files::JoinPath(dir_, "config")));
  p->SetModeSmart(true);
  p->Flush();
  EXPECT_EQ(p->FileWrites(), 1u);
  // The new change saves the whole record in memory, so the change from the failed write reaches
  // the file too.
  EXPECT_TRUE(ReadRecord().Mode->Quote);
}

TEST_F(PGlobalTest, DroppedRecordDoesNotFireItsTimer) {
  auto p = Fresh();
  p->SetModeQuote(true);
  // Dropping the last reference while a save is pending must not let the timer write the file.
  p.reset();
  clock_.AdvanceMs(3000);
  ASSERT_TRUE(SavesDone());
  // The timer holds no reference to the record: it neither keeps it alive nor touches it.
  EXPECT_TRUE(files::ReadFromFile(ConfPath()).err);
}

// Readers on one thread, setters, zooms and saves on others: every call sees whole values. The
// three start together, and the writer goes on until reads and saves have run while it wrote,
// so they overlap however the scheduler runs them.
TEST_F(PGlobalTest, ConcurrentUseStaysConsistent) {
  constexpr int kWrites = 2000, kReads = 2000, kSaves = 20;
  auto p = Fresh();
  // The count of 3 covers the writer, the saver and this thread, so none starts before all three
  // are running.
  std::latch gate(3);
  std::atomic<int> writes{0}, reads{0}, saves{0};
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    gate.arrive_and_wait();
    // The writer keeps going past kWrites until the other two threads have done enough work during
    // its writes.
    for (int i = 0; i < kWrites || reads < kReads || saves < kSaves; ++i) {
      // One name is short and one long, so each read meets values of very different lengths; a
      // torn read would show up as a string outside the three allowed.
      p->SetActive(market::NewStock(i % 2 ? "AAAA_SP_B_Q" : "BB_FU_CCCCCCCCCCCCCCCCCCCCCCCC_D"), i);
      // The wheel direction alternates, so the range grows and shrinks and TimeLeftI <= TimeRightI
      // is checked against a moving window.
      p->ScrollWheelChart(static_cast<double>(kTen), i % 2 ? 1 : -1);
      p->SetFilterE(i % 2 ? "x" : "a much longer exchange name than fits in place");
      ++writes;
    }
    stop = true;
  });
  std::thread saver([&] {
    gate.arrive_and_wait();
    while (!stop) {
      // Whether the writer has started is read before the save, so a save counts only if it could
      // overlap writes.
      const bool writing = writes > 0;
      p->Flush();
      if (writing) ++saves;
    }
  });
  gate.arrive_and_wait();
  while (!stop) {
    const bool writing = writes > 0;  // a read counts once the writer has begun
    const std::string s = p->Active().String();
    EXPECT_TRUE(s == "AAAA_SP_B_Q" || s == "BB_FU_CCCCCCCCCCCCCCCCCCCCCCCC_D" ||
                s == "INDEXCME_SP_BTC_USD");
    // Left and right must come from the same window, or a zoom landing between the two reads could
    // make left exceed right.
    EXPECT_LE(p->TimeLeftI(), p->TimeRightI());
    (void)p->Filter();
    if (writing) ++reads;
  }
  writer.join();
  saver.join();
}

}  // namespace
}  // namespace pglobal
