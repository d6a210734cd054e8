/*
 * Tests a per-instrument settings store that keeps one Record in memory, loads it from a .conf
 * file in the config folder below the executable directory, normalises and bounds what it reads,
 * and saves through a queued writer. The fixture points that directory at a temporary folder,
 * installs a fake clock, and flushes pending writes before the folder is removed. The Future types
 * and their gob schemas build a stream with fields the store does not know, to check that such
 * fields are skipped. The sections cover defaults, the file format, bounds on loaded data, setters
 * with their clamps and saves, and concurrent use from several threads.
 */
#include "client/passet/passet.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <latch>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "client/passet/passet_file.h"
#include "modules/ext/ext.h"
#include "modules/files/files.h"
#include "modules/files/writer.h"
#include "modules/gob/gob.h"
#include "modules/logger/logger.h"
#include "modules/runtime/clock.h"
#include "testutil/log_capture.h"
#include "testutil/temp_dir.h"

// A stream from a later version: extra fields at every level the record knows.
struct FutureLine {
  int64_t ID = 0;
  std::string Color;
  int64_t Width = 0;
};
struct FuturePrediction {
  bool On = false;
  int64_t Deptch = 0;
  std::vector<std::string> Tags;
};
struct FutureRecord {
  std::vector<FutureLine> LinesDraw;
  std::optional<FuturePrediction> Prediction;
  double Opacity = 0;
  std::vector<FuturePrediction> History;
};

// The schema names are the wire names the store decodes, but the fields come in another order and
// include Color, Width, Tags, Opacity and History, which the store's record does not have.
template <>
struct gob::Schema<FutureLine> {
  using T = FutureLine;
  static constexpr std::string_view kName = "LineDraw";
  static constexpr auto kFields = gob::Fields(
      gob::Field("Color", &T::Color), gob::Field("ID", &T::ID), gob::Field("Width", &T::Width));
};
template <>
struct gob::Schema<FuturePrediction> {
  using T = FuturePrediction;
  static constexpr std::string_view kName = "Prediction";
  static constexpr auto kFields = gob::Fields(
      gob::Field("On", &T::On), gob::Field("Tags", &T::Tags), gob::Field("Deptch", &T::Deptch));
};
template <>
struct gob::Schema<FutureRecord> {
  using T = FutureRecord;
  static constexpr std::string_view kName = "PAsset";
  static constexpr auto kFields =
      gob::Fields(gob::Field("Opacity", &T::Opacity), gob::Field("LinesDraw", &T::LinesDraw),
                  gob::Field("History", &T::History), gob::Field("Prediction", &T::Prediction));
};

namespace passet {
namespace {

// 2026-05-18 10:00:00 UTC.
constexpr int64_t kTen = 1779098400000;

using testutil::LogCapture;

// Builds a line from its two end points.
base::Line L(double x1, double y1, double x2, double y2) { return base::Line{{x1, y1}, {x2, y2}}; }

class PAssetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Installs the fake clock for the store and points the executable directory at the temporary
    // folder; the config folder is created so that saves can succeed.
    runtime::SetClock(&clock_);
    files::SetExecutableDirForTesting(dir_);
    ASSERT_FALSE(files::CreateDir(files::JoinPath(dir_, "config")));
  }
  void TearDown() override {
    files::FlushWrites();  // before the folder goes
    runtime::SetClock(nullptr);
  }

  std::string ConfPath(const std::string& name) const {
    return files::JoinPath(dir_, "config", name + ".conf");
  }
  // Goes through files::ReadFromFile, which reports a saved record even before FlushWrites puts it
  // on disk (see SettersTable); std::filesystem::exists looks at the disk alone.
  bool ConfExists(const std::string& name) const {
    return !files::ReadFromFile(ConfPath(name)).err;
  }

  void WriteConf(const std::string& name, std::span<const uint8_t> bytes) {
    ASSERT_FALSE(files::WriteToFile(ConfPath(name), bytes));
  }
  // Encodes a FileRecord in the store's file format and writes it straight to disk.
  void WriteRecord(const std::string& name, const FileRecord& rec) {
    auto bytes = EncodeFile(rec);
    ASSERT_FALSE(bytes.err);
    WriteConf(name, bytes.value);
  }

  // Every file below the test folder.
  std::vector<std::string> AllFiles() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir_)) {
      if (e.is_regular_file()) out.push_back(e.path().string());
    }
    return out;
  }

  // The clock starts at kTen, which FullRecord and several cases use as a time.
  runtime::FakeClock clock_{kTen};
  testutil::TempDir tmp_{"passet_test"};
  // Depends on tmp_ being declared first, since members are initialised in declaration order.
  std::string dir_ = tmp_.Path();
  const market::Stock btc_ = market::NewStock("INDEXCME_SP_BTC_USD");
};

// ---- defaults ----

TEST_F(PAssetTest, NewStoreDefaults) {
  PAsset p;
  const Record r = p.Snapshot();
  EXPECT_TRUE(r.Stock.IsEmpty());
  EXPECT_EQ(r.Forecast, ForecastPref{});
  EXPECT_EQ(r.Forecast2, ForecastPref{});
  EXPECT_EQ(r.Impulse, (ImpulsePref{false, 1, false, 0.3, 20, 2.0, 5, 2.0}));
  EXPECT_TRUE(r.LinesDraw.empty());
  EXPECT_TRUE(r.RulersDraw.empty());
  EXPECT_EQ(r.SmartLevelZone, SmartLevelZone{});

  const Prediction& pr = r.Prediction;
  EXPECT_FALSE(pr.On);
  EXPECT_EQ(pr.Deptch, 1);
  // The 23 default levels, each switched off.
  const std::vector<float> devs = {0.5f, 1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
                                   12,   13, 14, 15, 16, 17, 18, 19, 20, 25, 30};
  ASSERT_EQ(pr.Deviations.size(), devs.size());
  for (size_t i = 0; i < devs.size(); ++i) {
    EXPECT_EQ(pr.Deviations[i], (PredDev{devs[i], false})) << i;
  }
  EXPECT_EQ(pr.IntersectionMode, IntersectionOff);
  EXPECT_FALSE(pr.IntersectionForce || pr.ShowBack || pr.FilterOn || pr.RealTime);
  EXPECT_EQ(pr.FilterCount, 3);
  EXPECT_EQ(pr.FilterDeviation, 10.0f);

  const WeightPref& w = r.WPref;
  EXPECT_EQ(w.Dma1, (DmaPref{false, false, false, 1440, "1D"}));
  EXPECT_EQ(w.Dma2, (DmaPref{false, false, false, 10080, "1W"}));
  EXPECT_EQ(w.Absorb, (AbsorbPref{false, false, false, false, 100, "100"}));
  EXPECT_EQ(w.DeltaSearch, (DeltaSearchPref{false, false, 1, 1.0}));
}

TEST_F(PAssetTest, SaveBeforeTheFirstLoadWritesNothing) {
  // With no instrument loaded there is no file name, so saving writes nothing.
  PAsset p;
  p.SetPredictionOn(true);
  p.Save();
  EXPECT_TRUE(AllFiles().empty());
}

TEST_F(PAssetTest, LoadWithoutFileGivesResetDefaults) {
  LogCapture log;
  PAsset p;
  // This edit comes before the load, which must discard it.
  p.Edit([](Record& r) { r.LinesDraw.push_back(LineDraw{1, L(1, 2, 3, 4)}); });
  p.Load(btc_);
  Record want;
  want.Stock = btc_;
  // The forecast steps read as a loaded file's would.
  want.Forecast = ForecastPref{1440, 0, 0, 0, "1440", "0"};
  want.Forecast2 = want.Forecast;
  want.Prediction = NewPrediction();
  want.WPref = NewDmaPref();  // Impulse all zero after a switch
  EXPECT_EQ(p.Snapshot(), want);
  // The stored Impulse is zero, yet the getter returns the defaults, as it does while TFCount is
  // 0.
  EXPECT_EQ(p.GetImpulse(), (ImpulsePref{false, 1, false, 0.3, 20, 2, 5, 2}));
  EXPECT_EQ(log.Lines().size(), 0u);
  EXPECT_TRUE(AllFiles().empty());  // loading does not write
}

// Whatever way the record came to be without a file, a save and a load give it back as it was.
TEST_F(PAssetTest, RecordWithoutAFileSurvivesASaveAndALoad) {
  const struct {
    const char* name;
    std::function<void()> prepare;
  } cases[] = {
      {"no file", [] {}},
      {"file that does not decode",
       [&] {
         WriteConf("INDEXCME_SP_BTC_USD", std::vector<uint8_t>{1, 2, 3});
       }},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    (void)files::RemoveDirAll(ConfPath("INDEXCME_SP_BTC_USD"));
    tc.prepare();
    PAsset p;
    p.Load(btc_);
    const Record fresh = p.Snapshot();
    EXPECT_EQ(fresh.Forecast.StepMin, kDefaultStepMin);
    EXPECT_EQ(fresh.Forecast2.StepMin, kDefaultStepMin);
    EXPECT_EQ(fresh.Forecast.StepStr, "1440");
    (void)files::RemoveDirAll(ConfPath("INDEXCME_SP_BTC_USD"));
    p.Save();
    PAsset q;
    q.Load(btc_);
    EXPECT_EQ(q.Snapshot(), fresh);
  }
}

// Loading an empty stock is ignored: the loaded instrument and its edits stay.
TEST_F(PAssetTest, EmptyStockChangesNothing) {
  PAsset p;
  p.Load(btc_);
  p.SetPredictionOn(true);
  p.Load(market::NewStock(""));
  EXPECT_EQ(p.GetStock(), btc_);
  EXPECT_TRUE(p.PredictionOn());
}

// ---- the file ----

Record FullRecord(const market::Stock& s) {
  Record r;
  r.Stock = s;
  r.Forecast = ForecastPref{30, 720, kTen - 5 * ext::kMinuteMs, -0.75, "30", "720"};
  r.Forecast2 = ForecastPref{1440, 0, kTen, 1.5, "1440", "0"};
  r.Impulse = ImpulsePref{true, 7, true, 0.25, 12, 3.5, 4, 1.75};
  r.LinesDraw = {{1, L(kTen, 100.5, kTen + 60000, 101)}, {2, L(-1, -2, 3e300, 4e-300)}};
  RulerDraw ruler;
  ruler.ID = 1;
  ruler.Line = L(kTen, 90, kTen + 120000, 110);
  ruler.Cluster =
      Cluster{true, kTen + 1, -12.5, 1e9, {{90, 100, 3, 300}, {100, 110, -15.5, -1550}}};
  ruler.ClusterX = kTen + 120000;
  r.RulersDraw = {ruler, RulerDraw{2, L(0, 0, 1, 1), Cluster{}, 0, false}};
  r.SmartLevelZone =
      SmartLevelZone{true,
                     kTen - 3600000,
                     kTen,
                     {SmartLevelItem{true, 1.5, 2.5, 100.25, kTen, " HI-Liq", true, 6.0f, 4.5f},
                      SmartLevelItem{false, 0, 0, 0, 0, "", false, 0.1f, 0}}};
  r.Prediction = NewPrediction();
  r.Prediction.On = true;
  r.Prediction.Deptch = 0;
  r.Prediction.Deviations[3].On = true;
  r.Prediction.IntersectionMode = IntersectionShadows;
  r.Prediction.IntersectionForce = true;
  r.Prediction.ShowBack = true;
  r.Prediction.FilterCount = 8;
  r.Prediction.FilterDeviation = 2.5f;
  r.WPref = NewDmaPref();
  r.WPref.Dma1 = DmaPref{true, true, false, 90, "1H30"};
  r.WPref.Absorb = AbsorbPref{true, true, true, true, 2.5e6, "2.5M"};
  r.WPref.DeltaSearch = DeltaSearchPref{true, true, 15, 250000};
  return r;
}

TEST_F(PAssetTest, SaveAndLoadRoundTrip) {
  PAsset p;
  p.Load(btc_);
  const Record full = FullRecord(btc_);
  p.Edit([&](Record& r) { r = full; });
  p.Save();
  ASSERT_TRUE(ConfExists("INDEXCME_SP_BTC_USD"));
  files::FlushWrites();  // the file itself, not the contents waiting for the writer
  // Masks off every bit except the permission bits before comparing with 0644.
  EXPECT_EQ(std::filesystem::status(ConfPath("INDEXCME_SP_BTC_USD")).permissions() &
                std::filesystem::perms::all,
            std::filesystem::perms(0644));

  PAsset q;
  q.Load(btc_);
  EXPECT_EQ(q.Snapshot(), full);

  // Another instrument, then back: nothing of the first survives the switch.
  q.Load(market::NewStock("BINANCE_SP_ETH_USDT"));
  EXPECT_TRUE(q.GetLinesDraw().empty());
  q.Load(btc_);
  EXPECT_EQ(q.Snapshot(), full);
}

// The store writes its record directly; the bytes must be those of the file's form with both
// references there, zero sections included, or files written before would read differently.
TEST_F(PAssetTest, RecordIsWrittenAsTheFileFormWithBothReferences) {
  Record full;
  full.Stock = btc_;
  full.Forecast = ForecastPref{45, 90, kTen, 0.5, "45", "90"};
  full.LinesDraw = {{1, L(1, 1, 2, 2)}};
  full.RulersDraw = {RulerDraw{1, L(5, 5, 6, 6), {}, 0, false}};
  full.SmartLevelZone = SmartLevelZone{true, 1, 2, {}};
  full.Prediction = NewPrediction();
  full.WPref = NewDmaPref();
  Record zero;  // zero Prediction and WPref: still written, as references that are there
  zero.Prediction = Prediction{};
  zero.WPref = WeightPref{};
  // Three records: all defaults, zero Prediction and WPref, and a full one.
  for (const Record& r : {Record{}, zero, full}) {
    FileRecord f;
    f.Stock = r.Stock;
    f.Forecast = r.Forecast;
    f.Forecast2 = r.Forecast2;
    f.Impulse = r.Impulse;
    f.LinesDraw = r.LinesDraw;
    f.RulersDraw = r.RulersDraw;
    f.SmartLevelZone = r.SmartLevelZone;
    f.Prediction = r.Prediction;
    f.WPref = r.WPref;
    // EncodeFile takes either a Record or a FileRecord; both must give the same bytes.
    auto direct = EncodeFile(r);
    auto viaFile = EncodeFile(f);
    ASSERT_FALSE(direct.err);
    ASSERT_FALSE(viaFile.err);
    EXPECT_EQ(direct.value, viaFile.value);
    auto back = DecodeFile(direct.value);
    ASSERT_FALSE(back.err);
    // Decoding yields present optionals even for the zero sections.
    ASSERT_TRUE(back.value.Prediction.has_value());
    EXPECT_EQ(*back.value.Prediction, r.Prediction);
    ASSERT_TRUE(back.value.WPref.has_value());
    EXPECT_EQ(*back.value.WPref, r.WPref);
  }
}

TEST_F(PAssetTest, LoadNormalisesWhatItReads) {
  FileRecord f;
  f.Stock = market::NewStock("OTHER_SP_X_Y");  // the file's key is not taken over
  // A StepMin of 0 becomes 1440 and both texts are rebuilt from the numbers, so "junk" reads
  // "1440" and "also junk" reads "720".
  f.Forecast = ForecastPref{0, 720, kTen, 0.5, "junk", "also junk"};
  // Empty texts are filled from the numbers: "45" and "90".
  f.Forecast2 = ForecastPref{45, 90, 0, 0, "", ""};
  f.Impulse = ImpulsePref{true, 0, false, 0.4, 0, 0, 0, 0};
  // Line IDs are renumbered 1, 2 in file order, so 4 and 9 read as 1 and 2.
  f.LinesDraw = {{4, L(1, 1, 2, 2)}, {9, L(3, 3, 4, 4)}};
  // Rulers 1 and 4 are automatic and dropped; the remaining 2 and 3 are renumbered to 1 and 2.
  f.RulersDraw = {
      RulerDraw{1, L(0, 0, 0, 0), {}, 0, true}, RulerDraw{2, L(5, 5, 6, 6), {}, 0, false},
      RulerDraw{3, L(7, 7, 8, 8), {}, 0, false}, RulerDraw{4, L(9, 9, 9, 9), {}, 0, true}};
  WriteRecord("INDEXCME_SP_BTC_USD", f);  // Prediction and WPref absent

  PAsset p;
  p.Load(btc_);
  const Record r = p.Snapshot();
  EXPECT_EQ(r.Stock, btc_);
  EXPECT_EQ(r.Forecast, (ForecastPref{1440, 720, kTen, 0.5, "1440", "720"}));
  EXPECT_EQ(r.Forecast2, (ForecastPref{45, 90, 0, 0, "45", "90"}));
  EXPECT_EQ(r.Impulse, f.Impulse);       // as stored, Tuned included
  EXPECT_EQ(p.GetImpulse().TFCount, 1);  // but read as the defaults while TFCount is 0
  ASSERT_EQ(r.LinesDraw.size(), 2u);
  EXPECT_EQ(r.LinesDraw[0], (LineDraw{1, L(1, 1, 2, 2)}));
  EXPECT_EQ(r.LinesDraw[1], (LineDraw{2, L(3, 3, 4, 4)}));
  ASSERT_EQ(r.RulersDraw.size(), 2u);  // the automatic rulers are dropped
  EXPECT_EQ(r.RulersDraw[0].ID, 1);
  EXPECT_EQ(r.RulersDraw[0].Line, L(5, 5, 6, 6));
  EXPECT_EQ(r.RulersDraw[1].ID, 2);
  EXPECT_EQ(r.RulersDraw[1].Line, L(7, 7, 8, 8));
  EXPECT_EQ(r.Prediction, NewPrediction());
  EXPECT_EQ(r.WPref, NewDmaPref());
}

TEST_F(PAssetTest, FileWithSomeSectionsKeepsOtherDefaults) {
  FileRecord f;
  f.SmartLevelZone = SmartLevelZone{true, 1, 2, {}};
  f.WPref = NewDmaPref();
  // Only this one value differs from the defaults.
  f.WPref->DeltaSearch.Min = 30;
  WriteRecord("INDEXCME_SP_BTC_USD", f);
  PAsset p;
  p.Load(btc_);
  EXPECT_EQ(p.GetSmartLevelZone(), f.SmartLevelZone);
  EXPECT_EQ(p.DeltaSearchMin(), 30);
  EXPECT_EQ(p.GetPrediction(), NewPrediction());
  // A zero Forecast reads with the default step of 1440.
  EXPECT_EQ(p.GetForecast().StepMin, 1440);

  // A Prediction whose list was empty reads back without levels, not with the defaults.
  FileRecord g;
  g.Prediction = Prediction{};
  g.Prediction->FilterCount = 5;
  WriteRecord("INDEXCME_SP_BTC_USD", g);
  p.Load(btc_);
  EXPECT_EQ(p.PredictionFilterCount(), 5);
  EXPECT_TRUE(p.PredictionDeviations().empty());
  // A Deptch of 0 stays 0 here rather than taking the default of 1.
  EXPECT_EQ(p.PredictionDeptch(), 0);
}

TEST_F(PAssetTest, LoadCutsWhatIsOverABound) {
  const std::string name = "INDEXCME_SP_BTC_USD";
  // A text of 300 characters, each two bytes.
  std::string longText;
  for (int i = 0; i < 300; ++i) longText += "\xD0\xAF";
  // The first kMaxTextChars characters, which are twice as many bytes.
  const std::string cutText = longText.substr(0, 2 * kMaxTextChars);
  // IDs start at 7 so that renumbering shows, and the last coordinate carries the index so that
  // the check can tell which rulers were kept.
  const auto rulers = [](size_t n, size_t items) {
    std::vector<RulerDraw> out(n);
    for (size_t i = 0; i < n; ++i) {
      out[i].ID = static_cast<int64_t>(i) + 7;
      out[i].Line = L(1, 2, 3, static_cast<double>(i));
      out[i].Cluster.Items.assign(items, ClusterItem{1, 2, 3, 4});
    }
    return out;
  };
  struct Case {
    const char* name;
    std::function<void(FileRecord&)> fill;
    std::function<void(const Record&)> check;
    bool over;  // one log line
  };
  const std::vector<Case> cases = {
      {"lines",
       [](FileRecord& f) {
         f.LinesDraw.assign(kMaxLines + 5, LineDraw{9, L(1, 2, 3, 4)});
       },
       [](const Record& r) {
         ASSERT_EQ(r.LinesDraw.size(), kMaxLines);
         // The last kept line has ID kMaxLines after renumbering, although every line in the file
         // had ID 9.
         EXPECT_EQ(r.LinesDraw.back().ID, static_cast<int64_t>(kMaxLines));
       },
       true},
      {"lines at the bound", [](FileRecord& f) { f.LinesDraw.assign(kMaxLines, LineDraw{}); },
       [](const Record& r) { EXPECT_EQ(r.LinesDraw.size(), kMaxLines); }, false},
      {"rulers, counted after the automatic ones are dropped",
       [&](FileRecord& f) {
         // The automatic first ruler is dropped, leaving kMaxRulers + 2, which are then cut to
         // kMaxRulers.
         f.RulersDraw = rulers(kMaxRulers + 3, 0);
         f.RulersDraw[0].IsAuto = true;
       },
       [](const Record& r) {
         ASSERT_EQ(r.RulersDraw.size(), kMaxRulers);
         EXPECT_EQ(r.RulersDraw[0].Line, L(1, 2, 3, 1));  // the first after the automatic one
         EXPECT_EQ(r.RulersDraw.back().ID, static_cast<int64_t>(kMaxRulers));
       },
       true},
      {"cluster items of all rulers together",
       [&](FileRecord& f) { f.RulersDraw = rulers(3, kMaxClusterItems / 2 + 1); },
       [](const Record& r) {
         ASSERT_EQ(r.RulersDraw.size(), 3u);
         EXPECT_EQ(r.RulersDraw[0].Cluster.Items.size(), kMaxClusterItems / 2 + 1);
         EXPECT_EQ(r.RulersDraw[1].Cluster.Items.size(), kMaxClusterItems / 2 - 1);
         EXPECT_TRUE(r.RulersDraw[2].Cluster.Items.empty());
       },
       true},
      {"zone items and their names",
       [&](FileRecord& f) {
         // One zone item over the bound; the first has a name over the bound and the second a name
         // exactly at it.
         f.SmartLevelZone.ZoneItems.assign(kMaxZoneItems + 1, SmartLevelItem{});
         f.SmartLevelZone.ZoneItems[0].Name = longText;
         f.SmartLevelZone.ZoneItems[1].Name = cutText;
       },
       [&](const Record& r) {
         ASSERT_EQ(r.SmartLevelZone.ZoneItems.size(), kMaxZoneItems);
         EXPECT_EQ(r.SmartLevelZone.ZoneItems[0].Name, cutText);  // whole characters
         EXPECT_EQ(r.SmartLevelZone.ZoneItems[1].Name, cutText);
       },
       true},
      {"a name of invalid bytes",
       [](FileRecord& f) {
         f.SmartLevelZone.ZoneItems.resize(1);
         // The bytes are not valid UTF-8; the expected result keeps kMaxTextChars bytes, so each
         // invalid byte counts as one character.
         f.SmartLevelZone.ZoneItems[0].Name = std::string(100000, '\xFF');
       },
       [](const Record& r) {
         EXPECT_EQ(r.SmartLevelZone.ZoneItems[0].Name, std::string(kMaxTextChars, '\xFF'));
       },
       true},
      {"input texts",
       [&](FileRecord& f) {
         f.WPref = NewDmaPref();
         f.WPref->Dma2.DepthStr = longText;
         // One ASCII digit too many, so one byte is cut; Dma1 keeps its default "1D".
         f.WPref->Absorb.DepthStr = std::string(kMaxTextChars + 1, '9');
       },
       [&](const Record& r) {
         EXPECT_EQ(r.WPref.Dma2.DepthStr, cutText);
         EXPECT_EQ(r.WPref.Absorb.DepthStr, std::string(kMaxTextChars, '9'));
         EXPECT_EQ(r.WPref.Dma1.DepthStr, "1D");
       },
       true},
      {"prediction levels: the fixed ones once each, in file order",
       [](FileRecord& f) {
         f.Prediction = NewPrediction();
         std::vector<PredDev>& d = f.Prediction->Deviations;
         d.insert(d.begin(), PredDev{30, true});  // 30 first, switched on
         d.push_back(PredDev{0.75f, true});       // no such level
         // A hundred thousand duplicates must not survive; only the 23 fixed levels remain, in the
         // order they first appear.
         for (int i = 0; i < 100000; ++i) d.push_back(PredDev{5, true});
       },
       [](const Record& r) {
         const std::vector<PredDev>& d = r.Prediction.Deviations;
         ASSERT_EQ(d.size(), 23u);
         EXPECT_EQ(d[0], (PredDev{30, true}));
         EXPECT_EQ(d[1], (PredDev{0.5f, false}));
         EXPECT_EQ(d.back(), (PredDev{25, false}));
       },
       true},
      {"the defaults", [](FileRecord& f) { f.Prediction = NewPrediction(); },
       [](const Record& r) { EXPECT_EQ(r.Prediction, NewPrediction()); }, false},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    FileRecord f;
    tc.fill(f);
    WriteRecord(name, f);
    LogCapture log;
    PAsset p;
    p.Load(btc_);
    tc.check(p.Snapshot());
    // An over-bound file logs one line, and that line names the file's key.
    EXPECT_EQ(log.Lines().size(), tc.over ? 1u : 0u);
    if (tc.over && !log.Lines().empty()) {
      EXPECT_NE(log.Lines()[0].find(name), std::string::npos) << log.Lines()[0];
    }
  }
}

TEST_F(PAssetTest, UnknownFieldsAreSkipped) {
  FutureRecord f;
  f.LinesDraw = {FutureLine{7, "red", 2}, FutureLine{8, "", 0}};
  // Tags is a field that the store's Prediction does not have.
  f.Prediction = FuturePrediction{true, 4, {"x", "y"}};
  f.Opacity = 0.5;
  f.History = {FuturePrediction{false, 1, {"z"}}};
  auto bytes = gob::Encode(f);
  WriteConf("INDEXCME_SP_BTC_USD", bytes);
  LogCapture log;
  PAsset p;
  p.Load(btc_);
  EXPECT_EQ(log.Lines().size(), 0u);
  ASSERT_EQ(p.GetLinesDraw().size(), 2u);
  // The second line is renumbered from 8 to 2.
  EXPECT_EQ(p.GetLinesDraw()[1].ID, 2);
  EXPECT_TRUE(p.PredictionOn());
  EXPECT_EQ(p.PredictionDeptch(), 4);
}

TEST_F(PAssetTest, UndecodableFileLogsOnceKeepsDefaultsAndIsLeftAlone) {
  // Bytes that the store cannot decode.
  const std::vector<uint8_t> junk = {0x07, 0xff, 0x81, 0x03, 0x01, 0x01, 0x05};
  WriteConf("INDEXCME_SP_BTC_USD", junk);
  PAsset p;
  // The edit before the load shows that a failed decode still resets the record to defaults.
  p.Edit([](Record& r) { r.Prediction.On = true; });
  LogCapture log;
  p.Load(btc_);
  EXPECT_EQ(log.Lines().size(), 1u);
  EXPECT_FALSE(p.PredictionOn());
  EXPECT_EQ(p.GetStock(), btc_);
  // The file is left untouched and not overwritten with defaults.
  EXPECT_EQ(files::ReadFromFile(ConfPath("INDEXCME_SP_BTC_USD")).value, junk);
}

TEST_F(PAssetTest, SaveErrorsAreLoggedAndKeepTheRecord) {
  PAsset p;
  p.Load(btc_);
  // With the config folder removed, the queued write fails.
  ASSERT_FALSE(files::RemoveDirAll(files::JoinPath(dir_, "config")));
  LogCapture log;
  p.SetPredictionOn(true);
  files::FlushWrites();
  // The failure appears in the log only once FlushWrites has run the write.
  EXPECT_EQ(log.Lines().size(), 1u);
  EXPECT_TRUE(p.PredictionOn());
}

TEST_F(PAssetTest, InstrumentUnsafeForPathsStaysInMemory) {
  // A file named like the unsafe key exists; it must not be read.
  const market::Stock dots = market::Stock{"..", "SP", "BTC", "USD"};
  // The file holds one line, which a load must not pick up.
  WriteRecord(dots.String(), FileRecord{dots, {}, {}, {}, {{1, L(1, 1, 1, 1)}}, {}, {}, {}, {}});
  // Keys whose parts name the parent folder or contain a slash, a backslash, a NUL or a newline.
  const std::vector<market::Stock> unsafe = {
      dots,
      market::Stock{"E", "SP", "../../escape", "USD"},
      market::Stock{"E", "SP", "B\\C", "USD"},
      market::Stock{"E", "SP", std::string("B\0C", 3), "USD"},
      market::Stock{"E", "SP", "B\nC", "USD"},
  };
  const auto before = AllFiles();
  for (const market::Stock& s : unsafe) {
    SCOPED_TRACE(s.String());
    PAsset p;
    LogCapture log;
    p.Load(s);
    // A single log line at load time; the saves that follow stay silent.
    EXPECT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(p.GetStock(), s);
    EXPECT_TRUE(p.GetLinesDraw().empty());
    p.SetPredictionOn(true);
    p.Edit([](Record& r) { r.LinesDraw.push_back(LineDraw{1, L(0, 0, 1, 1)}); });
    p.Save();
    EXPECT_TRUE(p.PredictionOn());      // usable in memory
    EXPECT_EQ(log.Lines().size(), 1u);  // saves stay silent
  }
  // No file is created or changed, and nothing appears outside the test folder.
  EXPECT_EQ(AllFiles(), before);
  EXPECT_FALSE(std::filesystem::exists(files::JoinPath(dir_, "..", "escape_USD.conf")));
}

// ---- setters: steps, clamps and saves ----

TEST_F(PAssetTest, SettersTable) {
  struct Case {
    const char* name;
    std::function<void(Record&)> setup;
    std::function<void(PAsset&)> act;
    std::function<void(const Record&)> check;
    // Whether the action writes the file.
    bool saves;
  };
  // Going up, Deptch steps by 1 below 20 and by 10 from 20; going down, by 10 above 20 and by 1
  // from 20 down. It is clamped to 1..100, so 95 up gives 100 and 0 down gives 1. Every step sets
  // IntersectionForce.
  auto deptch = [](int64_t from, bool up, int64_t want) {
    return Case{"Deptch step", [=](Record& r) { r.Prediction.Deptch = from; },
                [=](PAsset& p) { up ? p.SetPredictionDeptchInc() : p.SetPredictionDeptchDec(); },
                [=](const Record& r) {
                  EXPECT_EQ(r.Prediction.Deptch, want) << from << (up ? " up" : " down");
                  EXPECT_TRUE(r.Prediction.IntersectionForce);
                },
                true};
  };
  // FilterCount steps by 1 within 2..8; values outside that range clamp, so kMax up gives 8.
  auto count = [](int64_t from, bool up, int64_t want) {
    return Case{
        "FilterCount step", [=](Record& r) { r.Prediction.FilterCount = from; },
        [=](PAsset& p) { up ? p.SetPredictionFilterCountInc() : p.SetPredictionFilterCountDec(); },
        [=](const Record& r) { EXPECT_EQ(r.Prediction.FilterCount, want) << from; }, true};
  };
  // FilterDeviation steps by 1 and is clamped to 2..20, so 19.5 up gives 20 and 2.5 down gives 2.
  auto deviation = [](float from, bool up, float want) {
    return Case{"FilterDeviation step", [=](Record& r) { r.Prediction.FilterDeviation = from; },
                [=](PAsset& p) {
                  up ? p.SetPredictionFilterDeviationInc() : p.SetPredictionFilterDeviationDec();
                },
                [=](const Record& r) { EXPECT_EQ(r.Prediction.FilterDeviation, want) << from; },
                true};
  };
  // DeltaSearch.Min steps by 1 within 1..1440.
  auto minutes = [](int64_t from, bool up, int64_t want) {
    return Case{"DeltaSearch.Min step", [=](Record& r) { r.WPref.DeltaSearch.Min = from; },
                [=](PAsset& p) { up ? p.SetDeltaSearchMinInc() : p.SetDeltaSearchMinDec(); },
                [=](const Record& r) { EXPECT_EQ(r.WPref.DeltaSearch.Min, want) << from; }, true};
  };
  // Cycles Off, On, Shadows, Off; force is set unless the new mode is Off. An unknown mode stays
  // as it is, and force stays false.
  auto mode = [](PredictionIntersectionType from, PredictionIntersectionType want, bool force) {
    return Case{"SwitchPredictionIntersectionMode",
                [=](Record& r) { r.Prediction.IntersectionMode = from; },
                [](PAsset& p) { p.SwitchPredictionIntersectionMode(); },
                [=](const Record& r) {
                  EXPECT_EQ(r.Prediction.IntersectionMode, want) << from;
                  EXPECT_EQ(r.Prediction.IntersectionForce, force) << from;
                },
                true};
  };
  // An index from 0 to 22 switches that level on, sets force and saves; any other index changes
  // nothing and writes no file.
  auto swap = [](int64_t i, bool changes) {
    return Case{"SwapPredictionDeviationsOn", [](Record&) {},
                [=](PAsset& p) { p.SwapPredictionDeviationsOn(i); },
                [=](const Record& r) {
                  int on = 0;
                  for (const PredDev& d : r.Prediction.Deviations) on += d.On;
                  EXPECT_EQ(on, changes ? 1 : 0) << i;
                  if (changes) {
                    EXPECT_TRUE(r.Prediction.Deviations[static_cast<size_t>(i)].On);
                  }
                  EXPECT_EQ(r.Prediction.IntersectionForce, changes) << i;
                },
                changes};
  };
  const int64_t kMax = std::numeric_limits<int64_t>::max();
  const int64_t kMin = std::numeric_limits<int64_t>::min();
  const std::vector<Case> cases = {
      deptch(1, true, 2),
      deptch(19, true, 20),
      deptch(20, true, 30),
      deptch(90, true, 100),
      deptch(95, true, 100),
      deptch(100, true, 100),
      deptch(0, true, 1),
      deptch(kMax, true, 100),
      deptch(100, false, 90),
      deptch(30, false, 20),
      deptch(21, false, 11),
      deptch(20, false, 19),
      deptch(2, false, 1),
      deptch(1, false, 1),
      deptch(0, false, 1),
      deptch(kMin, false, 1),
      count(3, true, 4),
      count(7, true, 8),
      count(8, true, 8),
      count(20, true, 8),
      count(kMax, true, 8),
      count(4, false, 3),
      count(3, false, 2),
      count(2, false, 2),
      count(kMin, false, 2),
      deviation(10, true, 11),
      deviation(19.5f, true, 20),
      deviation(20, true, 20),
      deviation(10, false, 9),
      deviation(2.5f, false, 2),
      deviation(2, false, 2),
      // From a value the engine does not use it steps from the one it does, the default 10.
      deviation(std::numeric_limits<float>::quiet_NaN(), true, 11),
      deviation(std::numeric_limits<float>::quiet_NaN(), false, 9),
      deviation(std::numeric_limits<float>::infinity(), false, 9),
      deviation(-std::numeric_limits<float>::infinity(), true, 11),
      deviation(-5, true, 11),
      deviation(0, false, 9),
      minutes(1, true, 2),
      minutes(1439, true, 1440),
      minutes(1440, true, 1440),
      minutes(kMax, true, 1440),
      minutes(2, false, 1),
      minutes(1, false, 1),
      minutes(kMin, false, 1),
      mode(IntersectionOff, IntersectionOn, true),
      mode(IntersectionOn, IntersectionShadows, true),
      mode(IntersectionShadows, IntersectionOff, false),
      mode(static_cast<PredictionIntersectionType>(7), static_cast<PredictionIntersectionType>(7),
           false),
      swap(0, true),
      swap(22, true),
      swap(23, false),
      swap(-1, false),
      swap(kMax, false),
      swap(kMin, false),
      {"SetPredictionOn", [](Record&) {}, [](PAsset& p) { p.SetPredictionOn(true); },
       [](const Record& r) {
         EXPECT_TRUE(r.Prediction.On);
         EXPECT_TRUE(r.Prediction.IntersectionForce);
       },
       true},
      {"SetPredictionIntersectionForce", [](Record& r) { r.Prediction.IntersectionForce = true; },
       [](PAsset& p) { p.SetPredictionIntersectionForce(false); },
       [](const Record& r) { EXPECT_FALSE(r.Prediction.IntersectionForce); }, true},
      {"SetPredictionShowBackChange", [](Record&) {},
       [](PAsset& p) { p.SetPredictionShowBackChange(); },
       [](const Record& r) { EXPECT_TRUE(r.Prediction.ShowBack); }, true},
      {"SetPredictionFilterONChange", [](Record& r) { r.Prediction.FilterOn = true; },
       [](PAsset& p) { p.SetPredictionFilterONChange(); },
       [](const Record& r) { EXPECT_FALSE(r.Prediction.FilterOn); }, true},
      {"SetPredictionRealTimeChange", [](Record&) {},
       [](PAsset& p) { p.SetPredictionRealTimeChange(); },
       [](const Record& r) { EXPECT_TRUE(r.Prediction.RealTime); }, false},
      {"SetDeltaSearchChange", [](Record&) {}, [](PAsset& p) { p.SetDeltaSearchChange(); },
       [](const Record& r) { EXPECT_TRUE(r.WPref.DeltaSearch.On); }, true},
      {"SetDeltaSearchIsQuoteChange", [](Record&) {},
       [](PAsset& p) { p.SetDeltaSearchIsQuoteChange(); },
       [](const Record& r) { EXPECT_TRUE(r.WPref.DeltaSearch.IsQuote); }, true},
      {"SetDeltaSearchVal", [](Record&) {}, [](PAsset& p) { p.SetDeltaSearchVal(0.25); },
       [](const Record& r) { EXPECT_EQ(r.WPref.DeltaSearch.Amount, 0.25); }, true},
      {"SaveDma1", [](Record&) {},
       [](PAsset& p) {
         p.SaveDma1(DmaPref{true, false, true, 60, "1H"});
       },
       [](const Record& r) {
         EXPECT_EQ(r.WPref.Dma1, (DmaPref{true, false, true, 60, "1H"}));
       },
       true},
      {"SaveDma2", [](Record&) {},
       [](PAsset& p) {
         p.SaveDma2(DmaPref{false, true, false, 5, ""});
       },
       [](const Record& r) {
         EXPECT_EQ(r.WPref.Dma2, (DmaPref{false, true, false, 5, ""}));
       },
       true},
      {"SaveAbsorb", [](Record&) {},
       [](PAsset& p) {
         p.SaveAbsorb(AbsorbPref{true, true, false, false, 5, "5"});
       },
       [](const Record& r) {
         EXPECT_EQ(r.WPref.Absorb, (AbsorbPref{true, true, false, false, 5, "5"}));
       },
       true},
      {"SetForecast", [](Record&) {},
       [](PAsset& p) {
         p.SetForecast(ForecastPref{5, 6, 7, 8, "5", "6"});
       },
       [](const Record& r) {
         EXPECT_EQ(r.Forecast, (ForecastPref{5, 6, 7, 8, "5", "6"}));
       },
       false},
      {"SetForecast2", [](Record&) {},
       [](PAsset& p) {
         p.SetForecast2(ForecastPref{9, 6, 7, 8, "9", "6"});
       },
       [](const Record& r) {
         EXPECT_EQ(r.Forecast2, (ForecastPref{9, 6, 7, 8, "9", "6"}));
       },
       false},
      {"SetImpulse marks the settings tuned", [](Record&) {},
       [](PAsset& p) {
         p.SetImpulse(ImpulsePref{false, 3, true, 0.1, 1, 2, 3, 4});
       },
       [](const Record& r) {
         EXPECT_EQ(r.Impulse, (ImpulsePref{true, 3, true, 0.1, 1, 2, 3, 4}));
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    files::FlushWrites();  // the previous case's write lands before the file goes
    // Each case starts without a file, so a file after the action can only come from that action.
    ASSERT_FALSE(files::RemoveDirAll(ConfPath("INDEXCME_SP_BTC_USD")));
    PAsset p;
    p.Load(btc_);
    p.Edit(c.setup);
    c.act(p);
    const Record r = p.Snapshot();
    c.check(r);
    // This check may see a write still waiting in the queue; the one after FlushWrites checks the
    // disk.
    EXPECT_EQ(ConfExists("INDEXCME_SP_BTC_USD"), c.saves);
    files::FlushWrites();
    EXPECT_EQ(std::filesystem::exists(ConfPath("INDEXCME_SP_BTC_USD")), c.saves);
    if (c.saves) {
      PAsset q;
      q.Load(btc_);
      c.check(q.Snapshot());  // the file holds the change
    }
  }
}

TEST_F(PAssetTest, PredictionTexts) {
  PAsset p;
  const std::vector<std::pair<int64_t, std::string>> deptch = {
      {0, "Deptch:All"}, {1, "Deptch:1"}, {100, "Deptch:100"}, {-3, "Deptch:-3"}};
  for (const auto& [d, want] : deptch) {
    p.Edit([d = d](Record& r) { r.Prediction.Deptch = d; });
    EXPECT_EQ(p.PredictionDeptchName(), want);
  }
  const std::vector<std::pair<int64_t, std::string>> modes = {
      {0, "OFF"}, {1, "ON"}, {2, "SHADOWS"}, {3, ""}, {-1, ""}};
  for (const auto& [m, want] : modes) {
    p.Edit([m = m](Record& r) {
      r.Prediction.IntersectionMode = static_cast<PredictionIntersectionType>(m);
    });
    EXPECT_EQ(p.PredictionIntersectionModeName(), want);
  }
}

// ---- threads ----

// The main thread reads copies and edits the rulers while a tuning worker stores results and
// saves, and the hub worker switches instruments: no torn values, no crash. All start together,
// and the tuner and the hub go on until the reads have run while both of them worked.
TEST_F(PAssetTest, ConcurrentReadersEditorsAndSaves) {
  PAsset p;
  p.Load(btc_);
  const market::Stock eth = market::NewStock("BINANCE_SP_ETH_USDT");
  constexpr int kReads = 2000;
  // Three workers plus the main thread arrive, so all four start together.
  std::latch gate(4);
  std::atomic<int> begun{0}, ended{0}, reads{0};
  std::atomic<bool> stop{false};
  std::thread tuner([&] {
    gate.arrive_and_wait();
    // The tuner runs at least 300 rounds and then until kReads reads have been counted.
    for (int i = 0; i < 300 || reads < kReads; ++i) {
      // DepthMin is always twice StepMin, so a forecast torn between two writes fails the check
      // below.
      p.SetForecast(ForecastPref{i + 1, 2 * (i + 1), kTen, 0,
                                 std::string(static_cast<size_t>(i % 40), 'x'), ""});
      p.SetImpulse(ImpulsePref{false, i % 24 + 1, true, 0.1, 1, 1, 1, 1});
      p.Save();
      // begun counts the workers that have finished their first round.
      if (i == 0) ++begun;
    }
    ++ended;
  });
  std::thread hub([&] {
    gate.arrive_and_wait();
    for (int i = 0; i < 100 || reads < kReads; ++i) {
      // Alternates instruments; a load with no file gives StepMin 1440 and DepthMin 0, and a load
      // of a saved file gives the tuner's pair.
      p.Load(i % 2 ? eth : btc_);
      if (i == 0) ++begun;
    }
    ++ended;
  });
  std::thread ui([&] {
    gate.arrive_and_wait();
    for (int i = 0; !stop; ++i) {
      p.Edit([&](Record& r) {
        r.RulersDraw.push_back(RulerDraw{static_cast<int64_t>(r.RulersDraw.size()) + 1,
                                         L(i, i, i, i), Cluster{false, i, 0, 0, {{1, 2, 3, 4}}}, 0,
                                         false});
        // The list is cleared past 50 rulers so it stays small; each ruler holds one cluster item,
        // which the reader checks.
        if (r.RulersDraw.size() > 50) r.RulersDraw.clear();
      });
      p.SwapPredictionDeviationsOn(i % 23);
    }
  });
  gate.arrive_and_wait();
  // Reads until both the tuner and the hub have ended; the ui thread stops only afterwards.
  while (ended < 2) {
    const bool both = begun == 2;  // a read counts once the tuner and the hub have both begun
    const ForecastPref f = p.GetForecast();
    // Either a tuning result or a freshly switched instrument, never a mix of two.
    EXPECT_TRUE(f.DepthMin == 2 * f.StepMin || (f.StepMin == 1440 && f.DepthMin == 0))
        << f.StepMin << " " << f.DepthMin;
    for (const RulerDraw& r : p.GetRulersDraw()) EXPECT_EQ(r.Cluster.Items.size(), 1u);
    (void)p.GetStock().String();
    if (both) ++reads;
  }
  tuner.join();
  hub.join();
  stop = true;
  ui.join();
}

}  // namespace
}  // namespace passet
