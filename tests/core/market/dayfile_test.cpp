/*
 * Tests the day file that stores candles. EncodeCandleRecords turns each candle into an 80-byte
 * little-endian record, SaveCandlesSlice writes a slice to a file, LoadCandlesSlice reads it back,
 * and TimestampToDayNumber gives the day number used as a file name. DayFileTest gives each test
 * its own temporary folder plus helpers to plant or inspect raw bytes, and Sample builds distinct
 * minutes of one day. The tests pin the byte layout, bit-exact round trips, the size check on
 * load, empty and missing inputs, and whole-file replacement.
 */
#include "core/market/dayfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "testutil/candles.h"
#include "testutil/temp_dir.h"

namespace market {
namespace {

class DayFileTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  void WriteRaw(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream f(Path(name), std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  }
  std::vector<uint8_t> ReadRaw(const std::string& name) const {
    std::ifstream f(Path(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  }

  // Must be declared before dir_, because members are built in declaration order and dir_ reads
  // tmp_.Path() in its initializer.
  testutil::TempDir tmp_{"dayfile"};
  std::string dir_ = tmp_.Path();
};

Candle Sample(int i) {
  const float f = static_cast<float>(i);
  // Minutes step by ext::kMinuteMs from the start of day 20591, so 1440 samples fill exactly one
  // day. Open, close and DealsBuy vary with i so that no two records are equal.
  return testutil::Minute(1779062400000 + int64_t{i} * ext::kMinuteMs, {.open = 65000.0f + f,
                                                                        .close = 65001.5f + f,
                                                                        .high = 65003.25f,
                                                                        .low = 64997.25f,
                                                                        .weight = 65000.5f,
                                                                        .buy = 12.5f,
                                                                        .sell = 7.25f,
                                                                        .weight_buy = 65000.75f,
                                                                        .weight_sell = 65000.25f,
                                                                        .deals_buy = 31 + i,
                                                                        .deals_sell = 17,
                                                                        .high_after_ms = 12000,
                                                                        .low_after_ms = 41000});
}

// Assembles n bytes at off as an unsigned little-endian integer, so offsets are checked without
// going through the decoder.
uint64_t LE(const std::vector<uint8_t>& b, size_t off, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i)
    v |= static_cast<uint64_t>(b[off + static_cast<size_t>(i)]) << (8 * i);
  return v;
}

// Copies the float's bit pattern, so the comparison is exact even where float == would mislead.
uint32_t Bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

// Every field at its offset, little-endian, reserved bytes zero.
TEST(DayFileRecord, Layout) {
  // Layout: OpenTs, CloseTs, HighTs and LowTs as int64 at 0..31, nine floats at 32..67 in field
  // order, DealsBuy at 68, DealsSell at 72, and reserved zero bytes at 76..79.
  Candle c;
  c.OpenTs = 0x0102030405060708;
  c.CloseTs = -2;
  c.HighTs = 1779062412000;
  c.LowTs = std::numeric_limits<int64_t>::min();
  c.OpenPrice = 1.0f;
  c.ClosePrice = -2.5f;
  c.HighPrice = 65003.25f;
  c.LowPrice = 0.1f;
  c.WeightPrice = 3.0f;
  c.BuyFlow = 12.5f;
  c.SellFlow = 7.25f;
  c.WeightPriceBuy = 4.0f;
  c.WeightPriceSell = 5.0f;
  c.DealsBuy = 0x11223344;
  c.DealsSell = -2;
  const std::vector<uint8_t> b = EncodeCandleRecords(std::span<const Candle>(&c, 1));
  ASSERT_EQ(b.size(), 80u);
  // The lowest byte of OpenTs comes first, which proves little-endian order rather than only the
  // value.
  EXPECT_EQ(b[0], 0x08);
  EXPECT_EQ(b[7], 0x01);
  EXPECT_EQ(LE(b, 0, 8), 0x0102030405060708u);
  EXPECT_EQ(LE(b, 8, 8), 0xFFFFFFFFFFFFFFFEu);
  EXPECT_EQ(LE(b, 16, 8), 1779062412000u);
  EXPECT_EQ(LE(b, 24, 8), 0x8000000000000000u);
  const float floats[] = {1.0f, -2.5f, 65003.25f, 0.1f, 3.0f, 12.5f, 7.25f, 4.0f, 5.0f};
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(LE(b, static_cast<size_t>(32 + 4 * i), 4), Bits(floats[i]))
        << "float at " << 32 + 4 * i;
  }
  EXPECT_EQ(b[32], 0x00);
  EXPECT_EQ(b[35], 0x3F);  // 1.0f = 0x3F800000
  EXPECT_EQ(LE(b, 68, 4), 0x11223344u);
  EXPECT_EQ(LE(b, 72, 4), 0xFFFFFFFEu);
  EXPECT_EQ(LE(b, 76, 4), 0u);
}

// 1440 records × 80 bytes with no header. A save returns an ext::Error that is false on success,
// and the load result carries err and value.
TEST_F(DayFileTest, SaveAndLoadRoundTrip) {
  std::vector<Candle> day;
  for (int i = 0; i < 1440; ++i) day.push_back(Sample(i));
  const std::string path = Path("20591");
  ASSERT_FALSE(SaveCandlesSlice(path, day));
  EXPECT_EQ(ReadRaw("20591").size(), 1440u * 80u);
  const auto loaded = LoadCandlesSlice(path);
  ASSERT_FALSE(loaded.err) << loaded.err.message();
  EXPECT_EQ(loaded.value, day);
}

// Values no hub sends still survive the file bit for bit.
TEST_F(DayFileTest, HostileValuesRoundTripBitForBit) {
  Candle c;
  c.OpenTs = std::numeric_limits<int64_t>::min();
  c.CloseTs = std::numeric_limits<int64_t>::max();
  c.HighTs = -1;
  c.OpenPrice = std::numeric_limits<float>::quiet_NaN();
  c.ClosePrice = std::numeric_limits<float>::infinity();
  c.HighPrice = -std::numeric_limits<float>::infinity();
  c.LowPrice = std::numeric_limits<float>::denorm_min();
  c.WeightPrice = -0.0f;
  c.DealsBuy = std::numeric_limits<int32_t>::min();
  c.DealsSell = std::numeric_limits<int32_t>::max();
  const std::vector<Candle> in{c, Sample(1)};
  ASSERT_FALSE(SaveCandlesSlice(Path("x"), in));
  const auto loaded = LoadCandlesSlice(Path("x"));
  ASSERT_FALSE(loaded.err);
  ASSERT_EQ(loaded.value.size(), 2u);
  // Re-encoding both sides compares the bits. NaN and −0.0 are then checked separately because ==
  // cannot tell them apart.
  EXPECT_EQ(EncodeCandleRecords(loaded.value), EncodeCandleRecords(in));
  EXPECT_TRUE(std::isnan(loaded.value[0].OpenPrice));
  EXPECT_TRUE(std::signbit(loaded.value[0].WeightPrice));
}

// Any size that is a multiple of 80 loads, including 0 as an empty day. Any other size fails with
// the exact message shown and returns no candles. The fill i*37+11 makes the bytes arbitrary.
TEST_F(DayFileTest, LoadBySize) {
  struct Case {
    size_t size;
    size_t candles;
    bool error;
  };
  const Case cases[] = {
      {0, 0, false}, {80, 1, false}, {160, 2, false},          {161, 0, true},
      {79, 0, true}, {1, 0, true},   {80 * 1440, 1440, false},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.size);
    // Arbitrary bytes, reserved ones included: reading never fails on content.
    std::vector<uint8_t> bytes(tc.size);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 11);
    const std::string name = "f" + std::to_string(tc.size);
    WriteRaw(name, bytes);
    const auto res = LoadCandlesSlice(Path(name));
    EXPECT_EQ(res.value.size(), tc.candles);
    if (tc.error) {
      EXPECT_EQ(res.err.message(),
                "invalid data size: " + Path(name) + ", size: " + std::to_string(tc.size));
    } else {
      EXPECT_FALSE(res.err) << res.err.message();
    }
  }
}

TEST_F(DayFileTest, ReservedBytesAreIgnoredOnRead) {
  std::vector<Candle> one{Sample(3)};
  std::vector<uint8_t> bytes = EncodeCandleRecords(one);
  // Bytes 76..79 are the reserved tail. Nonzero values there still load a candle equal to the
  // original.
  bytes[76] = 0xAA;
  bytes[79] = 0x55;
  WriteRaw("r", bytes);
  const auto res = LoadCandlesSlice(Path("r"));
  ASSERT_FALSE(res.err);
  ASSERT_EQ(res.value.size(), 1u);
  EXPECT_EQ(res.value[0], one[0]);
}

// Both a missing path and a folder fail with an empty result rather than a partial one.
TEST_F(DayFileTest, MissingFileIsAnError) {
  const auto res = LoadCandlesSlice(Path("missing"));
  EXPECT_TRUE(res.err);
  EXPECT_TRUE(res.value.empty());
  // A folder is not a day file either.
  const auto dir = LoadCandlesSlice(dir_);
  EXPECT_TRUE(dir.err);
  EXPECT_TRUE(dir.value.empty());
}

// An empty slice is not an error. No file is created, and a line containing "save candle empty"
// goes to stdout.
TEST_F(DayFileTest, SavingAnEmptyDayWritesNothing) {
  testing::internal::CaptureStdout();
  const ext::Error err = SaveCandlesSlice(Path("empty"), {});
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_FALSE(err);
  EXPECT_FALSE(std::filesystem::exists(Path("empty")));
  EXPECT_NE(out.find("save candle empty"), std::string::npos) << out;
}

// The second, shorter save must leave only its one record, so saving replaces the file rather than
// appending to it. The mode is masked with 0777 to drop the file-type bits before comparing with
// 0644.
TEST_F(DayFileTest, SaveReplacesTheWholeFile) {
  std::vector<Candle> three{Sample(0), Sample(1), Sample(2)};
  ASSERT_FALSE(SaveCandlesSlice(Path("d"), three));
  std::vector<Candle> one{Sample(9)};
  ASSERT_FALSE(SaveCandlesSlice(Path("d"), one));
  const auto res = LoadCandlesSlice(Path("d"));
  ASSERT_FALSE(res.err);
  EXPECT_EQ(res.value, one);
  struct stat st {};
  ASSERT_EQ(stat(Path("d").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // Only the day file is left in the folder (no temporary file).
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir_)) ++entries;
  EXPECT_EQ(entries, 1u);
}

TEST_F(DayFileTest, SaveIntoMissingFolderFails) {
  std::vector<Candle> one{Sample(0)};
  // Saving does not create parent folders; the failure comes back as a true Error.
  EXPECT_TRUE(SaveCandlesSlice(Path("no/such/folder/1"), one));
}

// At and after the anchor, times round down to whole 86,400,000 ms days, so 1 ms before a boundary
// stays on the earlier day. The results are strings, and the int64 limits give days of equal size
// and opposite sign.
TEST(DayNumber, TimestampToDayNumber) {
  struct Case {
    int64_t ts;
    const char* want;
  };
  const Case cases[] = {
      {345600000, "4"},  // 1970-01-05 00:00 UTC, the grid anchor
      {345600000 + 86399999, "4"},
      {345600000 + 86400000, "5"},
      {1779062400000, "20591"},  // 2026-05-18 00:00:00.000 UTC
      {1779062400000 + 43200000, "20591"},
      {1779062400000 + 86399999, "20591"},  // 23:59:59.999
      {1779062400000 + 86400000, "20592"},
      {1779062400000 - 1, "20590"},
      // Before the anchor the grid moves up toward it.
      {345600000 - 1, "4"},
      // Times from the hub may be anything: defined results at the limits.
      {std::numeric_limits<int64_t>::max(), "106751991167"},
      {std::numeric_limits<int64_t>::min(), "-106751991167"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.ts);
    EXPECT_EQ(TimestampToDayNumber(tc.ts), tc.want);
  }
}

}  // namespace
}  // namespace market
