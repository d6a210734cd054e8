// Decoder: reads the type definitions of one stream, matches the first value's wire struct
// against the record's schema once per type pair, then decodes the value in one pass.
//
// Every byte is outside input. Reads are bounded by the current message, counts are checked
// against the bytes left before anything is sized by them, and recursion is bounded.
#include <algorithm>
#include <bit>
#include <cfloat>
#include <climits>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "modules/gob/gob.h"
#include "modules/gob/wire.h"

namespace gob {
namespace {

// Internal unwinding; DecodeValue turns it into the returned error.
struct Failure {
  std::string message;
};

[[noreturn]] void Fail(std::string message) { throw Failure{std::move(message)}; }
[[noreturn]] void Truncated() { Fail("unexpected EOF"); }

// Decoding operations, chosen once per (wire type, record type) pair.
enum Op : uint8_t {
  kSkip,      // aux: the wire type to skip
  kSkipUint,  // a skipped value that is one integer
  kBool,
  kInt8,
  kInt16,
  kInt32,
  kInt64,
  kUint8,
  kUint16,
  kUint32,
  kUint64,
  kFloat32,
  kFloat64,
  kString,
  kBytes,
  kStruct,   // aux: plan
  kSlice,    // aux: conversion
  kArray,    // aux: conversion
  kPointer,  // aux: conversion
};

struct Target {
  Op op = kSkip;
  uint32_t aux = 0;
};

// One wire field of a struct plan.
struct Slot {
  Target target;          // kSkip: aux is the wire type reference to skip
  uint32_t offset = 0;    // member offset in the record
  std::string_view name;  // field name, for errors
};

struct Plan {
  uint32_t first = 0;  // into slots_
  uint32_t count = 0;
  // When every field is one integer, a struct value takes at most this many bytes (a delta
  // and an integer per field, then the end mark); with that many left, reads skip the
  // end-of-input checks. 0: no such bound.
  size_t fast_bytes = 0;
};

// Ops whose wire value is one integer.
constexpr bool OneUint(Op op) { return op >= kSkipUint && op <= kFloat64; }

// List, array or reference: the record's container and what its elements become.
struct Conversion {
  const TypeDesc* local = nullptr;
  Target elem;
};

constexpr uint64_t kFloat32MaxBits = std::bit_cast<uint64_t>(static_cast<double>(FLT_MAX));
constexpr uint64_t kFloat64MaxBits = std::bit_cast<uint64_t>(DBL_MAX);

// Lists whose claimed elements take more memory than this are grown as elements arrive.
constexpr size_t kListBytesAtOnce = size_t{1} << 20;

// A type reference resolved against the stream: predefined ids stay as they are, defined
// types become kUserRef + their index.
constexpr uint32_t kUserRef = 64;

enum class WireKind : uint8_t { Array, Slice, Struct, Map, Encoded };

struct WireField {
  std::string_view name;
  int32_t id = 0;
  uint32_t ref = 0;
};

struct WireType {
  int32_t id = 0;
  WireKind kind = WireKind::Struct;
  std::string_view name;
  int32_t elem_id = 0;
  int32_t key_id = 0;
  uint32_t elem = 0;
  uint32_t key = 0;
  int64_t len = 0;
  std::vector<WireField> fields;
};

// A read position inside the current message.
struct Cursor {
  const uint8_t* p;
  const uint8_t* end;

  size_t Left() const { return static_cast<size_t>(end - p); }

  // Most reads have at least nine bytes behind them and take the branch-light path; kSure
  // says the caller has already made sure of that.
  template <bool kSure = false>
  [[gnu::always_inline]] inline uint64_t Uint() {
    if (kSure || __builtin_expect(end - p >= 9, 1)) {
      const uint8_t b = *p;
      if (b < 0x80) {
        p += 1;
        return b;
      }
      const unsigned n = 256u - b;
      if (n > 8) BadUint();
      uint64_t v;
      std::memcpy(&v, p + 1, 8);
      p += 1 + n;
      return __builtin_bswap64(v) >> (64 - 8 * n);
    }
    const Read r = UintNearEnd(p, end);
    p = r.p;
    return r.v;
  }

  [[gnu::always_inline]] inline int64_t Int() { return wire::UnZigZag(Uint()); }

  // A length-prefixed run of bytes.
  std::string_view Bytes() {
    const uint64_t n = Uint();
    if (n > Left()) Truncated();
    std::string_view s(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
    p += n;
    return s;
  }

  // A count of elements that each take at least one byte.
  size_t Count() {
    const uint64_t n = Uint();
    if (n > Left()) Fail("gob: element count exceeds input size");
    return static_cast<size_t>(n);
  }

 private:
  struct Read {
    uint64_t v;
    const uint8_t* p;
  };

  [[noreturn]] static void BadUint() { Fail("gob: encoded unsigned integer out of range"); }

  [[gnu::noinline]] static Read UintNearEnd(const uint8_t* p, const uint8_t* end) {
    if (p == end) Truncated();
    const uint8_t b = *p++;
    if (b < 0x80) return {b, p};
    const unsigned n = 256u - b;
    if (n > 8) BadUint();
    if (static_cast<size_t>(end - p) < n) Truncated();
    uint64_t v = 0;
    for (unsigned i = 0; i < n; ++i) v = (v << 8) | p[i];
    return {v, p + n};
  }
};

class Decoder {
 public:
  Decoder(std::span<const uint8_t> data, const TypeDesc& top, void* out)
      : in_{data.data(), data.data() + data.size()}, top_(top), out_(out) {}

  void Run() {
    if (in_.p == in_.end) Fail("EOF");
    const uint8_t* stream_end = in_.end;
    for (;;) {
      // The message length is read from the stream; the message's contents from the message.
      in_.end = stream_end;
      const uint64_t len = ReadUint();
      if (len > in_.Left()) Truncated();
      in_.end = in_.p + len;
      const int64_t id = ReadInt();
      if (id < 0) {
        if (id < -static_cast<int64_t>(INT32_MAX)) Fail("gob: type id out of range");
        Define(static_cast<int32_t>(-id));
        if (in_.p != in_.end) Fail("gob: extra data in buffer");
        continue;
      }
      if (id > INT32_MAX) Fail("gob: type id out of range");
      Value(static_cast<int32_t>(id));
      return;  // bytes after the first value are not ours
    }
  }

 private:
  // ---- primitives ----

  uint64_t ReadUint() { return in_.Uint(); }
  int64_t ReadInt() { return in_.Int(); }
  std::string_view ReadBytes() { return in_.Bytes(); }
  size_t ReadCount() { return in_.Count(); }

  int32_t ReadTypeId() {
    const int64_t v = ReadInt();
    if (v < INT32_MIN || v > INT32_MAX) Fail("gob: type id out of range");
    return static_cast<int32_t>(v);
  }

  // Walks a struct of the format's own definition records: calls field(index) for each
  // field present, rejecting field numbers beyond count.
  template <class F>
  void Fields(int count, F&& field) {
    int64_t num = -1;
    for (;;) {
      const uint64_t delta = ReadUint();
      if (delta == 0) return;
      if (delta > static_cast<uint64_t>(count - 1 - num)) Fail("gob: bad type definition");
      num += static_cast<int64_t>(delta);
      field(static_cast<int>(num));
    }
  }

  // ---- type definitions ----

  void Common(WireType& t) {
    Fields(2, [&](int f) {
      if (f == 0) {
        t.name = ReadBytes();
      } else {
        ReadTypeId();  // repeats the id being defined
      }
    });
  }

  void ParseDefinition(WireType& t) {
    int kinds = 0;
    Fields(wire::kWireTypeFields, [&](int f) {
      ++kinds;
      switch (f) {
        case wire::kArrayT:
          t.kind = WireKind::Array;
          Fields(3, [&](int g) {
            if (g == 0)
              Common(t);
            else if (g == 1)
              t.elem_id = ReadTypeId();
            else
              t.len = ReadInt();
          });
          if (t.len < 0) Fail("gob: bad type definition");
          break;
        case wire::kSliceT:
          t.kind = WireKind::Slice;
          Fields(2, [&](int g) {
            if (g == 0)
              Common(t);
            else
              t.elem_id = ReadTypeId();
          });
          break;
        case wire::kStructT:
          t.kind = WireKind::Struct;
          Fields(2, [&](int g) {
            if (g == 0) {
              Common(t);
              return;
            }
            const size_t n = ReadCount();
            t.fields.clear();
            for (size_t i = 0; i < n; ++i) {
              WireField wf;
              Fields(2, [&](int h) {
                if (h == 0)
                  wf.name = ReadBytes();
                else
                  wf.id = ReadTypeId();
              });
              t.fields.push_back(wf);
            }
          });
          break;
        case wire::kMapT:
          t.kind = WireKind::Map;
          Fields(3, [&](int g) {
            if (g == 0)
              Common(t);
            else if (g == 1)
              t.key_id = ReadTypeId();
            else
              t.elem_id = ReadTypeId();
          });
          break;
        default:  // values that encode themselves: carried as byte lists
          t.kind = WireKind::Encoded;
          Fields(1, [&](int) { Common(t); });
          break;
      }
    });
    if (kinds != 1) Fail("gob: bad type definition");
  }

  void Define(int32_t id) {
    if (id < wire::kFirstUserId) Fail("gob: invalid type id " + std::to_string(id));
    if (types_.size() >= static_cast<size_t>(kMaxTypeDefinitions)) {
      Fail("gob: too many type definitions");
    }
    auto at = std::lower_bound(ids_.begin(), ids_.end(), std::pair<int32_t, uint32_t>(id, 0));
    if (at != ids_.end() && at->first == id) Fail("gob: duplicate type received");
    WireType t;
    t.id = id;
    ParseDefinition(t);
    ids_.insert(at, {id, static_cast<uint32_t>(types_.size())});
    types_.push_back(std::move(t));
  }

  uint32_t Resolve(int32_t id) const {
    if (id >= wire::kBool && id <= wire::kInterface) return static_cast<uint32_t>(id);
    auto at = std::lower_bound(ids_.begin(), ids_.end(), std::pair<int32_t, uint32_t>(id, 0));
    if (at == ids_.end() || at->first != id) {
      Fail("gob: type id " + std::to_string(id) + " is not defined");
    }
    return kUserRef + at->second;
  }

  // Every id a definition names must be known once the value starts.
  void ResolveAll() {
    for (WireType& t : types_) {
      switch (t.kind) {
        case WireKind::Struct:
          for (WireField& f : t.fields) f.ref = Resolve(f.id);
          break;
        case WireKind::Map:
          t.key = Resolve(t.key_id);
          t.elem = Resolve(t.elem_id);
          break;
        case WireKind::Array:
        case WireKind::Slice:
          t.elem = Resolve(t.elem_id);
          break;
        case WireKind::Encoded:
          break;
      }
    }
  }

  const WireType* User(uint32_t ref) const {
    return ref >= kUserRef ? &types_[ref - kUserRef] : nullptr;
  }

  // ---- matching the record against the wire ----

  static Op ScalarOp(const TypeDesc& t) {
    switch (t.kind) {
      case Kind::Bool:
        return kBool;
      case Kind::Int:
        return t.width == 1 ? kInt8 : t.width == 2 ? kInt16 : t.width == 4 ? kInt32 : kInt64;
      case Kind::Uint:
        return t.width == 1 ? kUint8 : t.width == 2 ? kUint16 : t.width == 4 ? kUint32 : kUint64;
      case Kind::Float:
        return t.width == 4 ? kFloat32 : kFloat64;
      case Kind::String:
        return kString;
      case Kind::Bytes:
        return kBytes;
      default:
        return kSkip;
    }
  }

  // What a wire value of type ref becomes in a record member of type local; false when the
  // two kinds are not compatible.
  bool Match(const TypeDesc& local, uint32_t ref, Target& out) {
    const WireType* w = User(ref);
    switch (local.kind) {
      case Kind::Bool:
        out = {kBool, 0};
        return ref == wire::kBool;
      case Kind::Int:
      case Kind::Uint:
      case Kind::Float:
      case Kind::String:
      case Kind::Bytes: {
        static constexpr uint32_t kWant[] = {
            0, wire::kInt, wire::kUint, wire::kFloat, wire::kString, wire::kBytes};
        out = {ScalarOp(local), 0};
        return ref == kWant[static_cast<int>(local.kind)];
      }
      case Kind::Struct:
        if (w == nullptr || w->kind != WireKind::Struct) return false;
        out = {kStruct, PlanFor(ref, *local.strct)};
        return true;
      case Kind::Slice:
      case Kind::Array: {
        const bool slice = local.kind == Kind::Slice;
        if (w == nullptr || w->kind != (slice ? WireKind::Slice : WireKind::Array)) return false;
        if (!slice && static_cast<uint64_t>(w->len) != local.len) return false;
        Target elem;
        if (!Match(*local.elem, w->elem, elem)) return false;
        out = {slice ? kSlice : kArray, AddConversion(local, elem)};
        return true;
      }
      case Kind::Pointer: {
        Target elem;
        if (!Match(*local.elem, ref, elem)) return false;
        out = {kPointer, AddConversion(local, elem)};
        return true;
      }
    }
    return false;
  }

  uint32_t AddConversion(const TypeDesc& local, Target elem) {
    conversions_.push_back({&local, elem});
    return static_cast<uint32_t>(conversions_.size() - 1);
  }

  // The plan of a wire struct read into a record: per wire field, where it goes or that it is
  // skipped. Built once per pair; a kind mismatch of a matched field fails here, before any
  // value is read.
  uint32_t PlanFor(uint32_t ref, const StructDesc& local) {
    for (const auto& c : plan_cache_) {
      if (c.ref == ref && c.local == &local) return c.plan;
    }
    const WireType& w = types_[ref - kUserRef];
    const auto plan = static_cast<uint32_t>(plans_.size());
    const auto first = static_cast<uint32_t>(slots_.size());
    plans_.push_back({first, static_cast<uint32_t>(w.fields.size())});
    plan_cache_.push_back({ref, &local, plan});
    slots_.resize(slots_.size() + w.fields.size());
    for (size_t i = 0; i < w.fields.size(); ++i) {
      const WireField& wf = w.fields[i];
      Slot s;
      const bool one_uint = wf.ref == wire::kBool || wf.ref == wire::kInt ||
                            wf.ref == wire::kUint || wf.ref == wire::kFloat;
      s.target = {one_uint ? kSkipUint : kSkip, wf.ref};
      s.name = wf.name;
      for (const FieldDesc& f : local.fields) {
        if (f.name != wf.name) continue;
        if (!Match(*f.type, wf.ref, s.target)) {
          Fail("gob: wrong type (" + f.type->name + ") for received field " + std::string(w.name) +
               "." + std::string(wf.name));
        }
        s.offset = static_cast<uint32_t>(f.offset);
        break;
      }
      slots_[first + i] = s;
    }
    const auto begin = slots_.begin() + first;
    if (std::all_of(begin, begin + static_cast<std::ptrdiff_t>(w.fields.size()),
                    [](const Slot& s) { return OneUint(s.target.op); })) {
      plans_[plan].fast_bytes = (2 * w.fields.size() + 1) * 9;
    }
    return plan;
  }

  // ---- the value ----

  void Value(int32_t id) {
    ResolveAll();
    if (id < wire::kFirstUserId) {
      if (id >= wire::kBool && id <= wire::kInterface) NotStruct();
      Fail("gob: unknown type id " + std::to_string(id));
    }
    auto at = std::lower_bound(ids_.begin(), ids_.end(), std::pair<int32_t, uint32_t>(id, 0));
    if (at == ids_.end() || at->first != id) Fail("gob: unknown type id " + std::to_string(id));
    const uint32_t ref = kUserRef + at->second;
    if (types_[at->second].kind != WireKind::Struct) NotStruct();
    const StructDesc& local = *top_.strct;
    const uint32_t plan = PlanFor(ref, local);
    // A stream of some other record shares no field with this one.
    const Plan& top = plans_[plan];
    const bool matched =
        std::any_of(slots_.begin() + top.first, slots_.begin() + top.first + top.count,
                    [](const Slot& s) { return s.target.op != kSkip && s.target.op != kSkipUint; });
    if (!matched && !local.fields.empty() && top.count != 0) {
      Fail("gob: type mismatch: no fields matched compiling decoder for " +
           std::string(local.name));
    }
    Struct(plan, static_cast<uint8_t*>(out_), 1);
  }

  [[noreturn]] void NotStruct() {
    Fail("gob: type mismatch in decoder: want struct type " + std::string(top_.strct->name) +
         "; got non-struct");
  }

  [[noreturn]] static void FieldOutOfBounds() {
    Fail("gob: bad data: field numbers out of bounds");
  }

  [[noreturn]] static void OutOfRange(const std::string_view* name) {
    Fail("gob: value for \"" + std::string(*name) + "\" out of range");
  }

  template <class T>
  static void Store(uint8_t* dst, T v) {
    std::memcpy(dst, &v, sizeof v);
  }

  template <class T>
  [[gnu::always_inline]] static void StoreInt(uint64_t u, uint8_t* dst,
                                              const std::string_view* name) {
    const int64_t v = wire::UnZigZag(u);
    if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max()) OutOfRange(name);
    Store(dst, static_cast<T>(v));
  }

  template <class T>
  [[gnu::always_inline]] static void StoreUint(uint64_t v, uint8_t* dst,
                                               const std::string_view* name) {
    if (v > std::numeric_limits<T>::max()) OutOfRange(name);
    Store(dst, static_cast<T>(v));
  }

  // One wire value into one record member. Scalars are read through the caller's cursor c,
  // which stays in registers; nested values go through in_, so c is handed over around them.
  // The field name is passed by address: it is read only to report an error.
  template <bool kSure = false>
  [[gnu::always_inline]] inline void Put(Cursor& c, Target t, uint8_t* dst,
                                         const std::string_view* name, int depth) {
    switch (t.op) {
      case kSkipUint:
        c.Uint<kSure>();
        return;
      case kBool:
        Store(dst, c.Uint<kSure>() != 0);
        return;
      case kInt8:
        StoreInt<int8_t>(c.Uint<kSure>(), dst, name);
        return;
      case kInt16:
        StoreInt<int16_t>(c.Uint<kSure>(), dst, name);
        return;
      case kInt32:
        StoreInt<int32_t>(c.Uint<kSure>(), dst, name);
        return;
      case kInt64:
        Store(dst, wire::UnZigZag(c.Uint<kSure>()));
        return;
      case kUint8:
        StoreUint<uint8_t>(c.Uint<kSure>(), dst, name);
        return;
      case kUint16:
        StoreUint<uint16_t>(c.Uint<kSure>(), dst, name);
        return;
      case kUint32:
        StoreUint<uint32_t>(c.Uint<kSure>(), dst, name);
        return;
      case kUint64:
        Store(dst, c.Uint<kSure>());
        return;
      case kFloat32: {
        // Infinities and NaN have 32-bit forms; finite values beyond the range do not.
        // Compared as bits: nonnegative doubles order like their bit patterns.
        const uint64_t bits = __builtin_bswap64(c.Uint<kSure>());
        const uint64_t magnitude = bits & ~(uint64_t{1} << 63);
        if (magnitude - (kFloat32MaxBits + 1) <= kFloat64MaxBits - (kFloat32MaxBits + 1)) {
          OutOfRange(name);
        }
        Store(dst, static_cast<float>(std::bit_cast<double>(bits)));
        return;
      }
      case kFloat64:
        Store(dst, wire::BitsFloat(c.Uint<kSure>()));
        return;
      case kString: {
        const std::string_view s = c.Bytes();
        reinterpret_cast<std::string*>(dst)->assign(s.data(), s.size());
        return;
      }
      case kBytes: {
        const std::string_view s = c.Bytes();
        const auto* b = reinterpret_cast<const uint8_t*>(s.data());
        reinterpret_cast<std::vector<uint8_t>*>(dst)->assign(b, b + s.size());
        return;
      }
      default:
        break;
    }
    if constexpr (kSure) return;  // plans read this way hold one-integer fields only
    in_.p = c.p;
    switch (t.op) {
      case kSkip:
        Skip(t.aux, depth);
        break;
      case kStruct:
        Struct(t.aux, dst, depth + 1);
        break;
      case kSlice:
      case kArray:
        List(t, dst, name, depth + 1);
        break;
      case kPointer:
        Pointer(t, dst, name, depth);
        break;
      default:
        break;
    }
    c.p = in_.p;
  }

  void Pointer(Target t, uint8_t* dst, const std::string_view* name, int depth) {
    const Conversion conv = conversions_[t.aux];
    Cursor c = in_;
    Put(c, conv.elem, static_cast<uint8_t*>(conv.local->make(dst)), name, depth);
    in_.p = c.p;
  }

  void Struct(uint32_t plan_index, uint8_t* base, int depth) {
    if (depth > kMaxDepth) Fail("gob: invalid nesting depth");
    const Plan plan = plans_[plan_index];
    const Slot* slots = slots_.data() + plan.first;
    Cursor c = in_;
    if (plan.fast_bytes != 0 && c.Left() >= plan.fast_bytes) {
      StructFields<true>(c, plan, slots, base, depth);
    } else {
      StructFields<false>(c, plan, slots, base, depth);
    }
    in_.p = c.p;
  }

  template <bool kSure>
  [[gnu::always_inline]] inline void StructFields(Cursor& c, const Plan& plan, const Slot* slots,
                                                  uint8_t* base, int depth) {
    int64_t num = -1;
    for (;;) {
      const uint64_t delta = c.Uint<kSure>();
      if (delta == 0) return;
      if (delta > static_cast<uint64_t>(static_cast<int64_t>(plan.count) - 1 - num)) {
        FieldOutOfBounds();
      }
      num += static_cast<int64_t>(delta);
      const Slot& s = slots[num];
      Put<kSure>(c, s.target, base + s.offset, &s.name, depth);
    }
  }

  void List(Target t, uint8_t* dst, const std::string_view* name, int depth) {
    if (depth > kMaxDepth) Fail("gob: invalid nesting depth");
    const Conversion conv = conversions_[t.aux];
    const TypeDesc& local = *conv.local;
    const size_t n = ReadCount();
    const size_t step = local.elem_size;
    size_t ready = n;  // elements with storage
    if (t.op == kSlice) {
      // A count only claims its elements: beyond a modest size the list grows as they
      // arrive, so a short message cannot make a large allocation.
      local.resize(dst, 0);
      ready = std::min(n, std::max<size_t>(1, kListBytesAtOnce / step));
      local.resize(dst, ready);
    } else if (n != local.len) {
      Fail("gob: length mismatch in array " + std::string(*name));
    }
    auto* data = static_cast<uint8_t*>(local.mutable_data(dst));
    Cursor c = in_;
    for (size_t i = 0; i < n; ++i) {
      if (i == ready) {
        ready = std::min(n, 2 * ready);
        local.resize(dst, ready);
        data = static_cast<uint8_t*>(local.mutable_data(dst));
      }
      if (conv.elem.op == kStruct) {
        in_.p = c.p;
        Struct(conv.elem.aux, data + i * step, depth + 1);
        c.p = in_.p;
      } else {
        Put(c, conv.elem, data + i * step, name, depth);
      }
    }
    in_.p = c.p;
  }

  // ---- values the record does not keep ----

  void Skip(uint32_t ref, int depth) {
    if (depth > kMaxDepth) Fail("gob: invalid nesting depth");
    switch (ref) {
      case wire::kBool:
      case wire::kInt:
      case wire::kUint:
      case wire::kFloat:
        ReadUint();
        return;
      case wire::kComplex:
        ReadUint();
        ReadUint();
        return;
      case wire::kBytes:
      case wire::kString:
        ReadBytes();
        return;
      case wire::kInterface:
        SkipInterface();
        return;
      default:
        break;
    }
    const WireType& w = types_[ref - kUserRef];
    switch (w.kind) {
      case WireKind::Struct: {
        int64_t num = -1;
        const auto count = static_cast<int64_t>(w.fields.size());
        for (;;) {
          const uint64_t delta = ReadUint();
          if (delta == 0) return;
          if (delta > static_cast<uint64_t>(count - 1 - num)) {
            Fail("gob: bad data: field numbers out of bounds");
          }
          num += static_cast<int64_t>(delta);
          Skip(w.fields[static_cast<size_t>(num)].ref, depth + 1);
        }
      }
      case WireKind::Slice:
      case WireKind::Array: {
        const size_t n = ReadCount();
        if (w.kind == WireKind::Array && n != static_cast<uint64_t>(w.len)) {
          Fail("gob: length mismatch in array");
        }
        for (size_t i = 0; i < n; ++i) Skip(w.elem, depth + 1);
        return;
      }
      case WireKind::Map: {
        const size_t n = ReadCount();
        for (size_t i = 0; i < n; ++i) {
          Skip(w.key, depth + 1);
          Skip(w.elem, depth + 1);
        }
        return;
      }
      case WireKind::Encoded:
        ReadBytes();
        return;
    }
  }

  // An interface value: the concrete type's name (empty for nil), any definitions it brings,
  // its type id, then the value as a counted run of bytes.
  void SkipInterface() {
    if (ReadBytes().empty()) return;
    for (;;) {
      const int64_t id = ReadInt();
      if (id >= 0) break;
      WireType discarded;
      ParseDefinition(discarded);
    }
    ReadBytes();
  }

  Cursor in_;
  const TypeDesc& top_;
  void* out_;

  std::vector<WireType> types_;
  std::vector<std::pair<int32_t, uint32_t>> ids_;  // sorted: id, index into types_

  struct CachedPlan {
    uint32_t ref;
    const StructDesc* local;
    uint32_t plan;
  };
  std::vector<Plan> plans_;
  std::vector<Slot> slots_;
  std::vector<Conversion> conversions_;
  std::vector<CachedPlan> plan_cache_;
};

}  // namespace

ext::Error DecodeValue(std::span<const uint8_t> data, const TypeDesc& type, void* value) {
  if (type.kind != Kind::Struct) return ext::Error("gob: only records can be decoded");
  try {
    Decoder(data, type, value).Run();
  } catch (const Failure& f) {
    return ext::Error(f.message);
  }
  return {};
}

}  // namespace gob
