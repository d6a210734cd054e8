#pragma once
// A view: a named rectangle of the window's framebuffer with its own data range. Callers fill
// its object lists in data units every frame; rendering converts them to pixels, clips lines to
// the rectangle and draws lines, then rectangles, then texts, confined by a scissor.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/app/batch.h"
#include "client/app/objects.h"
#include "modules/base/base.h"
#include "modules/ui/algn/algn.h"
#include "modules/ui/col/col.h"

namespace app {

class Window;
class TextBatch;

// Conversion values of a view, rebuilt when its range or the window size changes. A zero
// width, height or data range gives a reciprocal of 0 rather than an infinity.
struct ViewProjection {
  int ScreenWidth = 0, ScreenHeight = 0;
  double LeftX = 0, InvXRange = 0, BottomY = 0, InvYRange = 0;
  double ScreenWidthF = 0, ScreenHeightF = 0;
  double InvScreenWidthF = 0, InvScreenHeightF = 0;
  double XRange = 0, YRange = 0;
  double OffsetX = 0, OffsetY = 0;
  double ProjectWidth = 0, ProjectHeight = 0;
  double InvProjectWidth = 0, InvProjectHeight = 0;

  static ViewProjection Make(int x, int y, int width, int height, double left, double right,
                             double top, double bottom, int screenWidth, int screenHeight);

  // Data to framebuffer pixels: data left at the left edge, data top at the top edge.
  base::Point ToScreen(double x, double y) const;
  base::Point FromScreen(double sx, double sy) const;
  // Inside the view's rectangle, edges included.
  bool CheckInside(double sx, double sy) const;
  // The data height of px pixels (negative when top < bottom).
  double PixelHeightToProjection(double px) const;
};

// The window's orthographic projection: framebuffer pixels, y downwards, depth -10..10.
struct WindowProjection {
  float left = 0, right = 0, bottom = 0, top = 0, near = -10, far = 10;
  Matrix GetOrthoMatrix() const;
};

// The result of locating a framebuffer point.
struct ViewPoint {
  bool inside = false;
  std::string name;
  base::Point point;  // data units; zero when outside
};

// How a text looks and sits on its anchor: font size in logical pixels, colour, background
// (transparent: none) and the two alignments.
// One candle as a view draws it: times in ms, prices and flows as the candle store holds them.
struct CandleBar {
  int64_t OpenTs = 0;
  int64_t CloseTs = 0;
  int64_t HighTs = 0;
  int64_t LowTs = 0;
  float OpenPrice = 0;
  float ClosePrice = 0;
  float HighPrice = 0;
  float LowPrice = 0;
  float WeightPrice = 0;
  float BuyFlow = 0;
  float SellFlow = 0;
};

struct TextStyle {
  double fontSize = 14;
  col::Color color = col::White;
  col::Color bg = col::Transparent;
  algn::Allign align = algn::AllignLeft;
  algn::AllignV valign = algn::AllignMiddle;
};

// Exactly n characters (code points): blanks appended, or cut to n - 1 characters and ".".
// n = 0 (and, not occurring in practice, a negative n) gives the empty text for a longer s.
std::string AdjustStringTo(std::string_view s, int n);

class View {
 public:
  // Made by Window::AddView.
  View(std::weak_ptr<app::Window> window, std::string name, int x, int y, int width, int height,
       double left, double right, double top, double bottom, double dpx, const Matrix& ortho,
       int screenWidth, int screenHeight);

  // The owning window; empty once it is gone.
  std::shared_ptr<app::Window> window() const { return window_.lock(); }
  const std::string& name() const { return name_; }
  double dpx() const { return dpx_; }
  double left() const { return left_; }
  double right() const { return right_; }
  double top() const { return top_; }
  double bottom() const { return bottom_; }
  const ViewProjection& viewProjection() const { return viewProjection_; }
  const Matrix& projectionMatrix() const { return projectionMatrix_; }

  // The view's rectangle in framebuffer pixels (origin top left, y down); resize callbacks
  // change them.
  int X = 0, Y = 0, Width = 0, Height = 0;
  // When set, left presses are matched against the view's objects.
  bool Interactive = false;

  void UpdateViewProjection(double left, double right, double top, double bottom);
  // After a framebuffer resize: new matrix, the resize callback, then new conversions.
  void UpdateWindowSize();
  void SetResizeCallback(std::function<void(View&)> fn) { onResize_ = std::move(fn); }
  void ClearObjects();

  // The objects of the current frame, in drawing order.
  std::vector<LineObject>& lines() { return lines_; }
  std::vector<RectObject>& rects() { return rects_; }
  std::vector<TextObject>& texts() { return texts_; }
  const std::vector<LineObject>& lines() const { return lines_; }
  const std::vector<RectObject>& rects() const { return rects_; }
  const std::vector<TextObject>& texts() const { return texts_; }

  // Adding objects; coordinates in data units, font sizes in logical pixels.
  void AddLine(float z, double x1, double y1, double x2, double y2, col::Color color, bool isDashed,
               const std::vector<float>& dash);
  void AddRect(float z, double x1, double y1, double x2, double y2, col::Color color);
  void AddText(float z, double x, double y, std::string text, double fontSize, col::Color color,
               bool inRect, double x2, double y2, algn::Allign align, algn::AllignV valign);
  void AddTextBg(float z, double x1, double y1, double x2, double y2, std::string text,
                 double fontSize, col::Color color, col::Color bgColor, algn::Allign align,
                 algn::AllignV valign);
  // A text at (x, y) in a style; (x2, y2) is kept as the object's second corner and does not
  // move the text.
  void AddText(float z, double x, double y, std::string text, const TextStyle& style, double x2 = 0,
               double y2 = 0);
  // A text fitted into a box px logical pixels high standing on y1, from x1 to x2.
  void AddTextRectScreenHeight(float z, double x1, double y1, double x2, double px,
                               std::string text, col::Color color, algn::Allign align,
                               algn::AllignV valign);
  void AddButton(float z, double x1, double y1, double x2, double y2, std::string text,
                 double fontSize, col::Color color, algn::Allign align, algn::AllignV valign,
                 col::Color bgColor, std::string idName);
  // The width of n glyph cells at a font size and display factor, as a button measures it.
  static double CellsWidth(int n, double fontSize, double dpx);
  // A button n characters wide; returns its far corner so buttons can be chained. For views
  // whose data units are pixels with y downwards.
  std::pair<double, double> AddButtonLen(float z, double x, double y, std::string_view text, int n,
                                         double fontSize, col::Color color, col::Color bgColor,
                                         algn::Allign align, algn::AllignV valign,
                                         std::string idName);
  void AddCandle(float z, const CandleBar& candle, bool quote, bool showLabel, col::Color color);
  void AddCandleVolume(float z, const CandleBar& candle, double maxVolume, double maxAbsDelta,
                       bool quote, bool volumeFilter, double yBase, double yTop, col::Color color,
                       bool showLabel);

  // Converts the objects to pixels and hands them to the batches (no GL): lines clipped to the
  // rectangle, rectangles with a corner inside, every text.
  void Fill(LineBatch& lines, RectBatch& rects, TextBatch& texts);
  // Draws the view through its window's batches, confined to its rectangle.
  void Render();

  // Cohen-Sutherland clip of p1-p2 to [min(a,b), max(a,b)] x [min(c,d), max(c,d)]; the points
  // change only when something remains.
  static bool ClipLine(base::Point& p1, base::Point& p2, double a, double b, double c, double d);
  // Whether a framebuffer point lies in the view (truncated to whole pixels, edges included),
  // with the untruncated point in data units.
  ViewPoint PointInView(double sx, double sy) const;

 private:
  void rebuildProjection();

  std::weak_ptr<app::Window> window_;
  Matrix projectionMatrix_{};
  std::string name_;
  double left_ = 0, right_ = 0, top_ = 0, bottom_ = 0;
  ViewProjection viewProjection_;
  double dpx_ = 1;
  int screenWidth_ = 0, screenHeight_ = 0;
  std::function<void(View&)> onResize_;
  std::vector<LineObject> lines_;
  std::vector<RectObject> rects_;
  std::vector<TextObject> texts_;
};

}  // namespace app
