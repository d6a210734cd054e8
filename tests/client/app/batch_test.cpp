// Line and rectangle geometry as the batches record it (no GL needed).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "client/app/batch.h"

namespace app {
namespace {

struct Piece {
  float ax, ay, bx, by;
};

// Builds a line with Z 2 and colour {255, 0, 51, 255}, so the tests below can check that every
// vertex keeps Z 2 and that the colour turns into 1, 0, 0.2, 1 after dividing by 255.
LineObject Line(float x1, float y1, float x2, float y2, float width, bool dashed = false,
                std::vector<float> dash = {}) {
  LineObject o;
  o.X1 = x1;
  o.Y1 = y1;
  o.X2 = x2;
  o.Y2 = y2;
  o.Z = 2;
  o.Width = width;
  o.Color = {255, 0, 51, 255};
  o.IsDashed = dashed;
  o.Dash = std::move(dash);
  return o;
}

// The pieces of the only recorded line: vertex pairs for GL lines, for triangles the middle of
// each quad's start and end edge.
std::vector<Piece> Pieces(const LineBatch& b) {
  const auto& v = b.vertices();
  std::vector<Piece> out;
  // Vertices are packed as x, y, z per vertex, so component c of vertex i sits at i * 3 + c.
  auto at = [&](size_t i, int c) { return v[i * 3 + static_cast<size_t>(c)]; };
  // Only the first recorded line is read; at() throws if nothing was recorded.
  const auto n = static_cast<size_t>(b.vertexCounts().at(0));
  if (b.renderModes().at(0) == RenderLines) {
    for (size_t i = 0; i + 1 < n; i += 2)
      out.push_back({at(i, 0), at(i, 1), at(i + 1, 0), at(i + 1, 1)});
  } else {
    // Each thick piece is a quad of six vertices. Vertices i and i+1 are the two corners at the
    // start edge, and i+2 and i+4 are the corners at the end edge. For width 4 from (0,0) to
    // (10,0), the start corners (0,2) and (0,-2) average to (0,0), and the end corners (10,2) and
    // (10,-2) average to (10,0).
    for (size_t i = 0; i + 5 < n; i += 6) {
      out.push_back({(at(i, 0) + at(i + 1, 0)) / 2, (at(i, 1) + at(i + 1, 1)) / 2,
                     (at(i + 2, 0) + at(i + 4, 0)) / 2, (at(i + 2, 1) + at(i + 4, 1)) / 2});
    }
  }
  return out;
}

struct LineCase {
  std::string name;
  LineObject line;
  RenderMode mode;
  int vertices;
  std::vector<Piece> pieces;
};

TEST(LineBatchTest, GeometryOfThinThickAndDashedLines) {
  // In the dashed cases the period is dash plus gap. With {3, 2} over 10 px, pieces start at 0 and
  // 5, and the next would start at 10, the line's end, so there are two pieces and four vertices.
  // With {3, 4} over 9 px, the second piece would run from 7 to 10 and is cut to 9. A non-positive
  // period, such as 3 + (-5), draws solid.
  const std::vector<LineCase> cases = {
      {"width 1 is a GL line", Line(0, 0, 10, 5, 1), RenderLines, 2, {{0, 0, 10, 5}}},
      {"width 1.5 is two triangles", Line(0, 0, 10, 0, 1.5f), RenderTriangles, 6, {{0, 0, 10, 0}}},
      {"dashed, zero length", Line(3, 3, 3, 3, 1, true, {2, 2}), RenderLines, 0, {}},
      {"dash 3 gap 2 over 10 px",
       Line(0, 0, 10, 0, 1, true, {3, 2}),
       RenderLines,
       4,
       {{0, 0, 3, 0}, {5, 0, 8, 0}}},
      {"last piece cut at the end",
       Line(0, 0, 9, 0, 1, true, {3, 4}),
       RenderLines,
       4,
       {{0, 0, 3, 0}, {7, 0, 9, 0}}},
      {"no gap: pieces end to end",
       Line(0, 0, 12, 0, 1, true, {4, 0}),
       RenderLines,
       6,
       {{0, 0, 4, 0}, {4, 0, 8, 0}, {8, 0, 12, 0}}},
      {"vertical dashes run along the line",
       Line(5, 20, 5, 10, 1, true, {3, 2}),
       RenderLines,
       4,
       {{5, 20, 5, 17}, {5, 15, 5, 12}}},
      {"empty dashes draw nothing", Line(0, 0, 10, 0, 1, true, {0, 5}), RenderLines, 0, {}},
      {"zero period is solid", Line(0, 0, 10, 0, 1, true, {0, 0}), RenderLines, 2, {{0, 0, 10, 0}}},
      {"negative period is solid",
       Line(0, 0, 10, 0, 1, true, {3, -5}),
       RenderLines,
       2,
       {{0, 0, 10, 0}}},
      {"one-entry pattern is solid",
       Line(0, 0, 10, 0, 1, true, {3}),
       RenderLines,
       2,
       {{0, 0, 10, 0}}},
      {"pattern without the flag is solid",
       Line(0, 0, 10, 0, 1, false, {3, 2}),
       RenderLines,
       2,
       {{0, 0, 10, 0}}},
      {"thick dashes",
       Line(0, 0, 10, 0, 2, true, {3, 2}),
       RenderTriangles,
       12,
       {{0, 0, 3, 0}, {5, 0, 8, 0}}},
      {"NaN end draws nothing", Line(0, 0, NAN, 0, 1, true, {3, 2}), RenderLines, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LineBatch b;
    b.AddLine(c.line);
    // One line always gives one range starting at offset 0, even when it has no vertices.
    ASSERT_EQ(b.vertexOffsets(), std::vector<int32_t>{0});
    ASSERT_EQ(b.vertexCounts(), std::vector<int32_t>{c.vertices});
    ASSERT_EQ(b.renderModes(), std::vector<RenderMode>{c.mode});
    // Each vertex carries three position floats and four colour floats.
    ASSERT_EQ(b.vertices().size(), static_cast<size_t>(c.vertices) * 3);
    ASSERT_EQ(b.colors().size(), static_cast<size_t>(c.vertices) * 4);
    const auto got = Pieces(b);
    ASSERT_EQ(got.size(), c.pieces.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i].ax, c.pieces[i].ax, 1e-5) << "piece " << i;
      EXPECT_NEAR(got[i].ay, c.pieces[i].ay, 1e-5) << "piece " << i;
      EXPECT_NEAR(got[i].bx, c.pieces[i].bx, 1e-5) << "piece " << i;
      EXPECT_NEAR(got[i].by, c.pieces[i].by, 1e-5) << "piece " << i;
    }
    // Index 2, 5, 8 and so on is the z component of every vertex.
    for (size_t i = 2; i < b.vertices().size(); i += 3) EXPECT_EQ(b.vertices()[i], 2.0f);
  }
}

TEST(LineBatchTest, ThickSegmentIsOffsetPerpendicularByHalfTheWidth) {
  LineBatch b;
  b.AddLine(Line(0, 0, 10, 0, 4));
  // With width 4 the quad's corners are offset by ±2 perpendicular to the x axis. The vertex order
  // is start-top, start-bottom, end-top, start-bottom, end-bottom, end-top.
  const std::vector<float> horizontal = {0, 2,  2, 0,  -2, 2, 10, 2, 2,
                                         0, -2, 2, 10, -2, 2, 10, 2, 2};
  EXPECT_EQ(b.vertices(), horizontal);

  // Coinciding ends: offset (w/2, 0), no area.
  LineBatch p;
  p.AddLine(Line(5, 5, 5, 5, 4));
  // The six vertices lie only on (7,5) and (3,5), so both triangles are degenerate.
  const std::vector<float> point = {7, 5, 2, 3, 5, 2, 7, 5, 2, 3, 5, 2, 3, 5, 2, 7, 5, 2};
  EXPECT_EQ(p.vertices(), point);
}

TEST(LineBatchTest, ColoursAreChannelsOver255) {
  LineBatch b;
  b.AddLine(Line(0, 0, 1, 1, 1));
  const std::vector<float> c = {1, 0, 0.2f, 1, 1, 0, 0.2f, 1};
  EXPECT_EQ(b.colors(), c);
}

TEST(LineBatchTest, LinesGetConsecutiveRangesAndClearEmptiesEverything) {
  LineBatch b;
  b.AddLine(Line(0, 0, 10, 0, 1));                // 2 vertices
  b.AddLine(Line(0, 0, 0, 0, 1, true, {2, 2}));   // none
  b.AddLine(Line(0, 0, 10, 0, 3));                // 6
  b.AddLine(Line(0, 0, 10, 0, 1, true, {3, 2}));  // 4
  // Each offset is the previous offset plus the previous count: 0, 0+2, 2+0, 2+6. An empty line
  // takes no room but still gets its own entry.
  EXPECT_EQ(b.vertexOffsets(), (std::vector<int32_t>{0, 2, 2, 8}));
  EXPECT_EQ(b.vertexCounts(), (std::vector<int32_t>{2, 0, 6, 4}));
  EXPECT_EQ(b.renderModes(),
            (std::vector<RenderMode>{RenderLines, RenderLines, RenderTriangles, RenderLines}));
  b.Clear();
  EXPECT_TRUE(b.vertices().empty());
  EXPECT_TRUE(b.colors().empty());
  EXPECT_TRUE(b.vertexOffsets().empty());
  EXPECT_TRUE(b.vertexCounts().empty());
  EXPECT_TRUE(b.renderModes().empty());
}

TEST(LineBatchTest, DashPiecesAreBounded) {
  // Far longer than any view: the 32-bit position would take millions of steps.
  LineBatch b;
  // Thin dash pieces take two vertices each, so the cap on pieces bounds the vertex count at twice
  // that.
  b.AddLine(Line(0, 0, 1e12f, 0, 1, true, {1, 1}));
  EXPECT_GT(b.vertexCounts()[0], 0);
  EXPECT_LE(b.vertexCounts()[0], 2 * kMaxDashPieces);

  // A period below the float resolution of the position stops once it cannot advance.
  LineBatch tiny;
  // The period is far below the float step at these positions, so adding it cannot move the
  // position forward.
  tiny.AddLine(Line(0, 0, 1e9f, 0, 1, true, {1e-30f, 1e-30f}));
  EXPECT_LE(tiny.vertexCounts()[0], 2 * kMaxDashPieces);

  // A pattern finer than a pixel (from a file) is drawn solid, not piece by piece.
  for (const std::vector<float>& dash :
       {std::vector<float>{0.25f, 0.25f}, std::vector<float>{0.001f, 0.9f}}) {
    LineBatch fine;
    fine.AddLine(Line(0, 0, 1000, 0, 1, true, dash));
    ASSERT_EQ(fine.vertexCounts().size(), 1u);
    // Two vertices means a single solid GL line for the whole length.
    EXPECT_EQ(fine.vertexCounts()[0], 2) << dash[0];
  }
}

TEST(RectBatchTest, TwoTrianglesWithInterleavedColour) {
  RectBatch b;
  RectObject r;
  r.X1 = 1;
  r.Y1 = 2;
  r.X2 = 5;
  r.Y2 = 8;
  r.Z = -3;
  r.Color = {0, 255, 0, 128};
  b.AddRect(r);
  // Colour channels are divided by 255, so alpha 128 becomes about 0.502.
  const float a = 128.0f / 255.0f;
  // Rectangles interleave x, y, z with r, g, b, a, giving seven floats per vertex. The two
  // triangles share the (X1, Y1)–(X2, Y2) diagonal.
  const std::vector<float> want = {
      1, 2, -3, 0, 1, 0, a,  // (X1, Y1)
      5, 2, -3, 0, 1, 0, a,  // (X2, Y1)
      5, 8, -3, 0, 1, 0, a,  // (X2, Y2)
      1, 2, -3, 0, 1, 0, a,  // (X1, Y1)
      5, 8, -3, 0, 1, 0, a,  // (X2, Y2)
      1, 8, -3, 0, 1, 0, a,  // (X1, Y2)
  };
  EXPECT_EQ(b.vertices(), want);
}

TEST(RectBatchTest, EitherCornerOrderCoversTheSameArea) {
  // Each triangle spans 21 floats, which is three vertices of seven. The area is half the absolute
  // cross product of the edges from vertex 0 to vertices 1 and 2, which sit at floats 7 and 14.
  auto area = [](const std::vector<float>& v) {
    double sum = 0;
    for (size_t t = 0; t < 2; ++t) {
      const float* p = &v[t * 21];
      sum += std::fabs((p[7] - p[0]) * (p[15] - p[1]) - (p[14] - p[0]) * (p[8] - p[1])) / 2;
    }
    return sum;
  };
  // All four corner orders describe the same 4 by 3 rectangle, so the two triangles must cover 12
  // in every case.
  for (auto corners : {std::vector<float>{0, 0, 4, 3}, std::vector<float>{4, 3, 0, 0},
                       std::vector<float>{4, 0, 0, 3}, std::vector<float>{0, 3, 4, 0}}) {
    RectBatch b;
    RectObject r;
    r.X1 = corners[0];
    r.Y1 = corners[1];
    r.X2 = corners[2];
    r.Y2 = corners[3];
    b.AddRect(r);
    EXPECT_DOUBLE_EQ(area(b.vertices()), 12.0);
  }
}

TEST(BatchTest, FlushWithoutGlObjectsOnlyClears) {
  LineBatch l;
  l.AddLine(Line(0, 0, 1, 1, 1));
  // An empty argument gives Flush no GL objects to upload to. The batch is still emptied, and no
  // buffer size is recorded.
  l.Flush({});
  EXPECT_TRUE(l.vertices().empty());
  EXPECT_EQ(l.lastBufferSize(), 0);
  RectBatch r;
  // A value-initialised rectangle, with all corners at zero, is still recorded and then cleared.
  r.AddRect({});
  r.Flush({});
  EXPECT_TRUE(r.vertices().empty());
}

}  // namespace
}  // namespace app
