#pragma once
// The published version on the download host, and whether it asks for an update.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "modules/ext/error.h"

namespace update {

// The version file's one field we read (JSON key "version").
struct VersionResponse {
  std::string Version;
};

// Fetches url and returns its version text.
using VersionGetter = std::function<ext::Result<std::string>(const std::string& url)>;

// The largest version file accepted.
inline constexpr size_t kVersionBodyLimit = 64 * 1024;
// The whole request, headers and body included, must end within this.
inline constexpr long kVersionTimeoutMs = 10000;

// "<download host>/downloads/version.json".
std::string VersionURL();

// The version file's text read into the record: the key matched exactly or else without
// regard to ASCII case (the last matching key wins), null leaves the field empty, a value of
// another type or a document that is not an object (or null) is an error, other keys are
// skipped, nothing but blanks may follow the document.
ext::Result<VersionResponse> DecodeVersionResponse(std::string_view text);

// GET over TLS (peer and host name verified; redirects followed only to https) and the
// version text of the body. Errors: "ошибка при запросе: ...", "неверный статус ответа: N",
// "ошибка при чтении ответа: ...", "ошибка при парсинге JSON: ...",
// "поле version пустое или отсутствует".
ext::Result<std::string> GetVersionFromURL(const std::string& url);

// The published version, and whether it asks for an update.
struct Published {
  bool due = false;     // it reads as a number strictly greater than the built-in one
  std::string version;  // as published; empty when it could not be fetched
};

// Every failure on the way means no update.
Published CheckPublished(const std::string& builtin, const std::string& url,
                         const VersionGetter& get);

}  // namespace update
