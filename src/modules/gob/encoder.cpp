// Encoder: one stream per call, holding the definitions of the record's types and its value.
#include <algorithm>
#include <cstring>
#include <utility>

#include "modules/gob/gob.h"
#include "modules/gob/wire.h"

namespace gob {
namespace {

// Output bytes: a vector kept larger than what is written, so most writes are plain stores.
class Buffer {
 public:
  // Room(9) makes space for the longest length encoding first, so PutUint stores straight into the
  // spare tail and the byte count it returns advances n_.
  void Uint(uint64_t v) { n_ += static_cast<size_t>(wire::PutUint(Room(9), v)); }
  void Int(int64_t v) { Uint(wire::ZigZag(v)); }
  void Bytes(const void* p, size_t n) {
    // Length prefix first, then the raw bytes. The copy is skipped for n == 0 because an empty
    // container's data() may be null, which memcpy must not receive.
    Uint(n);
    if (n != 0) std::memcpy(Room(n), p, n);
    n_ += n;
  }

  // A message is its length followed by its body; the body is written in place after room
  // for the longest length and moved back once its size is known.
  size_t BeginMessage() {
    // Space is reserved before the position is taken, and the position is returned as an offset
    // rather than a pointer, because later writes may reallocate b_.
    Room(9);
    const size_t at = n_;
    n_ += 9;
    return at;
  }
  // Suppose a message starts at offset 0 and its body is 3 bytes, so n_ is 12. Then len is 3. If
  // PutUint writes it in one byte (k = 1), memmove shifts the body from offset 9 to offset 1 and
  // n_ becomes 4. The regions can overlap, which is why memmove is used.
  void EndMessage(size_t at) {
    const size_t body = at + 9;
    const size_t len = n_ - body;
    uint8_t* base = b_.data();
    const int k = wire::PutUint(base + at, len);
    std::memmove(base + at + k, base + body, len);
    n_ = at + static_cast<size_t>(k) + len;
  }

  // Trims the spare capacity and moves the vector out, leaving this Buffer emptied.
  std::vector<uint8_t> Take() {
    b_.resize(n_);
    return std::move(b_);
  }

 private:
  uint8_t* Room(size_t k) {
    // Grows to at least double, with 256 bytes of slack beyond the request. For example, the first
    // Room(9) on an empty buffer sizes it to max(0, 265) = 265.
    if (b_.size() - n_ < k) b_.resize(std::max(b_.size() * 2, n_ + k + 256));
    return b_.data() + n_;
  }

  std::vector<uint8_t> b_;
  size_t n_ = 0;
};

// memcpy reads the bytes at p as a T without requiring p to be typed as T.
template <class T>
T Load(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The width picks the stored C++ type and the result is sign-extended to 64 bits. Width 8 falls to
// the default case.
int64_t LoadInt(const void* p, int width) {
  switch (width) {
    case 1:
      return Load<int8_t>(p);
    case 2:
      return Load<int16_t>(p);
    case 4:
      return Load<int32_t>(p);
    default:
      return Load<int64_t>(p);
  }
}

// Same as LoadInt, but zero-extended.
uint64_t LoadUint(const void* p, int width) {
  switch (width) {
    case 1:
      return Load<uint8_t>(p);
    case 2:
      return Load<uint16_t>(p);
    case 4:
      return Load<uint32_t>(p);
    default:
      return Load<uint64_t>(p);
  }
}

double LoadFloat(const void* p, int width) {
  return width == 4 ? static_cast<double>(Load<float>(p)) : Load<double>(p);
}

class Encoder {
 public:
  // Assign must run before Send, because Send looks up each struct, list and array entry without a
  // null check. The value message then starts with the positive type id, while definitions start
  // with a negative one.
  std::vector<uint8_t> Stream(const TypeDesc& top, const void* value) {
    const int32_t id = Assign(top);
    Send(top);
    const size_t at = buf_.BeginMessage();
    buf_.Int(id);
    Value(top, value);
    buf_.EndMessage(at);
    return buf_.Take();
  }

 private:
  // sent ensures that a type reached from several places is defined only once per stream.
  struct Entry {
    const TypeDesc* type;
    int32_t id;
    bool sent;
  };

  // Types are matched by descriptor address. This works because TypeOf keeps one static descriptor
  // per C++ type.
  Entry* Find(const TypeDesc& t) {
    for (auto& e : types_) {
      if (e.type == &t) return &e;
    }
    return nullptr;
  }

  // Ids in order of first use: a struct takes its id before its fields' types, a list or
  // array after its element type; references are their target.
  int32_t Assign(const TypeDesc& t) {
    switch (t.kind) {
      case Kind::Bool:
        return wire::kBool;
      case Kind::Int:
        return wire::kInt;
      case Kind::Uint:
        return wire::kUint;
      case Kind::Float:
        return wire::kFloat;
      case Kind::String:
        return wire::kString;
      case Kind::Bytes:
        return wire::kBytes;
      case Kind::Pointer:
        return Assign(*t.elem);
      case Kind::Struct: {
        if (Entry* e = Find(t)) return e->id;
        const int32_t id = next_id_++;
        types_.push_back({&t, id, false});
        for (const FieldDesc& f : t.strct->fields) Assign(*f.type);
        return id;
      }
      case Kind::Slice:
      case Kind::Array: {
        if (Entry* e = Find(t)) return e->id;
        Assign(*t.elem);
        const int32_t id = next_id_++;
        types_.push_back({&t, id, false});
        return id;
      }
    }
    return 0;
  }

  // A scalar type falls through to Assign only to fetch its predefined id; nothing is added to the
  // list.
  int32_t IdOf(const TypeDesc& t) {
    if (t.kind == Kind::Pointer) return IdOf(*t.elem);
    if (Entry* e = Find(t)) return e->id;
    return Assign(t);
  }

  // Definitions go outer first: a type, then the types it refers to.
  void Send(const TypeDesc& t) {
    if (t.kind == Kind::Pointer) return Send(*t.elem);
    if (t.kind != Kind::Struct && t.kind != Kind::Slice && t.kind != Kind::Array) return;
    Entry* e = Find(t);
    if (e->sent) return;
    e->sent = true;
    Define(t, e->id);
    if (t.kind == Kind::Struct) {
      for (const FieldDesc& f : t.strct->fields) Send(*f.type);
    } else {
      Send(*t.elem);
    }
  }

  // The definition is itself a gob value of the format's wireType record; its zero fields
  // are left out like any other.
  void Define(const TypeDesc& t, int32_t id) {
    const size_t at = buf_.BeginMessage();
    buf_.Int(-static_cast<int64_t>(id));
    switch (t.kind) {
      case Kind::Struct: {
        buf_.Uint(wire::kStructT + 1);
        buf_.Uint(1);  // CommonType
        Common(t.name, id);
        const auto& fields = t.strct->fields;
        if (!fields.empty()) {
          buf_.Uint(1);  // Field
          buf_.Uint(fields.size());
          for (const FieldDesc& f : fields) {
            // Inside a fieldType, Name is field 0 and Id is field 1. An empty name is skipped, so
            // the Id delta becomes 1 - (-1) = 2.
            int last = -1;
            if (!f.name.empty()) {
              buf_.Uint(1);
              buf_.Bytes(f.name.data(), f.name.size());
              last = 0;
            }
            buf_.Uint(static_cast<uint64_t>(1 - last));
            buf_.Int(IdOf(*f.type));
            // This 0 closes each fieldType. The 0 written after the loop closes the structType,
            // and the final 0 written after the switch closes the wireType.
            buf_.Uint(0);
          }
        }
        buf_.Uint(0);
        break;
      }
      case Kind::Slice:
        buf_.Uint(wire::kSliceT + 1);
        buf_.Uint(1);
        Common(t.name, id);
        buf_.Uint(1);  // Elem
        buf_.Int(IdOf(*t.elem));
        buf_.Uint(0);
        break;
      case Kind::Array:
        buf_.Uint(wire::kArrayT + 1);
        buf_.Uint(1);
        Common(t.name, id);
        buf_.Uint(1);  // Elem
        buf_.Int(IdOf(*t.elem));
        // A zero length is left out, like any zero field.
        if (t.len != 0) {
          buf_.Uint(1);  // Len
          buf_.Int(static_cast<int64_t>(t.len));
        }
        buf_.Uint(0);
        break;
      default:
        break;
    }
    buf_.Uint(0);  // end of wireType
    buf_.EndMessage(at);
  }

  // Writes a CommonType with fields Name and Id, using the same skip-when-empty delta rule as the
  // struct fields.
  void Common(const std::string& name, int32_t id) {
    int last = -1;
    if (!name.empty()) {
      buf_.Uint(1);
      buf_.Bytes(name.data(), name.size());
      last = 0;
    }
    buf_.Uint(static_cast<uint64_t>(1 - last));
    buf_.Int(id);
    buf_.Uint(0);
  }

  // Whether a struct field holding this value is left out of the stream.
  static bool Omitted(const TypeDesc& t, const void* p) {
    switch (t.kind) {
      case Kind::Bool:
        return !Load<bool>(p);
      case Kind::Int:
        return LoadInt(p, t.width) == 0;
      case Kind::Uint:
        return LoadUint(p, t.width) == 0;
      case Kind::Float:
        return LoadFloat(p, t.width) == 0;  // -0 as well, as the format does
      case Kind::String:
        return static_cast<const std::string*>(p)->empty();
      case Kind::Bytes:
        return static_cast<const std::vector<uint8_t>*>(p)->empty();
      case Kind::Slice:
        return t.size(p) == 0;
      case Kind::Struct:
      case Kind::Array:
        // Structs and fixed arrays are never left out, even when every part of them is zero.
        return false;
      case Kind::Pointer: {
        const void* target = t.get(p);
        // A reference is left out when it is null, and also when its target is itself zero, so an
        // optional holding 0 is not written.
        return target == nullptr || Omitted(*t.elem, target);
      }
    }
    return false;
  }

  // Each written field is prefixed by its index minus the previous one, with the previous index
  // starting at -1. For example, if only fields 0 and 2 are written, the deltas are 1 and 2,
  // followed by the closing 0.
  void Struct(const StructDesc& s, const void* base) {
    const auto* b = static_cast<const uint8_t*>(base);
    int last = -1;
    const int n = static_cast<int>(s.fields.size());
    auto delta = [&](int i) {
      buf_.Uint(static_cast<uint64_t>(i - last));
      last = i;
    };
    for (int i = 0; i < n; ++i) {
      const FieldDesc& f = s.fields[static_cast<size_t>(i)];
      const TypeDesc& t = *f.type;
      const void* p = b + f.offset;
      // Numbers are loaded once for both the zero test and the write.
      switch (t.kind) {
        case Kind::Int:
          if (const int64_t v = LoadInt(p, t.width); v != 0) {
            delta(i);
            buf_.Int(v);
          }
          continue;
        case Kind::Uint:
          if (const uint64_t v = LoadUint(p, t.width); v != 0) {
            delta(i);
            buf_.Uint(v);
          }
          continue;
        case Kind::Float:
          if (const double v = LoadFloat(p, t.width); v != 0) {
            delta(i);
            buf_.Uint(wire::FloatBits(v));
          }
          continue;
        default:
          if (Omitted(t, p)) continue;
          delta(i);
          Value(t, p);
      }
    }
    buf_.Uint(0);
  }

  // Writes the value unconditionally. Lists and arrays write a count and then their elements at
  // elem_size strides; an array's size is always its fixed length.
  void Value(const TypeDesc& t, const void* p) {
    switch (t.kind) {
      case Kind::Bool:
        buf_.Uint(Load<bool>(p) ? 1 : 0);
        break;
      case Kind::Int:
        buf_.Int(LoadInt(p, t.width));
        break;
      case Kind::Uint:
        buf_.Uint(LoadUint(p, t.width));
        break;
      case Kind::Float:
        buf_.Uint(wire::FloatBits(LoadFloat(p, t.width)));
        break;
      case Kind::String: {
        const auto& s = *static_cast<const std::string*>(p);
        buf_.Bytes(s.data(), s.size());
        break;
      }
      case Kind::Bytes: {
        const auto& v = *static_cast<const std::vector<uint8_t>*>(p);
        buf_.Bytes(v.data(), v.size());
        break;
      }
      case Kind::Struct:
        Struct(*t.strct, p);
        break;
      case Kind::Slice:
      case Kind::Array: {
        const size_t n = t.size(p);
        buf_.Uint(n);
        const auto* d = static_cast<const uint8_t*>(t.data(p));
        for (size_t i = 0; i < n; ++i) Value(*t.elem, d + i * t.elem_size);
        break;
      }
      case Kind::Pointer:
        // This is only reached through Struct once Omitted has found the target non-null, because
        // the header rejects lists or arrays of references at compile time.
        Value(*t.elem, t.get(p));
        break;
    }
  }

  Buffer buf_;
  std::vector<Entry> types_;
  int32_t next_id_ = wire::kFirstUserId;
};

}  // namespace

std::vector<uint8_t> EncodeValue(const TypeDesc& type, const void* value) {
  // A fresh Encoder per call means ids restart at kFirstUserId and every definition is resent in
  // each stream.
  return Encoder().Stream(type, value);
}

}  // namespace gob
