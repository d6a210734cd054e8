// Renders the two built-in glyph atlases from a monospaced TrueType face.
//
//   atlasgen [FONT] [OUTDIR]
//
// Each atlas is one row of fixed cells; cell k holds glyph k of the shared glyph list. The face
// is sized so that capitals fill exactly the rows the text layout expects and the advance fills
// exactly the ink columns; ink outside those columns is cut so that linear filtering never
// bleeds into a neighbouring cell. The output is deterministic for a given font file and
// FreeType version.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "client/app/glyphs.h"

namespace {

struct Geometry {
  app::AtlasLayout layout;
  int capTopRow;     // first row of a capital's ink
  int baseRow;       // first row below the baseline
  int inkLeft;       // first column a glyph may ink
  int inkColumns;    // columns a glyph may ink
  FT_Int32 hinting;  // FreeType load flags
};

// Hinting keeps flat and round tops and bottoms on whole rows: the light auto-hinter does so
// best in the small cells, the face's own instructions in the large ones (there the descenders
// end one row higher, on row 42).
constexpr Geometry kSmall{
    app::kAtlas1x, 5, 18, 2, 10, FT_LOAD_TARGET_LIGHT | FT_LOAD_FORCE_AUTOHINT};
constexpr Geometry kLarge{app::kAtlas2x, 10, 36, 4, 20, FT_LOAD_TARGET_NORMAL};

bool Fail(const std::string& msg) {
  std::fprintf(stderr, "atlasgen: %s\n", msg.c_str());
  return false;
}

FT_Outline* LoadOutline(FT_Face face, char32_t cp, FT_Int32 flags) {
  const FT_UInt idx = FT_Get_Char_Index(face, cp);
  if (idx == 0) return nullptr;
  if (FT_Load_Glyph(face, idx, flags | FT_LOAD_NO_BITMAP) != 0) return nullptr;
  if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return nullptr;
  return &face->glyph->outline;
}

bool Render(FT_Library lib, FT_Face face, const Geometry& g, const std::string& path) {
  const auto& L = g.layout;
  // Capital height and advance of the face in font units, measured on "H".
  FT_Outline* outline = LoadOutline(face, U'H', FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING);
  if (outline == nullptr) return Fail("face has no outline for H");
  FT_BBox box;
  FT_Outline_Get_CBox(outline, &box);
  const double capUnits = static_cast<double>(box.yMax);
  const double advanceUnits = static_cast<double>(face->glyph->metrics.horiAdvance);
  if (capUnits <= 0 || advanceUnits <= 0) return Fail("face has no usable metrics");

  // Pixels per em across and down (26.6), different on the two axes.
  const double em = face->units_per_EM;
  const auto ppemY =
      static_cast<FT_F26Dot6>(std::lround((g.baseRow - g.capTopRow) / capUnits * em * 64.0));
  const auto ppemX = static_cast<FT_F26Dot6>(std::lround(g.inkColumns / advanceUnits * em * 64.0));
  if (FT_Set_Char_Size(face, ppemX, ppemY, 72, 72) != 0) return Fail("cannot size the face");

  std::vector<unsigned char> cell(static_cast<size_t>(L.cellWidth * L.cellHeight));
  std::vector<unsigned char> rgba(
      static_cast<size_t>(L.imageWidth) * static_cast<size_t>(L.cellHeight) * 4, 0);
  for (size_t p = 3; p < rgba.size(); p += 4) rgba[p] = 255;

  long clipped = 0;
  for (size_t k = 0; k < app::kGlyphCount; ++k) {
    const char32_t cp = app::kGlyphs[k];
    outline = LoadOutline(face, cp, g.hinting);
    if (outline == nullptr) {
      if (cp == U' ') continue;
      return Fail("face has no glyph for U+" + std::to_string(static_cast<unsigned>(cp)));
    }
    // Pen origin at the first ink column on the baseline (bitmap y runs upwards).
    FT_Outline_Translate(outline, g.inkLeft * 64, (L.cellHeight - g.baseRow) * 64);

    std::fill(cell.begin(), cell.end(), 0);
    FT_Bitmap bm{};
    bm.rows = static_cast<unsigned>(L.cellHeight);
    bm.width = static_cast<unsigned>(L.cellWidth);
    bm.pitch = L.cellWidth;
    bm.buffer = cell.data();
    bm.pixel_mode = FT_PIXEL_MODE_GRAY;
    bm.num_grays = 256;
    if (FT_Outline_Get_Bitmap(lib, outline, &bm) != 0) return Fail("rasterizer failed");

    const int x0 = static_cast<int>(k) * L.cellWidth;
    for (int y = 0; y < L.cellHeight; ++y) {
      for (int x = 0; x < L.cellWidth; ++x) {
        int v = cell[static_cast<size_t>(y * L.cellWidth + x)];
        // Cut so that linear filtering never bleeds into the neighbouring cell.
        if (x < g.inkLeft || x >= g.inkLeft + g.inkColumns) {
          clipped += v;
          v = 0;
        }
        const size_t p = (static_cast<size_t>(y) * static_cast<size_t>(L.imageWidth) +
                          static_cast<size_t>(x0 + x)) *
                         4;
        rgba[p] = rgba[p + 1] = rgba[p + 2] = static_cast<unsigned char>(v);
      }
    }
  }
  if (clipped > 0)
    std::fprintf(stderr, "atlasgen: %s: coverage %ld cut at the cell sides\n", L.name, clipped);

  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  img.width = static_cast<png_uint_32>(L.imageWidth);
  img.height = static_cast<png_uint_32>(L.cellHeight);
  img.format = PNG_FORMAT_RGBA;
  if (!png_image_write_to_file(&img, path.c_str(), 0, rgba.data(), 0, nullptr))
    return Fail(path + ": " + img.message);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string font =
      argc > 1 ? argv[1] : "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
  const std::string outDir = argc > 2 ? argv[2] : ".";

  FT_Library lib;
  if (FT_Init_FreeType(&lib) != 0) return Fail("cannot start FreeType"), 1;
  FT_Face face;
  if (FT_New_Face(lib, font.c_str(), 0, &face) != 0) return Fail("cannot open " + font), 1;

  bool ok = true;
  for (const Geometry* g : {&kSmall, &kLarge}) {
    const std::string name = g->layout.name;  // "assets/<file>"
    const std::string path = outDir + "/" + name.substr(name.find('/') + 1);
    ok = Render(lib, face, *g, path) && ok;
  }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return ok ? 0 : 1;
}
