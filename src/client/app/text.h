#pragma once
// The text batch: each text object becomes one textured quad per character, measured, scaled
// and placed by its alignment, around an anchor point or fitted into a box. The font is
// monospaced, so a text's width needs only its character count.
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "client/app/atlas.h"
#include "client/app/batch.h"
#include "client/app/objects.h"
#include "client/app/shaders.h"

namespace app {

// The text vertex, 28 bytes.
struct Vertex {
  float X = 0, Y = 0, Z = 0;
  float U = 0, V = 0;
  std::array<uint8_t, 4> Color{};
  std::array<uint8_t, 4> BgColor{};
};
static_assert(sizeof(Vertex) == 28, "text vertices are uploaded as they are");

// Where a text lands: the top-left corner of its first cell, the drawn cell size and the scale.
struct TextPlacement {
  float x = 0, y = 0;
  float cellW = 0, cellH = 0;
  float scale = 0;
};

// Measures and places a text object with the atlas's cells (n = its character count).
TextPlacement PlaceText(const TextObject& obj, size_t n, const TextureAtlas& atlas);

class TextBatch {
 public:
  // Recording only (no GL objects): Flush just clears.
  explicit TextBatch(std::shared_ptr<const TextureAtlas> atlas);

  // Characters whose cell lies wholly outside the clip rectangle (pixels) are left out; the
  // view sets its own rectangle, which its scissor cuts at anyway. No clip until one is set.
  void SetClip(float x0, float y0, float x1, float y1);
  void AddText(const TextObject& obj);
  void AddObject(const TextObject& obj) { AddText(obj); }
  void Clear() { vertices_.clear(); }
  // One draw call for all texts, then clears.
  void Flush(const Matrix& mvp);
  void SetProgram(std::shared_ptr<Program> prog) { prog_ = std::move(prog); }

  const std::vector<Vertex>& vertices() const { return vertices_; }
  const TextureAtlas& atlas() const { return *atlas_; }
  int64_t lastBufferSize() const { return gl_.size; }

 private:
  friend std::unique_ptr<TextBatch> NewTextBatch(double dpx);

  GlBuffer gl_;
  uint32_t texture_ = 0;
  std::shared_ptr<Program> prog_;
  std::shared_ptr<const TextureAtlas> atlas_;
  std::vector<Vertex> vertices_;
  float clipX0_ = -std::numeric_limits<float>::infinity();
  float clipY0_ = -std::numeric_limits<float>::infinity();
  float clipX1_ = std::numeric_limits<float>::infinity();
  float clipY1_ = std::numeric_limits<float>::infinity();
};

// With the window's context current: a text batch with its own atlas for the display factor
// cut to a whole number.
std::unique_ptr<TextBatch> NewTextBatch(double dpx);

}  // namespace app
