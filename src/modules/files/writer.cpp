#include "modules/files/writer.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <stop_token>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "modules/files/files.h"
#include "modules/logger/logger.h"
#include "modules/runtime/clock.h"

namespace files {
namespace {

class Writer {
 public:
  void Put(const std::string& path, std::vector<uint8_t> data, WriteDone done) {
    std::lock_guard lk(mu_);
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    Item& item = items_[path];
    item.data = std::make_shared<const std::vector<uint8_t>>(std::move(data));
    item.done = std::move(done);
    ++item.version;
    item.failed = false;
    Queue(path, item);
    pending_.store(true, std::memory_order_release);
    Wake();
  }

  // Refused writes are tried once more, then it waits until nothing is queued or being written.
  void Flush() {
    std::unique_lock lk(mu_);
    QueueFailed();
    idle_.wait(lk, [this] { return queue_.empty() && !writing_; });
  }

  std::optional<std::vector<uint8_t>> Pending(const std::string& path) {
    if (!pending_.load(std::memory_order_acquire)) return std::nullopt;
    std::lock_guard lk(mu_);
    const auto it = items_.find(path);
    if (it == items_.end()) return std::nullopt;
    return *it->second.data;
  }

  std::vector<FailedWrite> Failed() {
    std::lock_guard lk(mu_);
    std::vector<FailedWrite> out;
    for (const auto& [path, item] : items_) {
      if (item.failed) out.push_back({path, item.err});
    }
    std::sort(out.begin(), out.end(),
              [](const FailedWrite& a, const FailedWrite& b) { return a.path < b.path; });
    return out;
  }

 private:
  static constexpr int64_t kNoRetry = -1;

  struct Item {
    std::shared_ptr<const std::vector<uint8_t>> data;
    WriteDone done;
    uint64_t version = 0;
    bool queued = false;
    bool failed = false;  // the disk refused these contents; they wait for a retry
    ext::Error err;       // why, while failed
  };

  void Queue(const std::string& path, Item& item) {
    if (item.queued) return;
    item.queued = true;
    queue_.push_back(path);
  }

  void QueueFailed() {
    bool any = false;
    for (auto& [path, item] : items_) {
      if (!item.failed) continue;
      item.failed = false;
      Queue(path, item);
      any = true;
    }
    if (any) Wake();
  }

  // Work for the thread, which may be waiting for the retry.
  void Wake() {
    work_.notify_one();
    retrySleep_.request_stop();
  }

  void Run() {
    std::unique_lock lk(mu_);
    for (;;) {
      if (queue_.empty() && retryAtNs_ != kNoRetry) {
        // Refused contents wait on the program's clock, so tests move the retry with theirs.
        std::stop_source wake;
        retrySleep_ = wake;
        const int64_t at = retryAtNs_;
        lk.unlock();
        const bool due = runtime::clock().SleepUntilNs(at, wake.get_token());
        lk.lock();
        retrySleep_ = std::stop_source(std::nostopstate);
        if (due) {
          retryAtNs_ = kNoRetry;
          QueueFailed();
        }
        continue;
      }
      work_.wait(lk, [this] { return !queue_.empty() || retryAtNs_ != kNoRetry; });
      if (queue_.empty()) continue;
      const std::string path = std::move(queue_.front());
      queue_.pop_front();
      Item& item = items_[path];
      item.queued = false;
      const auto data = item.data;
      const WriteDone done = item.done;  // kept: a retry reports too
      const uint64_t version = item.version;
      writing_ = true;
      lk.unlock();
      const ext::Error err = WriteToFile(path, std::span<const uint8_t>(*data));
      if (done) done(err);
      lk.lock();
      writing_ = false;
      Settle(path, version, err);
      if (items_.empty()) pending_.store(false, std::memory_order_release);
      if (queue_.empty()) idle_.notify_all();
    }
  }

  // After a write of path: done, or kept for a retry. Contents handed over again while it was
  // written are queued already and replace these either way.
  void Settle(const std::string& path, uint64_t version, const ext::Error& err) {
    const auto it = items_.find(path);
    const bool newest = it != items_.end() && it->second.version == version;
    if (!err) {
      refused_.erase(path);
      if (newest) items_.erase(it);
      return;
    }
    // One line per file until it is written, not one per attempt.
    if (refused_.insert(path).second) logger::Error(err);
    if (!newest) return;
    it->second.failed = true;
    it->second.err = err;
    // From the latest refusal: a retry that fails again sets the next one.
    retryAtNs_ = runtime::DeadlineAfterMs(runtime::clock(), kWriteRetryMs);
  }

  std::mutex mu_;
  std::condition_variable work_;
  std::condition_variable idle_;
  std::unordered_map<std::string, Item> items_;    // not yet written, by path
  std::deque<std::string> queue_;                  // paths in the order handed over
  std::unordered_set<std::string> refused_;        // last write failed and was logged
  bool writing_ = false;                           // a write is in progress
  int64_t retryAtNs_ = kNoRetry;                   // when refused contents are tried again
  std::stop_source retrySleep_{std::nostopstate};  // ends the thread's wait for that
  std::atomic<bool> pending_{false};               // items_ is not empty
  std::thread thread_;
};

// Never destroyed: its thread may still wait for work when the process ends; the owner
// flushes before that.
Writer& TheWriter() {
  static Writer* writer = new Writer;
  return *writer;
}

}  // namespace

void WriteLater(const std::string& path, std::vector<uint8_t> data, WriteDone done) {
  TheWriter().Put(path, std::move(data), std::move(done));
}

void WriteLater(const std::string& path, std::string_view data, WriteDone done) {
  TheWriter().Put(path, std::vector<uint8_t>(data.begin(), data.end()), std::move(done));
}

void FlushWrites() { TheWriter().Flush(); }

std::vector<FailedWrite> FailedWrites() { return TheWriter().Failed(); }

namespace detail {
std::optional<std::vector<uint8_t>> PendingWrite(const std::string& path) {
  return TheWriter().Pending(path);
}
}  // namespace detail

}  // namespace files
