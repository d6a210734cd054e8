#include "client/update/version.h"

#include "client/addresses/addresses.h"
#include "client/update/https.h"
#include "modules/ext/ext.h"
#include "modules/jsonrec/jsonrec.h"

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

}  // namespace

std::string VersionURL() { return addresses::DownloadHost() + "/downloads/version.json"; }

ext::Result<VersionResponse> DecodeVersionResponse(std::string_view text) {
  auto doc = jsonrec::ParseJson(text, /*firstValueOnly=*/false);
  if (doc.err) return {{}, doc.err};
  VersionResponse out;
  const jsonrec::JsonField fields[] = {{"version", jsonrec::JsonField::kString, &out.Version}};
  if (ext::Error err = jsonrec::DecodeRecord(doc.value, fields, "VersionResponse")) {
    return {{}, err};
  }
  return {std::move(out), {}};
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

Published CheckPublished(const std::string& builtin, const std::string& url,
                         const VersionGetter& get) {
  if (!get) return {};
  auto published = get(url);
  if (published.err) return {};
  Published out{.version = published.value};
  auto mine = ext::GetVersionAsInt64(builtin);
  auto theirs = ext::GetVersionAsInt64(published.value);
  out.due = !mine.err && !theirs.err && theirs.value > mine.value;
  return out;
}

}  // namespace update
