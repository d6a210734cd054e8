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

using FileRecord = Sections<std::optional>;

ext::Result<std::vector<uint8_t>> EncodeFile(const Record& rec);
ext::Result<std::vector<uint8_t>> EncodeFile(const FileRecord& rec);
// On failure the error is set; the record then holds only what was read before it.
ext::Result<FileRecord> DecodeFile(std::span<const uint8_t> data);

}  // namespace passet
