#pragma once
// The one way this library talks to the download host: a GET over TLS with the peer's
// certificate and host name verified against the system's trust store (plus OpenSSL's
// SSL_CERT_FILE / SSL_CERT_DIR when set), https only, redirects followed only to https.
#include <curl/curl.h>

#include <memory>
#include <string>

namespace update::detail {

struct CurlDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

// A handle set up for a GET of url; errbuf (CURL_ERROR_SIZE bytes) receives curl's error text.
// Null when curl cannot start a request.
CurlHandle NewTlsGet(const std::string& url, char* errbuf);

// curl's text for a failed transfer: the error buffer when filled, its generic text otherwise.
std::string CurlErrorText(CURLcode code, const char* errbuf);

}  // namespace update::detail
