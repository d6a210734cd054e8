// A full day of one-minute candles as the hub sends it (one history reply, about 145 KB):
// decoding it into a packet, and encoding the same packet.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "datahub/assethub/assethub.h"

// Every allocation of the program is counted, so the figures show allocations per message.
namespace {
// Counts every global operator new in the whole process, including those of the benchmark library.
// Relaxed order is enough because only totals are compared.
std::atomic<uint64_t> g_allocations{0};
}  // namespace

namespace {
// A zero-byte request is treated as one byte, so each call still returns a distinct pointer.
// Failure throws std::bad_alloc, as the standard operator new does.
void* CountedAlloc(size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void Release(void* p) noexcept { std::free(p); }
}  // namespace

// Replaces the global allocation functions. Every delete form, the sized ones included, frees with
// std::free to match the malloc above.
void* operator new(size_t n) { return CountedAlloc(n); }
void* operator new[](size_t n) { return CountedAlloc(n); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, size_t) noexcept { Release(p); }
void operator delete[](void* p, size_t) noexcept { Release(p); }

namespace {

// The file is read on the first call and kept in a function-local static. A missing fixture ends
// the process with status 1.
const std::vector<uint8_t>& DayMessage() {
  static const std::vector<uint8_t> bytes = [] {
    const std::string path = std::string(QUILMON_FIXTURES_DIR) + "/gob/hub_history_day.gob";
    std::ifstream f(path, std::ios::binary);
    if (!f) {
      std::fprintf(stderr, "cannot read %s\n", path.c_str());
      std::exit(1);
    }
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f),
                                std::istreambuf_iterator<char>());
  }();
  return bytes;
}

void BM_DecodeHistoryDay(benchmark::State& state) {
  const std::vector<uint8_t>& msg = DayMessage();
  // Taken before the loop. kAvgIterations divides the difference by the number of rounds, so
  // 30,000 allocations over 1,000 decodes shows as 30.
  const uint64_t before = g_allocations.load();
  for (auto _ : state) {
    auto res = assethub::DecodeGob(msg);
    // Any count other than 1,440 candles, one per minute of the day, counts as a failed decode.
    if (res.err || res.value.C.size() != 1440) {
      state.SkipWithError("decode failed");
      break;
    }
    benchmark::DoNotOptimize(res);
  }
  state.counters["allocs_per_msg"] = benchmark::Counter(
      static_cast<double>(g_allocations.load() - before), benchmark::Counter::kAvgIterations);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(msg.size()));
  // Items are candles, 1,440 per message.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 1440);
}
BENCHMARK(BM_DecodeHistoryDay)->Unit(benchmark::kMicrosecond);

void BM_EncodeHistoryDay(benchmark::State& state) {
  // The message is decoded once outside timing, so the loop measures encoding alone.
  const auto decoded = assethub::DecodeGob(DayMessage());
  if (decoded.err) {
    state.SkipWithError("decode failed");
    return;
  }
  size_t bytes = 0;
  const uint64_t before = g_allocations.load();
  for (auto _ : state) {
    std::vector<uint8_t> out = gob::Encode(decoded.value);
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["allocs_per_msg"] = benchmark::Counter(
      static_cast<double>(g_allocations.load() - before), benchmark::Counter::kAvgIterations);
  // Bytes come from the last output, which stays the same each round because the packet does not
  // change.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 1440);
}
BENCHMARK(BM_EncodeHistoryDay)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
