#pragma once
// The gob stream codec: encoder and decoder of the published self-describing gob format, for
// the kinds the program keeps in its records and hub packets.
//
// A record describes its fields once, next to its declaration, by specialising gob::Schema at
// global scope. The field names are the wire names; the kinds follow from the member types:
//
//   struct Stock { std::string E, T, B, Q; };
//   struct Packet { uint32_t P = 0; Stock S; std::vector<Candle> C; int64_t T = 0; };
//
//   template <> struct gob::Schema<Stock> {
//     static constexpr std::string_view kName = "Stock";
//     static constexpr auto kFields = gob::Fields(
//         gob::Field("E", &Stock::E), gob::Field("T", &Stock::T),
//         gob::Field("B", &Stock::B), gob::Field("Q", &Stock::Q));
//   };
//
//   std::vector<uint8_t> bytes = gob::Encode(packet);   // type definitions, then the value
//   Packet back;
//   ext::Error err = gob::Decode(bytes, back);          // first value of the stream
//
// Member types and their wire kinds:
//   bool                               bool
//   int8_t .. int64_t, signed enums    int   (signed; a value must fit the member's width)
//   uint8_t .. uint64_t, unsigned enums uint (unsigned; never mixed with int)
//   float, double                      float (a float member rejects finite values beyond
//                                      its range; infinities and NaN pass)
//   std::string                        string
//   std::vector<uint8_t>               byte list
//   a record with a Schema             struct (always written, even when zero)
//   std::vector<E>                     list of E
//   std::array<E, N>                   fixed array of N E (always written)
//   std::shared_ptr<E>, std::unique_ptr<E>, std::optional<E>
//                                      reference to E (left out when empty)
// Not supported: std::vector<bool>, lists or arrays of references, references to references,
// records that contain themselves.
//
// Encoding leaves zero fields out as the format does (0, false, empty text, empty list, empty
// reference); nested structs and fixed arrays are always written. Each stream numbers its
// types in order of first use from id 65: a struct takes its id before its fields' types, a
// list or array after its element type; definitions are sent outer first. Type names
// on the wire are informational: structs carry kName, lists "[]" + the element's name.
//
// Decoding treats the input as hostile: lengths and counts are checked against the bytes left,
// nesting and type definitions are bounded, and malformed input gives an error. Fields are
// matched by name; fields the record does not have are skipped whatever their wire type.
// Decode writes the fields the stream holds into the record it is given and leaves the others
// alone, so pass a fresh record; on failure the record holds what was decoded before it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "modules/ext/error.h"

namespace gob {

// Decoder bounds.
inline constexpr int kMaxDepth = 64;              // nested structs, lists, arrays, maps, interfaces
inline constexpr int kMaxTypeDefinitions = 1024;  // type definitions in one stream

enum class Kind : uint8_t { Bool, Int, Uint, Float, String, Bytes, Struct, Slice, Array, Pointer };

struct TypeDesc;

struct FieldDesc {
  std::string_view name;  // wire name
  size_t offset = 0;      // byte offset of the member in the record
  const TypeDesc* type = nullptr;
};

struct StructDesc {
  std::string_view name;  // wire type name ("Stock")
  std::vector<FieldDesc> fields;
};

// Run-time description of one C++ type, built once per type by TypeOf<T>().
struct TypeDesc {
  Kind kind = Kind::Bool;
  uint8_t width = 0;  // bytes of a Bool/Int/Uint/Float
  std::string name;   // type name as the format's definitions spell it ("int64", "[]Candle")
  const StructDesc* strct = nullptr;  // Struct
  const TypeDesc* elem = nullptr;     // Slice, Array, Pointer
  size_t len = 0;                     // Array
  size_t elem_size = 0;               // Slice, Array
  // Slice and Array: element storage. resize (Slice only) keeps the first n elements and adds
  // zero ones up to n.
  size_t (*size)(const void*) = nullptr;
  void (*resize)(void*, size_t) = nullptr;
  const void* (*data)(const void*) = nullptr;
  void* (*mutable_data)(void*) = nullptr;
  // Pointer: get gives the referenced value or null; make replaces it by a fresh zero value.
  const void* (*get)(const void*) = nullptr;
  void* (*make)(void*) = nullptr;
};

// Specialise per record: kName (wire type name) and kFields (gob::Fields of gob::Field).
template <class T>
struct Schema {};

template <class C, class M>
struct FieldRef {
  const char* name;
  M C::*member;
};

template <class C, class M>
constexpr FieldRef<C, M> Field(const char* name, M C::*member) {
  return {name, member};
}

template <class... F>
constexpr std::tuple<F...> Fields(F... fields) {
  return std::tuple<F...>(fields...);
}

template <class T>
const TypeDesc& TypeOf();

// Type-erased entry points; Encode/Decode below are the typed front.
std::vector<uint8_t> EncodeValue(const TypeDesc& type, const void* value);
ext::Error DecodeValue(std::span<const uint8_t> data, const TypeDesc& type, void* value);

namespace detail {

template <class T>
concept Record = requires {
  Schema<T>::kName;
  Schema<T>::kFields;
};

template <class T>
struct VectorOf : std::false_type {};
template <class E, class A>
struct VectorOf<std::vector<E, A>> : std::true_type {
  using Elem = E;
};

template <class T>
struct ArrayOf : std::false_type {};
template <class E, size_t N>
struct ArrayOf<std::array<E, N>> : std::true_type {
  using Elem = E;
  static constexpr size_t kLen = N;
};

template <class T>
struct PointerOf : std::false_type {};
template <class E>
struct PointerOf<std::shared_ptr<E>> : std::true_type {
  using Elem = E;
  static void* Make(void* p) {
    auto& r = *static_cast<std::shared_ptr<E>*>(p);
    r = std::make_shared<E>();
    return r.get();
  }
};
template <class E>
struct PointerOf<std::unique_ptr<E>> : std::true_type {
  using Elem = E;
  static void* Make(void* p) {
    auto& r = *static_cast<std::unique_ptr<E>*>(p);
    r = std::make_unique<E>();
    return r.get();
  }
};
template <class E>
struct PointerOf<std::optional<E>> : std::true_type {
  using Elem = E;
  static void* Make(void* p) {
    auto& r = *static_cast<std::optional<E>*>(p);
    r.emplace();
    return &*r;
  }
};

template <class T>
TypeDesc Scalar(Kind kind, const char* name) {
  TypeDesc d;
  d.kind = kind;
  d.width = sizeof(T);
  d.name = name;
  return d;
}

template <class T>
const char* IntName() {
  if constexpr (std::is_signed_v<T>) {
    return sizeof(T) == 1 ? "int8" : sizeof(T) == 2 ? "int16" : sizeof(T) == 4 ? "int32" : "int64";
  } else {
    return sizeof(T) == 1   ? "uint8"
           : sizeof(T) == 2 ? "uint16"
           : sizeof(T) == 4 ? "uint32"
                            : "uint64";
  }
}

template <class T, class C, class M>
FieldDesc MakeField(const T& probe, const FieldRef<C, M>& f) {
  static_assert(std::is_base_of_v<C, T> || std::is_same_v<C, T>,
                "gob::Field member belongs to another record");
  const C& obj = probe;
  const auto* base = reinterpret_cast<const unsigned char*>(&probe);
  const auto* member = reinterpret_cast<const unsigned char*>(&(obj.*f.member));
  return FieldDesc{f.name, static_cast<size_t>(member - base), &TypeOf<M>()};
}

template <class T>
const StructDesc& StructOf() {
  static const StructDesc desc = [] {
    StructDesc s;
    s.name = Schema<T>::kName;
    const T probe{};
    std::apply([&](const auto&... f) { (s.fields.push_back(MakeField(probe, f)), ...); },
               Schema<T>::kFields);
    return s;
  }();
  return desc;
}

template <class T>
TypeDesc Make() {
  if constexpr (std::is_enum_v<T>) {
    return Make<std::underlying_type_t<T>>();
  } else if constexpr (std::is_same_v<T, bool>) {
    return Scalar<T>(Kind::Bool, "bool");
  } else if constexpr (std::is_integral_v<T>) {
    static_assert(!std::is_same_v<T, char>, "use int8_t or uint8_t, not char");
    return Scalar<T>(std::is_signed_v<T> ? Kind::Int : Kind::Uint, IntName<T>());
  } else if constexpr (std::is_same_v<T, float>) {
    return Scalar<T>(Kind::Float, "float32");
  } else if constexpr (std::is_same_v<T, double>) {
    return Scalar<T>(Kind::Float, "float64");
  } else if constexpr (std::is_same_v<T, std::string>) {
    TypeDesc d;
    d.kind = Kind::String;
    d.name = "string";
    return d;
  } else if constexpr (std::is_same_v<T, std::vector<uint8_t>>) {
    TypeDesc d;
    d.kind = Kind::Bytes;
    d.name = "[]uint8";
    return d;
  } else if constexpr (VectorOf<T>::value) {
    using E = typename VectorOf<T>::Elem;
    static_assert(!std::is_same_v<E, bool>, "std::vector<bool> is not supported");
    static_assert(!PointerOf<E>::value, "lists of references are not supported");
    TypeDesc d;
    d.kind = Kind::Slice;
    d.elem = &TypeOf<E>();
    d.name = "[]" + d.elem->name;
    d.elem_size = sizeof(E);
    d.size = [](const void* p) { return static_cast<const T*>(p)->size(); };
    d.resize = [](void* p, size_t n) { static_cast<T*>(p)->resize(n); };
    d.data = [](const void* p) -> const void* { return static_cast<const T*>(p)->data(); };
    d.mutable_data = [](void* p) -> void* { return static_cast<T*>(p)->data(); };
    return d;
  } else if constexpr (ArrayOf<T>::value) {
    using E = typename ArrayOf<T>::Elem;
    static_assert(!PointerOf<E>::value, "arrays of references are not supported");
    TypeDesc d;
    d.kind = Kind::Array;
    d.elem = &TypeOf<E>();
    d.len = ArrayOf<T>::kLen;
    d.name = "[" + std::to_string(d.len) + "]" + d.elem->name;
    d.elem_size = sizeof(E);
    d.size = [](const void*) { return ArrayOf<T>::kLen; };
    d.data = [](const void* p) -> const void* { return static_cast<const T*>(p)->data(); };
    d.mutable_data = [](void* p) -> void* { return static_cast<T*>(p)->data(); };
    return d;
  } else if constexpr (PointerOf<T>::value) {
    using E = typename PointerOf<T>::Elem;
    static_assert(!PointerOf<E>::value, "references to references are not supported");
    TypeDesc d;
    d.kind = Kind::Pointer;
    d.elem = &TypeOf<E>();
    d.name = "*" + d.elem->name;
    d.get = [](const void* p) -> const void* {
      const T& r = *static_cast<const T*>(p);
      return r ? &*r : nullptr;
    };
    d.make = &PointerOf<T>::Make;
    return d;
  } else {
    static_assert(Record<T>, "no gob::Schema for this type");
    TypeDesc d;
    d.kind = Kind::Struct;
    d.strct = &StructOf<T>();
    d.name = std::string(d.strct->name);
    return d;
  }
}

}  // namespace detail

template <class T>
const TypeDesc& TypeOf() {
  static const TypeDesc desc = detail::Make<T>();
  return desc;
}

// One complete stream: the type definitions the record needs, then its value.
template <detail::Record T>
std::vector<uint8_t> Encode(const T& value) {
  return EncodeValue(TypeOf<T>(), &value);
}

// Decodes the first value of one stream into out; bytes after it are ignored. Empty input
// gives the error "EOF", input that ends early "unexpected EOF".
template <detail::Record T>
ext::Error Decode(std::span<const uint8_t> data, T& out) {
  return DecodeValue(data, TypeOf<T>(), &out);
}

}  // namespace gob
