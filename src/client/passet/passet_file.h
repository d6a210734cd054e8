#pragma once
// The form of config/<instrument>.conf: one gob record of every section. Prediction and
// WPref are references in the file, so a file without them keeps the fresh defaults.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "client/passet/passet.h"
#include "modules/ext/error.h"

namespace passet {

struct FileRecord {
  market::Stock Stock;
  ForecastPref Forecast;
  ForecastPref Forecast2;
  ImpulsePref Impulse;
  std::vector<LineDraw> LinesDraw;
  std::vector<RulerDraw> RulersDraw;
  passet::SmartLevelZone SmartLevelZone;
  std::optional<passet::Prediction> Prediction;
  std::optional<WeightPref> WPref;
};

ext::Result<std::vector<uint8_t>> EncodeFile(const Record& rec);
ext::Result<std::vector<uint8_t>> EncodeFile(const FileRecord& rec);
// On failure the error is set; the record then holds only what was read before it.
ext::Result<FileRecord> DecodeFile(std::span<const uint8_t> data);

}  // namespace passet
