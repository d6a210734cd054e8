// The archive download: one GET into a file, with bounds on how long the host may send
// nothing, on how much it may send and (through the updater) on the whole time; an error
// answer's body is not read.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <limits>
#include <string>
#include <string_view>

#include "client/update/https.h"
#include "client/update/os.h"
#include "client/update/update.h"
#include "modules/runtime/clock.h"

namespace update {

namespace {

struct Transfer {
  CURL* curl = nullptr;
  int fd = -1;
  std::string path;
  ext::Error writeErr;
  std::string statusLine;  // of the last response, "404 Not Found"
  uint64_t limit = 0;
  uint64_t written = 0;
  bool tooLarge = false;
  int64_t stallNs = 0;
  int64_t lastByteNs = 0;
  curl_off_t lastCount = -1;
  bool stalled = false;
  bool errorAnswer = false;  // a body came with a status other than 200
  std::function<ext::Error()> interruption;
  ext::Error interrupted;
};

// The reason phrase HTTP/2 leaves out, for the codes a download host answers with.
std::string_view ReasonPhrase(long code) {
  switch (code) {
    case 200:
      return "OK";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 410:
      return "Gone";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      return "";
  }
}

size_t OnHeader(char* ptr, size_t size, size_t nmemb, void* userdata) {
  auto* t = static_cast<Transfer*>(userdata);
  const size_t n = size * nmemb;
  std::string_view line(ptr, n);
  if (line.starts_with("HTTP/")) {
    const size_t sp = line.find(' ');
    line = sp == std::string_view::npos ? std::string_view() : line.substr(sp + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ')) {
      line.remove_suffix(1);
    }
    t->statusLine = line;
  }
  return n;
}

size_t OnBody(char* ptr, size_t size, size_t nmemb, void* userdata) {
  auto* t = static_cast<Transfer*>(userdata);
  const size_t n = size * nmemb;
  long status = 0;
  curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
  if (status != 200) {
    // An error page is no archive, however long the host makes it: the status is all we need.
    t->errorAnswer = true;
    return 0;
  }
  if (n > t->limit - t->written) {
    t->tooLarge = true;
    return 0;  // ends the transfer with a write error
  }
  t->written += n;
  size_t done = 0;
  while (done < n) {
    const ssize_t w = ::write(t->fd, ptr + done, n - done);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) {
      t->writeErr = detail::OsError("write", t->path, errno);
      return 0;
    }
    done += static_cast<size_t>(w);
  }
  return n;
}

int OnProgress(void* clientp, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(clientp);
  t->interrupted = t->interruption();
  if (t->interrupted) return 1;
  const int64_t now = runtime::clock().MonotonicNs();
  if (dlnow != t->lastCount) {
    t->lastCount = dlnow;
    t->lastByteNs = now;
    return 0;
  }
  if (now - t->lastByteNs > t->stallNs) {
    t->stalled = true;
    return 1;
  }
  return 0;
}

std::string StatusText(long code, const std::string& line) {
  const std::string digits = std::to_string(code);
  if (line.size() > digits.size() && line.starts_with(digits + " ")) return line;
  const std::string_view reason = ReasonPhrase(code);
  return reason.empty() ? digits : digits + " " + std::string(reason);
}

}  // namespace

ext::Error Updater::downloadFile(const std::string& url, const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return detail::OsError("open", path, errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};

  const std::string getPrefix = "Get \"" + url + "\": ";
  char errbuf[CURL_ERROR_SIZE] = {0};
  detail::CurlHandle h = detail::NewTlsGet(url, errbuf);
  if (!h) return ext::Error(getPrefix + "cannot start a request");
  Transfer t;
  t.curl = h.get();
  t.fd = fd;
  t.path = path;
  t.limit = opts_.downloadLimit;
  t.stallNs = opts_.stallMs > std::numeric_limits<int64_t>::max() / 1'000'000
                  ? std::numeric_limits<int64_t>::max()
                  : opts_.stallMs * 1'000'000;
  t.lastByteNs = runtime::clock().MonotonicNs();
  t.interruption = [this] { return interruption(); };
  CURL* c = h.get();
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &OnProgress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  // A length announced beyond the limit is refused before the body.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE,
                   static_cast<curl_off_t>(std::min<uint64_t>(
                       opts_.downloadLimit, std::numeric_limits<curl_off_t>::max())));

  const CURLcode res = curl_easy_perform(c);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (t.writeErr) return t.writeErr;
  if (t.interrupted) return t.interrupted;
  if (t.tooLarge || (res == CURLE_FILESIZE_EXCEEDED && status == 200)) {
    // Nothing of an archive that may not be unpacked is kept.
    ::unlink(path.c_str());
    return ext::Error("загрузка остановлена: архив больше " + std::to_string(opts_.downloadLimit) +
                      " байт");
  }
  if (t.stalled) {
    return ext::Error("загрузка прервана: нет данных дольше " + std::to_string(opts_.stallMs) +
                      " мс");
  }
  const bool redirect = status >= 300 && status < 400;
  if (res == CURLE_OK || t.errorAnswer || (status != 0 && status != 200 && !redirect)) {
    if (status != 200) return ext::Error("ошибка сервера: " + StatusText(status, t.statusLine));
    return {};
  }
  const std::string cause = detail::CurlErrorText(res, errbuf);
  // Once the body has begun, the failure is one of copying it.
  if (status == 200) return ext::Error(cause);
  return ext::Error(getPrefix + cause);
}

}  // namespace update
