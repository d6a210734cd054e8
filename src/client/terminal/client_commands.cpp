// Clicks on objects that carry a command string (a numbered command runs its row of the command
// table) and picking an instrument from the menu.
#include <memory>
#include <string>
#include <vector>

#include "client/app/event.h"
#include "client/app/thread_check.h"
#include "client/passet/passet.h"
#include "client/pglobal/pglobal.h"
#include "client/terminal/client.h"
#include "client/terminal/command_parse.h"
#include "client/terminal/command_table.h"
#include "client/terminal/menu_lists.h"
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
      // The listed instrument with that text form; split, it could give other fields.
      const auto list = hub().AvailableStockList();
      const market::AssetList* entry = menu::FindByName(*list, param);
      selectAsset(prefix, entry != nullptr ? entry->Stock : market::NewStock(param));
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
      prefs->SwapPredictionDeviationsOn(n.value);
    } else if (prefix == "PLine" || prefix == "PRuler") {
      removeByID(prefix == "PRuler", n.value);
    } else if (n.value != 0) {  // "Timeframe": a zero frame would stall the chart
      p->SetTimeframe(static_cast<int64_t>(n.value) * ext::kMinuteMs);
    }
  }();
  (void)saveConfig();
}

void Client::selectAsset(const std::string& prefix, const market::Stock& stock) {
  if (prefix == "Base") {
    analysis().StopDeltaSearch();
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
  const auto list = hub().AvailableStockList();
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
  analysis().ResetImpulses();
  analysis().StopForecastTuning(0);
  analysis().StopForecastTuning(1);
  idleTools();
  hub().SetNewAsset(found->Stock, found->StartDataTS);
  const market::Stock active = p->Active();
  const int64_t today = ext::Module(ext::Timestamp(), ext::kDayMs);
  goTask([this, active, today] { hub().apiGetHistory(active, today); });
  p->SetPriceAuto(true);
  p->SetTimeAuto(true);
}

void Client::selectMode(uint32_t number) {
  if (const CommandRow* row = CommandRowOf(number)) row->run(*this, {});
}

}  // namespace client
