// The codec alone on a full day of one-minute candles (hub_history_day.gob), decoded into the
// tests' copies of the hub packet.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "../../tests/modules/gob/mirror.h"
#include "modules/gob/gob.h"

namespace {

// Loads the whole fixture as raw bytes. Each benchmark calls it once, outside the timed loop.
std::vector<uint8_t> Day() {
  std::ifstream in(QUILMON_FIXTURES_DIR "/gob/hub_history_day.gob", std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void BM_DecodeDay(benchmark::State& state) {
  const std::vector<uint8_t> data = Day();
  for (auto _ : state) {
    // Each round gets a fresh packet, so no decode starts from fields that a previous round
    // filled.
    mirror::PacketHub p;
    const ext::Error err = gob::Decode(data, p);
    // A day of one-minute candles must yield exactly 1,440 of them.
    if (err || p.C.size() != 1440) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(p);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_DecodeDay)->Unit(benchmark::kMicrosecond);

void BM_EncodeDay(benchmark::State& state) {
  mirror::PacketHub p;
  // The packet is decoded once before timing, so only encoding is measured. A returned error tests
  // true.
  if (gob::Decode(Day(), p)) {
    state.SkipWithError("decode failed");
    return;
  }
  size_t size = 0;
  for (auto _ : state) {
    const std::vector<uint8_t> out = gob::Encode(p);
    size = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  // Throughput uses the size of the last output, which is the same each round because the packet
  // does not change.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
}
BENCHMARK(BM_EncodeDay)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
