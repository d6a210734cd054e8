// The window-event handler under a burst of mouse moves: 1,000 moves that repeat one point
// over the chart with the crosshair on, as a resting hand on the mouse sends them. None of
// them may ask for a redraw; the figure is the time per move.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>

#include "client/app/event.h"
#include "client/client/client.h"
#include "client/client/client_options.h"
#include "client/pglobal/pglobal.h"
#include "modules/files/files.h"
#include "modules/logger/logger.h"
#include "modules/runtime/main_queue.h"
#include "modules/runtime/task_runner.h"
#include "modules/runtime/timer_service.h"

namespace {

constexpr int kBurst = 1000;

void BM_MouseMoveBurst(benchmark::State& state) {
  char tmpl[] = "/tmp/bench_events_XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  files::SetExecutableDirForTesting(dir);
  const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const int oldLog = logger::SetOutputForTesting(devNull);
  {
    runtime::TaskRunner tasks;
    runtime::TimerService timers(tasks);
    runtime::MainQueue queue;
    client::Options o;
    o.tasks = &tasks;
    o.timers = &timers;
    o.mainQueue = &queue;
    auto c = client::NewClient(nullptr, 0, "bench", o);
    c->p->SetModeCrosshair(true);

    app::WindowEvent ev;
    ev.Type = app::EventMouseMove;
    ev.ViewName = client::kChartViewName;
    ev.Point = {1'714'953'600'000.0, 64'250.5};
    c->UpdateEvent(ev);  // the first move places the crosshair
    (void)c->IsNetNeedUpdateAndReset();

    int64_t redraws = 0;
    for (auto _ : state) {
      for (int i = 0; i < kBurst; ++i) c->UpdateEvent(ev);
      redraws += c->IsNetNeedUpdateAndReset() ? 1 : 0;
    }
    if (redraws != 0) state.SkipWithError("a move that changed nothing asked for a redraw");
    state.SetItemsProcessed(state.iterations() * kBurst);
    state.counters["ns_per_move"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kBurst,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    c->Exit();
    timers.Shutdown();
    tasks.Shutdown(-1);
  }
  logger::SetOutputForTesting(oldLog);
  close(devNull);
  (void)files::RemoveDirAll(dir);
}
BENCHMARK(BM_MouseMoveBurst)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
