#include "modules/jsonrec/jsonrec.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

namespace jsonrec {

namespace {

// Builds the document from parser events; records only where a syntax error happened.
class DomBuilder {
 public:
  bool null() { return put(ojson(nullptr)); }
  bool boolean(bool v) { return put(ojson(v)); }
  bool number_integer(ojson::number_integer_t v) { return put(ojson(v)); }
  bool number_unsigned(ojson::number_unsigned_t v) { return put(ojson(v)); }
  bool number_float(ojson::number_float_t v, const ojson::string_t&) { return put(ojson(v)); }
  bool string(ojson::string_t& v) { return put(ojson(std::move(v))); }
  bool binary(ojson::binary_t&) { return false; }
  bool start_object(std::size_t) { return open(ojson::object()); }
  bool key(ojson::string_t& k) {
    key_ = std::move(k);
    return true;
  }
  bool end_object() {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) { return open(ojson::array()); }
  bool end_array() {
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::json::exception&) {
    errorAt_ = position;
    return false;
  }

  ojson root;
  std::size_t errorAt_ = 0;

 private:
  ojson* place(ojson v) {
    if (stack_.empty()) {
      root = std::move(v);
      return &root;
    }
    ojson* top = stack_.back();
    if (top->is_array()) {
      top->push_back(std::move(v));
      return &top->back();
    }
    // A repeated key replaces the earlier value, as the last one read wins.
    ojson& slot = (*top)[key_];
    slot = std::move(v);
    return &slot;
  }
  bool put(ojson v) {
    place(std::move(v));
    return true;
  }
  bool open(ojson v) {
    stack_.push_back(place(std::move(v)));
    return true;
  }

  std::vector<ojson*> stack_;
  std::string key_;
};

bool EqualFoldAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

const char* JsonTypeName(const ojson& v) {
  if (v.is_boolean()) return "bool";
  if (v.is_number()) return "number";
  if (v.is_string()) return "string";
  if (v.is_array()) return "array";
  if (v.is_object()) return "object";
  return "null";
}

const char* KindName(JsonField::Kind k) {
  switch (k) {
    case JsonField::kBool:
      return "bool";
    case JsonField::kInt64:
      return "int64";
    case JsonField::kFloat64:
      return "float64";
    case JsonField::kString:
      return "string";
  }
  return "?";
}

// Stores v into f; false when the value does not fit the field's type.
bool Store(const JsonField& f, const ojson& v) {
  switch (f.kind) {
    case JsonField::kBool:
      if (!v.is_boolean()) return false;
      *static_cast<bool*>(f.target) = v.get<bool>();
      return true;
    case JsonField::kInt64:
      if (v.is_number_unsigned()) {
        const uint64_t u = v.get<uint64_t>();
        if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return false;
        *static_cast<int64_t*>(f.target) = static_cast<int64_t>(u);
        return true;
      }
      if (!v.is_number_integer()) return false;  // 1.5, 1e2 and too large integers
      *static_cast<int64_t*>(f.target) = v.get<int64_t>();
      return true;
    case JsonField::kFloat64: {
      if (!v.is_number()) return false;
      const double d = v.get<double>();
      if (!std::isfinite(d)) return false;  // beyond the range of a float64
      *static_cast<double*>(f.target) = d;
      return true;
    }
    case JsonField::kString:
      if (!v.is_string()) return false;
      *static_cast<std::string*>(f.target) = v.get<std::string>();
      return true;
  }
  return false;
}

void Indent(std::string& out, int depth) {
  out.push_back('\n');
  out.append(static_cast<size_t>(depth) * 2, ' ');
}

ext::Error Write(std::string& out, const ojson& v, int depth) {
  if (v.is_object()) {
    if (v.empty()) {
      out += "{}";
      return {};
    }
    out.push_back('{');
    bool first = true;
    for (const auto& [k, item] : v.items()) {
      if (!first) out.push_back(',');
      first = false;
      Indent(out, depth + 1);
      out += ojson(k).dump();
      out += ": ";
      if (ext::Error err = Write(out, item, depth + 1)) return err;
    }
    Indent(out, depth);
    out.push_back('}');
    return {};
  }
  if (v.is_array()) {
    if (v.empty()) {
      out += "[]";
      return {};
    }
    out.push_back('[');
    bool first = true;
    for (const auto& item : v) {
      if (!first) out.push_back(',');
      first = false;
      Indent(out, depth + 1);
      if (ext::Error err = Write(out, item, depth + 1)) return err;
    }
    Indent(out, depth);
    out.push_back(']');
    return {};
  }
  if (v.is_number_float()) {
    const std::string s = FormatJsonFloat(v.get<double>());
    if (s.empty()) return ext::Error("json: unsupported value: a number that is not finite");
    out += s;
    return {};
  }
  out += v.dump();  // null, booleans, integers, strings
  return {};
}

}  // namespace

ext::Result<ojson> ParseJson(std::string_view text, bool firstValueOnly) {
  DomBuilder b;
  const bool ok = ojson::sax_parse(text.begin(), text.end(), &b, ojson::input_format_t::json,
                                   /*strict=*/!firstValueOnly);
  if (!ok) {
    return {ojson(), ext::Error("invalid JSON at byte " + std::to_string(b.errorAt_))};
  }
  return {std::move(b.root), {}};
}

ext::Error DecodeRecord(const ojson& doc, std::span<const JsonField> fields,
                        std::string_view record) {
  if (doc.is_null()) return {};
  if (!doc.is_object()) {
    return ext::Error("json: cannot read " + std::string(JsonTypeName(doc)) + " into " +
                      std::string(record));
  }
  ext::Error first;
  for (const auto& [key, value] : doc.items()) {
    const JsonField* match = nullptr;
    for (const JsonField& f : fields) {
      if (key == f.name) {
        match = &f;
        break;
      }
    }
    if (match == nullptr) {
      for (const JsonField& f : fields) {
        if (EqualFoldAscii(key, f.name)) {
          match = &f;
          break;
        }
      }
    }
    if (match == nullptr || value.is_null()) continue;
    if (!Store(*match, value) && !first) {
      first =
          ext::Error("json: cannot read " + std::string(JsonTypeName(value)) + " into field " +
                     std::string(record) + "." + match->name + " of type " + KindName(match->kind));
    }
  }
  return first;
}

ojson EncodeRecord(std::span<const JsonField> fields) {
  ojson doc = ojson::object();
  for (const JsonField& f : fields) {
    switch (f.kind) {
      case JsonField::kBool:
        doc[f.name] = *static_cast<const bool*>(f.target);
        break;
      case JsonField::kInt64:
        doc[f.name] = *static_cast<const int64_t*>(f.target);
        break;
      case JsonField::kFloat64:
        doc[f.name] = *static_cast<const double*>(f.target);
        break;
      case JsonField::kString:
        doc[f.name] = *static_cast<const std::string*>(f.target);
        break;
    }
  }
  return doc;
}

ext::Result<std::string> EncodeIndented(const ojson& doc) {
  std::string out;
  if (ext::Error err = Write(out, doc, 0)) return {"", err};
  out.push_back('\n');
  return {std::move(out), {}};
}

std::string FormatJsonFloat(double v) {
  if (!std::isfinite(v)) return "";
  const double a = std::fabs(v);
  const bool exponent = a != 0 && (a < 1e-6 || a >= 1e21);
  char buf[64];
  const auto res =
      std::to_chars(buf, buf + sizeof buf, v,
                    exponent ? std::chars_format::scientific : std::chars_format::fixed);
  std::string s(buf, res.ptr);
  if (exponent) {
    // Two-digit negative exponents lose their leading zero: "e-07" becomes "e-7".
    const size_t n = s.size();
    if (n >= 4 && s[n - 4] == 'e' && s[n - 3] == '-' && s[n - 2] == '0') s.erase(n - 2, 1);
  }
  return s;
}

}  // namespace jsonrec
