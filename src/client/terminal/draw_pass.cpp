// The drawing pass in its order, the loading view, and the chart reset for a new instrument.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/algo/algo.h"
#include "client/app/thread_check.h"
#include "client/app/view.h"
#include "client/app/window.h"
#include "client/asset/asset.h"
#include "client/passet/passet.h"
#include "client/pglobal/pglobal.h"
#include "client/terminal/client.h"
#include "client/terminal/draw_overlays.h"
#include "client/terminal/draw_pass.h"
#include "client/terminal/layers.h"
#include "modules/ext/ext.h"

namespace client {

// ---- the pass ------------------------------------------------------------------------------

DrawPass::DrawPass(const FrameInput& in) : in_(in) { out_.chart = in.last; }

// The steps run in a fixed order: the loading view or the frame, then the chart basics, then the
// overlays, and finally the menu flag.
FrameResult DrawPass::Run() {
  // While loading, the result keeps the last chart and has complete unset.
  if (in_.status.appIsLoading) {
    updateLoadingView();
    return out_;
  }
  // All objects are cleared first, so each pass redraws everything from scratch.
  in_.views.window->ClearObjects();
  chartFrame();
  systemStatus();
  // After an access-status reply only the frame and the status bar are shown, for good.
  if (in_.status.ResponceInfo) return out_;

  fiboLevels();
  timeAxis();
  volumes();
  candles();
  crosshair();
  lastPrice();

  DrawLinesAndRulers(in_, f_, in_.views);
  DrawDeltaSearch(in_, f_, in_.views);
  // The delta-search request is only recorded here; updateDraw runs it after the pass.
  out_.deltaSearch = DeltaSearchRunOf(in_, f_);
  // Engine 1's texts above the fitted low, the impulses' over them, engine 2's below it.
  Banners banners(in_.views.chart.get(), f_);
  DrawForecasts(in_, f_, in_.views, banners);
  out_.realTime = ForecastRealTimeRuns(in_, f_);
  DrawPredictions(in_, f_, in_.views, out_);
  DrawWeights(in_, f_, in_.views);
  // The levels are kept in the result's chart state, which becomes in.last for the next pass.
  out_.chart.smartLevels = SmartLevelsOf(in_, f_);
  DrawImpulsesAndLevels(in_, f_, in_.views, out_.chart.smartLevels, banners);

  out_.menu = in_.p->ModeMenu();
  // complete is set only here; updateDraw uses it to re-mark live flags after a pass that was cut
  // short.
  out_.complete = true;
  return out_;
}

void DrawPass::updateLoadingView() {
  in_.views.window->ClearObjects();
  if (!in_.views.loading) return;
  app::View& v = *in_.views.loading;
  // Successive messages start 60 px below the middle and are spaced 40 px apart: the message at
  // index 1 sits at midY + 100.
  const double midY = v.Height * 0.5;
  v.AddText(layer::kLoading, v.Width * 0.5, midY, "loading...",
            {.fontSize = 14, .color = col::LightGray, .align = algn::AllignCenter});
  const app::TextStyle message{
      .fontSize = 14, .color = col::LightGray, .valign = algn::AllignBottom};
  const std::vector<std::string>& lines = in_.status.appLoadingMessages;
  for (size_t i = 0; i < lines.size(); ++i) {
    v.AddText(layer::kLoading, 10, midY + 60 + 40 * static_cast<double>(i), lines[i], message);
  }
}

CandleList ResetChartForNewAsset(pglobal::PGlobal& p, asset::Asset& a) {
  // Auto price and auto time are switched on before the reset, so the new instrument opens with a
  // fitted view.
  p.SetPriceAuto(true);
  p.SetTimeAuto(true);
  p.ResetTimePrice();
  // Minute candles are read for the reset time range, and a null result becomes an empty list.
  CandleList list = a.GetCandles(ext::kMinuteMs, false, p.TimeLeftI(), p.TimeRightI());
  if (!list) list = std::make_shared<const std::vector<market::Candle>>();
  const ChartArea area = NewChartArea(*list);
  // The price range and time point are set only when there are candles and a non-empty area;
  // otherwise the reset values stay.
  if (!list->empty() && area.Count > 0) {
    p.SetPriceRangeFrom(area.PriceMin, area.PriceMax);
    p.SetTimePointAuto();
  }
  return list;
}

// ---- the client's side ---------------------------------------------------------------------

namespace {

// The input is a snapshot of the client's state for one pass.
FrameInput InputOf(const Client& c) {
  FrameInput in;
  in.views = c.views;
  in.p = c.p.get();
  in.asset = c.asset.get();
  in.pa = c.prefs;
  in.stock = c.asset->GetStock();
  in.status = c.hub().Status();
  in.tools = c.tools;
  in.indicators = c.indicators;
  in.menuRows = c.menuRows;
  in.last = c.chart;
  in.historyInFlight = c.hub().HistoryInFlight();
  in.algo = &c.analysis().engine();
  // History counts as present once the analysis reports a generation.
  in.algoHasHistory = c.analysis().AnalysisGeneration().has_value();
  in.stocks = c.hub().AvailableStockList();
  in.deltaSearch = c.analysis().DeltaSearchItems();
  in.inputObjectID = c.input.inputObjectID;
  in.inputText = c.input.text;
  in.inputStock = c.input.stock;
  in.forecastTuning = {c.analysis().forecastEngine(0).IsWorking(),
                       c.analysis().forecastEngine(1).IsWorking()};
  // Each engine's note is read together with the time it was given, which NoteOnChart later
  // checks.
  for (const int e : {0, 1}) {
    const auto i = static_cast<size_t>(e);
    in.forecastNotes[i] = c.analysis().ForecastTuningNote(e, &in.forecastNoteSinceNs[i]);
  }
  return in;
}

}  // namespace

void Client::updateDraw() {
  app::CheckMainThread("Client::updateDraw");
  if (!views.window) return;
  FrameInput in = InputOf(*this);
  // Taken when read: a live update that lands while the pass runs stays for the next one.
  in.updateNewSecond = hub().TakeNewSecond();
  const bool newMinute = hub().TakeNewMinute();
  // The impulse frame is built with the same new-second flag the pass uses.
  in.impulse = analysis().impulseFrame(in.updateNewSecond);
  FrameResult r = DrawPass(in).Run();
  // The pass's chart state, smart levels included, replaces the client's.
  chart = std::move(r.chart);
  if (r.rulerClusterAuto) {
    analysis().RulerClusterAuto(true);
    SetNetNeedUpdate();  // the new rulers are drawn by the next pass
  }
  // A request for earlier history is made when the pass asked for a day; its return value is
  // ignored.
  if (r.historyDay) (void)hub().requestEarlierHistory(p->Active(), *r.historyDay);
  for (const RealTimeRun& run : r.realTime) analysis().startForecastRealTime(run);
  if (r.predictionForceTaken) prefs->SetPredictionIntersectionForce(false);
  if (r.deltaSearch) {
    const DeltaSearchRun& d = *r.deltaSearch;
    (void)analysis().GetDeltaSearch(analysis().TakeDeltaSearchForce() || newMinute, d.amount, d.min,
                                    d.isQuote, d.From, d.To);
  }
  // The menu is rebuilt after the pass from the same input, and its rows feed the next pass's
  // menuRows.
  if (r.menu) menuRows = DrawMenu(in, views);
  if (r.complete) {
    analysis().startRulerClusters();
  } else {
    // A pass cut short leaves the flags to the next one.
    if (in.updateNewSecond) hub().MarkNewSecond();
    if (newMinute) hub().MarkNewMinute();
  }
}

void Client::updateLoadingView() {
  app::CheckMainThread("Client::updateLoadingView");
  if (!views.window) return;
  // Uses the same input snapshot as a full pass, but draws only the loading view.
  DrawPass(InputOf(*this)).updateLoadingView();
}

void Client::CandlesUpdateNewAsset() {
  app::CheckMainThread("Client::CandlesUpdateNewAsset");
  // Impulses, tools, forecast caches and delta search are cleared so nothing from the previous
  // instrument is drawn.
  analysis().ResetImpulses();
  idleTools();
  analysis().ResetForecastCaches();
  chart.candles = ResetChartForNewAsset(*p, *asset);
  // The kept smart levels are dropped because they belong to the previous instrument.
  chart.smartLevels = nullptr;
  analysis().ResetDeltaSearch();
}

}  // namespace client
