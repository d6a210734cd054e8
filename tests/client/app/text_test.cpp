// Glyph atlas layout, the built-in atlas images and text measuring and placement.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "client/app/atlas.h"
#include "client/app/glyphs.h"
#include "client/app/text.h"
#include "testutil/temp_dir.h"

namespace app {
namespace {

std::shared_ptr<const TextureAtlas> Atlas(double dpx) {
  return std::make_shared<TextureAtlas>(AtlasForLayout(dpx));
}

// Cell index of a character's glyph; -1 when it has none.
int Cell(const TextureAtlas& a, char32_t c) {
  // Cell recovers a glyph's cell from its left texture edge: U1 times TexWidth gives the left
  // pixel column, and adding 0.5 before the integer cast makes a float like 475.9999 round to 476
  // instead of truncating to 475. Dividing by CellWidth then gives the cell. For example, 'A' at
  // 1x has U1 = 34 * 14 / 2304, which maps back to column 476, and 476 / 14 = 34.
  auto it = a.Glyphs.find(static_cast<int32_t>(c));
  if (it == a.Glyphs.end()) return -1;
  return static_cast<int>(it->second.U1 * static_cast<float>(a.TexWidth) + 0.5f) / a.CellWidth;
}

// A display factor of exactly 1 gives the 2304-wide atlas with 14 x 24 cells. Each other factor
// tried here, including 0 and 1.5, gives the 4608-wide atlas with 28 x 48 cells. The texture is
// one cell high, so all glyphs share one row. Both layouts fit 164 cells per row (2304 / 14 and
// 4608 / 28 both truncate to 164). The base font size equals the cell height and the advance
// equals the cell width.
TEST(AtlasTest, LayoutByDisplayFactor) {
  struct Case {
    double dpx;
    int width, cellW, cellH;
  };
  for (const Case& c : {Case{1, 2304, 14, 24}, Case{2, 4608, 28, 48}, Case{3, 4608, 28, 48},
                        Case{0, 4608, 28, 48}, Case{1.5, 4608, 28, 48}}) {
    SCOPED_TRACE(c.dpx);
    const TextureAtlas a = AtlasForLayout(c.dpx);
    EXPECT_EQ(a.TexWidth, c.width);
    EXPECT_EQ(a.TexHeight, c.cellH);
    EXPECT_EQ(a.BaseFontSize, static_cast<float>(c.cellH));
    EXPECT_EQ(a.CellWidth, c.cellW);
    EXPECT_EQ(a.CellHeight, c.cellH);
    EXPECT_EQ(a.CharsPerRow, 164);
    EXPECT_EQ(a.Advance, static_cast<float>(c.cellW));
    EXPECT_EQ(a.Glyphs.size(), kGlyphCount);
  }
}

TEST(AtlasTest, GlyphCells) {
  const TextureAtlas a = AtlasForLayout(1);
  struct Case {
    char32_t c;
    int cell;
  };
  // Cells follow the order of kGlyphs, not code-point order; '\\' sits at 7, before '\'' at 8.
  // Characters absent from the table, such as ']', Ё, ё, the euro sign and the variation selector,
  // have no entry and give -1. А..Я fill 32 cells from 94 and а..я the next 32 from 126.
  for (const Case& c :
       {Case{U' ', 0}, Case{U'&', 6}, Case{U'\\', 7}, Case{U'\'', 8}, Case{U'A', 34},
        Case{U'Z', 59}, Case{U'[', 60}, Case{U'^', 61}, Case{U'a', 64}, Case{U'~', 93},
        Case{U'А', 94}, Case{U'Я', 125}, Case{U'а', 126}, Case{U'я', 157}, Case{U']', -1},
        Case{U'Ё', -1}, Case{U'ё', -1}, Case{U'€', -1}, Case{U'\uFE0E', -1}}) {
    // The code point is printed in hex so a failing non-ASCII case can be identified in the
    // output.
    EXPECT_EQ(Cell(a, c.c), c.cell) << "U+" << std::hex << static_cast<unsigned>(c.c);
  }
  // 'A' covers columns 476 to 490 of 2304. Because the atlas is a single row, V always spans the
  // full height from 0 to 1.
  const GlyphInfo& g = a.Glyphs.at('A');
  EXPECT_FLOAT_EQ(g.U1, 34 * 14 / 2304.0f);
  EXPECT_FLOAT_EQ(g.U2, 35 * 14 / 2304.0f);
  EXPECT_EQ(g.V1, 0.0f);
  EXPECT_EQ(g.V2, 1.0f);
}

// ---- the built-in images -------------------------------------------------------------------

struct Ink {
  // Ink is the bounding box of nonzero coverage inside one cell, in cell-local pixels. All fields
  // stay at -1 when the cell has no ink.
  int top = -1, bottom = -1, left = -1, right = -1;
};

// Coverage holds one byte per pixel across the whole image width, so pixel (x, y) of a cell is at
// y * imageWidth + cell * cellWidth + x. The scan runs row by row: top is set at the first inked
// row, bottom moves down to the last one, and left and right keep the minimum and maximum column.
Ink InkOf(const std::vector<unsigned char>& cov, const AtlasLayout& L, int cell) {
  Ink ink;
  for (int y = 0; y < L.cellHeight; ++y) {
    for (int x = 0; x < L.cellWidth; ++x) {
      if (cov[static_cast<size_t>(y * L.imageWidth + cell * L.cellWidth + x)] == 0) continue;
      if (ink.top < 0) ink.top = y;
      ink.bottom = y;
      if (ink.left < 0 || x < ink.left) ink.left = x;
      if (x > ink.right) ink.right = x;
    }
  }
  return ink;
}

// A glyph's position in kGlyphs is its cell index in the image; the search returns -1 for a
// character that is not listed.
int CellOf(char32_t c) {
  for (size_t k = 0; k < kGlyphCount; ++k)
    if (kGlyphs[k] == c) return static_cast<int>(k);
  return -1;
}

// For each built-in layout, the decoded PNG must be exactly one cell row high and pure opaque
// grey. Capitals and digits share the same top and bottom rows, and x-height letters share a top
// row. Descenders must end below the midpoint between the cap bottom and the descent line, but not
// past that line. No glyph except the space may be blank, and every glyph's ink must stay within
// the column limits.
TEST(AtlasTest, BuiltinImagesKeepTheCellLayout) {
  struct Case {
    AtlasLayout layout;
    int capTop, capBottom, xTop, descent, inkLeft, inkRight;
  };
  for (const Case& c :
       {Case{kAtlas1x, 5, 17, 8, 21, 2, 11}, Case{kAtlas2x, 10, 35, 16, 43, 4, 23}}) {
    const AtlasLayout& L = c.layout;
    SCOPED_TRACE(L.name);
    BuiltinAssets files;
    // Open returns an error value that tests true on failure, so ASSERT_FALSE here means the asset
    // opened.
    ASSERT_FALSE(files.Open(L.name));
    auto bytes = files.ReadAll();
    ASSERT_FALSE(bytes.err);
    auto img = DecodePng(bytes.value);
    ASSERT_FALSE(img.err) << img.err.message();
    ASSERT_EQ(img.value.width, L.imageWidth);
    ASSERT_EQ(img.value.height, L.cellHeight);
    // Opaque grey: white glyphs on black.
    const auto& px = img.value.pixels;
    // Pixels are RGBA, 4 bytes each: alpha must be 255 and red, green and blue must be equal.
    for (size_t i = 0; i < px.size(); i += 4) {
      ASSERT_EQ(px[i + 3], 255);
      ASSERT_TRUE(px[i] == px[i + 1] && px[i] == px[i + 2]);
    }
    auto cov = LoadAtlasCoverage(L, files);
    ASSERT_FALSE(cov.err);
    // Cells 158..163 and the few columns after the last cell are black.
    for (int y = 0; y < L.cellHeight; ++y)
      for (int x = static_cast<int>(kGlyphCount) * L.cellWidth; x < L.imageWidth; ++x)
        ASSERT_EQ(cov.value[static_cast<size_t>(y * L.imageWidth + x)], 0) << x << "," << y;
    EXPECT_EQ(InkOf(cov.value, L, 0).top, -1) << "the space is blank";
    for (char32_t ch : {U'H', U'E', U'T', U'O', U'0', U'3', U'8', U'Б', U'Ж'}) {
      const Ink ink = InkOf(cov.value, L, CellOf(ch));
      EXPECT_EQ(ink.top, c.capTop) << static_cast<unsigned>(ch);
      EXPECT_EQ(ink.bottom, c.capBottom) << static_cast<unsigned>(ch);
    }
    for (char32_t ch : {U'x', U'a', U'z', U'п'}) {
      EXPECT_EQ(InkOf(cov.value, L, CellOf(ch)).top, c.xTop) << static_cast<unsigned>(ch);
    }
    for (char32_t ch : {U'p', U'g', U'y', U'q', U'р', U'у'}) {
      const int bottom = InkOf(cov.value, L, CellOf(ch)).bottom;
      // The lower bound is the midpoint between cap bottom and descent. At 1x it is 17 + (21 - 17)
      // / 2 = 19, so a descender must end on row 20 or 21; at 2x it is 35 + 4 = 39, allowing rows
      // 40 to 43.
      EXPECT_GT(bottom, c.capBottom + (c.descent - c.capBottom) / 2) << static_cast<unsigned>(ch);
      EXPECT_LE(bottom, c.descent) << static_cast<unsigned>(ch);
    }
    // Starting from k = 1 skips the space, which the check above already showed is blank. At 1x,
    // ink must lie within columns 2 to 11 of the 14.
    for (size_t k = 1; k < kGlyphCount; ++k) {
      const Ink ink = InkOf(cov.value, L, static_cast<int>(k));
      ASSERT_GE(ink.top, 0) << "glyph " << k << " is blank";
      EXPECT_GE(ink.left, c.inkLeft) << "glyph " << k;
      EXPECT_LE(ink.right, c.inkRight) << "glyph " << k;
    }
  }
}

#ifdef QUILMON_ATLASGEN
// The committed images are what the generator makes from the installed face.
TEST(AtlasTest, GeneratorReproducesTheCommittedImages) {
  const char* font = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
  // The test is skipped rather than failed when the font file cannot be opened.
  if (!std::ifstream(font)) GTEST_SKIP() << "font not installed";
  testutil::TempDir dir("atlasgen");
  const std::string cmd = std::string(QUILMON_ATLASGEN) + " " + font + " " + dir.Path();
  // std::system returns 0 only when the generator exits successfully.
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  // slurp reads a whole file as bytes and yields an empty vector when the file is missing. The
  // made.empty() check stops two missing files from comparing equal.
  auto slurp = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
  };
  for (const char* name : {"2304_14_24.png", "4608_28_48.png"}) {
    const auto made = slurp(dir.Join(name));
    const auto committed = slurp(std::string(QUILMON_SOURCE_DIR) + "/assets/" + name);
    EXPECT_FALSE(made.empty());
    EXPECT_TRUE(made == committed) << name << " differs from the generator's output";
  }
}
#endif

// ---- loading failures ------------------------------------------------------------------------

class FakeSource : public AssetSource {
 public:
  // With default-constructed errors the fake reports success, so each case sets only the one
  // failure it tests. Open ignores the name it is given.
  ext::Error openErr;
  ext::Error readErr;
  std::vector<unsigned char> bytes;
  ext::Error Open(std::string_view) override { return openErr; }
  ext::Result<std::vector<unsigned char>> ReadAll() override { return {bytes, readErr}; }
};

// Png encodes pixels with libpng's simplified API. The png_image must be zeroed before use. The
// first call, with a null buffer, only reports the needed size; the second writes the data, and
// the final resize trims to the size actually written. A row stride of 0 lets libpng derive it
// from the width and format.
std::vector<unsigned char> Png(int w, int h, png_uint_32 format,
                               const std::vector<unsigned char>& pixels) {
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  img.width = static_cast<png_uint_32>(w);
  img.height = static_cast<png_uint_32>(h);
  img.format = format;
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&img, nullptr, &size, 0, pixels.data(), 0, nullptr);
  std::vector<unsigned char> out(size);
  EXPECT_TRUE(png_image_write_to_memory(&img, out.data(), &size, 0, pixels.data(), 0, nullptr));
  out.resize(size);
  return out;
}

// Each failure stage has its own prefix, "Cannot load", "Cannot read" or "Cannot decode font
// atlas:", with the cause appended and no space between them. For decode failures the cause comes
// from the decoder, so only the prefix and a non-empty remainder are checked.
TEST(AtlasTest, LoadFailuresCarryTheirMessages) {
  BuiltinAssets builtin;
  const auto missing = builtin.Open("assets/missing.png");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing.message(), "open assets/missing.png: file does not exist");

  FakeSource cannotOpen;
  cannotOpen.openErr = ext::Error("open assets/2304_14_24.png: file does not exist");
  auto r = LoadAtlasCoverage(kAtlas1x, cannotOpen);
  EXPECT_EQ(r.err.message(),
            "Cannot load font atlas:open assets/2304_14_24.png: file does not exist");

  FakeSource cannotRead;
  cannotRead.readErr = ext::Error("read: input/output error");
  r = LoadAtlasCoverage(kAtlas1x, cannotRead);
  EXPECT_EQ(r.err.message(), "Cannot read font atlas:read: input/output error");

  FakeSource notPng;
  notPng.bytes = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0, 0, 0};
  r = LoadAtlasCoverage(kAtlas1x, notPng);
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err.message().rfind("Cannot decode font atlas:", 0), 0u) << r.err.message();
  EXPECT_GT(r.err.message().size(), std::string("Cannot decode font atlas:").size());

  FakeSource truncated;
  truncated.bytes = Png(4, 1, PNG_FORMAT_RGBA, std::vector<unsigned char>(16, 255));
  // Cutting 20 bytes removes the 12-byte IEND chunk and the end of the image data, which leaves a
  // PNG that starts correctly but is incomplete.
  truncated.bytes.resize(truncated.bytes.size() - 20);
  r = LoadAtlasCoverage(kAtlas1x, truncated);
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err.message().rfind("Cannot decode font atlas:", 0), 0u) << r.err.message();
}

TEST(AtlasTest, OtherPixelFormatsAreConvertedAndMissingPixelsAreBlack) {
  // A 3 x 2 grey image: its values become the red channel; beyond it everything is 0.
  FakeSource grey;
  // The 3 x 2 grey image is placed into the full 2304 x 24 coverage buffer, so its second row
  // starts at index 2304.
  grey.bytes = Png(3, 2, PNG_FORMAT_GRAY, {10, 20, 30, 40, 50, 60});
  auto r = LoadAtlasCoverage(kAtlas1x, grey);
  ASSERT_FALSE(r.err) << r.err.message();
  ASSERT_EQ(r.value.size(), 2304u * 24u);
  EXPECT_EQ(r.value[0], 10);
  EXPECT_EQ(r.value[2], 30);
  EXPECT_EQ(r.value[2304], 40);
  EXPECT_EQ(r.value[2304 + 2], 60);
  EXPECT_EQ(r.value[3], 0);
  EXPECT_EQ(r.value[2 * 2304], 0);
}

TEST(AtlasDeathTest, UnusableImageStopsWithStatusOne) {
  // The threadsafe style re-runs the test binary for each death check instead of forking the
  // current process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  FakeSource notPng;
  notPng.bytes = {1, 2, 3};
  // createTextureAtlas logs a date and time prefix, then the loader's message, and exits with
  // status 1. The first pattern anchors the timestamp format; the others anchor the message and
  // its trailing newline at the end.
  EXPECT_EXIT(createTextureAtlas(1, notPng), testing::ExitedWithCode(1),
              "^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} Cannot decode font atlas:");
  FakeSource missing;
  missing.openErr = ext::Error("open assets/4608_28_48.png: file does not exist");
  EXPECT_EXIT(createTextureAtlas(2, missing), testing::ExitedWithCode(1),
              " Cannot load font atlas:open assets/4608_28_48.png: file does not exist\n$");
  FakeSource unreadable;
  unreadable.readErr = ext::Error("short read");
  EXPECT_EXIT(createTextureAtlas(1, unreadable), testing::ExitedWithCode(1),
              " Cannot read font atlas:short read\n$");
}

// ---- measuring and placing -------------------------------------------------------------------

TextObject Text(std::string s, float x, float y, double fontSize, algn::Allign a, algn::AllignV v) {
  TextObject o;
  o.Text = std::move(s);
  o.X = x;
  o.Y = y;
  o.FontSize = fontSize;
  o.Align = a;
  o.VAlign = v;
  o.Z = 1.5f;
  o.Color = {1, 2, 3, 4};
  o.BgColor = {5, 6, 7, 8};
  return o;
}

// Box turns on rectangle mode with a font size of 0, so the box size alone decides the scale.
TextObject Box(std::string s, float x, float y, float w, float h, algn::Allign a, algn::AllignV v) {
  TextObject o = Text(std::move(s), x, y, 0, a, v);
  o.InRect = true;
  o.W = w;
  o.H = h;
  return o;
}

struct PlaceCase {
  std::string name;
  double dpx;
  TextObject obj;
  float x, y, cellW, cellH;
  size_t chars;
};

TEST(TextBatchTest, MeasuringAndPlacement) {
  using namespace algn;
  // These codes are outside the named alignments; the cases expect them to fall back to centre and
  // middle.
  const auto other = static_cast<Allign>(7);
  const auto otherV = static_cast<AllignV>(-2);
  const std::vector<PlaceCase> cases = {
      // Anchor mode: s = 12 / 24, 3 cells of 7 x 12 px.
      {"centred on the anchor", 1, Text("abc", 100, 50, 12, AllignCenter, AllignMiddle), 89.5f, 44,
       7, 12, 3},
      {"left, above the anchor", 1, Text("abc", 100, 50, 12, AllignLeft, AllignTop), 100, 38, 7, 12,
       3},
      {"right, below the anchor", 1, Text("abc", 100, 50, 12, AllignRight, AllignBottom), 79, 50, 7,
       12, 3},
      {"unknown codes centre", 1, Text("abc", 100, 50, 12, other, otherV), 89.5f, 44, 7, 12, 3},
      {"font size 0 is the cell size", 1, Text("ab", 0, 0, 0, AllignLeft, AllignBottom), 0, 0, 14,
       24, 2},
      {"font size 0 on the large atlas", 2, Text("ab", 0, 0, 0, AllignLeft, AllignBottom), 0, 0, 28,
       48, 2},
      {"large atlas scales from 48", 2, Text("ab", 10, 10, 24, AllignLeft, AllignBottom), 10, 10,
       14, 24, 2},
      // Six Cyrillic letters (12 bytes) measure six cells, like six Latin ones.
      {"Cyrillic counts characters", 1,
       Text("\u041F\u0440\u0438\u0432\u0435\u0442", 100, 0, 24, AllignRight, AllignBottom), 16, 0,
       14, 24, 6},
      {"Latin of the same length", 1, Text("privet", 100, 0, 24, AllignRight, AllignBottom), 16, 0,
       14, 24, 6},
      // Each invalid byte is one character (a blank cell).
      {"invalid bytes count one each", 1,
       Text("a\xff\xe2\x82z", 100, 0, 24, AllignRight, AllignBottom), 30, 0, 14, 24, 5},
      // Box mode: 4 cells in 100 x 10 px, s = min(0.9*100/56, 0.9*10/24) = 0.375: 21 x 9 px.
      {"box centred", 1, Box("abcd", 0, 0, 100, 10, AllignCenter, AllignMiddle), 39.5f, 0.5f, 5.25f,
       9, 4},
      {"box left top", 1, Box("abcd", 0, 0, 100, 10, AllignLeft, AllignTop), 0, 0, 5.25f, 9, 4},
      {"box right bottom", 1, Box("abcd", 0, 0, 100, 10, AllignRight, AllignBottom), 79, 1, 5.25f,
       9, 4},
      // A narrow box: the width decides, s = 0.9 * 28 / 28.
      {"narrow box", 1, Box("ab", 0, 0, 28, 100, AllignLeft, AllignTop), 0, 0, 12.6f, 21.6f, 2},
      {"box without width is an anchor", 1,
       [] {
         TextObject o = Box("abc", 100, 50, 0, 10, algn::AllignCenter, algn::AllignMiddle);
         o.FontSize = 12;
         return o;
       }(),
       89.5f, 44, 7, 12, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TextBatch b(Atlas(c.dpx));
    b.AddText(c.obj);
    const auto& v = b.vertices();
    // Each character becomes 6 vertices, two triangles. v[2] is the corner opposite v[0], so their
    // difference is the cell size.
    ASSERT_EQ(v.size(), c.chars * 6);
    EXPECT_NEAR(v[0].X, c.x, 1e-4);
    EXPECT_NEAR(v[0].Y, c.y, 1e-4);
    EXPECT_NEAR(v[2].X - v[0].X, c.cellW, 1e-4);
    EXPECT_NEAR(v[2].Y - v[0].Y, c.cellH, 1e-4);
    // Monospaced: every character advances one cell.
    for (size_t i = 1; i < c.chars; ++i) EXPECT_NEAR(v[i * 6].X - v[(i - 1) * 6].X, c.cellW, 1e-4);
  }
}

TEST(TextBatchTest, QuadsCarryTexCoordsColoursAndDepth) {
  const auto atlas = Atlas(1);
  TextBatch b(atlas);
  b.AddText(Text("A]", 0, 0, 24, algn::AllignLeft, algn::AllignBottom));
  const auto& v = b.vertices();
  ASSERT_EQ(v.size(), 12u);
  const GlyphInfo& a = atlas->Glyphs.at('A');
  // The two triangles share the diagonal from the top-left to the bottom-right corner. U1 and V1
  // belong to x 0, y 0.
  const float expect[6][4] = {{0, 0, a.U1, a.V1}, {14, 0, a.U2, a.V1},  {14, 24, a.U2, a.V2},
                              {0, 0, a.U1, a.V1}, {14, 24, a.U2, a.V2}, {0, 24, a.U1, a.V2}};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(v[i].X, expect[i][0]);
    EXPECT_EQ(v[i].Y, expect[i][1]);
    EXPECT_EQ(v[i].U, expect[i][2]);
    EXPECT_EQ(v[i].V, expect[i][3]);
    EXPECT_EQ(v[i].Z, 1.5f);
    EXPECT_EQ(v[i].Color, (std::array<uint8_t, 4>{1, 2, 3, 4}));
    EXPECT_EQ(v[i].BgColor, (std::array<uint8_t, 4>{5, 6, 7, 8}));
  }
  // "]" has no glyph: the blank cell of the space, still with its background.
  const GlyphInfo& space = atlas->Glyphs.at(' ');
  // The second character starts one 14 px advance along.
  EXPECT_EQ(v[6].X, 14);
  EXPECT_EQ(v[6].U, space.U1);
  EXPECT_EQ(v[8].U, space.U2);
  EXPECT_EQ(v[6].BgColor, (std::array<uint8_t, 4>{5, 6, 7, 8}));
}

TEST(TextBatchTest, GlyphsOfEachCharacter) {
  const auto atlas = Atlas(1);
  struct Case {
    std::string text;
    int cell;
  };
  for (const Case& c :
       {Case{"A", 34}, Case{"\\", 7}, Case{"[", 60}, Case{"~", 93}, Case{"\u0410", 94},
        Case{"\u044F", 157}, Case{"]", 0}, Case{"\xff", 0}, Case{"\xd0", 0}, Case{"\u20AC", 0}}) {
    TextBatch b(atlas);
    b.AddText(Text(c.text, 0, 0, 24, algn::AllignLeft, algn::AllignBottom));
    ASSERT_EQ(b.vertices().size(), 6u) << c.text;
    // U * 2304 / 14, rounded, recovers the cell. A character with no glyph, a lone 0xff byte, a
    // lead byte without its continuation, and the euro sign all land on cell 0, the space.
    EXPECT_EQ(static_cast<int>(b.vertices()[0].U * 2304 / 14 + 0.5f), c.cell) << c.text;
  }
}

TEST(TextBatchTest, EmptyTextAddsNothingAndClearEmpties) {
  TextBatch b(Atlas(1));
  b.AddText(Text("", 0, 0, 12, algn::AllignLeft, algn::AllignTop));
  EXPECT_TRUE(b.vertices().empty());
  b.AddText(Text("ab", 0, 0, 12, algn::AllignLeft, algn::AllignTop));
  b.AddText(Text("c", 0, 0, 12, algn::AllignLeft, algn::AllignTop));
  // Vertices build up across AddText calls, three characters giving 18, until Clear empties them.
  EXPECT_EQ(b.vertices().size(), 18u);
  b.Clear();
  EXPECT_TRUE(b.vertices().empty());
}

}  // namespace
}  // namespace app
