// The status bar: the instrument, the time frame, the view modes and indicators as clickable
// toggles and the access expiry; or only the text of a lost connection or of an access status.
#include <cstdint>
#include <string>
#include <utility>

#include "client/client/client_draw.h"
#include "modules/ext/ext.h"

namespace client {

namespace {

// The command string of a numbered command, as the menu and the hot keys use it.
std::string ModeID(uint32_t command) { return "Mode|" + std::to_string(command); }

// Lays the bar's elements out from left to right, each at the end of the one before.
class StatusRow {
 public:
  StatusRow(app::View& view, double dpx) : view_(view), wide_(10.5 * dpx), gap_(4 * dpx) {}

  void Button(double gap, const std::string& text, std::string id, col::Color color,
              col::Color bg) {
    x_ += gap;
    // The length is the text's byte length, so a button is exactly as wide as its text.
    x_ = view_
             .AddButtonLen(3, x_, 0, text, static_cast<int>(text.size()), 18, color, bg,
                           algn::AllignLeft, algn::AllignBottom, std::move(id))
             .first;
  }
  void Label(double gap, const std::string& text, col::Color color) {
    Button(gap, text, "", color, col::Transparent);
  }
  void Toggle(const std::string& text, uint32_t command, bool on) {
    Button(gap_, text, ModeID(command), on ? col::White : col::DarkGray,
           on ? col::PanelLight : col::PanelDark);
  }
  void Text(const std::string& text, col::Color color) {
    view_.AddText(3, x_, 0, text, 18, color, false, 0, 0, algn::AllignLeft, algn::AllignBottom);
  }

  double wide() const { return wide_; }
  double gap() const { return gap_; }

 private:
  app::View& view_;
  double wide_;
  double gap_;
  double x_ = 10;
};

std::string ForecastText(bool on, const passet::ForecastPref& f, const char* off) {
  if (!on) return off;
  return "FC:" + ext::TimestampToStringWithFormat(f.NextForecasteTime(), "15:04 02/01");
}

}  // namespace

std::string TimeframeText(int64_t timeframe) {
  const int64_t m = timeframe / 60'000;
  const int64_t w = m / 10'080;
  const int64_t d = (m - w * 10'080) / 1'440;
  const int64_t rest = m - w * 10'080 - d * 1'440;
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
  app::View& view = *ctx_.views.status;
  if (ctx_.ErrorConnection) {
    view.AddText(3, 10, 0, ctx_.ErrorConnectionText, 18, col::Red, false, 0, 0, algn::AllignLeft,
                 algn::AllignBottom);
    return;
  }
  if (ctx_.ResponceInfo) {
    view.AddText(3, 10, 0, ctx_.ResponceInfoText, 18, col::Yellow, false, 0, 0, algn::AllignLeft,
                 algn::AllignBottom);
    return;
  }

  const double dpx = ctx_.views.window ? ctx_.views.window->Dpx : view.dpx();
  const pglobal::TF tf = ctx_.p->GetTF();
  const pglobal::Mode mode = ctx_.p->GetMode();
  const passet::PAsset& pa = *ctx_.pa;

  StatusRow row(view, dpx);
  row.Button(0, ctx_.stock.DescriptionName(), "MENU|MENU", col::White,
             mode.Menu ? col::Accent : col::PanelLight);
  row.Label(row.wide(), "|TF:", col::PanelLight);
  row.Label(row.gap(), TimeframeText(tf.Timeframe), col::LightGray);
  row.Label(row.wide(), "|MODE:", col::PanelLight);
  row.Toggle("AT", 0, tf.TimeAuto);
  row.Toggle("AP", 1, tf.PriceAuto);
  row.Toggle("SMART", 3, mode.SmartCandle);
  row.Toggle("QUOTE", 4, mode.Quote);
  row.Toggle("VF", 5, mode.VolumeFilter);
  row.Toggle("RAY", 6, mode.RayLine);
  row.Label(row.wide(), "|IND:", col::PanelLight);
  row.Toggle(ForecastText(mode.ForecastOn, pa.GetForecast(), "FCast1"), 11, mode.ForecastOn);
  row.Toggle(ForecastText(mode.ForecastOn2, pa.GetForecast2(), "FCast2"), 15, mode.ForecastOn2);
  row.Toggle("LEV", 19, ctx_.smartLevelOn);
  row.Toggle("ZONE", 23, pa.View([](const passet::Record& r) { return r.SmartLevelZone.ON; }));
  row.Toggle("PRED", 24, pa.PredictionOn());
  row.Toggle("IMP", 35, ctx_.impulseOn);
  const passet::DmaPref dma1 = pa.Dma1();
  const passet::DmaPref dma2 = pa.Dma2();
  const passet::AbsorbPref absorb = pa.Absorb();
  row.Toggle("DT:" + dma1.DepthStr, 42, dma1.On);
  row.Toggle("DT:" + dma2.DepthStr, 45, dma2.On);
  row.Toggle("DA:" + absorb.DepthStr, 48, absorb.On);
  row.Text(" |Sub:" + ext::TimestampToStringWithFormat(ctx_.ExpireTS, "15:04 02/Jan/06"),
           col::DarkGray);
}

}  // namespace client
