#pragma once
// The form of config/quilmon.conf: one gob record holding the five sections, each optional
// so that a file holding only some sections leaves the others at their defaults.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "client/pglobal/pglobal.h"
#include "modules/ext/error.h"

namespace pglobal {

struct FileRecord {
  std::optional<pglobal::Window> Win;
  std::optional<pglobal::Stat> Stat;
  std::optional<pglobal::TF> TF;       // only Timeframe, TimeAuto, PriceAuto, TimeRange travel
  std::optional<pglobal::Mode> Mode;   // the ten flags; the crosshair position stays out
  std::optional<pglobal::Active> Act;  // only Stock travels
};

ext::Result<std::vector<uint8_t>> EncodeFile(const FileRecord& rec);
// On failure the error is set; the record then holds only what was read before it.
ext::Result<FileRecord> DecodeFile(std::span<const uint8_t> data);

}  // namespace pglobal
