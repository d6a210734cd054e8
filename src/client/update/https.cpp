/*
 * Builds curl handles for a verified HTTPS GET and turns a failed transfer into text. NewTlsGet
 * initialises curl for the whole process once, then configures one request. The caller's errbuf
 * must stay alive as long as the handle, because curl writes into it during the transfer that
 * CurlErrorText later reads.
 */
#include "client/update/https.h"

#include <openssl/ssl.h>

#include <mutex>

namespace update::detail {

namespace {

// Adds OpenSSL's default trust locations (SSL_CERT_FILE / SSL_CERT_DIR when set) to the
// system store curl already uses.
CURLcode OnSslContext(CURL*, void* sslctx, void*) {
  SSL_CTX_set_default_verify_paths(static_cast<SSL_CTX*>(sslctx));
  return CURLE_OK;
}

}  // namespace

CurlHandle NewTlsGet(const std::string& url, char* errbuf) {
  static std::once_flag once;
  // call_once runs the process-wide init a single time, even when several threads start requests
  // at once.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  CurlHandle h(curl_easy_init());
  if (!h) return h;
  CURL* c = h.get();
  // Emptied first so that CurlErrorText can tell text curl wrote apart from a buffer it never
  // touched.
  errbuf[0] = 0;
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // curl calls this for each TLS context it creates, before the handshake.
  curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, &OnSslContext);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  return h;
}

std::string CurlErrorText(CURLcode code, const char* errbuf) {
  return errbuf[0] != 0 ? std::string(errbuf) : std::string(curl_easy_strerror(code));
}

}  // namespace update::detail
