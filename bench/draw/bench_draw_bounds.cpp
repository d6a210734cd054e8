// A whole frame under X (the pass, then every view rendered through GL) with an instrument
// preference file far beyond any real use, loaded as an instrument switch loads it: a zone label
// of 10 MiB, 10^5 zone levels, 10^5 prediction levels all on, 10^3 rulers in cluster mode with
// 20 bands, one ruler with 10^5 frozen bands, 10^5 lines. rss_mb: resident size afterwards.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "client/algo/rulers/rulers.h"
#include "client/app/window.h"
#include "client/passet/passet.h"
#include "client/passet/passet_file.h"
#include "client/terminal/draw_pass.h"
#include "common/memory.h"
#include "draw_world.h"
#include "modules/ext/ext.h"
#include "modules/files/files.h"

namespace {

// The view's time span (left/right, from the frame's L and R) and its fitted price range, so that
// every generated object lands inside the chart.
struct Frame {
  double left, right, low, high;
};

// Runs from 10% of the width at 20% of the height to 80% of the width. For left 0, right 100, low
// 0, high 10 and shift 0, it gives {10,2} to {80,8}. A shift of 0.49 lowers the end to 10-6.9=3.1.
base::Line Across(const Frame& f, double shift) {
  const double w = f.right - f.left;
  return {{f.left + w * 0.1, f.low + (f.high - f.low) * 0.2},
          {f.left + w * 0.8, f.high - (f.high - f.low) * (0.2 + shift)}};
}

using Fill = std::function<void(passet::FileRecord&, const Frame&)>;

// Each of the n items gets a copy of name, so one item carries the 10 MiB label.
Fill Zone(int n, const std::string& name) {
  return [n, name](passet::FileRecord& r, const Frame& f) {
    r.SmartLevelZone.ON = true;
    r.SmartLevelZone.LeftZoneI = static_cast<int64_t>(f.left);
    r.SmartLevelZone.RightZoneI = static_cast<int64_t>(f.right);
    for (int i = 0; i < n; ++i) {
      passet::SmartLevelItem it;
      it.Show = true;
      // Prices repeat every 100 items and stay strictly inside the range. i=0 gives low+range/102,
      // i=99 gives low+range*100/102, and i=100 repeats i=0.
      it.SmartPrice = f.low + (f.high - f.low) * (i % 100 + 1) / 102;
      it.SmartTS = static_cast<int64_t>(f.left);
      it.Name = name;
      it.IsDash = true;
      it.Segment = 6;
      it.Gap = 4;
      r.SmartLevelZone.ZoneItems.push_back(it);
    }
  };
}

// The index is state.range(0); DenseRange(0, 6) covers all seven entries. As a function static,
// the list and its 10 MiB string are built once and kept.
const std::vector<std::pair<const char*, Fill>>& Cases() {
  static const std::vector<std::pair<const char*, Fill>> cases = {
      {"none", [](passet::FileRecord&, const Frame&) {}},
      {"zone label 10 MiB", Zone(1, std::string(10 << 20, 'x'))},
      {"1e5 zone levels", Zone(100000, " HI-Liq")},
      {"1e5 prediction levels",
       [](passet::FileRecord& r, const Frame&) {
         r.Prediction = passet::NewPrediction();
         r.Prediction->On = true;
         // The deviations of a new prediction are copied before the clear, then repeated in turn
         // up to 10^5, each switched on.
         const std::vector<passet::PredDev> fixed = r.Prediction->Deviations;
         r.Prediction->Deviations.clear();
         for (size_t i = 0; i < 100000; ++i) {
           r.Prediction->Deviations.push_back({fixed[i % fixed.size()].Deviation, true});
         }
       }},
      {"1e3 rulers",
       [](passet::FileRecord& r, const Frame& f) {
         for (int64_t i = 0; i < 1000; ++i) {
           passet::RulerDraw d;
           d.ID = i + 1;
           d.Line = Across(f, 0);
           r.RulersDraw.push_back(d);
         }
       }},
      {"1 ruler 1e5 bands",
       [](passet::FileRecord& r, const Frame& f) {
         passet::RulerDraw d;
         d.ID = 1;
         d.Line = Across(f, 0);
         d.Cluster.DontUpdate = true;
         const double lo = d.Line.Origin.Y, hi = d.Line.Target.Y;
         for (int i = 0; i < 100000; ++i) {
           // The ruler's vertical span is cut into 10^5 equal adjacent bands with alternating
           // values -2.5 and 1.5.
           d.Cluster.Items.push_back({lo + (hi - lo) * i / 100000,
                                      lo + (hi - lo) * (i + 1) / 100000, i % 2 ? -2.5 : 1.5, 1});
         }
         r.RulersDraw.push_back(d);
       }},
      {"1e5 lines",
       [](passet::FileRecord& r, const Frame& f) {
         for (int64_t i = 0; i < 100000; ++i) {
           // i%50 gives 50 distinct end heights, so the lines fan out instead of lying on top of
           // each other.
           r.LinesDraw.push_back({i + 1, Across(f, static_cast<double>(i % 50) / 100)});
         }
       }},
  };
  return cases;
}

void BM_FrameWithPreferenceFile(benchmark::State& state) {
  std::shared_ptr<app::Window> win = benchdraw::WindowUnderX(state);
  // Without a display no window is returned and the case is skipped.
  if (!win) return;
  client::FrameInput in = benchdraw::Input(win, ext::kMinuteMs);
  in.algo = &benchdraw::Engine();
  in.tools.rulerClusterMode = true;
  // One extra pass gives the frame that Cases() builds objects in, and leaves in.last as a settled
  // chart.
  const client::ChartFrame cf = [&] {
    client::DrawPass pass(in);
    in.last = pass.Run().chart;
    return pass.frame();
  }();
  const Frame f{static_cast<double>(cf.L), static_cast<double>(cf.R), cf.fittedLow, cf.fittedHigh};

  const auto& [name, fill] = Cases()[static_cast<size_t>(state.range(0))];
  state.SetLabel(name);
  passet::FileRecord rec;
  fill(rec, f);
  const std::string path =
      files::JoinPath(files::GetExecutableDir().value, "config", in.stock.String() + ".conf");
  auto bytes = passet::EncodeFile(rec);
  // The case is skipped if encoding fails or the file can't be written, because Load below would
  // then read no record.
  if (bytes.err || files::WriteToFile(path, std::span<const uint8_t>(bytes.value))) {
    state.SkipWithError("preference file not written");
    return;
  }
  // Drops the builder's copy so that rss_mb reflects the loaded preferences.
  rec = {};
  benchdraw::Prefs().Load(in.stock);
  // The clusters as the background run leaves them, 20 bands each.
  benchdraw::Prefs().Edit([&](passet::Record& r) {
    rulers::ApplyClusters(r.RulersDraw,
                          rulers::ComputeClusters(r.RulersDraw, benchdraw::WeightStore(), 20,
                                                  cf.R + 2 * ext::kMinuteMs, true));
  });
  for (auto _ : state) {
    in.last = client::DrawPass(in).Run().chart;
    (void)win->Render();
  }
  // Taken while the loaded record is still in the preferences.
  state.counters["rss_mb"] = benchdata::ResidentMb();
  (void)files::RemoveDirAll(path);
  // Reloads once the file is gone, so the next case does not start with this case's record.
  benchdraw::Prefs().Load(in.stock);
}
// Three fixed iterations per case, timed as wall time because each includes a GL render.
BENCHMARK(BM_FrameWithPreferenceFile)
    ->DenseRange(0, 6)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace
