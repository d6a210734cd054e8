// The window-event handler under a burst of mouse moves: 1,000 moves that repeat one point
// over the chart with the crosshair on, as a resting hand on the mouse sends them. None of
// them may ask for a redraw; the figure is the time per move.
//
// BM_KeyPress: a held hot key over the chart, the main thread's time per key. RIGHT slides the
// window and writes the settings file; P toggles the prediction lines and also writes the
// instrument's preferences (with lines and rulers drawn). The files are written by the
// background writer, which is flushed after the timed loop.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>

#include "client/app/event.h"
#include "client/passet/passet.h"
#include "client/pglobal/pglobal.h"
#include "client/terminal/client.h"
#include "client/terminal/client_options.h"
#include "modules/files/files.h"
#include "modules/files/writer.h"
#include "modules/logger/logger.h"
#include "modules/runtime/main_queue.h"
#include "modules/runtime/task_runner.h"
#include "modules/runtime/timer_service.h"

namespace {

constexpr int kBurst = 1000;

// A client without a window in a fresh executable folder with a preference store of the bench's
// own, the log silenced; everything is
// ended and removed when it goes (the background writer flushed first).
class BenchClient {
 public:
  BenchClient() {
    char tmpl[] = "/tmp/bench_events_XXXXXX";
    dir_ = mkdtemp(tmpl);
    files::SetExecutableDirForTesting(dir_);
    (void)files::CreateDir(files::JoinPath(dir_, "config"));
    devNull_ = open("/dev/null", O_WRONLY | O_CLOEXEC);
    oldLog_ = logger::SetOutputForTesting(devNull_);
  }
  ~BenchClient() {
    if (c_) c_->Exit();
    timers_.Shutdown();
    tasks_.Shutdown(-1);
    c_.reset();
    files::FlushWrites();
    logger::SetOutputForTesting(oldLog_);
    close(devNull_);
    (void)files::RemoveDirAll(dir_);
  }

  client::Client& Make() {
    client::Options o;
    o.tasks = &tasks_;
    o.timers = &timers_;
    o.mainQueue = &queue_;
    o.prefs = &prefs_;
    c_ = client::NewClient(nullptr, 0, "bench", o);
    return *c_;
  }
  passet::PAsset& Prefs() { return prefs_; }

 private:
  std::string dir_;
  int devNull_ = -1;
  int oldLog_ = -1;
  runtime::TaskRunner tasks_;
  runtime::TimerService timers_{tasks_};
  runtime::MainQueue queue_;
  passet::PAsset prefs_;
  std::unique_ptr<client::Client> c_;
};

void BM_MouseMoveBurst(benchmark::State& state) {
  BenchClient bench;
  client::Client& c = bench.Make();
  c.p->SetModeCrosshair(true);

  app::WindowEvent ev;
  ev.Type = app::EventMouseMove;
  ev.ViewName = client::kChartViewName;
  ev.Point = {1'714'953'600'000.0, 64'250.5};
  c.UpdateEvent(ev);  // the first move places the crosshair
  (void)c.IsNetNeedUpdateAndReset();

  int64_t redraws = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBurst; ++i) c.UpdateEvent(ev);
    redraws += c.IsNetNeedUpdateAndReset() ? 1 : 0;
  }
  if (redraws != 0) state.SkipWithError("a move that changed nothing asked for a redraw");
  state.SetItemsProcessed(state.iterations() * kBurst);
  state.counters["ns_per_move"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kBurst,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MouseMoveBurst)->Unit(benchmark::kMicrosecond);

void BM_KeyPress(benchmark::State& state) {
  BenchClient bench;
  bench.Prefs().Load(market::NewStock("BINANCE_SP_BTC_USDT"));
  bench.Prefs().Edit([](passet::Record& r) {
    for (int64_t i = 1; i <= 20; ++i) {
      const double x = 1'714'953'600'000.0 + static_cast<double>(i) * 60'000.0;
      r.LinesDraw.push_back({i, {{x, 64'000.0}, {x + 3'600'000.0, 64'500.0}}});
      passet::RulerDraw ruler;
      ruler.ID = i;
      ruler.Line = {{x, 63'000.0}, {x + 7'200'000.0, 65'000.0}};
      r.RulersDraw.push_back(ruler);
    }
  });
  client::Client& c = bench.Make();

  app::WindowEvent ev;
  ev.Type = app::EventKeyDown;
  ev.ViewName = client::kChartViewName;
  ev.Key = ev.Code = state.range(0) == 0 ? "RIGHT" : "P";
  for (auto _ : state) c.UpdateEvent(ev);
}
BENCHMARK(BM_KeyPress)->ArgName("instrument")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
