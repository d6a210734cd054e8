// The settings file and the access-key file, and the JSON rules they are read and written by.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "client_fixture.h"
#include "modules/files/writer.h"
#include "modules/jsonrec/jsonrec.h"
#include "testutil/wait.h"

namespace clienttest {
namespace {

// The exact text a save of the default values writes: ten keys in a fixed order, a two-space
// indent, whole-valued doubles without a fraction, and a trailing newline.
const char* kDefaultSettings =
    "{\n"
    "  \"l_level_smart\": true,\n"
    "  \"p_prediction_mode\": false,\n"
    "  \"r_ruler_cluster_mode\": false,\n"
    "  \"smart_level_tf\": 1,\n"
    "  \"smart_level_tf_mult\": 60000,\n"
    "  \"impulse_on\": false,\n"
    "  \"impulse_series\": false,\n"
    "  \"cluster_zones\": 5,\n"
    "  \"ruler_chart_auto\": false,\n"
    "  \"series_fee\": 0\n"
    "}\n";

const char* kSettingsName = "quilmon_config_w_1.json";

// The config a client keeps when no settings file is read or the file is rejected. Fields not set
// here keep the config's own initial values.
client::config Defaults() {
  client::config c;
  c.l_level_smart = true;
  c.smart_level_tf = 1;
  c.smart_level_tf_mult = 60000;
  c.cluster_zones = 5;
  return c;
}

// Zeros with the two substitutions a file that reads well gets for missing keys.
client::config Zeros() {
  client::config c;
  c.smart_level_tf = 1;
  c.smart_level_tf_mult = 60000;
  return c;
}

struct LoadCase {
  const char* name;
  std::string text;
  bool ok;
  client::config want;  // the client's values afterwards (defaults when rejected)
};

// Rows for accepted files build on Zeros rather than Defaults. A file that parses replaces every
// field, and missing keys read as zero apart from the two substitutions.
std::vector<LoadCase> LoadCases() {
  std::vector<LoadCase> v;
  {
    client::config w = Zeros();
    w.cluster_zones = 3;
    v.push_back({"only_cluster_zones", R"({ "cluster_zones": 3 })", true, w});
  }
  {
    client::config w;
    w.l_level_smart = false;
    w.r_ruler_cluster_mode = true;
    w.smart_level_tf = 15;
    w.smart_level_tf_mult = 3600000;
    w.impulse_on = true;
    w.impulse_series = true;
    w.cluster_zones = 2.5;
    w.ruler_chart_auto = true;
    w.series_fee = 0.075;
    // p_prediction_mode is true in the text but left false in want, so the client is expected not
    // to carry it over.
    v.push_back({"every_key",
                 R"({"l_level_smart": false, "p_prediction_mode": true,
                     "r_ruler_cluster_mode": true, "smart_level_tf": 15,
                     "smart_level_tf_mult": 3600000, "impulse_on": true,
                     "impulse_series": true, "cluster_zones": 2.5,
                     "ruler_chart_auto": true, "series_fee": 0.075})",
                 true, w});
  }
  {
    client::config w = Zeros();
    // A zero step or unit is replaced just like a missing key, giving 1 and 60000.
    v.push_back({"zero_step_and_unit_substituted",
                 R"({"smart_level_tf": 0, "smart_level_tf_mult": 0})", true, w});
  }
  {
    client::config w = Zeros();
    w.smart_level_tf = -5;
    // Only zero is substituted, so -5 passes through unchanged.
    v.push_back({"negative_step_kept", R"({"smart_level_tf": -5})", true, w});
  }
  {
    client::config w = Zeros();
    w.cluster_zones = 7;
    w.impulse_on = true;
    v.push_back({"keys_without_case", R"({"CLUSTER_ZONES": 7, "Impulse_On": true})", true, w});
  }
  {
    client::config w = Zeros();
    w.cluster_zones = 9;
    // When an exact key and a case-folded key both appear, the later one wins: 9 here, not 8.
    v.push_back(
        {"exact_and_folded_key_last_wins", R"({"cluster_zones": 8, "Cluster_Zones": 9})", true, w});
  }
  {
    client::config w = Zeros();
    w.cluster_zones = 2;
    // null sets l_level_smart to false, not to its default of true.
    v.push_back(
        {"null_value_reads_as_zero", R"({"l_level_smart": null, "cluster_zones": 2})", true, w});
  }
  {
    client::config w = Zeros();
    w.series_fee = 1;
    v.push_back({"unknown_keys_of_any_shape_skipped",
                 R"({"x": {"y": [1, {"z": null}]}, "series_fee": 1, "w": "text"})", true, w});
  }
  {
    // A hand-edited band count is held to what the rulers can draw.
    client::config w = Zeros();
    w.cluster_zones = 20;
    // 1e9 is held to 20 and -3 to 0. The same w serves both rows, since push_back copies it before
    // cluster_zones changes.
    v.push_back({"cluster_zones_above_twenty_held", R"({"cluster_zones": 1e9})", true, w});
    w.cluster_zones = 0;
    v.push_back({"cluster_zones_below_zero_held", R"({"cluster_zones": -3})", true, w});
  }
  // A bare null document is accepted and gives Zeros, the same as an empty object.
  v.push_back({"null_document", "null", true, Zeros()});
  // Rows from here on are rejected and keep Defaults. A bool field takes only true or false, and
  // an integer field refuses a fraction, an exponent or a value above 9223372036854775807. A float
  // field refuses overflow.
  v.push_back({"bool_as_number", R"({"impulse_on": 1})", false, Defaults()});
  v.push_back({"integer_with_fraction", R"({"smart_level_tf": 1.5})", false, Defaults()});
  v.push_back({"integer_with_exponent", R"({"smart_level_tf": 1e2})", false, Defaults()});
  v.push_back({"integer_beyond_int64", R"({"smart_level_tf_mult": 9223372036854775808})", false,
               Defaults()});
  v.push_back({"float_beyond_float64", R"({"cluster_zones": 1e400})", false, Defaults()});
  v.push_back({"text_for_number", R"({"series_fee": "0.1"})", false, Defaults()});
  // One bad key rejects the whole file, so the earlier cluster_zones 3 is not kept either.
  v.push_back({"wrong_type_after_good_keys", R"({"cluster_zones": 3, "impulse_on": "yes"})", false,
               Defaults()});
  v.push_back({"array_document", "[1, 2]", false, Defaults()});
  v.push_back({"not_json", "cluster_zones=3", false, Defaults()});
  // Text after the document is an error here, unlike in the key-file table.
  v.push_back({"text_after_document", R"({"cluster_zones": 3} x)", false, Defaults()});
  v.push_back({"truncated", R"({"cluster_zones": 3)", false, Defaults()});
  v.push_back({"empty_file", "", false, Defaults()});
  return v;
}

class SettingsLoad : public ClientTest, public ::testing::WithParamInterface<LoadCase> {};

// Each row writes the settings file before the client is made. A rejected file must log "config
// not found" exactly once, and an accepted one must not log it.
TEST_P(SettingsLoad, TakesTheFileOrKeepsTheDefaults) {
  const LoadCase& tc = GetParam();
  WriteFile(kSettingsName, tc.text);
  LogCapture log;
  client::Client& c = Make();
  EXPECT_EQ(c.makeConfig(), tc.want);
  EXPECT_EQ(log.Count("config not found"), tc.ok ? 0u : 1u) << log.Text();
}

INSTANTIATE_TEST_SUITE_P(Table, SettingsLoad, ::testing::ValuesIn(LoadCases()),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(ClientTest, MissingSettingsFileKeepsDefaultsAndSays) {
  LogCapture log;
  client::Client& c = Make();
  EXPECT_EQ(c.makeConfig(), Defaults());
  EXPECT_EQ(log.Count("🔵[LOGS]  config not found\n"), 1u) << log.Text();
  EXPECT_EQ(ReadFile(kSettingsName), "<missing>");  // reading never writes
}

// saveConfig returns true on failure, so ASSERT_FALSE means the write went through.
TEST_F(ClientTest, SaveWritesTheTenKeysInOrder) {
  client::Client& c = Make();
  ASSERT_FALSE(c.saveConfig());
  EXPECT_EQ(ReadFile(kSettingsName), kDefaultSettings);
  // Unchanged fields are written again on every save, prediction mode always false.
  WriteFile(kSettingsName, R"({"p_prediction_mode": true, "extra": 1})");
  // After loading a file with only p_prediction_mode and an unknown key, every other field reads
  // as zero, with step 1 and unit 60000 substituted. The save drops "extra", as the expected text
  // shows.
  ASSERT_FALSE(c.loadConfig());
  ASSERT_FALSE(c.saveConfig());
  EXPECT_EQ(ReadFile(kSettingsName),
            "{\n"
            "  \"l_level_smart\": false,\n"
            "  \"p_prediction_mode\": false,\n"
            "  \"r_ruler_cluster_mode\": false,\n"
            "  \"smart_level_tf\": 1,\n"
            "  \"smart_level_tf_mult\": 60000,\n"
            "  \"impulse_on\": false,\n"
            "  \"impulse_series\": false,\n"
            "  \"cluster_zones\": 0,\n"
            "  \"ruler_chart_auto\": false,\n"
            "  \"series_fee\": 0\n"
            "}\n");
}

// The values test the round trip: 0.1 + 0.2 needs 17 significant digits, and 1e-7 falls into the
// exponent form.
TEST_F(ClientTest, SavedSettingsReadBackTheSame) {
  client::Client& c = Make();
  c.indicators.smartLevelOn = false;
  c.tools.rulerClusterMode = true;
  c.indicators.smartLevelTf = 5;
  c.indicators.smartLevelTfMultiplier = 3600000;
  c.indicators.impulseOn = true;
  c.indicators.impulseSeriesMode = true;
  c.tools.clusterZones = 0.1 + 0.2;
  c.tools.rullerChartAuto = true;
  c.indicators.seriesFee = 1e-7;
  const client::config want = c.makeConfig();
  ASSERT_FALSE(c.saveConfig());
  const std::string text = ReadFile(kSettingsName);
  EXPECT_NE(text.find("\"cluster_zones\": 0.30000000000000004,\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\"series_fee\": 1e-7\n"), std::string::npos) << text;
  // Shutdown followed by Make leaves c_ pointing at a new client, so c is not used after this.
  Shutdown();
  Make();
  EXPECT_EQ(c_->makeConfig(), want);
}

// NaN has no JSON form, so the second save fails and the file from the first save stays byte for
// byte.
TEST_F(ClientTest, UnwritableSettingsAreAnErrorAndKeepTheOldFile) {
  client::Client& c = Make();
  ASSERT_FALSE(c.saveConfig());
  c.tools.clusterZones = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(c.saveConfig());
  EXPECT_EQ(ReadFile(kSettingsName), kDefaultSettings);
}

// Plain decimals are expected from 1e-6 through 1e20 and the exponent form outside that range,
// with "+" on positive exponents. Infinity and NaN give an empty string.
TEST(JsonFloat, WrittenInTheShortestFormOfItsRange) {
  struct Case {
    double v;
    const char* want;
  };
  const Case cases[] = {
      {5.0, "5"},
      {0, "0"},
      {-0.0, "-0"},
      {0.1, "0.1"},
      {-2.5, "-2.5"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e-6, "0.000001"},
      {9.99e-7, "9.99e-7"},
      {1e-7, "1e-7"},
      {2.5e-10, "2.5e-10"},
      {1e-100, "1e-100"},
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {-1.5e300, "-1.5e+300"},
      {std::numeric_limits<double>::infinity(), ""},
      {std::numeric_limits<double>::quiet_NaN(), ""},
  };
  for (const Case& tc : cases) {
    EXPECT_EQ(jsonrec::FormatJsonFloat(tc.v), tc.want) << tc.v;
  }
}

// ---- a disk that refuses writes ------------------------------------------------------------

// Lowers the process's file-size limit while alive: a write past it fails with "file too large"
// (SIGXFSZ ignored), the way a full disk refuses it.
class FileSizeLimit {
 public:
  // The old limit and the old SIGXFSZ handler are saved so the destructor can put both back. Only
  // the soft limit is lowered. Left at its default, SIGXFSZ would end the process rather than let
  // the write fail.
  explicit FileSizeLimit(rlim_t bytes) {
    EXPECT_EQ(getrlimit(RLIMIT_FSIZE, &old_), 0);
    oldHandler_ = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old_;
    small.rlim_cur = bytes;
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  }
  // The limit is raised before the handler is restored, so no write in between can exceed it under
  // the default action.
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    signal(SIGXFSZ, oldHandler_);
  }
  // Copying is removed because two destructors would each restore the limit and the handler.
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  struct rlimit old_ {};
  sighandler_t oldHandler_ = SIG_DFL;
};

// What lies on the disk, whatever the background writer still holds for the file.
std::string DiskText(const std::string& path) {
  // The file is read in binary so the comparison sees exact bytes, and "<missing>" stands for no
  // file at all.
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The three files the terminal rewrites as the user works, each with an edit (every one of
// these files is larger than the limit the test sets) and a check that the edit is in effect.
struct RefusedCase {
  const char* name;
  std::string file;  // in the executable folder
  std::function<void(client::Client&)> edit;
  std::function<bool(client::Client&)> holds;
};

// gtest prints a case by its name instead of dumping the bytes of its std::function fields.
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

std::vector<RefusedCase> RefusedCases() {
  const std::string stock = "BINANCE_SP_BTC_USDT";
  return {
      {"settings", kSettingsName,
       [](client::Client& c) {
         c.tools.clusterZones = 7;
         ASSERT_FALSE(c.saveConfig());
       },
       [](client::Client& c) { return c.makeConfig().cluster_zones == 7; }},
      {"global_preferences", "config/quilmon.conf",
       [](client::Client& c) { c.p->SetModeSmart(true); },
       [](client::Client& c) { return c.p->ModeSmart(); }},
      {"instrument_preferences", "config/" + stock + ".conf",
       [](client::Client& c) {
         // 501 lines with coordinates scaled by i make the record far larger than the 200-byte
         // limit the test sets.
         c.prefs->Edit([](passet::Record& r) {
           for (int i = 0; i < 501; ++i) {
             r.LinesDraw.push_back({.ID = i, .Line = {{1.0 * i, 2.0}, {3.0 * i, 4.0}}});
           }
         });
         c.prefs->Save();
       },
       [](client::Client& c) { return c.prefs->GetLinesDraw().size() == 501; }},
  };
}

class RefusedWrite : public StockClientTest, public ::testing::WithParamInterface<RefusedCase> {
 protected:
  // A fresh client on stock_ that has read the files, as at the next start.
  client::Client& Reopened() {
    Restart(/*fresh=*/false);
    c_ = client::NewClient(nullptr, 0, "2026_05_18_14", Opts());
    c_->hub().SetNewAsset(stock_, kDataStart);
    Settle();
    return *c_;
  }
  // Saves due by the clock are handed over, and the writer has tried them.
  void Saved() {
    // Advancing by the save delay makes due saves ready, and Settle waits until the writer has
    // acted on them.
    clock_.AdvanceMs(pglobal::kSaveDelayMs);
    Settle();
  }
};

// While the disk refuses, the edit stays what the file reads as: a switch away and back and a
// fresh start both find it, and the refusal is logged once. Once the disk accepts, the writer's
// retry puts it on the disk.
TEST_P(RefusedWrite, EditSurvivesAndReachesTheDiskLater) {
  const RefusedCase& tc = GetParam();
  const std::string path = Path(tc.file);
  client::Client& c = Make();
  c.hub().SetNewAsset(stock_, kDataStart);
  // A first settle puts the stock's files on disk, so before holds the text already written.
  Saved();
  const std::string before = DiskText(path);
  {
    LogCapture log(LogCapture::Sink::Pipe);
    // 200 bytes is below the size of every edited file, so each write attempted inside this block
    // fails.
    const FileSizeLimit limit(200);
    tc.edit(c);
    Saved();
    EXPECT_EQ(DiskText(path), before);
    ASSERT_TRUE(tc.holds(c));

    c.hub().SetNewAsset(other_, kDataStart);
    Settle();
    c.hub().SetNewAsset(stock_, kDataStart);
    Settle();
    EXPECT_TRUE(tc.holds(c)) << "lost at a switch away and back";
    EXPECT_TRUE(tc.holds(Reopened())) << "lost at a fresh start";
    EXPECT_EQ(DiskText(path), before);
    // The refusal is logged once, even though the test switches away and back and reopens the
    // client.
    EXPECT_EQ(log.Count("write " + path + ": file too large\n"), 1u) << log.Text();
  }
  // The limit is gone once the block closes. Advancing by the retry interval lets the writer try
  // again, and Eventually polls until no write for the path is pending.
  clock_.AdvanceMs(files::kWriteRetryMs);
  ASSERT_TRUE(testutil::Eventually([&] { return !files::detail::PendingWrite(path); }));
  EXPECT_NE(DiskText(path), before);
  EXPECT_TRUE(tc.holds(Reopened())) << "not on the disk";
}

INSTANTIATE_TEST_SUITE_P(Table, RefusedWrite, ::testing::ValuesIn(RefusedCases()),
                         [](const auto& test) { return std::string(test.param.name); });

// ---- access-key file -----------------------------------------------------------------------

const char* kPlaceholderFile = "{\n  \"accesskey\": \"InputHereYourAccessKey\"\n}\n";

// An empty key to Make leaves no key file. The client must then write the placeholder with mode
// 0600 and report the missing key once in the loading messages and once in the log.
TEST_F(ClientTest, MissingKeyFileIsCreatedForTheOwnerOnly) {
  LogCapture log;
  client::Client& c = Make("");
  EXPECT_EQ(ReadFile(client::kAccessKeyFileName), kPlaceholderFile);
  struct stat st {};
  ASSERT_EQ(stat(Path(client::kAccessKeyFileName).c_str(), &st), 0);
  // Masking with 0777 drops the file-type bits, leaving only the permission bits to compare.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(c.hub().AccessKey(), "");
  EXPECT_EQ(c.hub().Status().appLoadingMessages,
            std::vector<std::string>{
                "ERROR: please configure your access key in quilmon_accesskey.json file"});
  EXPECT_EQ(log.Count("🔴[ERROR] please configure your access key in quilmon_accesskey.json "
                      "file\n"),
            1u)
      << log.Text();
}

struct KeyCase {
  const char* name;
  std::string text;
  std::string key;  // the client's key afterwards
  bool error;       // logged error and loading message
};

// Only the placeholder, a parse failure or a wrong type counts as an error. A missing, empty or
// null key gives an empty key without an error, and text after the first value is ignored.
std::vector<KeyCase> KeyCases() {
  return {
      {"plain", R"({"accesskey": "abc123"})", "abc123", false},
      {"blanks_kept", R"({"accesskey": "  abc  "})", "  abc  ", false},
      {"no_key_field", R"({"other": 1})", "", false},
      {"empty_key", R"({"accesskey": ""})", "", false},
      {"null_key", R"({"accesskey": null})", "", false},
      {"key_without_case", R"({"AccessKey": "k1"})", "k1", false},
      {"text_after_first_value", "{\"accesskey\": \"k2\"}\ngarbage {", "k2", false},
      {"placeholder", kPlaceholderFile, "", true},
      {"truncated", R"({"accesskey": "secret-9f3a)", "", true},
      {"not_json", "secret-9f3a", "", true},
      {"number_key", R"({"accesskey": 5})", "", true},
      {"array", R"(["secret-9f3a"])", "", true},
      {"empty_file", "", "", true},
  };
}

class KeyFile : public ClientTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyFile, GivesTheKeyOrTheLoadingMessage) {
  const KeyCase& tc = GetParam();
  // The file is written before NewClient is called directly, so the client reads exactly this
  // text.
  WriteFile(client::kAccessKeyFileName, tc.text);
  LogCapture log;
  c_ = client::NewClient(nullptr, 0, "2026_05_18_14", Opts());
  EXPECT_EQ(c_->hub().AccessKey(), tc.key);
  EXPECT_EQ(c_->hub().Status().appLoadingMessages.size(), tc.error ? 1u : 0u);
  EXPECT_EQ(log.Count("🔴[ERROR]"), tc.error ? 1u : 0u) << log.Text();
  // The file is never rewritten once it exists, and nothing of it reaches the log.
  EXPECT_EQ(ReadFile(client::kAccessKeyFileName), tc.text);
  // "secret" appears only in the key text of error rows, so its absence shows that rejected file
  // content never reaches the log.
  EXPECT_EQ(log.Text().find("secret"), std::string::npos) << log.Text();
  if (!tc.key.empty()) {
    EXPECT_EQ(log.Text().find(tc.key), std::string::npos) << log.Text();
  }
}

INSTANTIATE_TEST_SUITE_P(Table, KeyFile, ::testing::ValuesIn(KeyCases()),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(ClientTest, KeyFileThatCannotBeMadeIsAnError) {
  // A folder in the file's place: neither created nor read.
  ASSERT_EQ(mkdir(Path(client::kAccessKeyFileName).c_str(), 0755), 0);
  // With a directory where the file should be, the client cannot create or read the key file, so
  // it reports one error and keeps an empty key.
  LogCapture log;
  client::Client& c = Make("");
  EXPECT_EQ(c.hub().AccessKey(), "");
  EXPECT_EQ(c.hub().Status().appLoadingMessages.size(), 1u);
  EXPECT_EQ(log.Count("🔴[ERROR]"), 1u) << log.Text();
}

}  // namespace
}  // namespace clienttest
