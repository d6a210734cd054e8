#pragma once
// Whole-file writes handed to one background thread, so that the thread that changes a
// setting never waits for the disk. Each write is WriteToFile (temporary file, sync, rename);
// a file handed over again before its write started is written once, with the newest
// contents. ReadFromFile returns contents handed over and not yet written, so a reader sees
// the file as if every write had been done at once. Contents the disk refuses stay pending and
// are tried again at the file's next change, at a flush and kWriteRetryMs after the latest
// refusal; the first refusal of a file is logged, the next only after a write of it succeeded.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "modules/ext/error.h"

namespace files {

// Told the outcome of each attempt to write (no error on success), on the writer's thread; it
// must not flush. Not called for contents replaced by newer ones before their write started.
using WriteDone = std::function<void(const ext::Error&)>;

// Hands path's new contents to the writer and returns at once.
void WriteLater(const std::string& path, std::vector<uint8_t> data, WriteDone done = {});
void WriteLater(const std::string& path, std::string_view data, WriteDone done = {});

// Tries the refused writes once more and waits until every write handed over so far has been
// tried: at shutdown, and in tests that look at the disk. Not from a WriteDone.
void FlushWrites();

// How long a refused write waits before it is tried again.
inline constexpr int64_t kWriteRetryMs = 1000;

struct FailedWrite {
  std::string path;
  ext::Error err;
};

// The files whose newest contents the disk refused and that wait for a retry, by path.
std::vector<FailedWrite> FailedWrites();

namespace detail {
// The contents handed over for path whose write is not done yet.
std::optional<std::vector<uint8_t>> PendingWrite(const std::string& path);
}  // namespace detail

}  // namespace files
