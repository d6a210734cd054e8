// Clicks on objects that carry a command string, the numbered commands shared with the hot
// keys, and picking an instrument from the menu.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "client/algo/algo.h"
#include "client/algo/rulers/rulers.h"
#include "client/app/event.h"
#include "client/app/thread_check.h"
#include "client/client/client.h"
#include "client/client/command_parse.h"
#include "client/client/commands.h"
#include "client/passet/passet.h"
#include "client/pglobal/pglobal.h"
#include "core/market/asset_list.h"
#include "core/market/stock.h"
#include "modules/ext/ext.h"

namespace client {

void Client::buttonEvent(const app::WindowEvent& ev) {
  app::CheckMainThread("Client::buttonEvent");
  // Every way out of the command writes the settings file, also for a text that does not
  // parse: the menu's value cells carry "|0" and are clicked all the time.
  [&] {
    if (ev.Type != app::EventObjectClick) return;
    const auto mp = StringToModeParam(ev.ObjectID);
    if (mp.err) return;
    const std::string& prefix = mp.value.prefix;
    const std::string& param = mp.value.param;
    if (prefix == "Base" || prefix == "Type" || prefix == "Quote" || prefix == "Exchange") {
      selectAsset(prefix, market::NewStock(param));
      return;
    }
    if (prefix == "MENU") {
      p->SetModeMenu(!p->ModeMenu());
      return;
    }
    if (prefix == "SORT") {
      if (param == "AZ") p->SetStatSort(pglobal::StatSortAZ);
      if (param == "PERCENT") p->SetStatSort(pglobal::StatSortPercent);
      if (param == "LIQUID") p->SetStatSort(pglobal::StatSortLiquid);
      if (param == "DELTAM") p->SetStatSort(pglobal::StatSortDeltaM);
      return;
    }
    if (prefix == "STAT") {
      if (param == "TIME") p->SetStatNextTime();
      if (param == "TYPE") p->SetStatNextType();
      if (param == "FILTER") p->SetStatNextFilter();
      return;
    }
    if (prefix == "INPUT") {
      inputObjectClick(ev, param);
      return;
    }
    if (prefix != "Mode" && prefix != "PDev" && prefix != "PLine" && prefix != "PRuler" &&
        prefix != "Timeframe") {
      return;
    }
    const auto n = ParamToUint32(param);
    if (n.err) return;
    if (prefix == "Mode") {
      selectMode(n.value);
    } else if (prefix == "PDev") {
      // An index past the list changes nothing.
      passet::S()->SwapPredictionDeviationsOn(n.value);
    } else if (prefix == "PLine") {
      removeLineByID(n.value);
    } else if (prefix == "PRuler") {
      removeRulerByID(n.value);
    } else if (n.value != 0) {  // "Timeframe": a zero frame would stall the chart
      p->SetTimeframe(static_cast<int64_t>(n.value) * ext::kMinuteMs);
    }
  }();
  (void)saveConfig();
}

void Client::selectAsset(const std::string& prefix, const market::Stock& stock) {
  if (prefix == "Base") {
    StopDeltaSearch();
    selectStockRequest(stock);
  } else if (prefix == "Type") {
    p->SetFilterT(stock.T);
  } else if (prefix == "Quote") {
    p->SetFilterQ(stock.Q);
  } else if (prefix == "Exchange") {
    p->SetFilterE(stock.E);
  }
}

void Client::selectStockRequest(const market::Stock& stock) {
  const auto list = AvailableStockList();
  const market::AssetList* found = nullptr;
  for (const market::AssetList& e : *list) {
    if (e.Stock.Equal(stock)) {
      found = &e;
      break;
    }
  }
  if (found == nullptr) return;
  // Tunings still running belong to the instrument being left: the impulse tuning is
  // cancelled, the forecast tunings are asked to stop and drop what they find.
  ResetImpulses();
  algo->Forecast->ForceStop();
  algo->Forecast2->ForceStop();
  idleTools();
  SetNewAsset(found->Stock, found->StartDataTS);
  const market::Stock active = p->Active();
  const int64_t today = ext::Module(ext::Timestamp(), ext::kDayMs);
  goTask([this, active, today] { apiGetHistory(active, today); });
  p->SetPriceAuto(true);
  p->SetTimeAuto(true);
}

void Client::selectMode(uint32_t number) {
  if (number > static_cast<uint32_t>(kLastCommand)) return;
  passet::PAsset* pa = passet::S();
  auto impulse = [&](auto change) {
    // A period click on settings never stored starts from the defaults, so detection is not
    // left with a zero period.
    pa->Edit([&](passet::Record& r) {
      if (r.Impulse.TFCount == 0) r.Impulse = passet::DefaultImpulse();
      change(r.Impulse);
    });
    pa->Save();
  };
  auto smartPeriod = [&](SmartLevelPeriod (*step)(SmartLevelPeriod)) {
    const SmartLevelPeriod next =
        step({indicators.smartLevelTf, indicators.smartLevelTfMultiplier});
    indicators.smartLevelTf = next.count;
    indicators.smartLevelTfMultiplier = next.unit;
  };
  auto deltaAmount = [&](double v) {
    pa->SetDeltaSearchVal(v);
    session.updateNewMinute.store(true);
  };

  switch (static_cast<Command>(number)) {
    case Command::TimeAuto:
      p->SetTimeAuto(!p->TimeAuto());
      break;
    case Command::PriceAuto:
      p->SetPriceAuto(!p->PriceAuto());
      break;
    case Command::Crosshair:
      p->SetModeCrosshair(!p->ModeCrosshair());
      break;
    case Command::SmartCandles:
      p->SetModeSmart(!p->ModeSmart());
      break;
    case Command::Quote:
      p->SetModeQuote(!p->ModeQuote());
      break;
    case Command::VolumeFilter:
      p->SetModeVolumeFilter(!p->ModeVolumeFilter());
      break;
    case Command::RayLine:
      p->SetModeRayLine(!p->ModeRayLine());
      break;
    case Command::RulerChartAuto:
      tools.rullerChartAuto = !tools.rullerChartAuto;
      RulerClusterAuto(tools.rullerChartAuto);
      break;
    case Command::RulerClusterMode:
      tools.rulerClusterMode = !tools.rulerClusterMode;
      RulerClustersRecalcFlag();
      break;
    case Command::ClusterZonesUp:
      // A count from the settings file outside the bands' range steps from where it is held.
      tools.clusterZones = ClusterZonesUp(rulers::ClampClusterZones(tools.clusterZones));
      RulerClustersRecalcFlag();
      break;
    case Command::ClusterZonesDown:
      tools.clusterZones = ClusterZonesDown(rulers::ClampClusterZones(tools.clusterZones));
      RulerClustersRecalcFlag();
      break;
    case Command::Forecast1:
      CycleForecast(0);
      break;
    case Command::Forecast1Series:
      p->SetForecastSeriesMode(!p->ForecastSeriesMode());
      break;
    case Command::Forecast1Tuning:
      StartForecastTuning(0);
      break;
    case Command::Forecast2Tuning:
      StartForecastTuning(1);
      break;
    case Command::ImpulseTuning:
      StartImpulseTuning();
      break;
    case Command::Forecast1Stop:
      StopForecastTuning(0);
      break;
    case Command::Forecast2:
      CycleForecast(1);
      break;
    case Command::Forecast2Series:
      p->SetForecastSeriesMode2(!p->ForecastSeriesMode2());
      break;
    case Command::Forecast2Stop:
      StopForecastTuning(1);
      break;
    case Command::SmartLevels:
      indicators.smartLevelOn = !indicators.smartLevelOn;
      break;
    case Command::SmartLevelPeriodUp:
      smartPeriod(SmartLevelPeriodUp);
      break;
    case Command::SmartLevelPeriodDown:
      smartPeriod(SmartLevelPeriodDown);
      break;
    case Command::SmartLevelUnit:
      smartPeriod(SmartLevelNextUnit);
      break;
    case Command::LevelZone:
      pa->Edit([](passet::Record& r) { r.SmartLevelZone.ON = !r.SmartLevelZone.ON; });
      pa->Save();
      break;
    case Command::Predictions:
      pa->SetPredictionOn(!pa->PredictionOn());
      break;
    case Command::PredictionDepthUp:
      pa->SetPredictionDeptchInc();
      break;
    case Command::PredictionDepthDown:
      pa->SetPredictionDeptchDec();
      break;
    case Command::PredictionIntersectionMode:
      pa->SwitchPredictionIntersectionMode();
      break;
    case Command::PredictionShowBack:
      pa->SetPredictionShowBackChange();
      break;
    case Command::PredictionFilter:
      pa->SetPredictionFilterONChange();
      break;
    case Command::PredictionRealTime:
      pa->SetPredictionRealTimeChange();
      break;
    case Command::PredictionFilterCountUp:
      pa->SetPredictionFilterCountInc();
      break;
    case Command::PredictionFilterCountDown:
      pa->SetPredictionFilterCountDec();
      break;
    case Command::PredictionFilterDeviationUp:
      pa->SetPredictionFilterDeviationInc();
      break;
    case Command::PredictionFilterDeviationDown:
      pa->SetPredictionFilterDeviationDec();
      break;
    case Command::Impulses:
      if (!indicators.impulseOn) {
        indicators.impulseOn = true;
        indicators.impulseSeriesMode = false;
      } else if (!indicators.impulseSeriesMode) {
        indicators.impulseSeriesMode = true;
      } else {
        indicators.impulseOn = false;
      }
      break;
    case Command::ImpulseSeries:
      indicators.impulseSeriesMode = !indicators.impulseSeriesMode;
      break;
    case Command::ImpulseHourMode:
      impulse([](passet::ImpulsePref& i) { i.ChangeImpulseHourMode(); });
      break;
    case Command::ImpulsePeriodUp:
      impulse([](passet::ImpulsePref& i) { i.ChangeImpulseTFCount(true); });
      break;
    case Command::ImpulsePeriodDown:
      impulse([](passet::ImpulsePref& i) { i.ChangeImpulseTFCount(false); });
      break;
    case Command::ImpulseStop:
      StopImpulseTuning();
      break;
    case Command::Dma1:
      ToggleWeightSeries(WeightSeries::Dma1);
      break;
    case Command::Dma1Levels:
      ToggleWeightLevels(WeightSeries::Dma1);
      break;
    case Command::Dma1Crosshair:
      ToggleWeightCrosshair(WeightSeries::Dma1);
      break;
    case Command::Dma2:
      ToggleWeightSeries(WeightSeries::Dma2);
      break;
    case Command::Dma2Levels:
      ToggleWeightLevels(WeightSeries::Dma2);
      break;
    case Command::Dma2Crosshair:
      ToggleWeightCrosshair(WeightSeries::Dma2);
      break;
    case Command::Absorb:
      ToggleWeightSeries(WeightSeries::Absorb);
      break;
    case Command::AbsorbQuote:
      ToggleAbsorbQuote();
      break;
    case Command::AbsorbLevels:
      ToggleWeightLevels(WeightSeries::Absorb);
      break;
    case Command::AbsorbCrosshair:
      ToggleWeightCrosshair(WeightSeries::Absorb);
      break;
    case Command::DeltaSearch:
      pa->SetDeltaSearchChange();
      if (pa->DeltaSearch()) session.updateNewMinute.store(true);
      break;
    case Command::DeltaSearchMinutesUp:
      pa->SetDeltaSearchMinInc();
      session.updateNewMinute.store(true);
      break;
    case Command::DeltaSearchMinutesDown:
      pa->SetDeltaSearchMinDec();
      session.updateNewMinute.store(true);
      break;
    case Command::DeltaSearchAmountUp:
      deltaAmount(DeltaAmountUp(pa->DeltaSearchVal()));
      break;
    case Command::DeltaSearchAmountDown:
      deltaAmount(DeltaAmountDown(pa->DeltaSearchVal()));
      break;
    case Command::DeltaSearchAmountTimes10: {
      const double v = pa->DeltaSearchVal();
      deltaAmount(std::isfinite(v * 10) ? v * 10 : v);
      break;
    }
    case Command::DeltaSearchAmountDiv10: {
      const double v = pa->DeltaSearchVal() / 10;
      deltaAmount(v >= 1 ? v : 1);
      break;
    }
    case Command::DeltaSearchQuote:
      pa->SetDeltaSearchIsQuoteChange();
      session.updateNewMinute.store(true);
      break;
    case Command::SeriesFeeUp:
      indicators.seriesFee = SeriesFeeUp(indicators.seriesFee);
      break;
    case Command::SeriesFeeDown:
      indicators.seriesFee = SeriesFeeDown(indicators.seriesFee);
      break;
  }
}

}  // namespace client
