// libFuzzer target: arbitrary bytes into the hub packet and into a record using every kind.
// Besides not crashing, whatever decodes must re-encode to a stream that decodes to the same
// value (checked by encoding both and comparing bytes, which also covers NaN fields).
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "../mirror.h"
#include "modules/gob/gob.h"

namespace {

struct Every {
  bool B = false;
  int8_t I8 = 0;
  int16_t I16 = 0;
  uint8_t U8 = 0;
  uint16_t U16 = 0;
  uint64_t U64 = 0;
  double F64 = 0;
  std::vector<uint8_t> Y;
  std::array<int32_t, 3> A{};
  std::vector<std::string> Names;
  std::vector<std::vector<int64_t>> Grid;
  std::shared_ptr<mirror::Candle> Ref;
  std::optional<float> Opt;
  std::array<mirror::Stock, 2> Stocks;
  mirror::PacketHub Hub;
};

}  // namespace

template <>
struct gob::Schema<Every> {
  using E = Every;
  static constexpr std::string_view kName = "Every";
  static constexpr auto kFields = gob::Fields(
      gob::Field("B", &E::B), gob::Field("I8", &E::I8), gob::Field("I16", &E::I16),
      gob::Field("U8", &E::U8), gob::Field("U16", &E::U16), gob::Field("U64", &E::U64),
      gob::Field("F64", &E::F64), gob::Field("Y", &E::Y), gob::Field("A", &E::A),
      gob::Field("Names", &E::Names), gob::Field("Grid", &E::Grid), gob::Field("Ref", &E::Ref),
      gob::Field("Opt", &E::Opt), gob::Field("Stocks", &E::Stocks), gob::Field("Hub", &E::Hub));
};

namespace {

template <class T>
void Check(std::span<const uint8_t> in) {
  T first;
  if (gob::Decode(in, first)) return;
  const std::vector<uint8_t> once = gob::Encode(first);
  T second;
  if (gob::Decode(once, second)) __builtin_trap();
  if (gob::Encode(second) != once) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> in(data, size);
  Check<mirror::PacketHub>(in);
  Check<mirror::PacketClient>(in);
  Check<Every>(in);
  return 0;
}
