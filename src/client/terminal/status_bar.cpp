// The status bar: the instrument, the time frame, the view modes and indicators as clickable
// toggles and the access expiry, and the session's message at its right end; or only the text
// of a lost connection or of an access status.
#include <cstdint>
#include <string>
#include <utility>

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

// Texts of the bar stand on its top edge.
app::TextStyle BarText(col::Color color) {
  return {.fontSize = 18, .color = color, .valign = algn::AllignBottom};
}

// Lays the bar's elements out from left to right, each at the end of the one before.
class StatusRow {
 public:
  StatusRow(app::View& view, double dpx) : view_(view), wide_(10.5 * dpx), gap_(4 * dpx) {}

  void Button(double gap, const std::string& text, std::string id, col::Color color,
              col::Color bg) {
    x_ += gap;
    // The length is the text's count of characters, as the button fits its text by
    // characters: a button is exactly as wide as its text, also for names beyond ASCII.
    const int n = static_cast<int>(ext::RuneCount(text));
    x_ = view_
             .AddButtonLen(layer::kStatusBar, x_, 0, text, n, 18, color, bg, algn::AllignLeft,
                           algn::AllignBottom, std::move(id))
             .first;
  }
  void Label(double gap, const std::string& text, col::Color color) {
    Button(gap, text, "", color, col::Transparent);
  }
  void Toggle(const std::string& text, Command command, bool on) {
    Button(gap_, text, CommandID(command), on ? col::White : col::DarkGray,
           on ? col::PanelLight : col::PanelDark);
  }
  void Text(const std::string& text, col::Color color) {
    view_.AddText(layer::kStatusBar, x_, 0, text, BarText(color));
  }

  double wide() const { return wide_; }
  double gap() const { return gap_; }

 private:
  app::View& view_;
  double wide_;
  double gap_;
  double x_ = 10;
};

// The label before a menu column's toggles.
const char* GroupLabel(MenuColumn c) { return c == MenuColumn::Modes ? "|MODE:" : "|IND:"; }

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

  StatusRow row(view, dpx);
  row.Button(0, in_.stock.DescriptionName(), "MENU|MENU", col::White,
             sw.mode.Menu ? col::Accent : col::PanelLight);
  row.Label(row.wide(), "|TF:", col::PanelLight);
  row.Label(row.gap(), TimeframeText(sw.tf.Timeframe), col::LightGray);
  // The command table's toggles of the bar, in its order, under their column's label.
  MenuColumn group = MenuColumn::None;
  for (const CommandRow& c : CommandTable()) {
    if (c.status == nullptr) continue;
    if (c.column != group) {
      group = c.column;
      row.Label(row.wide(), GroupLabel(group), col::PanelLight);
    }
    row.Toggle(c.statusText ? c.statusText(sw) : c.status, *c.command, c.on(sw));
  }
  row.Text(" |Sub:" + ext::TimestampToStringWithFormat(in_.status.ExpireTS, "15:04 02/Jan/06"),
           col::DarkGray);
  // The message line, at the bar's right end: why a tool drew nothing, which answers the key
  // just pressed, else what the session has to say.
  const std::string& message = in_.tools.notice.empty() ? in_.status.Message : in_.tools.notice;
  if (!message.empty()) {
    view.AddText(layer::kStatusBar, view.right() - 10, 0, message,
                 {.fontSize = 18,
                  .color = col::White,
                  .bg = col::MutedRed,
                  .align = algn::AllignRight,
                  .valign = algn::AllignBottom});
  }
}

}  // namespace client
