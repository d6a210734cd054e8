// The menu's instrument lists, statistics and sort orders, without a window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "client/terminal/menu_lists.h"
#include "core/market/asset_list.h"
#include "testutil/candles.h"

namespace {

using client::menu::AssetStat;
using client::menu::MBase;
using pglobal::StatSort;
using pglobal::StatTime;
using testutil::StatCandle;

// The no-number key: Row puts it in every statistic, and RowColours expects the mid colour for it.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One hub entry for the stock NewStock makes from text. stats become its statistics candles, one
// per window in order, as BaseStatisticsPerWindowAndMissingWindows reads them.
market::AssetList Entry(const char* text, std::vector<market::Candle> stats = {}) {
  return {market::NewStock(text), 0, std::move(stats)};
}

// Lists compare as stock strings, so a failure prints readable names.
std::vector<std::string> Texts(const std::vector<market::Stock>& list) {
  std::vector<std::string> out;
  for (const market::Stock& s : list) out.push_back(s.String());
  return out;
}

// The B field of each row's stock, which the tests list and sort rows by.
std::vector<std::string> BaseNames(const std::vector<MBase>& list) {
  std::vector<std::string> out;
  for (const MBase& b : list) out.push_back(b.stock().B);
  return out;
}

TEST(MenuLists, ExchangesByGroupThenNameKeepingTheFirstEntry) {
  const std::vector<market::AssetList> hub = {
      Entry("INDEXCME_SP_BTC_USD"), Entry("MOEX_SH_SBER_RUB"),  Entry("INDEXALL_SP_X_USD"),
      Entry("MOEX_FU_SI_RUB"),      Entry("BYBIT_SP_ETH_USDT"), Entry("BINANCE_FU_BTC_USDT"),
      Entry("BINANCE_SP_ETH_USDT"),
  };
  // Each exchange keeps its first entry's instrument: BINANCE shows its futures line, listed
  // before its spot one, and MOEX shows its shares line ahead of its futures. An empty hub gives
  // an empty list.
  EXPECT_EQ(
      Texts(client::menu::UniqueExchanges(hub)),
      (std::vector<std::string>{"BINANCE_FU_BTC_USDT", "BYBIT_SP_ETH_USDT", "INDEXALL_SP_X_USD",
                                "INDEXCME_SP_BTC_USD", "MOEX_SH_SBER_RUB"}));
  EXPECT_TRUE(client::menu::UniqueExchanges({}).empty());
}

TEST(MenuLists, TypesAndQuotesOfTheFilteredExchange) {
  const std::vector<market::AssetList> hub = {
      Entry("X_SP_BTC_USDT"), Entry("X_FU_BTC_USDT"), Entry("X_ZZ_BTC_USDT"),
      Entry("X_SH_AAPL_USD"), Entry("X_IF_ETH_USD"),  Entry("X_SP_ETH_BTC"),
      Entry("X_SP_SOL_EUR"),  Entry("X_SP_XRP_BTC"),  Entry("Y_FU_BTC_AAA"),
  };
  // Codes without a long name first, then FUTURE, INV.FUT, SHARES, SPOT.
  EXPECT_EQ(Texts(client::menu::UniqueTypes(hub, market::NewStock("X_SP_BTC_USDT"))),
            (std::vector<std::string>{"X_ZZ_BTC_USDT", "X_FU_BTC_USDT", "X_IF_ETH_USD",
                                      "X_SH_AAPL_USD", "X_SP_BTC_USDT"}));
  // Only quotes of the filter's exchange and type, one per quote and sorted by it. BTC keeps
  // X_SP_ETH_BTC, the first of its two entries, and the futures and other types are left out.
  EXPECT_EQ(Texts(client::menu::UniqueQuotes(hub, market::NewStock("X_SP_BTC_USDT"))),
            (std::vector<std::string>{"X_SP_ETH_BTC", "X_SP_SOL_EUR", "X_SP_BTC_USDT"}));
  // A type the exchange does not have (only the exchange was clicked): types, but no quotes.
  EXPECT_EQ(client::menu::UniqueTypes(hub, market::NewStock("Y_SP_BTC_USDT")).size(), 1u);
  EXPECT_TRUE(client::menu::UniqueQuotes(hub, market::NewStock("Y_SP_BTC_USDT")).empty());
  EXPECT_TRUE(client::menu::UniqueTypes(hub, market::NewStock("Z_SP_BTC_USDT")).empty());
}

// The lists the plain way: each entry searched for among the items so far.
template <class Keep, class Less>
std::vector<market::Stock> UniqueBySearch(const std::vector<market::AssetList>& list,
                                          std::string market::Stock::*field, Keep keep, Less less) {
  std::vector<market::Stock> out;
  for (const market::AssetList& e : list) {
    if (!keep(e.Stock)) continue;
    bool seen = false;
    // .* reads the chosen member of each kept stock, so one template serves all three lists.
    for (const market::Stock& o : out) seen = seen || o.*field == e.Stock.*field;
    if (!seen) out.push_back(e.Stock);
  }
  std::stable_sort(out.begin(), out.end(), less);
  return out;
}

TEST(MenuLists, ListsMatchASearchOfEveryItemOnADrawnList) {
  // A fixed seed keeps the random hub, and any failure, the same on every run.
  std::mt19937 rng(1213);
  // Pools large enough for hundreds of distinct values per field, small enough to repeat.
  auto pick = [&rng](const char* prefix, unsigned n) {
    return std::string(prefix) + std::to_string(rng() % n);
  };
  const char* types[] = {"SP", "FU", "IF", "SH", "ZZ", "Q"};
  std::vector<market::AssetList> hub;
  for (int i = 0; i < 5000; ++i) {
    market::Stock s{pick("E", 300), types[rng() % 6], pick("B", 2000), pick("Q", 400)};
    // Every 7th and 11th entry is moved onto INDEXCME or MOEX, with MOEX winning where both apply
    // (0, 77, ...). This way these names collect many types and quotes.
    if (i % 7 == 0) s.E = "INDEXCME";
    if (i % 11 == 0) s.E = "MOEX";
    hub.push_back({s, 0, {}});
  }
  const auto all = [](const market::Stock&) { return true; };
  EXPECT_EQ(Texts(client::menu::UniqueExchanges(hub)),
            Texts(UniqueBySearch(hub, &market::Stock::E, all,
                                 [](const market::Stock& a, const market::Stock& b) {
                                   // The reference order is ExchangeGroup first, then the field's
                                   // text.
                                   const int ga = client::menu::ExchangeGroup(a.E);
                                   const int gb = client::menu::ExchangeGroup(b.E);
                                   return ga != gb ? ga < gb : a.E < b.E;
                                 })));
  // Every 97th entry serves as the filter, 52 in all.
  for (size_t i = 0; i < hub.size(); i += 97) {
    const market::Stock& filter = hub[i].Stock;
    SCOPED_TRACE(filter.String());
    const auto sameE = [&](const market::Stock& s) { return s.E == filter.E; };
    const auto sameET = [&](const market::Stock& s) { return sameE(s) && s.T == filter.T; };
    EXPECT_EQ(Texts(client::menu::UniqueTypes(hub, filter)),
              Texts(UniqueBySearch(hub, &market::Stock::T, sameE,
                                   [](const market::Stock& a, const market::Stock& b) {
                                     // Types order by TString, not by the raw field.
                                     return a.TString() < b.TString();
                                   })));
    EXPECT_EQ(Texts(client::menu::UniqueQuotes(hub, filter)),
              Texts(UniqueBySearch(
                  hub, &market::Stock::Q, sameET,
                  [](const market::Stock& a, const market::Stock& b) { return a.Q < b.Q; })));
  }
}

TEST(MenuLists, BasesFilterByTypeAndQuoteOnlyWhenThereIsAChoice) {
  const std::vector<market::AssetList> hub = {
      Entry("X_SP_BTC_USDT"), Entry("X_SP_BTC_USDC"), Entry("X_FU_ETH_USDT"),
      Entry("X_SP_ETH_USDC"), Entry("X_SP_SOL_USDT"), Entry("Y_SP_DOGE_USDT"),
  };
  const market::Stock filter = market::NewStock("X_SP_BTC_USDT");
  struct Case {
    size_t types, quotes;
    std::vector<std::string> bases;
    std::vector<std::string> stocks;  // the instrument each base row carries
  };
  // With 1 type and 1 quote, ETH's row carries its first entry, X_FU_ETH_USDT. With 2 types it
  // carries the spot X_SP_ETH_USDC. With 2 quotes as well, only SP USDT lines remain, so ETH drops
  // out. Y's base never appears.
  const Case cases[] = {
      {1, 1, {"BTC", "ETH", "SOL"}, {"X_SP_BTC_USDT", "X_FU_ETH_USDT", "X_SP_SOL_USDT"}},
      {2, 1, {"BTC", "ETH", "SOL"}, {"X_SP_BTC_USDT", "X_SP_ETH_USDC", "X_SP_SOL_USDT"}},
      {2, 2, {"BTC", "SOL"}, {"X_SP_BTC_USDT", "X_SP_SOL_USDT"}},
      {1, 2, {"BTC", "ETH", "SOL"}, {"X_SP_BTC_USDT", "X_FU_ETH_USDT", "X_SP_SOL_USDT"}},
  };
  for (const Case& c : cases) {
    const std::vector<MBase> bases = client::menu::UniqueBases(hub, filter, c.types, c.quotes);
    EXPECT_EQ(BaseNames(bases), c.bases) << c.types << " " << c.quotes;
    std::vector<std::string> stocks;
    for (const MBase& b : bases) {
      // Each row points at its hub entry, which stock() reads; a null entry stops this case before
      // the call.
      ASSERT_NE(b.entry, nullptr);
      stocks.push_back(b.stock().String());
    }
    EXPECT_EQ(stocks, c.stocks) << c.types << " " << c.quotes;
  }
}

// An infinite price from the hub gives no number, like a missing window: sorted last.
TEST(MenuLists, InfinitePricesGiveNoNumber) {
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<market::AssetList> hub = {
      Entry("X_SP_A_USD", {StatCandle(100, inf, 50, 3, 1)}),
      Entry("X_SP_B_USD", {StatCandle(100, 90, inf, 3, 1)}),
      Entry("X_SP_C_USD", {StatCandle(100, 105, 10, 3, 1)}),
  };
  // A's close is infinite and B's third argument is, so A gets no percent and B no absolute or
  // per-minute delta.
  auto bases = client::menu::UniqueBases(hub, market::NewStock("X_SP_A_USD"), 1, 1);
  ASSERT_EQ(bases.size(), 3u);
  EXPECT_TRUE(std::isnan(bases[0].stats[0].percent));
  EXPECT_TRUE(std::isnan(bases[1].stats[0].absDelta));
  EXPECT_TRUE(std::isnan(bases[1].stats[0].deltaMin));
  // By percent, C's 5% leads B's -10%, and A's missing number goes last. By liquidity, A's 100 ((3
  // - 1) * 50) leads C's 20, and B goes last.
  client::menu::SortBases(bases, pglobal::StatSortPercent, pglobal::StatTime15Min);
  EXPECT_EQ(BaseNames(bases), (std::vector<std::string>{"C", "B", "A"}));
  client::menu::SortBases(bases, pglobal::StatSortLiquid, pglobal::StatTime15Min);
  EXPECT_EQ(BaseNames(bases), (std::vector<std::string>{"A", "C", "B"}));

  // Window 0 with measure 0 is the percent and measure 1 the flow; a missing number prints as NaN%
  // and raises no alert.
  const client::menu::RowStat percent = AssetStat(&hub[0], 1000, 0, 0);
  EXPECT_EQ(percent.text, "NaN%");
  EXPECT_TRUE(std::isnan(percent.value));
  const client::menu::RowStat flow = AssetStat(&hub[1], 1000, 0, 1);
  EXPECT_TRUE(std::isnan(flow.value));
  EXPECT_FALSE(flow.alert);
}

TEST(MenuLists, BaseStatisticsPerWindowAndMissingWindows) {
  const std::vector<market::AssetList> hub = {
      Entry("X_SP_A_USD", {StatCandle(100, 110, 50, 3, 1), StatCandle(100, 90, 50, 1, 3),
                           StatCandle(0, 90, 2, 1, 1), StatCandle(200, 201, 10, 0.5f, 0)}),
      Entry("X_SP_B_USD", {StatCandle(100, 105, 10, 1, 2), StatCandle(100, 101, 10, 1, 2)}),
  };
  const auto bases = client::menu::UniqueBases(hub, market::NewStock("X_SP_A_USD"), 1, 1);
  ASSERT_EQ(bases.size(), 2u);
  const auto& a = bases[0].stats;
  // Window 0: (110 - 100) / 100 gives 10%, and (3 - 1) * 50 gives 100 for both deltas. Window 1
  // sells more, (1 - 3) * 50, so its absolute delta is 100 and its per-minute delta is -100.
  EXPECT_DOUBLE_EQ(a[0].percent, 10);
  EXPECT_DOUBLE_EQ(a[0].absDelta, 100);
  EXPECT_DOUBLE_EQ(a[0].deltaMin, 100);  // not divided by the window's minutes
  EXPECT_DOUBLE_EQ(a[1].absDelta, 100);
  EXPECT_DOUBLE_EQ(a[1].deltaMin, -100);
  // An open of 0 gives percent 0 instead of dividing by it.
  EXPECT_EQ(a[2].percent, 0);  // no open price
  EXPECT_EQ(a[2].absDelta, 0);
  EXPECT_FLOAT_EQ(static_cast<float>(a[3].percent), 0.5f);
  // Two candles only: the day and 4-hour windows have no number.
  const auto& b = bases[1].stats;
  // (1 - 2) * 10 = -10 in the hour window.
  EXPECT_DOUBLE_EQ(b[1].deltaMin, -10);
  EXPECT_TRUE(std::isnan(b[2].percent) && std::isnan(b[3].absDelta) && std::isnan(b[3].deltaMin));
}

// A row with the given base and the same key in every window and measure; its entry lives as
// long as the program.
MBase Row(const char* b, double key) {
  // A deque keeps earlier elements in place as more are pushed at its end, so each row's entry
  // pointer stays valid. Being static, it outlives every test.
  static std::deque<market::AssetList> entries;
  entries.push_back(Entry((std::string("X_SP_") + b + "_USD").c_str()));
  MBase r;
  r.entry = &entries.back();
  // Every window's three measures get the key, so any sort and window sees the same order.
  for (auto& s : r.stats) s = {key, key, key};
  return r;
}

TEST(MenuLists, SortOrders) {
  // Keys cover a tie (A and F at 5), missing numbers (C and E), a negative key (D) and names that
  // differ only in case (a, b).
  const std::vector<MBase> hub = {Row("b", 1),    Row("C", kNaN), Row("A", 5), Row("D", -2),
                                  Row("E", kNaN), Row("F", 5),    Row("a", 0)};
  struct Case {
    StatSort sort;
    StatTime time;
    std::vector<std::string> want;
  };
  const std::vector<std::string> hubOrder = {"b", "C", "A", "D", "E", "F", "a"};
  const Case cases[] = {
      // Bytewise: upper-case before lower-case, for any window.
      {pglobal::StatSortAZ, pglobal::StatTime15Min, {"A", "C", "D", "E", "F", "a", "b"}},
      {pglobal::StatSortAZ, StatTime(7), {"A", "C", "D", "E", "F", "a", "b"}},
      // Largest first, equal keys in hub order, no number last.
      {pglobal::StatSortPercent, pglobal::StatTime1Hour, {"A", "F", "b", "a", "D", "C", "E"}},
      {pglobal::StatSortLiquid, pglobal::StatTime4Hour, {"A", "F", "b", "a", "D", "C", "E"}},
      {pglobal::StatSortDeltaM, pglobal::StatTime1Day, {"A", "F", "b", "a", "D", "C", "E"}},
      // A window or a sort out of range keeps hub order.
      {pglobal::StatSortPercent, StatTime(4), hubOrder},
      {StatSort(4), pglobal::StatTime15Min, hubOrder},
  };
  for (const Case& c : cases) {
    // A fresh copy in hub order for each case, so no case starts from the previous sort.
    std::vector<MBase> rows = hub;
    client::menu::SortBases(rows, c.sort, c.time);
    EXPECT_EQ(BaseNames(rows), c.want) << c.sort << " " << c.time;
  }
}

TEST(MenuLists, SortKeyIsTheChosenWindow) {
  // Opposite signs in the hour window (stats[1]) and the day window (stats[3]), so the order flips
  // with the chosen window.
  MBase up = Row("UP", 0), down = Row("DOWN", 0);
  up.stats[1].percent = 3;
  up.stats[3].percent = -1;
  down.stats[1].percent = -3;
  down.stats[3].percent = 1;
  std::vector<MBase> rows = {down, up};
  client::menu::SortBases(rows, pglobal::StatSortPercent, pglobal::StatTime1Hour);
  EXPECT_EQ(BaseNames(rows), (std::vector<std::string>{"UP", "DOWN"}));
  client::menu::SortBases(rows, pglobal::StatSortPercent, pglobal::StatTime1Day);
  EXPECT_EQ(BaseNames(rows), (std::vector<std::string>{"DOWN", "UP"}));
}

TEST(MenuLists, RowStatistic) {
  // Threshold 1000; a 15-minute window unless said otherwise. Flow per minute is
  // (buy - sell) * weight / minutes.
  struct Case {
    const char* name;
    market::Candle c;
    size_t carried;  // statistics candles of the entry, each c
    uint32_t window, measure;
    const char* text;
    bool alert;
    double value;
  };
  market::Candle backwards = StatCandle(1, 1, 1, 1, 0);
  // CloseTs one below OpenTs gives a negative span, and the statistic comes back empty.
  backwards.CloseTs = backwards.OpenTs - 1;
  market::Candle huge = StatCandle(1, 1, 1, 1, 0);
  // A span from the lowest to the highest 64-bit timestamp cannot be held as a difference in 64
  // bits, and it also gives an empty statistic.
  huge.OpenTs = std::numeric_limits<int64_t>::min();
  huge.CloseTs = std::numeric_limits<int64_t>::max();
  // Flow on a 15-minute window: 1500 * 10 / 15 = 1000. At the threshold this alerts only when the
  // close is past the third argument in the flow's direction (9 below 10 for selling, 11 above 10
  // for buying). 1499 gives 999.33, printed 999, with no alert.
  const Case cases[] = {
      {"percent", StatCandle(100, 102.5f, 1, 1, 1), 4, 0, 0, "2.50%", false, 2.5},
      {"percent down", StatCandle(100, 99, 1, 1, 1), 4, 0, 0, "-1.00%", false, -1},
      {"percent without open", StatCandle(0, 99, 1, 1, 1), 4, 0, 0, "0.00%", false, 0},
      {"selling at minus threshold, closed below weight", StatCandle(10, 9, 10, 0, 1500), 4, 0, 1,
       "-1.0K", true, -1000},
      {"selling at minus threshold, closed at weight", StatCandle(10, 10, 10, 0, 1500), 4, 0, 1,
       "-1.0K", false, -1000},
      {"buying at threshold, closed above weight", StatCandle(10, 11, 10, 1500, 0), 4, 0, 1, "1.0K",
       true, 1000},
      {"buying below threshold", StatCandle(10, 11, 10, 1499, 0), 4, 0, 1, "999", false,
       999.3333333333334},
      {"one hour less 1 ms counts 60 minutes", StatCandle(10, 10, 10, 600, 0, 60), 4, 1, 1, "100",
       false, 100},
      {"close not after open", backwards, 4, 0, 1, "", false, 0},
      {"span beyond 64 bits", huge, 4, 0, 1, "", false, 0},
      {"window not carried", StatCandle(10, 11, 10, 1, 0), 2, 3, 0, "", false, 0},
      {"unknown measure", StatCandle(10, 11, 10, 1, 0), 4, 0, 2, "", false, 0},
  };
  for (const Case& c : cases) {
    market::AssetList e = Entry("X_SP_A_USD");
    // assign fills the entry with carried copies of the candle, so window 3 exists only when four
    // are carried.
    e.StateCandles.assign(c.carried, c.c);
    const client::menu::RowStat got = AssetStat(&e, 1000, c.window, c.measure);
    EXPECT_EQ(got.text, c.text) << c.name;
    EXPECT_EQ(got.alert, c.alert) << c.name;
    EXPECT_DOUBLE_EQ(got.value, c.value) << c.name;
  }
  // No entry gives an empty text and value 0.
  const client::menu::RowStat none = AssetStat(nullptr, 1000, 0, 0);
  EXPECT_EQ(none.text, "");
  EXPECT_EQ(none.value, 0);
}

TEST(MenuLists, RowColours) {
  struct Case {
    bool selected, alert, percentMode;
    double value;
    col::Color want;
  };
  // The selected row takes the accent. Otherwise percent mode colours by sign, with 0 and no
  // number in the mid colour, while the flow mode colours by sign only when alerted.
  const Case cases[] = {
      {true, true, true, 5, col::Accent},        {false, false, true, 5, col::MutedGreen},
      {false, false, true, -5, col::MutedRed},   {false, false, true, 0, col::PanelMid},
      {false, false, true, kNaN, col::PanelMid}, {false, false, false, 5, col::PanelMid},
      {false, true, false, -5, col::MutedRed},   {false, true, false, 5, col::MutedGreen},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(client::menu::StatColors(c.selected, c.alert, c.percentMode, c.value), c.want)
        << c.selected << c.alert << c.percentMode << " " << c.value;
  }
}

}  // namespace
