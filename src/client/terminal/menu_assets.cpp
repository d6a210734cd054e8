// The menu's instrument section: sort and statistics buttons, the exchange, type and quote
// columns that narrow the hub's list, and the base columns with one statistic per instrument.
#include <algorithm>
#include <string>
#include <vector>

#include "client/app/view.h"
#include "client/terminal/layers.h"
#include "client/terminal/menu.h"
#include "client/terminal/menu_lists.h"
#include "modules/ext/ext.h"

namespace client::menu {

namespace {

// Colours of the exchange, type and quote buttons; the sort and statistics buttons pass their own.
const Colors kPlain{col::White, col::PanelMid};
const Colors kSelected{col::White, col::Accent};

// A new column begins after this many bases; the statistics rows of the selected one do not
// count.
constexpr size_t kBasesPerColumn = 31;

struct SortButton {
  const char* text;
  const char* id;
  pglobal::StatSort sort;
};
// A sort button is selected when its sort equals in.stat.Sort, and carries its id as the button
// identifier.
constexpr SortButton kSortButtons[] = {
    {"ABC..", "SORT|AZ", pglobal::StatSortAZ},
    {"Percent", "SORT|PERCENT", pglobal::StatSortPercent},
    {"Liquid", "SORT|LIQUID", pglobal::StatSortLiquid},
    {"Quote/Min", "SORT|DELTAM", pglobal::StatSortDeltaM},
};

// Labels of the selected instrument's four statistics rows, by window.
constexpr const char* kWindowLabels[] = {"15m", "1h ", "4h ", "day"};

// Draws at x = G on rows S apart: the title at 0, SORT at row 1 and the sort buttons on rows 2 to
// 5. The STAT block and the EXCHANGE block follow, each one more group gap E down. bottom is only
// ever raised.
void ExchangeColumn(const std::vector<market::Stock>& exchanges, const AssetsInput& in,
                    const Units& u, app::View& v, double& bottom) {
  const double x = u.G;
  SectionTitle(v, u, x, 10 * u.W, "ASSETS", true);
  SubHeading(v, u, u.S, "SORT");
  for (size_t i = 0; i < std::size(kSortButtons); ++i) {
    const SortButton& b = kSortButtons[i];
    SetButton(v, in.stat.Sort == b.sort, x, static_cast<double>(i + 2) * u.S, b.text, "", 10, b.id,
              {col::White, col::PanelDark}, {col::White, col::PanelLight});
  }
  SubHeading(v, u, 6 * u.S + u.E, "STAT");
  const Colors stat{col::White, col::PanelLight};
  // The statistics buttons are never selected and show the current setting as their text.
  SetButton(v, false, x, 7 * u.S + u.E, pglobal::String(in.stat.Time), "", 10, "STAT|TIME", stat,
            stat);
  SetButton(v, false, x, 8 * u.S + u.E, pglobal::String(in.stat.Type), "", 10, "STAT|TYPE", stat,
            stat);
  SetButton(v, false, x, 9 * u.S + u.E, "Quote:" + ext::AmountToString(in.stat.Filter), "", 10,
            "STAT|FILTER", stat, stat);
  SubHeading(v, u, 10 * u.S + 2 * u.E, "EXCHANGE");
  double y = 11 * u.S + 2 * u.E;
  for (const market::Stock& s : exchanges) {
    // A group gap E before these two exchanges sets them apart from the rows above.
    if (s.E == "INDEXALL" || s.E == "MOEX") y += u.E;
    SetButton(v, s.E == in.filter.E, x, y, s.E, "", 10, "Exchange|" + s.String(), kPlain,
              kSelected);
    y += u.S;
    // With D = 1 (S 19, E 10), the first exchange row starts at 229 and ends at 248, which raises
    // bottom to 258.
    if (y > bottom) bottom = y + u.E;
  }
}

// One sized button per item from top y = S: the type or quote column.
template <class Text, class Same>
void FilterColumn(const std::vector<market::Stock>& items, int n, const std::string& prefix,
                  const Units& u, app::View& v, double x, Text text, Same same) {
  // Item i sits on row i + 1, from y = S downward.
  for (size_t i = 0; i < items.size(); ++i) {
    SetButton(v, same(items[i]), x, static_cast<double>(i + 1) * u.S, text(items[i]), "", n,
              prefix + items[i].String(), kPlain, kSelected);
  }
}

void BaseColumns(const std::vector<MBase>& bases, const AssetsInput& in, const Units& u,
                 app::View& v, Columns& cols, double& bottom) {
  const double width = 12 * u.W;
  const bool percentMode = in.stat.Type == pglobal::StatTypePercent;
  const bool letters = in.filter.E == "MOEX" && in.stat.Sort == pglobal::StatSortAZ;
  double x = cols.Add(width);
  double y = u.S;
  char letter = 'A';
  for (size_t i = 0; i < bases.size(); ++i) {
    const MBase& b = bases[i];
    // Filled to six characters, whatever bytes they take, so the statistics line up; a longer
    // name stays whole and the button cuts the row.
    const std::string& base = b.stock().B;
    const std::string name = ext::RuneCount(base) < 6 ? app::AdjustStringTo(base, 6) : base;
    // For MOEX sorted A to Z, a white line D thick goes just above each base whose first byte
    // differs from the last one seen. letter starts at 'A', so the first bases starting with A get
    // no line.
    if (letters && name[0] != letter) {
      letter = name[0];
      v.AddRect(layer::kMenu, x, y - u.D, x + width, y, col::White);
    }
    const bool selected = b.stock().B == in.filter.B;
    // The row's statistic uses the chosen window in.stat.Time. Its colour follows selection, alert
    // and, in percent mode, the value.
    const RowStat st = AssetStat(b.entry, in.stat.Filter, in.stat.Time, in.stat.Type);
    const std::string id = "Base|" + b.stock().String();
    const Colors row{col::White, StatColors(selected, st.alert, percentMode, st.value)};
    SetButton(v, false, x, y, name + ext::PrependSpaceTo(st.text, 6), "", 12, id, row, row);
    double next = y + u.S;
    // The selected base gets four rows indented by W, one per window index 0 to 3, and the next
    // base starts below them plus E. At D = 1 from y = 19, next = 19 + 76 + 18 + 10 = 123.
    if (selected) {
      for (uint32_t k = 0; k < std::size(kWindowLabels); ++k) {
        const RowStat w = AssetStat(b.entry, in.stat.Filter, k, in.stat.Type);
        const Colors c{col::White, StatColors(false, w.alert, percentMode, w.value)};
        SetButton(v, false, x + u.W, y + (k + 1) * u.S,
                  kWindowLabels[k] + ext::PrependSpaceTo(w.text, 7), "", 10, id, c, c);
      }
      next = y + 4 * u.S + u.H + u.E;
    }
    y = next;
    if (y > bottom) bottom = y + u.E;
    // Columns break by index, not height: after bases 30, 61 and so on, and only when another base
    // follows.
    if (i + 1 < bases.size() && i % kBasesPerColumn == kBasesPerColumn - 1) {
      x = cols.Add(width);
      y = u.S;
    }
  }
}

}  // namespace

// Narrows the hub's list by the filter into exchanges, types, quotes and sorted bases, then lays
// the columns out left to right. Type and quote columns appear only when they offer more than one
// choice.
double AssetsSection(const AssetsInput& in, const Units& u, app::View& v, Columns& cols) {
  const std::vector<market::Stock> exchanges = UniqueExchanges(in.list);
  const std::vector<market::Stock> types = UniqueTypes(in.list, in.filter);
  const std::vector<market::Stock> quotes = UniqueQuotes(in.list, in.filter);
  std::vector<MBase> bases = UniqueBases(in.list, in.filter, types.size(), quotes.size());
  SortBases(bases, in.stat.Sort, in.stat.Time);

  double bottom = 0;
  // Only advances the chain past the exchange column, which places itself at G, the chain's first
  // column.
  cols.Add(10 * u.W);
  ExchangeColumn(exchanges, in, u, v, bottom);
  if (types.size() > 1) {
    FilterColumn(
        types, 7, "Type|", u, v, cols.Add(7 * u.W),
        [](const market::Stock& s) { return s.TString(); },
        [&](const market::Stock& s) { return s.T == in.filter.T; });
  }
  if (quotes.size() > 1) {
    FilterColumn(
        quotes, 4, "Quote|", u, v, cols.Add(4 * u.W), [](const market::Stock& s) { return s.Q; },
        [&](const market::Stock& s) { return s.Q == in.filter.Q; });
  }
  BaseColumns(bases, in, u, v, cols, bottom);
  return bottom;
}

}  // namespace client::menu
