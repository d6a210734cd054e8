// The menu's indicator column: switches, parameters and tunings of every analysis engine.
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "client/app/view.h"
#include "client/passet/passet.h"
#include "client/pglobal/pglobal.h"
#include "client/terminal/command_parse.h"
#include "client/terminal/command_table.h"
#include "client/terminal/draw_overlays.h"
#include "client/terminal/input_edit.h"
#include "client/terminal/layers.h"
#include "client/terminal/menu.h"
#include "modules/ext/ext.h"

namespace client::menu {

namespace {

std::string Mode(Command c) { return CommandID(c); }

std::string SmartUnitText(int64_t unit) {
  switch (unit) {
    case ext::kMinuteMs:
      return "min";
    case ext::kHourMs:
      return "hour";
    case ext::kDayMs:
      return "day";
    case ext::kWeekMs:
      return "week";
    default:
      return "";
  }
}

// ".5%" below one per cent, "1%" from there.
std::string DeviationText(float deviation) {
  if (deviation < 1) return ext::FormatFixed(deviation, 1).substr(1) + "%";
  return ext::FormatFixed(deviation, 0) + "%";
}

// Lays the rows out from the top, one row step apart. Without a view it only measures.
class Rows {
 public:
  // noteRoom: pixels the tunings' notes may push the rows after them down by.
  Rows(const Units& u, app::View* v, double x, double noteRoom)
      : u_(u), v_(v), x_(x), y_(u.S), noteRoom_(noteRoom) {}

  double y() const { return y_; }
  // Continues at top y.
  void moveTo(double y) { y_ = y; }

  void toggle(const CommandRow& c, const Switches& s) {
    if (v_ != nullptr) {
      SetMainButton(*v_, c.on(s), x_, y_, x_ + 16 * u_.W, y_ + u_.H, c.menu, Mode(*c.command));
    }
    next();
  }
  // A switch over the full width: light when set.
  void option(bool set, const std::string& text, const std::string& id) {
    if (v_ != nullptr) {
      SetButton(*v_, set, x_, y_, text, "", 16, id, {col::White, col::PanelDark},
                {col::White, col::PanelLight});
    }
    next();
  }
  void option(Command c, const Switches& s) {
    const CommandRow& row = CommandRowOf(c);
    option(row.on(s), row.menu, Mode(c));
  }
  // A numeric field: the text being typed while it is edited on the instrument these switches
  // are of, else the stored value.
  void input(const FrameInput& in, const Switches& s, std::string_view id,
             const std::string& stored) {
    if (v_ != nullptr) {
      const InputField& field = *InputFieldOf(id);
      const std::string label(field.label);
      const bool editing = in.inputObjectID == id && in.inputStock.Equal(s.stock);
      SetButton(*v_, editing, x_, y_, label + stored, label + in.inputText,
                static_cast<int>(kInputFieldWidth), "INPUT|" + std::string(id),
                {col::White, col::PanelDark}, {col::White, col::Copper});
    }
    next();
  }
  void tuning(bool running, Command start, Command stop) {
    if (v_ != nullptr) {
      SetButton(*v_, running, x_, y_, CommandRowOf(start).menu, CommandRowOf(stop).menu, 16,
                Mode(start), {col::White, col::PanelDark}, {col::White, col::Olive}, Mode(stop));
    }
    next();
  }
  // A value and its two step buttons.
  void step(const std::string& text, Command minus, Command plus) {
    if (v_ != nullptr) {
      ValueCell(*v_, x_, y_, x_ + 10 * u_.W, y_ + u_.H, ext::AppendSpaceTo(text, 10));
    }
    minusPlus(minus, plus);
    next();
  }
  // A period: its count, its unit button and the two step buttons.
  void period(int64_t count, const std::string& unit, Command unitCommand, Command minus,
              Command plus) {
    if (v_ != nullptr) {
      ValueCell(*v_, x_, y_, x_ + 6 * u_.W, y_ + u_.H, ext::AppendSpaceTo("TF:" + Int(count), 6));
    }
    box(6, 10, ext::AppendSpaceTo(unit, 4), {col::White, col::PanelLight}, Mode(unitCommand));
    minusPlus(minus, plus);
    next();
  }
  // A button from column offset a to b, in units of W, on the current row.
  void box(double a, double b, const std::string& text, Colors c, const std::string& id) {
    if (v_ != nullptr) BoxButton(*v_, x_ + a * u_.W, y_, x_ + b * u_.W, y_ + u_.H, text, c, id);
  }
  void full(const std::string& text, Colors c, const std::string& id) {
    box(0, 16, text, c, id);
    next();
  }
  void value(const std::string& text) {
    if (v_ != nullptr) ValueCell(*v_, x_, y_, x_ + 16 * u_.W, y_ + u_.H, text);
    next();
  }
  void next() { y_ += u_.S; }
  // A tuning's note across the column in a smaller font, wrapped; the rows after it keep to
  // the row steps. It gets the lines the room left holds, the last of a cut note marked.
  void note(const std::string& text) {
    if (text.empty()) return;
    constexpr double kNoteFont = 12;
    const auto width = static_cast<size_t>(16 * kFontSize / kNoteFont);
    std::vector<std::string> lines = ext::WrapWords(text, width);
    const double lineH = kNoteFont * u_.D;
    const double fit = std::floor(std::floor(std::max(noteRoom_, 0.0) / u_.S) * u_.S / lineH);
    if (fit < static_cast<double>(lines.size())) {
      lines.resize(static_cast<size_t>(fit));
      if (!lines.empty()) lines.back() = CutLine(lines.back(), width);
    }
    if (lines.empty()) return;
    for (size_t i = 0; i < lines.size() && v_ != nullptr; ++i) {
      const double y = y_ + static_cast<double>(i) * lineH;
      v_->AddTextBg(layer::kMenu, x_, y, x_ + 16 * u_.W, y + lineH,
                    ext::AppendSpaceTo(lines[i], static_cast<int>(width)), kNoteFont, col::White,
                    col::MutedRed, algn::AllignLeft, algn::AllignBottom);
    }
    const double pushed = std::ceil(static_cast<double>(lines.size()) * lineH / u_.S) * u_.S;
    y_ += pushed;
    noteRoom_ -= pushed;
  }

  static std::string Int(int64_t n) { return std::to_string(n); }

 private:
  void minusPlus(Command minus, Command plus) {
    box(10, 13, " - ", {col::White, col::MutedRed}, Mode(minus));
    box(13, 16, " + ", {col::White, col::MutedGreen}, Mode(plus));
  }

  // The line with "..." at its end, its last characters taken off to make room for it.
  static std::string CutLine(std::string line, size_t width) {
    constexpr std::string_view kCut = "...";
    while (!line.empty() && (ext::RuneCount(line) + kCut.size() > width || line.back() == ' ')) {
      while (line.size() > 1 && (static_cast<unsigned char>(line.back()) & 0xC0) == 0x80) {
        line.pop_back();
      }
      line.pop_back();
    }
    return line + std::string(kCut);
  }

  const Units& u_;
  app::View* v_;  // none while measuring
  double x_;
  double y_;
  double noteRoom_;
};

// The rows under an indicator's toggle while it is on.
struct Group {
  const FrameInput& in;
  const Switches& s;
  const Units& u;
  Rows& r;
  double top;  // the toggle's top

  void forecast(int engine) {
    const bool first = engine == 0;
    const passet::ForecastPref& f = s.forecast[engine];
    r.option(first ? Command::Forecast1Series : Command::Forecast2Series, s);
    r.tuning(in.forecastTuning[static_cast<size_t>(engine)],
             first ? Command::Forecast1Tuning : Command::Forecast2Tuning,
             first ? Command::Forecast1Stop : Command::Forecast2Stop);
    r.input(in, s, first ? "FORECAST_STEP" : "FORECAST_STEP2", ext::FormatFromMinutes(f.StepMin));
    r.input(in, s, first ? "FORECAST_DEPTH" : "FORECAST_DEPTH2",
            ext::FormatFromMinutes(f.DepthMin));
    // What the last tuning said over the chart, for as long as it holds.
    r.note(in.forecastNotes[static_cast<size_t>(engine)]);
  }

  void smartLevels() {
    const Indicators& ind = s.indicators;
    r.period(ind.smartLevelTf, SmartUnitText(ind.smartLevelTfMultiplier), Command::SmartLevelUnit,
             Command::SmartLevelPeriodDown, Command::SmartLevelPeriodUp);
  }

  void prediction() {
    const passet::Prediction& p = s.prediction;
    const size_t n = p.Deviations.size();
    for (size_t i = 0; i < n; ++i) {
      const passet::PredDev& d = p.Deviations[i];
      const double c = static_cast<double>(i % 5);
      r.moveTo(top + u.S + static_cast<double>(i / 5) * u.S);
      r.box(c * 3.25, c * 3.25 + 3, ext::AppendSpaceTo(DeviationText(d.Deviation), 3),
            {col::White, d.On ? col::PanelLight : col::PanelDark},
            PID("PDev", static_cast<uint32_t>(i)));
    }
    r.moveTo(top + static_cast<double>(n / 5 + 2) * u.S);
    r.step(p.Deptch == 0 ? "Deptch:All" : "Deptch:" + Rows::Int(p.Deptch),
           Command::PredictionDepthDown, Command::PredictionDepthUp);
    std::string mode;
    switch (p.IntersectionMode) {
      case passet::IntersectionOff:
        mode = "OFF";
        break;
      case passet::IntersectionOn:
        mode = "ON";
        break;
      case passet::IntersectionShadows:
        mode = "SHADOWS";
        break;
    }
    r.option(p.IntersectionMode == passet::IntersectionOn ||
                 p.IntersectionMode == passet::IntersectionShadows,
             ext::AppendSpaceTo("Alert " + mode, 16), Mode(Command::PredictionIntersectionMode));
    r.option(Command::PredictionShowBack, s);
    r.option(Command::PredictionFilter, s);
    // Shown as the confirmations beyond the first; wraps like the stored count would.
    const auto conf = static_cast<int64_t>(static_cast<uint64_t>(p.FilterCount) - 1);
    r.step("Conf.:" + Rows::Int(conf), Command::PredictionFilterCountDown,
           Command::PredictionFilterCountUp);
    r.step("Dev.:%/" + Rows::Int(ext::ToInt64(p.FilterDeviation)),
           Command::PredictionFilterDeviationDown, Command::PredictionFilterDeviationUp);
  }

  void impulses() {
    r.period(s.impulse.TFCount, s.impulse.Hour ? "hour" : "min", Command::ImpulseHourMode,
             Command::ImpulsePeriodDown, Command::ImpulsePeriodUp);
    r.option(Command::ImpulseSeries, s);
    if (in.impulse.working) {
      r.full(CommandRowOf(Command::ImpulseStop).menu, {col::White, col::Olive},
             Mode(Command::ImpulseStop));
    } else {
      r.full(CommandRowOf(Command::ImpulseTuning).menu, {col::White, col::PanelDark},
             Mode(Command::ImpulseTuning));
    }
    r.note(in.impulse.note);
  }

  void dma(bool second) {
    const passet::DmaPref& d = second ? s.weight.Dma2 : s.weight.Dma1;
    r.input(in, s, second ? "DMA2_DEPTH" : "DMA1_DEPTH", ext::FormatFromMinutes(d.DepthMin));
    r.option(second ? Command::Dma2Levels : Command::Dma1Levels, s);
    r.option(second ? Command::Dma2Crosshair : Command::Dma1Crosshair, s);
  }

  void absorb() {
    const passet::AbsorbPref& a = s.weight.Absorb;
    r.input(in, s, "ABSORB_DEPTH", ext::FormatFromNumber(a.Depth));
    r.option(Command::AbsorbQuote, s);
    r.option(Command::AbsorbLevels, s);
    r.option(Command::AbsorbCrosshair, s);
  }

  void deltaSearch() {
    const passet::DeltaSearchPref& ds = s.weight.DeltaSearch;
    r.value(ext::AppendSpaceTo("Amount: " + ext::AmountToString(ds.Amount) + " ", 16));
    r.box(0, 3, " - ", {col::White, col::MutedRed}, Mode(Command::DeltaSearchAmountDown));
    r.box(3, 6, " + ", {col::White, col::MutedGreen}, Mode(Command::DeltaSearchAmountUp));
    r.box(6, 11, " /10 ", {col::White, col::MutedRed}, Mode(Command::DeltaSearchAmountDiv10));
    r.box(11, 16, " *10 ", {col::White, col::MutedGreen}, Mode(Command::DeltaSearchAmountTimes10));
    r.next();
    r.step("Min:" + Rows::Int(ds.Min), Command::DeltaSearchMinutesDown,
           Command::DeltaSearchMinutesUp);
    r.option(Command::DeltaSearchQuote, s);
  }

  void of(Command c) {
    switch (c) {
      case Command::Forecast1:
        return forecast(0);
      case Command::Forecast2:
        return forecast(1);
      case Command::SmartLevels:
        return smartLevels();
      case Command::Predictions:
        return prediction();
      case Command::Impulses:
        return impulses();
      case Command::Dma1:
        return dma(false);
      case Command::Dma2:
        return dma(true);
      case Command::Absorb:
        return absorb();
      case Command::DeltaSearch:
        return deltaSearch();
      default:
        return;  // a toggle without rows of its own
    }
  }
};

}  // namespace

void IndicatorColumn(const FrameInput& in, const Units& u, app::View& v, double x) {
  SectionTitle(v, u, x, 16 * u.W, "INDICATORS", false);
  if (in.p == nullptr || in.pa == nullptr) return;
  const Switches s = SwitchesOf(*in.p, in.pa, in.tools, in.indicators);
  const auto layout = [&](Rows& r) {
    for (const CommandRow& row : CommandTable()) {
      if (row.column != MenuColumn::Indicators) continue;
      Group group{in, s, u, r, r.y()};
      r.toggle(row, s);
      if (row.on(s)) group.of(*row.command);
    }
    r.step("Fee:" + ext::FormatFixed(s.indicators.seriesFee, 2), Command::SeriesFeeDown,
           Command::SeriesFeeUp);
  };
  // The notes take only the room the rows leave above the view's bottom, so that none of them
  // is pushed out of reach: the rows are measured without the notes first.
  Rows measured(u, nullptr, x, 0);
  layout(measured);
  const double lastBottom = measured.y() - u.S + u.H;
  Rows r(u, &v, x, v.bottom() - lastBottom);
  layout(r);
}

}  // namespace client::menu
