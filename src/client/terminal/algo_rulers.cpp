// The ruler clusters' runs: the automatic rulers along the window's extremes, the recomputation
// of the due clusters on a background task, and unfreezing them when their bands change.
#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "client/algo/algo.h"
#include "client/algo/rulers/rulers.h"
#include "client/app/thread_check.h"
#include "client/passet/passet.h"
#include "client/terminal/analysis.h"
#include "modules/ext/ext.h"

namespace client {

void Analysis::RulerClusterAuto(bool add) {
  app::CheckMainThread("Analysis::RulerClusterAuto");
  const base::Line left = w_.chart.leftMinMax;
  const base::Line right = w_.chart.rightMinMax;
  w_.prefs.Edit([&](passet::Record& r) { rulers::SetAutoRulers(r.RulersDraw, add, left, right); });
}

void Analysis::RulerClustersRecalcFlag() {
  app::CheckMainThread("Analysis::RulerClustersRecalcFlag");
  w_.prefs.Edit([](passet::Record& r) { rulers::UnfreezeAll(r.RulersDraw); });
}

void Analysis::startRulerClusters() {
  app::CheckMainThread("Analysis::startRulerClusters");
  if (!w_.tools.rulerClusterMode) return;
  // Until the instrument's rebuild ends the store may hold another instrument's minutes: the
  // clusters wait unfrozen.
  const std::optional<uint64_t> generation = AnalysisGeneration();
  if (!generation) return;
  const int64_t now = ext::Timestamp();
  struct Copy {
    market::Stock stock;
    std::vector<passet::RulerDraw> rulers;
  };
  passet::PAsset* pa = &w_.prefs;
  Copy copy = pa->View([](const passet::Record& r) { return Copy{r.Stock, r.RulersDraw}; });
  // Frozen clusters and those refreshed within the last second start no task.
  const bool due = std::ranges::any_of(copy.rulers, [now](const passet::RulerDraw& r) {
    return rulers::Due(r.Cluster, now) && rulers::FinitePoints(r.Line);
  });
  if (!due) return;
  bool idle = false;
  if (!runs_.rulerClusters.compare_exchange_strong(idle, true)) return;
  // Released when the task ends, and also when the runner drops it unstarted at shutdown.
  struct Release {
    std::atomic<bool>& flag;
    ~Release() { flag.store(false); }
  };
  auto release = std::make_shared<Release>(runs_.rulerClusters);
  const double zones = w_.tools.clusterZones;
  const bool toolIdle = w_.tools.ruler.state == DrawStateIdle;
  goTask([this, pa, copy = std::move(copy), zones, now, toolIdle, release, generation] {
    const std::vector<rulers::ClusterResult> results =
        rulers::ComputeClusters(copy.rulers, *algo_->Weight, zones, now, toolIdle);
    if (results.empty()) return;
    // Written back by identity into the live list, so edits made meanwhile (the ruler being
    // drawn, removals, the automatic rulers' rebuild) are kept; dropped after a switch, also
    // one that began while the sums were taken.
    const bool applied = pa->Edit([&](passet::Record& r) {
      if (!r.Stock.Equal(copy.stock) || AnalysisGeneration() != generation) return false;
      rulers::ApplyClusters(r.RulersDraw, results);
      return true;
    });
    if (applied) w_.redraw();
  });
}

}  // namespace client
