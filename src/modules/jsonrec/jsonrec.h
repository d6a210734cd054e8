#pragma once
// The JSON rules the settings, access-key and version files follow: keys matched exactly or
// else without regard to ASCII case, null leaves a field alone, an integer field takes only
// integer literals that fit, a wrong type rejects the document, unknown keys are skipped.
// Written documents use two-blank indentation and end with a newline; floats use fixed
// notation for 1e-6 <= |x| < 1e21 and exponent notation otherwise ("1e-7", "1e+21").
// Error texts never quote the document, which may hold a secret.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "modules/ext/error.h"

namespace jsonrec {

using ojson = nlohmann::ordered_json;

// The document in text. With firstValueOnly, text after the first complete value is ignored;
// otherwise only blanks may follow it.
ext::Result<ojson> ParseJson(std::string_view text, bool firstValueOnly);

// One field of a record for DecodeRecord.
struct JsonField {
  enum Kind { kBool, kInt64, kFloat64, kString };
  const char* name;
  Kind kind;
  void* target;  // bool*, int64_t*, double* or std::string*
};

// Copies the document's values into the fields. A null document sets nothing; a document
// that is not an object, or a value of the wrong type, is an error naming record and key.
ext::Error DecodeRecord(const ojson& doc, std::span<const JsonField> fields,
                        std::string_view record);

// The fields as an object, in their order: the form every record file is written in.
ojson EncodeRecord(std::span<const JsonField> fields);

// The document as indented text with a final newline; non-finite numbers are an error.
ext::Result<std::string> EncodeIndented(const ojson& doc);

// A float64 in the written form described above; non-finite values give "".
std::string FormatJsonFloat(double v);

}  // namespace jsonrec
