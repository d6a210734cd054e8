#pragma once
// The instrument lists of the menu, built from one snapshot of the hub's list each pass: the
// exchanges, the types and quotes of the filtered exchange, the bases with their statistics,
// the base sort orders and one row's statistic. Pure functions, no view.
#include <array>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/pglobal/pglobal.h"
#include "core/market/asset_list.h"
#include "core/market/candle.h"
#include "core/market/stock.h"
#include "modules/ui/col/col.h"

namespace client::menu {

// One instrument's statistics over one window.
struct Stat {
  double percent = 0;   // price change in percent
  double absDelta = 0;  // weighted price times |buy - sell|
  double deltaMin = 0;  // weighted price times (buy - sell)
};

// A window the entry carries no candle for: no number, so it sorts after every row that has one.
inline constexpr Stat kMissingStat{
    std::numeric_limits<double>::quiet_NaN(),
    std::numeric_limits<double>::quiet_NaN(),
    std::numeric_limits<double>::quiet_NaN(),
};

Stat StatOf(const market::Candle& c);

// One row of the base list: the first entry of the pass's snapshot with this base (its
// instrument, and its statistics candles without a second search) and the statistics of the
// four windows (15 minutes, 1 hour, 4 hours, 1 day). A pointer, not a copy: rows are small to
// sort, and they live no longer than the pass that holds the snapshot.
struct MBase {
  const market::AssetList* entry = nullptr;
  std::array<Stat, 4> stats{};
  const market::Stock& stock() const { return entry->Stock; }
};

// The first entry whose instrument's text form is name, or null. A button carries the text
// form, and fields may hold the '_' that joins them, so splitting it would not give the fields
// back.
const market::AssetList* FindByName(std::span<const market::AssetList> list, std::string_view name);

// 3 "MOEX", 2 "INDEXCME", 1 "INDEXALL", 0 any other.
int ExchangeGroup(const std::string& e);

// One item per distinct exchange (the first entry's instrument), by group, then by name.
std::vector<market::Stock> UniqueExchanges(std::span<const market::AssetList> list);
// One item per distinct type code within the filter's exchange: unknown codes first, then by
// the type's long name.
std::vector<market::Stock> UniqueTypes(std::span<const market::AssetList> list,
                                       const market::Stock& filter);
// One item per distinct quote within the filter's exchange and type, by quote.
std::vector<market::Stock> UniqueQuotes(std::span<const market::AssetList> list,
                                        const market::Stock& filter);
// One row per distinct base within the filter's exchange, and within its type (quote) when the
// exchange has more than one type (quote); in hub order.
std::vector<MBase> UniqueBases(std::span<const market::AssetList> list, const market::Stock& filter,
                               size_t types, size_t quotes);

// Sort 0: by base, bytewise, for any window. Sorts 1-3: percent, |delta| or signed delta of the
// window, largest first, rows without a number last. Another sort, or another window with
// sorts 1-3, keeps hub order. Equal keys keep hub order.
void SortBases(std::vector<MBase>& bases, pglobal::StatSort sort, pglobal::StatTime time);

// What one instrument row shows.
struct RowStat {
  std::string text;
  bool alert = false;
  double value = 0;
};

// The statistic of an entry (null: not in the list) over a window, as a percent change
// (measure 0) or a quote flow per minute (measure 1) with its alert against the threshold.
RowStat AssetStat(const market::AssetList* entry, double threshold, uint32_t window,
                  uint32_t measure);

// Background of an instrument row.
col::Color StatColors(bool selected, bool alert, bool percentMode, double value);

}  // namespace client::menu
