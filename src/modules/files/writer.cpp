#include "modules/files/writer.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <unordered_map>
#include <utility>

#include "modules/files/files.h"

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
    if (!item.queued) {
      item.queued = true;
      queue_.push_back(path);
    }
    pending_.store(true, std::memory_order_release);
    work_.notify_one();
  }

  void Flush() {
    std::unique_lock lk(mu_);
    idle_.wait(lk, [this] { return items_.empty(); });
  }

  std::optional<std::vector<uint8_t>> Pending(const std::string& path) {
    if (!pending_.load(std::memory_order_acquire)) return std::nullopt;
    std::lock_guard lk(mu_);
    const auto it = items_.find(path);
    if (it == items_.end()) return std::nullopt;
    return *it->second.data;
  }

 private:
  struct Item {
    std::shared_ptr<const std::vector<uint8_t>> data;
    WriteDone done;
    uint64_t version = 0;
    bool queued = false;
  };

  void Run() {
    std::unique_lock lk(mu_);
    for (;;) {
      work_.wait(lk, [this] { return !queue_.empty(); });
      const std::string path = std::move(queue_.front());
      queue_.pop_front();
      Item& item = items_[path];
      item.queued = false;
      const auto data = item.data;
      WriteDone done = std::move(item.done);
      const uint64_t version = item.version;
      lk.unlock();
      const ext::Error err = WriteToFile(path, std::span<const uint8_t>(*data));
      if (done) done(err);
      lk.lock();
      // Handed over again while it was written: the newer contents are queued.
      const auto it = items_.find(path);
      if (it != items_.end() && it->second.version == version) items_.erase(it);
      if (items_.empty()) {
        pending_.store(false, std::memory_order_release);
        idle_.notify_all();
      }
    }
  }

  std::mutex mu_;
  std::condition_variable work_;
  std::condition_variable idle_;
  std::unordered_map<std::string, Item> items_;  // not yet written, by path
  std::deque<std::string> queue_;                // paths in the order handed over
  std::atomic<bool> pending_{false};             // items_ is not empty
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

namespace detail {
std::optional<std::vector<uint8_t>> PendingWrite(const std::string& path) {
  return TheWriter().Pending(path);
}
}  // namespace detail

}  // namespace files
