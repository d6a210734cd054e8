// The client's side of the hub session's host calls: the session reaches the views, the
// analysis and the shutdown only through these.
#include <functional>
#include <utility>
#include <vector>

#include "client/app/window.h"
#include "client/asset/asset.h"
#include "client/terminal/analysis.h"
#include "client/terminal/client.h"
#include "client/terminal/hub_session.h"
#include "modules/runtime/main_queue.h"

namespace client {

void Client::Connected() {
  // The view list belongs to the main thread.
  mainQueue_.Post([this] {
    if (views.window) views.window->RemoveView(kLoadingViewName);
  });
}

void Client::RequestRedraw() { SetNetNeedUpdate(); }

uint64_t Client::SwitchGeneration() const { return analysis_->SwitchGeneration(); }

void Client::SwitchBegins() { analysis().BeginSwitch(); }

void Client::SwitchEnded() { analysis().EndSwitch(); }

void Client::LiveCandles(const std::vector<market::Candle>& live, uint64_t generation) {
  analysis().LiveUpdate(live, generation);
}

void Client::ResetChart(std::function<void()> after) {
  postCandlesUpdateNewAsset(std::move(after));
}

void Client::HistoryLoaded() { UpdateIndicatorsAfterLoadHistory(); }

void Client::Shutdown() { Exit(); }

void Client::postCandlesUpdateNewAsset(std::function<void()> after) {
  mainQueue_.Post([this, after = std::move(after)] {
    CandlesUpdateNewAsset();
    if (after) goTask(after);
  });
}

void Client::UpdateIndicatorsAfterLoadHistory() {
  auto start = asset->GetStartTS();
  if (!start.err && !hub().historyCovers(start.value)) return;  // more history is coming
  analysis().RebuildHistory();
}

}  // namespace client
