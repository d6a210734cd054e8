#pragma once
// Candle day files: one past UTC day of one-minute candles as consecutive 80-byte
// little-endian records (no header, count or trailer), named by the day number.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/market/candle.h"
#include "modules/ext/error.h"

namespace market {

inline constexpr size_t kCandleRecordSize = 80;

// The records of candles in list order; the four reserved bytes of each are zero.
std::vector<uint8_t> EncodeCandleRecords(std::span<const Candle> candles);
// Whole records only: the caller checks that size is a multiple of the record size.
std::vector<Candle> DecodeCandleRecords(std::span<const uint8_t> data);

// Reads a day file; a size that is not a multiple of 80 is an error naming path and size.
ext::Result<std::vector<Candle>> LoadCandlesSlice(const std::string& path);
// Writes a day file whole (atomically, 0644); an empty list writes nothing.
ext::Error SaveCandlesSlice(const std::string& path, std::span<const Candle> candles);

// Day number (whole days since 1970-01-01 UTC) of any time in the day, in decimal.
std::string TimestampToDayNumber(int64_t ts);

}  // namespace market
