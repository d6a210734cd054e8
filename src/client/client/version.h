#pragma once
// The published version on the download host, and whether it asks for an update.
#include <cstddef>
#include <functional>
#include <string>

#include "modules/ext/error.h"

namespace client {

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

// GET over TLS (peer and host name verified; redirects followed only to https) and the
// version text of the body. Errors: "ошибка при запросе: ...", "неверный статус ответа: N",
// "ошибка при чтении ответа: ...", "ошибка при парсинге JSON: ...",
// "поле version пустое или отсутствует".
ext::Result<std::string> GetVersionFromURL(const std::string& url);

// True only when the published version reads as a number strictly greater than the built-in
// one; every failure on the way means no update.
bool IsUpdateDue(const std::string& builtin, const std::string& url, const VersionGetter& get);

}  // namespace client
