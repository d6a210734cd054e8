/*
 * Reads and writes the settings file, which sits in the executable's folder and is named by
 * kConfigFileFormat with kConfigFileNumber. makeConfig copies the Client's indicator and tool
 * state into a config record, and applyConfig copies it back. ConfigFields binds each JSON key to
 * one member of a record, so the same table serves both decoding and encoding. loadConfig changes
 * the Client only after the file has been read, parsed and decoded; saveConfig hands the encoded
 * text to the background writer.
 */
#include <array>
#include <cstdio>
#include <string>

#include "client/algo/rulers/rulers.h"
#include "client/terminal/client.h"
#include "modules/ext/ext.h"
#include "modules/files/files.h"
#include "modules/files/writer.h"
#include "modules/jsonrec/jsonrec.h"

namespace client {

using jsonrec::DecodeRecord;
using jsonrec::EncodeIndented;
using jsonrec::EncodeRecord;
using jsonrec::JsonField;
using jsonrec::ojson;
using jsonrec::ParseJson;

namespace {

std::string ConfigFileName() {
  char name[64];
  // With number 1 this gives "quilmon_config_w_1.json"; snprintf cuts any longer name to fit the
  // 64-byte buffer.
  std::snprintf(name, sizeof name, kConfigFileFormat, kConfigFileNumber);
  return name;
}

// The fields point into c, so c must outlive the returned array.
std::array<JsonField, 10> ConfigFields(config& c) {
  return {{
      {"l_level_smart", JsonField::kBool, &c.l_level_smart},
      {"p_prediction_mode", JsonField::kBool, &c.p_prediction_mode},
      {"r_ruler_cluster_mode", JsonField::kBool, &c.r_ruler_cluster_mode},
      {"smart_level_tf", JsonField::kInt64, &c.smart_level_tf},
      {"smart_level_tf_mult", JsonField::kInt64, &c.smart_level_tf_mult},
      {"impulse_on", JsonField::kBool, &c.impulse_on},
      {"impulse_series", JsonField::kBool, &c.impulse_series},
      {"cluster_zones", JsonField::kFloat64, &c.cluster_zones},
      {"ruler_chart_auto", JsonField::kBool, &c.ruler_chart_auto},
      {"series_fee", JsonField::kFloat64, &c.series_fee},
  }};
}

}  // namespace

ext::Result<std::string> Client::getExecutableDir() const {
  // The files helper's folder, which tests point at a temporary folder.
  return files::GetExecutableDir();
}

config Client::makeConfig() const {
  config c;
  c.l_level_smart = indicators.smartLevelOn;
  // This key is always written as false, and applyConfig never reads it back.
  c.p_prediction_mode = false;
  c.r_ruler_cluster_mode = tools.rulerClusterMode;
  c.smart_level_tf = indicators.smartLevelTf;
  c.smart_level_tf_mult = indicators.smartLevelTfMultiplier;
  c.impulse_on = indicators.impulseOn;
  c.impulse_series = indicators.impulseSeriesMode;
  c.cluster_zones = tools.clusterZones;
  c.ruler_chart_auto = tools.rullerChartAuto;
  c.series_fee = indicators.seriesFee;
  return c;
}

void Client::applyConfig(const config& c) {
  indicators.smartLevelOn = c.l_level_smart;
  tools.rulerClusterMode = c.r_ruler_cluster_mode;
  indicators.smartLevelTf = c.smart_level_tf;
  indicators.smartLevelTfMultiplier = c.smart_level_tf_mult;
  indicators.impulseOn = c.impulse_on;
  indicators.impulseSeriesMode = c.impulse_series;
  // Because makeConfig reads tools.clusterZones, the next save writes the clamped value.
  tools.clusterZones = rulers::ClampClusterZones(c.cluster_zones);
  tools.rullerChartAuto = c.ruler_chart_auto;
  indicators.seriesFee = c.series_fee;
  // A zero from the file, or from a default config, becomes 1 here and one minute in milliseconds
  // on the next line.
  if (indicators.smartLevelTf == 0) indicators.smartLevelTf = 1;
  if (indicators.smartLevelTfMultiplier == 0) indicators.smartLevelTfMultiplier = ext::kMinuteMs;
}

ext::Error Client::loadConfig() {
  auto dir = getExecutableDir();
  if (dir.err) return dir.err;
  auto data = files::ReadFromFile(files::JoinPath(dir.value, ConfigFileName()));
  if (data.err) return data.err;
  auto doc = ParseJson(
      std::string_view(reinterpret_cast<const char*>(data.value.data()), data.value.size()),
      /*firstValueOnly=*/false);
  // Every failure returns before applyConfig runs, so a bad file leaves the current settings
  // unchanged.
  if (doc.err) return doc.err;
  config c;
  const auto fields = ConfigFields(c);
  if (ext::Error err = DecodeRecord(doc.value, fields, "config")) return err;
  applyConfig(c);
  return {};
}

ext::Error Client::saveConfig() {
  auto dir = getExecutableDir();
  if (dir.err) return dir.err;
  config c = makeConfig();
  // EncodeRecord reads the values from c through the same field pointers that decoding writes
  // through.
  const ojson doc = EncodeRecord(ConfigFields(c));
  auto text = EncodeIndented(doc);
  if (text.err) return text.err;
  // Written by the background writer (temporary file and rename, so a crash never leaves half
  // a settings file), which logs a refused write and tries it again.
  files::WriteLater(files::JoinPath(dir.value, ConfigFileName()), text.value);
  return {};
}

}  // namespace client
