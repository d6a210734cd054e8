// The settings file and the access-key file, and the JSON rules they are read and written by.
#include <sys/stat.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "client_fixture.h"
#include "modules/jsonrec/jsonrec.h"

namespace clienttest {
namespace {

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
    v.push_back({"zero_step_and_unit_substituted",
                 R"({"smart_level_tf": 0, "smart_level_tf_mult": 0})", true, w});
  }
  {
    client::config w = Zeros();
    w.smart_level_tf = -5;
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
    v.push_back(
        {"exact_and_folded_key_last_wins", R"({"cluster_zones": 8, "Cluster_Zones": 9})", true, w});
  }
  {
    client::config w = Zeros();
    w.cluster_zones = 2;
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
    v.push_back({"cluster_zones_above_twenty_held", R"({"cluster_zones": 1e9})", true, w});
    w.cluster_zones = 0;
    v.push_back({"cluster_zones_below_zero_held", R"({"cluster_zones": -3})", true, w});
  }
  v.push_back({"null_document", "null", true, Zeros()});
  v.push_back({"bool_as_number", R"({"impulse_on": 1})", false, Defaults()});
  v.push_back({"integer_with_fraction", R"({"smart_level_tf": 1.5})", false, Defaults()});
  v.push_back({"integer_with_exponent", R"({"smart_level_tf": 1e2})", false, Defaults()});
  v.push_back({"integer_beyond_int64", R"({"smart_level_tf_mult": 9223372036854775808})", false,
               Defaults()});
  v.push_back({"float_beyond_float64", R"({"cluster_zones": 1e400})", false, Defaults()});
  v.push_back({"text_for_number", R"({"series_fee": "0.1"})", false, Defaults()});
  v.push_back({"wrong_type_after_good_keys", R"({"cluster_zones": 3, "impulse_on": "yes"})", false,
               Defaults()});
  v.push_back({"array_document", "[1, 2]", false, Defaults()});
  v.push_back({"not_json", "cluster_zones=3", false, Defaults()});
  v.push_back({"text_after_document", R"({"cluster_zones": 3} x)", false, Defaults()});
  v.push_back({"truncated", R"({"cluster_zones": 3)", false, Defaults()});
  v.push_back({"empty_file", "", false, Defaults()});
  return v;
}

class SettingsLoad : public ClientTest, public ::testing::WithParamInterface<LoadCase> {};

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

TEST_F(ClientTest, SaveWritesTheTenKeysInOrder) {
  client::Client& c = Make();
  ASSERT_FALSE(c.saveConfig());
  EXPECT_EQ(ReadFile(kSettingsName), kDefaultSettings);
  // Unchanged fields are written again on every save, prediction mode always false.
  WriteFile(kSettingsName, R"({"p_prediction_mode": true, "extra": 1})");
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
  Shutdown();
  Make();
  EXPECT_EQ(c_->makeConfig(), want);
}

TEST_F(ClientTest, UnwritableSettingsAreAnErrorAndKeepTheOldFile) {
  client::Client& c = Make();
  ASSERT_FALSE(c.saveConfig());
  c.tools.clusterZones = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(c.saveConfig());
  EXPECT_EQ(ReadFile(kSettingsName), kDefaultSettings);
}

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

// ---- access-key file -----------------------------------------------------------------------

const char* kPlaceholderFile = "{\n  \"accesskey\": \"InputHereYourAccessKey\"\n}\n";

TEST_F(ClientTest, MissingKeyFileIsCreatedForTheOwnerOnly) {
  LogCapture log;
  client::Client& c = Make("");
  EXPECT_EQ(ReadFile(client::kAccessKeyFileName), kPlaceholderFile);
  struct stat st {};
  ASSERT_EQ(stat(Path(client::kAccessKeyFileName).c_str(), &st), 0);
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
  WriteFile(client::kAccessKeyFileName, tc.text);
  LogCapture log;
  c_ = client::NewClient(nullptr, 0, "2026_05_18_14", Opts());
  EXPECT_EQ(c_->hub().AccessKey(), tc.key);
  EXPECT_EQ(c_->hub().Status().appLoadingMessages.size(), tc.error ? 1u : 0u);
  EXPECT_EQ(log.Count("🔴[ERROR]"), tc.error ? 1u : 0u) << log.Text();
  // The file is never rewritten once it exists, and nothing of it reaches the log.
  EXPECT_EQ(ReadFile(client::kAccessKeyFileName), tc.text);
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
  LogCapture log;
  client::Client& c = Make("");
  EXPECT_EQ(c.hub().AccessKey(), "");
  EXPECT_EQ(c.hub().Status().appLoadingMessages.size(), 1u);
  EXPECT_EQ(log.Count("🔴[ERROR]"), 1u) << log.Text();
}

}  // namespace
}  // namespace clienttest
