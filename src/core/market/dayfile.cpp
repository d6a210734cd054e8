#include "core/market/dayfile.h"

#include <bit>
#include <cstring>

#include "modules/ext/ext.h"
#include "modules/files/files.h"
#include "modules/logger/logger.h"

namespace market {

namespace {

void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void PutU64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t GetU32(const uint8_t* p) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
  return v;
}
uint64_t GetU64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
  return v;
}

void PutI64(uint8_t* p, int64_t v) { PutU64(p, static_cast<uint64_t>(v)); }
void PutI32(uint8_t* p, int32_t v) { PutU32(p, static_cast<uint32_t>(v)); }
void PutF32(uint8_t* p, float v) { PutU32(p, std::bit_cast<uint32_t>(v)); }
int64_t GetI64(const uint8_t* p) { return static_cast<int64_t>(GetU64(p)); }
int32_t GetI32(const uint8_t* p) { return static_cast<int32_t>(GetU32(p)); }
float GetF32(const uint8_t* p) { return std::bit_cast<float>(GetU32(p)); }

}  // namespace

std::vector<uint8_t> EncodeCandleRecords(std::span<const Candle> candles) {
  std::vector<uint8_t> out(candles.size() * kCandleRecordSize, 0);
  uint8_t* p = out.data();
  for (const Candle& c : candles) {
    PutI64(p + 0, c.OpenTs);
    PutI64(p + 8, c.CloseTs);
    PutI64(p + 16, c.HighTs);
    PutI64(p + 24, c.LowTs);
    PutF32(p + 32, c.OpenPrice);
    PutF32(p + 36, c.ClosePrice);
    PutF32(p + 40, c.HighPrice);
    PutF32(p + 44, c.LowPrice);
    PutF32(p + 48, c.WeightPrice);
    PutF32(p + 52, c.BuyFlow);
    PutF32(p + 56, c.SellFlow);
    PutF32(p + 60, c.WeightPriceBuy);
    PutF32(p + 64, c.WeightPriceSell);
    PutI32(p + 68, c.DealsBuy);
    PutI32(p + 72, c.DealsSell);
    // bytes 76..79 stay zero
    p += kCandleRecordSize;
  }
  return out;
}

std::vector<Candle> DecodeCandleRecords(std::span<const uint8_t> data) {
  const size_t n = data.size() / kCandleRecordSize;
  std::vector<Candle> out(n);
  const uint8_t* p = data.data();
  for (Candle& c : out) {
    c.OpenTs = GetI64(p + 0);
    c.CloseTs = GetI64(p + 8);
    c.HighTs = GetI64(p + 16);
    c.LowTs = GetI64(p + 24);
    c.OpenPrice = GetF32(p + 32);
    c.ClosePrice = GetF32(p + 36);
    c.HighPrice = GetF32(p + 40);
    c.LowPrice = GetF32(p + 44);
    c.WeightPrice = GetF32(p + 48);
    c.BuyFlow = GetF32(p + 52);
    c.SellFlow = GetF32(p + 56);
    c.WeightPriceBuy = GetF32(p + 60);
    c.WeightPriceSell = GetF32(p + 64);
    c.DealsBuy = GetI32(p + 68);
    c.DealsSell = GetI32(p + 72);
    p += kCandleRecordSize;
  }
  return out;
}

ext::Result<std::vector<Candle>> LoadCandlesSlice(const std::string& path) {
  ext::Result<std::vector<Candle>> res;
  auto data = files::ReadFromFile(path);
  if (data.err) {
    res.err = data.err;
    return res;
  }
  const auto& bytes = data.value;
  if (bytes.size() % kCandleRecordSize != 0) {
    res.err =
        ext::NewError("invalid data size: " + path + ", size: " + std::to_string(bytes.size()));
    return res;
  }
  res.value = DecodeCandleRecords(bytes);
  return res;
}

ext::Error SaveCandlesSlice(const std::string& path, std::span<const Candle> candles) {
  if (candles.empty()) {
    logger::Logs("save candle empty");
    return {};
  }
  const std::vector<uint8_t> data = EncodeCandleRecords(candles);
  return files::WriteToFile(path, data);
}

std::string TimestampToDayNumber(int64_t ts) {
  return std::to_string(ext::Module(ts, ext::kDayMs) / ext::kDayMs);
}

}  // namespace market
