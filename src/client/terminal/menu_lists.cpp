// Instrument lists, statistics and sort orders of the menu.
#include "client/terminal/menu_lists.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>
#include <unordered_set>

#include "modules/ext/ext.h"

namespace client::menu {

namespace {

// An infinite statistic (an infinite price from the hub) counts as no number.
double Finite(double v) { return std::isinf(v) ? std::numeric_limits<double>::quiet_NaN() : v; }

}  // namespace

// Each of the three statistics goes through Finite, so an infinite result becomes NaN and sorts
// after every number under Greater.
Stat StatOf(const market::Candle& c) {
  const double w = c.GetWeightPrice();
  return Stat{Finite(c.PricePercentMove()), Finite(w * c.AbsDelta()), Finite(w * c.Delta())};
}

namespace {

// s.String() == name, without building the text.
bool JoinsTo(const market::Stock& s, std::string_view name) {
  // The text form is the four fields joined by three '_', so any other length cannot match: fields
  // "A", "B", "C", "D" need length 1+1+1+1+3 = 7, "A_B_C_D".
  if (name.size() != s.E.size() + s.T.size() + s.B.size() + s.Q.size() + 3) return false;
  size_t at = 0;
  for (const std::string* f : {&s.E, &s.T, &s.B, &s.Q}) {
    if (at > 0) {
      // Every field but the first must follow a '_' at the position where the previous field
      // ended.
      if (name[at] != '_') return false;
      ++at;
    }
    // Compares the field in place; after the length test, at plus the field's size never passes
    // name's end.
    if (name.compare(at, f->size(), *f) != 0) return false;
    at += f->size();
  }
  return true;
}

}  // namespace

// A linear scan that returns the first match, so a later entry with the same text form is never
// returned.
const market::AssetList* FindByName(std::span<const market::AssetList> list,
                                    std::string_view name) {
  for (const market::AssetList& e : list) {
    if (JoinsTo(e.Stock, name)) return &e;
  }
  return nullptr;
}

int ExchangeGroup(const std::string& e) {
  if (e == "MOEX") return 3;
  if (e == "INDEXCME") return 2;
  if (e == "INDEXALL") return 1;
  return 0;
}

namespace {

// Appends the entry's instrument unless an item has the same field already; seen holds the
// items' fields, so a long list is not searched once per entry.
template <class Field>
void AddUnique(std::vector<market::Stock>& out, std::unordered_set<std::string_view>& seen,
               const market::Stock& s, Field field) {
  // insert reports false for a field already seen; the set's views point into the list's own
  // strings, so they stay valid only while the list lives.
  if (seen.insert(s.*field).second) out.push_back(s);
}

// Descending by key; a key that is not a number goes last.
bool Greater(double a, double b) {
  // A NaN a never comes first, and any number comes before a NaN b; two NaNs are equivalent, so
  // stable_sort keeps their hub order.
  if (std::isnan(a)) return false;
  if (std::isnan(b)) return true;
  return a > b;
}

}  // namespace

std::vector<market::Stock> UniqueExchanges(std::span<const market::AssetList> list) {
  std::vector<market::Stock> out;
  std::unordered_set<std::string_view> seen;
  for (const market::AssetList& e : list) AddUnique(out, seen, e.Stock, &market::Stock::E);
  std::stable_sort(out.begin(), out.end(), [](const market::Stock& a, const market::Stock& b) {
    // Ascending group puts exchanges of group 0 first and "MOEX" (3) last; names break ties
    // bytewise.
    const int ga = ExchangeGroup(a.E), gb = ExchangeGroup(b.E);
    if (ga != gb) return ga < gb;
    return a.E < b.E;
  });
  return out;
}

std::vector<market::Stock> UniqueTypes(std::span<const market::AssetList> list,
                                       const market::Stock& filter) {
  std::vector<market::Stock> out;
  std::unordered_set<std::string_view> seen;
  for (const market::AssetList& e : list) {
    if (e.Stock.E == filter.E) AddUnique(out, seen, e.Stock, &market::Stock::T);
  }
  std::stable_sort(out.begin(), out.end(), [](const market::Stock& a, const market::Stock& b) {
    // The order uses TString's text, while duplicates are found by the raw field T.
    return a.TString() < b.TString();
  });
  return out;
}

std::vector<market::Stock> UniqueQuotes(std::span<const market::AssetList> list,
                                        const market::Stock& filter) {
  std::vector<market::Stock> out;
  std::unordered_set<std::string_view> seen;
  for (const market::AssetList& e : list) {
    // Quotes are collected only from entries with both the filter's exchange and its type.
    if (e.Stock.E == filter.E && e.Stock.T == filter.T) {
      AddUnique(out, seen, e.Stock, &market::Stock::Q);
    }
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const market::Stock& a, const market::Stock& b) { return a.Q < b.Q; });
  return out;
}

std::vector<MBase> UniqueBases(std::span<const market::AssetList> list, const market::Stock& filter,
                               size_t types, size_t quotes) {
  std::vector<MBase> out;
  // An exchange may list thousands of bases: a set keeps the pass linear.
  std::unordered_set<std::string_view> seen;
  for (const market::AssetList& e : list) {
    const market::Stock& s = e.Stock;
    if (s.E != filter.E) continue;
    // A count of 0 or 1 leaves that field unfiltered, so bases of every type (quote) of the
    // exchange are taken.
    if (types > 1 && s.T != filter.T) continue;
    if (quotes > 1 && s.Q != filter.Q) continue;
    // Only the first entry of each base makes a row; later entries with that base are dropped.
    if (!seen.insert(s.B).second) continue;
    MBase row{&e, {kMissingStat, kMissingStat, kMissingStat, kMissingStat}};
    // min keeps w inside both the candles and the four windows: with 2 candles, windows 2 and 3
    // keep kMissingStat and sort last.
    const size_t n = std::min(e.StateCandles.size(), row.stats.size());
    for (size_t w = 0; w < n; ++w) row.stats[w] = StatOf(e.StateCandles[w]);
    out.push_back(row);
  }
  return out;
}

void SortBases(std::vector<MBase>& bases, pglobal::StatSort sort, pglobal::StatTime time) {
  // By base name ascending, whatever the window.
  if (sort == pglobal::StatSortAZ) {
    std::stable_sort(bases.begin(), bases.end(),
                     [](const MBase& a, const MBase& b) { return a.stock().B < b.stock().B; });
    return;
  }
  // Sorts after DeltaM, or windows after 1 Day, return without reordering.
  if (sort > pglobal::StatSortDeltaM || time > pglobal::StatTime1Day) return;
  // Percent is the key unless the sort is Liquid or DeltaM; a member pointer lets one comparator
  // serve all three keys.
  double Stat::*key = &Stat::percent;
  if (sort == pglobal::StatSortLiquid) key = &Stat::absDelta;
  if (sort == pglobal::StatSortDeltaM) key = &Stat::deltaMin;
  std::stable_sort(bases.begin(), bases.end(), [key, time](const MBase& a, const MBase& b) {
    return Greater(a.stats[time].*key, b.stats[time].*key);
  });
}

RowStat AssetStat(const market::AssetList* entry, double threshold, uint32_t window,
                  uint32_t measure) {
  // A null entry or a window with no candle gives an empty RowStat: no text, no alert, value 0.
  if (entry == nullptr || window >= entry->StateCandles.size()) return {};
  const market::Candle& c = entry->StateCandles[window];
  if (measure == pglobal::StatTypePercent) {
    const double v = Finite(c.PricePercentMove());
    // Two decimals and "%"; a percent row never alerts.
    return {ext::FormatFixed(v, 2) + "%", false, v};
  }
  // Any measure other than percent and quote-per-minute gives an empty row.
  if (measure != pglobal::StatTypeQuoteMin) return {};
  // Hub times may be anything: a span that does not fit is no span.
  int64_t span = 0;
  // The span counts both ends, close minus open plus 1 ms; overflow in either step gives an empty
  // row.
  if (__builtin_sub_overflow(c.CloseTs, c.OpenTs, &span) ||
      __builtin_add_overflow(span, int64_t{1}, &span)) {
    return {};
  }
  // Whole minutes, truncated, so a span shorter than one minute gives 0 and an empty row.
  const int64_t minutes = span / ext::kMinuteMs;
  if (minutes <= 0) return {};
  const double v = Finite(c.Delta() * c.GetWeightPrice() / static_cast<double>(minutes));
  // An alert needs the flow past the threshold and the close on its side of the weight price: at
  // most −threshold with close below weight, or at least threshold with close above.
  const bool alert = (v <= -threshold && c.WeightPrice > c.ClosePrice) ||
                     (v >= threshold && c.ClosePrice > c.WeightPrice);
  return {ext::AmountToString(v), alert, v};
}

col::Color StatColors(bool selected, bool alert, bool percentMode, double value) {
  // Selection overrides all; green or red only for alert rows or in percent mode; a zero or NaN
  // value passes neither test and gets PanelMid.
  if (selected) return col::Accent;
  if (alert || percentMode) {
    if (value > 0) return col::MutedGreen;
    if (value < 0) return col::MutedRed;
  }
  return col::PanelMid;
}

}  // namespace client::menu
