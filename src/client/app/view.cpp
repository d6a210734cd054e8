#include "client/app/view.h"

#include <algorithm>
#include <cmath>

#include "client/app/gl.h"
#include "client/app/text.h"
#include "client/app/thread_check.h"
#include "client/app/window.h"
#include "modules/ext/ext.h"

namespace app {

namespace {

// A view of zero size or an empty range is never made by the callers; guard the division so
// that such a view draws nothing sensible rather than infinities.
double Reciprocal(double v) { return v != 0 ? 1 / v : 0; }

}  // namespace

// ---- conversions -----------------------------------------------------------------------------

ViewProjection ViewProjection::Make(int x, int y, int width, int height, double left, double right,
                                    double top, double bottom, int screenWidth, int screenHeight) {
  ViewProjection p;
  p.ScreenWidth = screenWidth;
  p.ScreenHeight = screenHeight;
  p.LeftX = left;
  p.InvXRange = Reciprocal(right - left);
  p.BottomY = bottom;
  p.InvYRange = Reciprocal(top - bottom);
  p.ScreenWidthF = screenWidth;
  p.ScreenHeightF = screenHeight;
  p.InvScreenWidthF = Reciprocal(width);
  p.InvScreenHeightF = Reciprocal(height);
  p.XRange = right - left;
  p.YRange = top - bottom;
  p.OffsetX = x;
  p.OffsetY = y;
  p.ProjectWidth = width;
  p.ProjectHeight = height;
  p.InvProjectWidth = Reciprocal(width);
  p.InvProjectHeight = Reciprocal(height);
  return p;
}

base::Point ViewProjection::ToScreen(double x, double y) const {
  return {(x - LeftX) * InvXRange * ProjectWidth + OffsetX,
          (1 - (y - BottomY) * InvYRange) * ProjectHeight + OffsetY};
}

base::Point ViewProjection::FromScreen(double sx, double sy) const {
  return {(sx - OffsetX) * InvProjectWidth * XRange + LeftX,
          (1 - (sy - OffsetY) * InvProjectHeight) * YRange + BottomY};
}

bool ViewProjection::CheckInside(double sx, double sy) const {
  return OffsetX <= sx && sx <= OffsetX + ProjectWidth && OffsetY <= sy &&
         sy <= OffsetY + ProjectHeight;
}

double ViewProjection::PixelHeightToProjection(double px) const {
  return px * InvScreenHeightF * YRange;
}

Matrix WindowProjection::GetOrthoMatrix() const {
  Matrix m{};
  m[0] = 2 / (right - left);
  m[5] = 2 / (top - bottom);
  m[10] = -2 / (far - near);
  m[12] = -(right + left) / (right - left);
  m[13] = -(top + bottom) / (top - bottom);
  m[14] = -(far + near) / (far - near);
  m[15] = 1;
  return m;
}

// ---- texts -----------------------------------------------------------------------------------

std::string AdjustStringTo(std::string_view s, int n) {
  if (n < 0) n = 0;
  const auto count = static_cast<int64_t>(ext::RuneCount(s));
  if (count == n) return std::string(s);
  if (count < n) return std::string(s) + std::string(static_cast<size_t>(n - count), ' ');
  if (n == 0) return {};
  // The first n - 1 characters, then ".".
  size_t bytes = 0;
  for (int i = 0; i < n - 1; ++i) bytes += ext::DecodeRune(s.substr(bytes)).size;
  return std::string(s.substr(0, bytes)) + ".";
}

// ---- view ------------------------------------------------------------------------------------

View::View(std::weak_ptr<app::Window> window, std::string name, int x, int y, int width, int height,
           double left, double right, double top, double bottom, double dpx, const Matrix& ortho,
           int screenWidth, int screenHeight)
    : X(x),
      Y(y),
      Width(width),
      Height(height),
      window_(std::move(window)),
      projectionMatrix_(ortho),
      name_(std::move(name)),
      left_(left),
      right_(right),
      top_(top),
      bottom_(bottom),
      dpx_(dpx),
      screenWidth_(screenWidth),
      screenHeight_(screenHeight) {
  rebuildProjection();
}

void View::rebuildProjection() {
  viewProjection_ = ViewProjection::Make(X, Y, Width, Height, left_, right_, top_, bottom_,
                                         screenWidth_, screenHeight_);
}

void View::UpdateViewProjection(double left, double right, double top, double bottom) {
  CheckMainThread("View::UpdateViewProjection");
  left_ = left;
  right_ = right;
  top_ = top;
  bottom_ = bottom;
  rebuildProjection();
}

void View::UpdateWindowSize() {
  CheckMainThread("View::UpdateWindowSize");
  if (auto w = window_.lock()) {
    projectionMatrix_ = w->OrthoMatrix();
    screenWidth_ = w->Width;
    screenHeight_ = w->Height;
  }
  if (onResize_) onResize_(*this);
  rebuildProjection();
}

void View::ClearObjects() {
  CheckMainThread("View::ClearObjects");
  lines_.clear();
  rects_.clear();
  texts_.clear();
}

void View::AddLine(float z, double x1, double y1, double x2, double y2, col::Color color,
                   bool isDashed, const std::vector<float>& dash) {
  CheckMainThread("View::AddLine");
  LineObject o;
  o.Z = z;
  o.vX1 = x1;
  o.vY1 = y1;
  o.vX2 = x2;
  o.vY2 = y2;
  o.Width = static_cast<float>(dpx_);  // one logical pixel
  o.Color = color;
  o.IsDashed = isDashed;
  o.Dash.reserve(dash.size());
  for (float d : dash) o.Dash.push_back(d * static_cast<float>(dpx_));
  lines_.push_back(std::move(o));
}

void View::AddRect(float z, double x1, double y1, double x2, double y2, col::Color color) {
  CheckMainThread("View::AddRect");
  RectObject o;
  o.Z = z;
  o.vX1 = x1;
  o.vY1 = y1;
  o.vX2 = x2;
  o.vY2 = y2;
  o.Color = color;
  rects_.push_back(std::move(o));
}

void View::AddText(float z, double x, double y, std::string text, double fontSize, col::Color color,
                   bool inRect, double x2, double y2, algn::Allign align, algn::AllignV valign) {
  CheckMainThread("View::AddText");
  TextObject o;
  o.Z = z;
  o.vX1 = x;
  o.vY1 = y;
  o.vX2 = x2;
  o.vY2 = y2;
  o.Text = std::move(text);
  o.FontSize = fontSize * dpx_;
  o.Color = color;
  o.BgColor = col::Transparent;
  o.InRect = inRect;
  o.Align = align;
  o.VAlign = valign;
  texts_.push_back(std::move(o));
}

void View::AddText(float z, double x, double y, std::string text, const TextStyle& style, double x2,
                   double y2) {
  AddText(z, x, y, std::move(text), style.fontSize, style.color, false, x2, y2, style.align,
          style.valign);
  texts_.back().BgColor = style.bg;
}

void View::AddTextBg(float z, double x1, double y1, double x2, double y2, std::string text,
                     double fontSize, col::Color color, col::Color bgColor, algn::Allign align,
                     algn::AllignV valign) {
  AddText(z, x1, y1, std::move(text), fontSize, color, false, x2, y2, align, valign);
  texts_.back().BgColor = bgColor;
}

void View::AddTextRectScreenHeight(float z, double x1, double y1, double x2, double px,
                                   std::string text, col::Color color, algn::Allign align,
                                   algn::AllignV valign) {
  const double h = viewProjection_.PixelHeightToProjection(px * dpx_);
  AddText(z, x1, y1 + h, std::move(text), 0, color, true, x2, y1, align, valign);
  // Only used when the box has no width: then the text is drawn at px.
  texts_.back().FontSize = px;
}

void View::AddButton(float z, double x1, double y1, double x2, double y2, std::string text,
                     double fontSize, col::Color color, algn::Allign align, algn::AllignV valign,
                     col::Color bgColor, std::string idName) {
  AddText(z, x1, y1, std::move(text), fontSize, color, false, x2, y2, align, valign);
  TextObject& o = texts_.back();
  o.BgColor = bgColor;
  o.Interactive = true;
  o.IDName = std::move(idName);
}

double View::CellsWidth(int n, double fontSize, double dpx) {
  // 7 / 12: the glyph cell's width over its height.
  return n * (0.5833333333333334 * fontSize) * dpx;
}

std::pair<double, double> View::AddButtonLen(float z, double x, double y, std::string_view text,
                                             int n, double fontSize, col::Color color,
                                             col::Color bgColor, algn::Allign align,
                                             algn::AllignV valign, std::string idName) {
  if (n < 0) n = 0;
  const double x2 = x + CellsWidth(n, fontSize, dpx_);
  const double y2 = y + dpx_ * fontSize;
  AddButton(z, x, y, x2, y2, AdjustStringTo(text, n), fontSize, color, align, valign, bgColor,
            std::move(idName));
  return {x2, y2};
}

void View::AddCandle(float z, const CandleBar& c, bool quote, bool showLabel, col::Color color) {
  double o = c.OpenPrice, cl = c.ClosePrice, hi = c.HighPrice, lo = c.LowPrice;
  // Only spans crossing the whole view are clamped.
  if (o > top_ && cl < bottom_) {
    o = top_;
    cl = bottom_;
  }
  if (cl > top_ && o < bottom_) {
    cl = top_;
    o = bottom_;
  }
  if (hi > top_ && lo < bottom_) {
    hi = top_;
    lo = bottom_;
  }
  const auto openTs = static_cast<double>(c.OpenTs);
  const auto closeTs = static_cast<double>(c.CloseTs);
  const auto lowTs = static_cast<double>(c.LowTs);
  const auto highTs = static_cast<double>(c.HighTs);
  const double weight = c.WeightPrice;
  static const std::vector<float> kSolid;
  AddRect(z, openTs, o, closeTs, cl, color);
  AddLine(z - 0.1f, lowTs, o, lowTs, lo, color, false, kSolid);
  AddLine(z - 0.1f, highTs, o, highTs, hi, color, false, kSolid);
  AddLine(z + 0.1f, openTs, o, closeTs, o, color, false, kSolid);
  AddLine(z + 0.2f, openTs, weight, closeTs, weight, col::Color{255, 255, 0, 255}, false, kSolid);
  if (showLabel) {
    const float delta = c.BuyFlow - c.SellFlow;
    const double value = quote ? weight * static_cast<double>(delta) : delta;
    AddTextRectScreenHeight(z + 1, openTs, hi, closeTs, 32, ext::AmountToString(value), color,
                            algn::AllignLeft, algn::AllignBottom);
  }
}

void View::AddCandleVolume(float z, const CandleBar& c, double maxVolume, double maxAbsDelta,
                           bool quote, bool volumeFilter, double yBase, double yTop,
                           col::Color color, bool showLabel) {
  // A zero maximum would put the bars at NaN: nothing to draw.
  const double scaleMax = volumeFilter ? maxAbsDelta : maxVolume;
  if (!(std::fabs(scaleMax) > 0)) return;
  double delta = static_cast<float>(c.BuyFlow - c.SellFlow);
  double volume = static_cast<float>(c.BuyFlow + c.SellFlow);
  if (quote) {
    delta *= c.WeightPrice;
    volume *= c.WeightPrice;
  }
  const double range = yTop - yBase;
  const double volumeTop = volume / maxVolume * range + yBase;
  const double deltaTop = volumeFilter ? std::fabs(delta) / maxAbsDelta * range + yBase
                                       : std::fabs(delta) / maxVolume * range + yBase;
  const auto openTs = static_cast<double>(c.OpenTs);
  const auto closeTs = static_cast<double>(c.CloseTs);
  if (!volumeFilter) AddRect(z, openTs, yBase, closeTs, volumeTop, col::Gray);
  AddRect(z, openTs, yBase, closeTs, deltaTop, color);
  if (showLabel) {
    const double top = volumeFilter ? deltaTop : volumeTop;
    const double value = volumeFilter ? delta : volume;
    AddTextRectScreenHeight(z + 1, openTs, top, closeTs, 32, ext::AmountToString(value), col::Gray,
                            algn::AllignLeft, algn::AllignBottom);
  }
}

// ---- rendering -------------------------------------------------------------------------------

bool View::ClipLine(base::Point& p1, base::Point& p2, double a, double b, double c, double d) {
  base::Line l{p1, p2};
  if (!l.ClipLine(a, b, c, d)) return false;
  p1 = l.Origin;
  p2 = l.Target;
  return true;
}

void View::Fill(LineBatch& lineBatch, RectBatch& rectBatch, TextBatch& textBatch) {
  const ViewProjection& vp = viewProjection_;
  for (LineObject& o : lines_) {
    base::Point p1 = vp.ToScreen(o.vX1, o.vY1);
    base::Point p2 = vp.ToScreen(o.vX2, o.vY2);
    if (!ClipLine(p1, p2, X, X + Width, Y, Y + Height)) continue;
    o.X1 = static_cast<float>(p1.X);
    o.Y1 = static_cast<float>(p1.Y);
    o.X2 = static_cast<float>(p2.X);
    o.Y2 = static_cast<float>(p2.Y);
    lineBatch.AddObject(o);
  }
  for (RectObject& o : rects_) {
    const base::Point c1 = vp.ToScreen(o.vX1, o.vY1);
    const base::Point c2 = vp.ToScreen(o.vX2, o.vY2);
    // The scissor cuts what lies outside; a rectangle with neither given corner inside is
    // dropped even when it covers the view.
    if (!vp.CheckInside(c1.X, c1.Y) && !vp.CheckInside(c2.X, c2.Y)) continue;
    o.X1 = static_cast<float>(c1.X);
    o.Y1 = static_cast<float>(c1.Y);
    o.X2 = static_cast<float>(c2.X);
    o.Y2 = static_cast<float>(c2.Y);
    rectBatch.AddObject(o);
  }
  textBatch.SetClip(static_cast<float>(X), static_cast<float>(Y), static_cast<float>(X + Width),
                    static_cast<float>(Y + Height));
  for (TextObject& o : texts_) {
    const base::Point p1 = vp.ToScreen(o.vX1, o.vY1);
    const base::Point p2 = vp.ToScreen(o.vX2, o.vY2);
    o.X = static_cast<float>(p1.X);
    o.Y = static_cast<float>(p1.Y);
    o.W = static_cast<float>(p2.X - p1.X);
    o.H = static_cast<float>(p2.Y - p1.Y);
    textBatch.AddObject(o);
  }
}

void View::Render() {
  CheckMainThread("View::Render");
  auto w = window_.lock();
  if (!w || !w->lineBatch_ || !w->rectBatch_ || !w->textBatch_) return;
  glEnable(GL_SCISSOR_TEST);
  // GL counts rows from the bottom.
  glScissor(X, w->Height - (Y + Height), std::max(Width, 0), std::max(Height, 0));
  w->lineBatch_->Clear();
  w->rectBatch_->Clear();
  w->textBatch_->Clear();
  Fill(*w->lineBatch_, *w->rectBatch_, *w->textBatch_);
  w->lineBatch_->Flush(projectionMatrix_);
  w->rectBatch_->Flush(projectionMatrix_);
  w->textBatch_->Flush(projectionMatrix_);
  glDisable(GL_SCISSOR_TEST);
}

ViewPoint View::PointInView(double sx, double sy) const {
  const int64_t ix = ext::ToInt64(sx);
  const int64_t iy = ext::ToInt64(sy);
  if (X <= ix && ix <= int64_t{X} + Width && Y <= iy && iy <= int64_t{Y} + Height) {
    return {true, name_, viewProjection_.FromScreen(sx, sy)};
  }
  return {};
}

}  // namespace app
