#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "client/terminal/client.h"
#include "modules/files/files.h"
#include "modules/jsonrec/jsonrec.h"

namespace client {

using jsonrec::DecodeRecord;
using jsonrec::EncodeIndented;
using jsonrec::JsonField;
using jsonrec::ojson;
using jsonrec::ParseJson;

namespace {

constexpr const char* kNoKeyError =
    "please configure your access key in quilmon_accesskey.json file";

// "open <path>: permission denied", in the lower-case style of the file helpers.
ext::Error SystemError(const char* op, const std::string& path, int code) {
  std::string text = std::strerror(code);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = char(text[0] - 'A' + 'a');
  return ext::Error(std::string(op) + " " + path + ": " + text);
}

// Creates the file with the placeholder, readable by its owner only. Returns false (and no
// error) when the file already exists.
ext::Result<bool> CreatePlaceholder(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EEXIST) return {false, {}};
    return {false, SystemError("open", path, errno)};
  }
  ojson doc = ojson::object();
  doc["accesskey"] = kAccessKeyPlaceholder;
  const std::string text = EncodeIndented(doc).value;
  size_t done = 0;
  int werr = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      werr = errno;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0 && werr == 0) werr = errno;
  if (werr != 0) {
    // A half-written file would read as malformed on every start; leave none.
    ::unlink(path.c_str());
    return {false, SystemError("write", path, werr)};
  }
  return {true, {}};
}

}  // namespace

std::pair<std::unique_ptr<accessKeyConfig>, ext::Error> Client::loadAccessKeyConfig() {
  auto dir = getExecutableDir();
  if (dir.err) return {nullptr, dir.err};
  const std::string path = files::JoinPath(dir.value, kAccessKeyFileName);

  auto created = CreatePlaceholder(path);
  if (created.err) return {nullptr, created.err};
  if (created.value) {
    auto rec = std::make_unique<accessKeyConfig>();
    rec->accesskey = kAccessKeyPlaceholder;
    return {std::move(rec), ext::Error(kNoKeyError)};
  }

  auto data = files::ReadFromFile(path);
  if (data.err) return {nullptr, data.err};
  // Only the first value counts; the error texts never quote the file, which holds the key.
  auto doc = ParseJson(
      std::string_view(reinterpret_cast<const char*>(data.value.data()), data.value.size()),
      /*firstValueOnly=*/true);
  if (doc.err) return {nullptr, doc.err.wrap(kAccessKeyFileName)};
  auto rec = std::make_unique<accessKeyConfig>();
  const JsonField fields[] = {{"accesskey", JsonField::kString, &rec->accesskey}};
  if (ext::Error err = DecodeRecord(doc.value, fields, "accessKeyConfig")) {
    return {nullptr, err.wrap(kAccessKeyFileName)};
  }
  if (rec->accesskey == kAccessKeyPlaceholder) return {std::move(rec), ext::Error(kNoKeyError)};
  return {std::move(rec), ext::Error()};
}

}  // namespace client
