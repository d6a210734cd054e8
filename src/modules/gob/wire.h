#pragma once
// Building blocks of the gob byte format shared by the encoder and the decoder.
#include <bit>
#include <cstdint>
#include <cstring>

namespace gob::wire {

// Type ids the format predefines.
enum : int32_t {
  kBool = 1,
  kInt = 2,
  kUint = 3,
  kFloat = 4,
  kBytes = 5,
  kString = 6,
  kComplex = 7,
  kInterface = 8,
  kFirstUserId = 65,
};

// Field numbers of the format's own definition records.
enum WireTypeField : int {
  kArrayT = 0,
  kSliceT = 1,
  kStructT = 2,
  kMapT = 3,
  kGobEncoderT = 4,
  kBinaryMarshalerT = 5,
  kTextMarshalerT = 6,
  kWireTypeFields = 7
};

inline uint64_t ZigZag(int64_t v) {
  const uint64_t u = static_cast<uint64_t>(v);
  return v < 0 ? (~u << 1) | 1 : u << 1;
}

inline int64_t UnZigZag(uint64_t u) {
  return (u & 1) ? static_cast<int64_t>(~(u >> 1)) : static_cast<int64_t>(u >> 1);
}

// Floats travel as the byte-reversed bits of the 64-bit value, so that small integral values
// take few bytes.
inline uint64_t FloatBits(double v) { return __builtin_bswap64(std::bit_cast<uint64_t>(v)); }
inline double BitsFloat(uint64_t u) { return std::bit_cast<double>(__builtin_bswap64(u)); }

// Writes an unsigned integer: below 128 one byte, otherwise the negated byte count followed
// by the big-endian bytes without leading zeros. Returns the number of bytes (1..9) written
// to out, which must have room for 9.
inline int PutUint(uint8_t* out, uint64_t v) {
  if (v < 0x80) {
    out[0] = static_cast<uint8_t>(v);
    return 1;
  }
  const int n = 8 - std::countl_zero(v) / 8;
  out[0] = static_cast<uint8_t>(-n);
  const uint64_t be = __builtin_bswap64(v) >> (8 * (8 - n));
  std::memcpy(out + 1, &be, static_cast<size_t>(n));
  return n + 1;
}

}  // namespace gob::wire
