#include "client/update/version.h"

#include <nlohmann/json.hpp>

#include "client/addresses/addresses.h"
#include "client/update/https.h"
#include "modules/ext/ext.h"

namespace update {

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

// Reads the one field straight from the parser's events, in document order.
class VersionReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  bool null() override { return value("null"); }
  bool boolean(bool) override { return value("bool"); }
  bool number_integer(number_integer_t) override { return value("number"); }
  bool number_unsigned(number_unsigned_t) override { return value("number"); }
  bool number_float(number_float_t, const string_t&) override { return value("number"); }
  bool string(string_t& v) override {
    if (depth_ == 1 && matched_) out.Version = v;
    return value("string");
  }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open("object"); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open("array"); }
  bool end_array() override { return close(); }
  bool key(string_t& k) override {
    if (depth_ == 1) matched_ = EqualFoldAscii(k, "version");
    return true;
  }
  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::json::exception&) override {
    errorAt = position;
    return false;
  }

  VersionResponse out;
  std::string typeError;  // the first value of a wrong type
  std::size_t errorAt = 0;

 private:
  // The document must be an object (or null), the field's value a string (or null).
  bool value(std::string_view type) {
    if (!typeError.empty() || type == "null") return true;
    if (depth_ == 0 && type != "object") {
      typeError = "json: cannot read " + std::string(type) + " into VersionResponse";
    } else if (depth_ == 1 && matched_ && type != "string") {
      typeError = "json: cannot read " + std::string(type) +
                  " into field VersionResponse.version of type string";
    }
    return true;
  }
  bool open(std::string_view type) {
    value(type);
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }

  int depth_ = 0;
  bool matched_ = false;
};

}  // namespace

std::string VersionURL() { return addresses::DownloadHost() + "/downloads/version.json"; }

ext::Result<VersionResponse> DecodeVersionResponse(std::string_view text) {
  VersionReader r;
  if (!nlohmann::json::sax_parse(text.begin(), text.end(), &r, nlohmann::json::input_format_t::json,
                                 /*strict=*/true)) {
    return {{}, ext::Error("invalid JSON at byte " + std::to_string(r.errorAt))};
  }
  if (!r.typeError.empty()) return {{}, ext::Error(r.typeError)};
  return {std::move(r.out), {}};
}

ext::Result<std::string> GetVersionFromURL(const std::string& url) {
  char errbuf[CURL_ERROR_SIZE] = {0};
  detail::CurlHandle h = detail::NewTlsGet(url, errbuf);
  if (!h) return {"", ext::Error("ошибка при запросе: cannot start a request")};
  Body body;
  CURL* c = h.get();
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, kVersionTimeoutMs);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);

  const CURLcode res = curl_easy_perform(c);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (res != CURLE_OK) {
    std::string cause = detail::CurlErrorText(res, errbuf);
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

  auto v = DecodeVersionResponse(body.data);
  if (v.err) return {"", v.err.wrap("ошибка при парсинге JSON")};
  if (v.value.Version.empty()) return {"", ext::Error("поле version пустое или отсутствует")};
  return {v.value.Version, {}};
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

}  // namespace update
