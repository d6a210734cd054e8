#pragma once
// Hand-built gob streams for tests: lets a test write what another encoder (or an attacker)
// might send, independently of the codec under test.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace raw {

using Bytes = std::vector<uint8_t>;

enum : int {
  kBool = 1,
  kInt = 2,
  kUint = 3,
  kFloat = 4,
  kBytes = 5,
  kString = 6,
  kComplex = 7,
  kInterface = 8
};

struct W {
  Bytes b;

  W& Byte(uint8_t v) {
    b.push_back(v);
    return *this;
  }
  W& U(uint64_t v) {
    if (v < 0x80) return Byte(static_cast<uint8_t>(v));
    uint8_t tmp[8];
    int n = 0;
    for (uint64_t x = v; x != 0; x >>= 8) tmp[n++] = static_cast<uint8_t>(x);
    Byte(static_cast<uint8_t>(256 - n));
    while (n > 0) Byte(tmp[--n]);
    return *this;
  }
  W& I(int64_t v) {
    const auto u = static_cast<uint64_t>(v);
    return U(v < 0 ? (~u << 1) | 1 : u << 1);
  }
  W& F(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    return U(__builtin_bswap64(bits));
  }
  W& S(std::string_view s) {
    U(s.size());
    b.insert(b.end(), s.begin(), s.end());
    return *this;
  }
  W& Raw(const Bytes& more) {
    b.insert(b.end(), more.begin(), more.end());
    return *this;
  }
};

// One message: its length, then the body.
inline Bytes Message(const Bytes& body) {
  W w;
  w.U(body.size()).Raw(body);
  return w.b;
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline void Common(W& w, std::string_view name, int id) {
  w.U(1);  // CommonType
  w.U(1).S(name).U(1).I(id).U(0);
}

inline Bytes StructDef(int id, std::string_view name,
                       const std::vector<std::pair<std::string, int>>& fields) {
  W w;
  w.I(-id).U(3);
  Common(w, name, id);
  if (!fields.empty()) {
    w.U(1).U(fields.size());
    for (const auto& [fname, fid] : fields) w.U(1).S(fname).U(1).I(fid).U(0);
  }
  w.U(0).U(0);
  return Message(w.b);
}

inline Bytes SliceDef(int id, std::string_view name, int elem) {
  W w;
  w.I(-id).U(2);
  Common(w, name, id);
  w.U(1).I(elem).U(0).U(0);
  return Message(w.b);
}

inline Bytes ArrayDef(int id, std::string_view name, int elem, int64_t len) {
  W w;
  w.I(-id).U(1);
  Common(w, name, id);
  w.U(1).I(elem).U(1).I(len).U(0).U(0);
  return Message(w.b);
}

inline Bytes MapDef(int id, std::string_view name, int key, int elem) {
  W w;
  w.I(-id).U(4);
  Common(w, name, id);
  w.U(1).I(key).U(1).I(elem).U(0).U(0);
  return Message(w.b);
}

// A type that encodes itself (carried as a byte list).
inline Bytes EncoderDef(int id, std::string_view name) {
  W w;
  w.I(-id).U(5);
  Common(w, name, id);
  w.U(0).U(0);
  return Message(w.b);
}

// The value message: the type id, then the body the test wrote.
inline Bytes Value(int id, const Bytes& body) {
  W w;
  w.I(id).Raw(body);
  return Message(w.b);
}

}  // namespace raw
