#pragma once
// One record as one self-contained gob stream, and back. Nothing is shared between calls:
// every encoding carries its own type definitions and every decoding starts afresh.
#include <cstdint>
#include <span>
#include <vector>

#include "modules/ext/error.h"
#include "modules/gob/gob.h"

namespace gobutils {

// The stream of one record. Encoding the kinds the schemas allow cannot fail; the error is
// part of the interface for callers that treat every save alike.
template <class T>
ext::Result<std::vector<uint8_t>> Encode(const T& record) {
  return {gob::Encode(record), {}};
}

// A fresh zero record filled from the first value of the stream. On failure the record holds
// the fields decoded before it and zero everywhere else; the caller decides whether to use it.
template <class T>
ext::Result<T> Decode(std::span<const uint8_t> bytes) {
  ext::Result<T> r;
  r.err = gob::Decode(bytes, r.value);
  return r;
}

// The same into a record the caller owns: it is reset to zero first.
template <class T>
ext::Error Decode(std::span<const uint8_t> bytes, T& record) {
  record = T{};
  return gob::Decode(bytes, record);
}

}  // namespace gobutils
