// The status bar: the instrument, the time frame, the view modes and indicators as clickable
// toggles and the access expiry; or only the text of a lost connection or of an access status.
// The session's message has a line of its own under the bar, at the chart's top right.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "client/app/view.h"
#include "client/app/window.h"
#include "client/passet/passet.h"
#include "client/pglobal/pglobal.h"
#include "client/terminal/command_table.h"
#include "client/terminal/draw_pass.h"
#include "client/terminal/layers.h"
#include "modules/ext/ext.h"

namespace client {

namespace {

// The bar's font size, and the smallest it takes for a row that does not fit at it.
constexpr double kFontSize = 18;
constexpr double kMinFontSize = 13;
// The row starts this far from the bar's left end and keeps as far from its right end; the
// message line ends as far from the chart's right end.
constexpr double kMargin = 10;

// Texts of the bar stand on its top edge.
app::TextStyle BarText(col::Color color, double fontSize = kFontSize) {
  return {.fontSize = fontSize, .color = color, .valign = algn::AllignBottom};
}

// Width of a text of the bar, in the view's pixels: its characters, whatever bytes they take.
double TextWidth(const std::string& text, double fontSize, double dpx) {
  return app::View::CellsWidth(static_cast<int>(ext::RuneCount(text)), fontSize, dpx);
}

// One button of the row, with the gap before it.
struct Element {
  double gap = 0;
  std::string text;
  std::string id;
  col::Color color, bg;
};

// The row's buttons from the instrument to the last toggle, in order.
std::vector<Element> RowElements(const FrameInput& in, const Switches& sw, double dpx) {
  const double wide = 10.5 * dpx;
  const double gap = 4 * dpx;
  std::vector<Element> row;
  row.push_back({0, in.stock.DescriptionName(), "MENU|MENU", col::White,
                 sw.mode.Menu ? col::Accent : col::PanelLight});
  row.push_back({wide, "|TF:", "", col::PanelLight, col::Transparent});
  row.push_back({gap, TimeframeText(sw.tf.Timeframe), "", col::LightGray, col::Transparent});
  // The command table's toggles of the bar, in its order, under their column's label.
  MenuColumn group = MenuColumn::None;
  for (const CommandRow& c : CommandTable()) {
    if (c.status == nullptr) continue;
    if (c.column != group) {
      group = c.column;
      row.push_back({wide, group == MenuColumn::Modes ? "|MODE:" : "|IND:", "", col::PanelLight,
                     col::Transparent});
    }
    const bool on = c.on(sw);
    row.push_back({gap, c.statusText ? c.statusText(sw) : c.status, CommandID(*c.command),
                   on ? col::White : col::DarkGray, on ? col::PanelLight : col::PanelDark});
  }
  return row;
}

// The largest whole font size, from the bar's own down to the smallest, at which the row ends
// within `room`; the smallest when none does.
double FittingFontSize(const std::vector<Element>& row, double room, double dpx) {
  double font = kFontSize;
  for (; font > kMinFontSize; --font) {
    double end = kMargin;
    for (const Element& e : row) end += e.gap + TextWidth(e.text, font, dpx);
    if (end <= room) break;
  }
  return font;
}

}  // namespace

std::string TimeframeText(int64_t timeframe) {
  const int64_t m = timeframe / ext::kMinuteMs;
  const int64_t w = m / ext::kWeekMinutes;
  const int64_t d = (m - w * ext::kWeekMinutes) / ext::kDayMinutes;
  const int64_t rest = m - w * ext::kWeekMinutes - d * ext::kDayMinutes;
  const int64_t h = rest / 60;
  const int64_t mins = rest - h * 60;
  std::string out;
  auto add = [&out](int64_t n, const char* unit) {
    if (n <= 0) return;
    if (!out.empty()) out += ' ';
    out += std::to_string(n);
    out += unit;
  };
  add(w, " week");
  add(d, " day");
  add(h, " hour");
  add(mins, " min");
  return out;
}

void DrawPass::systemStatus() {
  app::View& view = *in_.views.status;
  if (in_.status.ErrorConnection) {
    view.AddText(layer::kStatusBar, 10, 0, in_.status.ErrorConnectionText, BarText(col::Red));
    return;
  }
  if (in_.status.ResponceInfo) {
    view.AddText(layer::kStatusBar, 10, 0, in_.status.ResponceInfoText, BarText(col::Yellow));
    return;
  }

  const double dpx = in_.views.window ? in_.views.window->Dpx : view.dpx();
  const Switches sw = SwitchesOf(*in_.p, in_.pa, in_.tools, in_.indicators);

  // The row takes a smaller font where it would not fit the bar; what still does not fit is
  // left out whole from its end on, so every button shown is whole and runs what it says.
  const std::vector<Element> row = RowElements(in_, sw, dpx);
  const double room = view.right() - kMargin;
  const double font = FittingFontSize(row, room, dpx);
  // A smaller font stands in the middle of the bar's own.
  const double y = (kFontSize - font) / 2 * dpx;
  double x = kMargin;
  bool whole = true;
  for (const Element& e : row) {
    const double start = x + e.gap;
    const int n = static_cast<int>(ext::RuneCount(e.text));
    if (start + TextWidth(e.text, font, dpx) > room) {
      whole = false;
      break;
    }
    x = view.AddButtonLen(layer::kStatusBar, start, y, e.text, n, font, e.color, e.bg,
                          algn::AllignLeft, algn::AllignBottom, e.id)
            .first;
  }
  const std::string expiry =
      " |Sub:" + ext::TimestampToStringWithFormat(in_.status.ExpireTS, "15:04 02/Jan/06");
  if (whole && x + TextWidth(expiry, font, dpx) <= room) {
    view.AddText(layer::kStatusBar, x, y, expiry, BarText(col::DarkGray, font));
  }
  // The open menu lies over the chart's top: the line comes back when it closes.
  if (!sw.mode.Menu) messageLine();
}

// Why a tool drew nothing, which answers the key just pressed, else what the session has to
// say: on a line of its own just under the bar, at the chart's top right, where it covers no
// toggle and a click on it reaches none. Where the chart is narrower than the message, it goes
// on over the lines below, each as wide as the chart allows.
void DrawPass::messageLine() {
  const std::string& message = in_.tools.notice.empty() ? in_.status.Message : in_.tools.notice;
  if (message.empty() || !in_.views.chart) return;
  app::View& chart = *in_.views.chart;
  const double dpx = chart.dpx();
  const double room = chart.Width - 2 * kMargin;
  const auto width =
      static_cast<size_t>(std::max(1.0, std::floor(room / TextWidth("m", kFontSize, dpx))));
  const std::vector<std::string> lines = ext::WrapWords(message, width);
  for (size_t i = 0; i < lines.size(); ++i) {
    const base::Point at = chart.viewProjection().FromScreen(
        chart.X + chart.Width - kMargin, chart.Y + static_cast<double>(i) * kFontSize * dpx);
    chart.AddText(layer::kTools, at.X, at.Y, lines[i],
                  {.fontSize = kFontSize,
                   .color = col::White,
                   .bg = col::MutedRed,
                   .align = algn::AllignRight,
                   .valign = algn::AllignBottom});
  }
}

}  // namespace client
