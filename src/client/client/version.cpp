#include "client/client/version.h"

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <memory>
#include <mutex>
#include <string_view>

#include "build_config.h"
#include "client/client/json_record.h"
#include "modules/ext/ext.h"

namespace client {

namespace {

struct Body {
  std::string data;
  bool tooLarge = false;
};

size_t OnBody(char* ptr, size_t size, size_t nmemb, void* userdata) {
  auto* b = static_cast<Body*>(userdata);
  const size_t n = size * nmemb;
  if (n > kVersionBodyLimit - b->data.size()) {
    b->tooLarge = true;
    return 0;  // ends the transfer with a write error
  }
  b->data.append(ptr, n);
  return n;
}

// Adds OpenSSL's default trust locations (SSL_CERT_FILE / SSL_CERT_DIR when set) to the
// system store curl already uses.
CURLcode OnSslContext(CURL*, void* sslctx, void*) {
  SSL_CTX_set_default_verify_paths(static_cast<SSL_CTX*>(sslctx));
  return CURLE_OK;
}

struct CurlDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};

}  // namespace

std::string VersionURL() {
  return std::string(buildcfg::kDownloadHost) + "/downloads/version.json";
}

ext::Result<std::string> GetVersionFromURL(const std::string& url) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  std::unique_ptr<CURL, CurlDeleter> h(curl_easy_init());
  if (!h) return {"", ext::Error("ошибка при запросе: cannot start a request")};
  Body body;
  char errbuf[CURL_ERROR_SIZE] = {0};
  CURL* c = h.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, kVersionTimeoutMs);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, &OnSslContext);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);

  const CURLcode res = curl_easy_perform(c);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (res != CURLE_OK) {
    std::string cause = errbuf[0] != 0 ? errbuf : curl_easy_strerror(res);
    if (body.tooLarge) {
      cause = "response larger than " + std::to_string(kVersionBodyLimit) + " bytes";
    }
    // A final 200 means the failure came while reading the body.
    if (status == 200) return {"", ext::Error("ошибка при чтении ответа: " + cause)};
    return {"", ext::Error("ошибка при запросе: " + cause)};
  }
  if (status != 200) {
    return {"", ext::Error("неверный статус ответа: " + std::to_string(status))};
  }

  auto doc = ParseJson(body.data, /*firstValueOnly=*/false);
  if (doc.err) return {"", doc.err.wrap("ошибка при парсинге JSON")};
  VersionResponse v;
  const JsonField fields[] = {{"version", JsonField::kString, &v.Version}};
  if (ext::Error err = DecodeRecord(doc.value, fields, "VersionResponse")) {
    return {"", err.wrap("ошибка при парсинге JSON")};
  }
  if (v.Version.empty()) return {"", ext::Error("поле version пустое или отсутствует")};
  return {v.Version, {}};
}

bool IsUpdateDue(const std::string& builtin, const std::string& url, const VersionGetter& get) {
  if (!get) return false;
  auto published = get(url);
  if (published.err) return false;
  auto mine = ext::GetVersionAsInt64(builtin);
  auto theirs = ext::GetVersionAsInt64(published.value);
  if (mine.err || theirs.err) return false;
  return theirs.value > mine.value;
}

}  // namespace client
