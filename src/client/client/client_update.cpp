// The drawing pass in its order, the loading view, and the chart reset for a new instrument.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/client/client.h"
#include "client/client/client_draw.h"
#include "client/client/layers.h"
#include "client/passet/passet.h"
#include "modules/ext/ext.h"

namespace client {

// ---- the pass ------------------------------------------------------------------------------

void DrawPass::Run() {
  ctx_.clearUpdateFlags = false;
  if (ctx_.appIsLoading) {
    updateLoadingView();
    return;
  }
  ctx_.views.window->ClearObjects();
  chartFrame();
  systemStatus();
  // After an access-status reply only the frame and the status bar are shown, for good.
  if (ctx_.ResponceInfo) return;

  fiboLevels();
  timeAxis();
  volumes();
  candles();
  crosshair();
  lastPrice();

  drawLinesAndRulers();
  drawDeltaSearch();
  drawForecasts();
  drawPredictions();
  drawWeights();
  drawImpulsesAndLevels();

  if (ctx_.p->ModeMenu() && ctx_.viewMenuUpdate) ctx_.viewMenuUpdate();
  ctx_.clearUpdateFlags = true;
}

void DrawPass::updateLoadingView() {
  ctx_.views.window->ClearObjects();
  if (!ctx_.views.loading) return;
  app::View& v = *ctx_.views.loading;
  const double midY = v.Height * 0.5;
  v.AddText(layer::kLoading, v.Width * 0.5, midY, "loading...",
            {.fontSize = 14, .color = col::LightGray, .align = algn::AllignCenter});
  const app::TextStyle message{
      .fontSize = 14, .color = col::LightGray, .valign = algn::AllignBottom};
  for (size_t i = 0; i < ctx_.appLoadingMessages.size(); ++i) {
    v.AddText(layer::kLoading, 10, midY + 60 + 40 * static_cast<double>(i),
              ctx_.appLoadingMessages[i], message);
  }
}

asset::CandleList ResetChartForNewAsset(pglobal::PGlobal& p, asset::Asset& a) {
  p.SetPriceAuto(true);
  p.SetTimeAuto(true);
  p.ResetTimePrice();
  asset::CandleList list = a.GetCandles(ext::kMinuteMs, false, p.TimeLeftI(), p.TimeRightI());
  if (!list) list = std::make_shared<const std::vector<market::Candle>>();
  const ChartArea area = NewChartArea(*list);
  if (!list->empty() && area.Count > 0) {
    p.SetPriceRangeFrom(area.PriceMin, area.PriceMax);
    p.SetTimePointAuto();
  }
  return list;
}

// ---- the client's side ---------------------------------------------------------------------

namespace {

DrawContext ContextOf(Client& c) {
  DrawContext ctx;
  ctx.views = {c.mainWindow, c.loadingView, c.statusView, c.chartView,
               c.priceView,  c.dateView,    c.menuView};
  ctx.p = c.p.get();
  ctx.asset = c.asset.get();
  ctx.pa = passet::S();
  ctx.client = &c;
  ctx.appIsLoading = c.appIsLoading.load();
  ctx.appLoadingMessages = c.appLoadingMessages;
  ctx.rullerChartAuto = c.rullerChartAuto;
  ctx.ResponceInfo = c.ResponceInfo.load();
  ctx.ResponceInfoText = c.ResponceInfoText();
  ctx.ErrorConnection = c.ErrorConnection.load();
  ctx.ErrorConnectionText = c.ErrorConnectionText();
  ctx.ExpireTS = c.ExpireTS.load();
  ctx.smartLevelOn = c.smartLevelOn;
  ctx.impulseOn = c.impulseOn;
  ctx.stock = c.asset->GetStock();
  ctx.HistoryReqIsProcess = &c.HistoryReqIsProcess;
  ctx.candles = c.candles;
  ctx.autoFindLeftTime = c.autoFindLeftTime;
  ctx.autoFindRightTime = c.autoFindRightTime;
  ctx.leftMinMax = c.leftMinMax;
  ctx.rightMinMax = c.rightMinMax;
  ctx.startHistory = [&c](const market::Stock& stock, int64_t day) {
    c.goTask([&c, stock, day] { c.apiGetHistory(stock, day); });
  };
  return ctx;
}

}  // namespace

void Client::updateDraw() {
  if (!mainWindow) return;
  DrawContext ctx = ContextOf(*this);
  DrawPass pass(ctx);
  pass.Run();
  if (ctx.candles) candles = ctx.candles;
  autoFindLeftTime = ctx.autoFindLeftTime;
  autoFindRightTime = ctx.autoFindRightTime;
  leftMinMax = ctx.leftMinMax;
  rightMinMax = ctx.rightMinMax;
  if (ctx.clearUpdateFlags) {
    updateNewSecond.store(false);
    updateNewMinute.store(false);
  }
}

void Client::updateLoadingView() {
  if (!mainWindow) return;
  DrawContext ctx = ContextOf(*this);
  DrawPass(ctx).updateLoadingView();
}

// Runs on the main thread: the session posts it when the store gets its first candles.
void Client::CandlesUpdateNewAsset() {
  impulseAutoTuningIsWorking.store(false);
  impulseAutoTuningForceStop.store(false);
  candles = ResetChartForNewAsset(*p, *asset);
}

}  // namespace client
