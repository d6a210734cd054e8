#pragma once
// The drawable objects of a view. Callers give data units (v*); the view writes the pixel
// fields when it renders. Plain values without GL, so a frame can be checked by its objects.
#include <string>
#include <vector>

#include "modules/ui/algn/algn.h"
#include "modules/ui/col/col.h"

namespace app {

struct LineObject {
  bool Interactive = false;  // never set: lines are not clickable
  std::string IDName;
  float Z = 0;
  float X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;  // framebuffer pixels, written at render time
  double vX1 = 0, vY1 = 0, vX2 = 0, vY2 = 0;
  float Width = 0;  // pixels
  col::Color Color;
  bool IsDashed = false;
  std::vector<float> Dash;  // pixels: dash length, gap length
};

struct RectObject {
  bool Interactive = false;
  std::string IDName;
  float Z = 0;
  float X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;       // pixels, written at render time
  double vX1 = 0, vY1 = 0, vX2 = 0, vY2 = 0;  // two opposite corners
  col::Color Color;
};

struct TextObject {
  bool Interactive = false;
  std::string IDName;  // reported by a click
  float Z = 0;
  float X = 0, Y = 0;                         // pixels of (vX1, vY1), written at render time
  double vX1 = 0, vY1 = 0, vX2 = 0, vY2 = 0;  // anchor; far corner of the box or button
  std::string Text;
  double FontSize = 0;  // pixels, display factor included
  col::Color Color;
  col::Color BgColor;
  bool InRect = false;  // fit the text into the box
  float W = 0, H = 0;   // box size in pixels, written at render time
  algn::Allign Align = algn::AllignCenter;
  algn::AllignV VAlign = algn::AllignMiddle;
};

}  // namespace app
