#pragma once
// The line and rectangle batches: objects already in framebuffer pixels become interleaved
// vertices (x, y, z, r, g, b, a as 32-bit floats) drawn with the window's main program.
// A batch made by its default constructor has no GL objects: it only records, and Flush just
// clears it (tests read the recorded geometry).
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "client/app/objects.h"
#include "client/app/shaders.h"

namespace app {

using Matrix = std::array<float, 16>;  // column-major

enum RenderMode : int32_t { RenderLines = 0, RenderTriangles = 1 };

// A batch's vertex array and its one dynamic buffer; none for a recording-only batch.
struct GlBuffer {
  uint32_t vao = 0, vbo = 0;
  int64_t size = 0;  // bytes the buffer was last specified with

  bool recordingOnly() const { return vao == 0; }
  // With a context current: the vertex array, bound, and an empty buffer, bound.
  void Create();
  // Blending on, `bytes` from `data` into the buffer (specified anew only when the size
  // changes), the vertex array bound and the program, if any, in use with the matrix.
  void Upload(const void* data, int64_t bytes, const Program* prog, const Matrix& mvp);
};

// A dashed line never yields more pieces than this, whatever its pattern.
inline constexpr int kMaxDashPieces = 1 << 16;

class LineBatch {
 public:
  LineBatch() = default;

  void AddLine(const LineObject& obj);
  void AddObject(const LineObject& obj) { AddLine(obj); }
  void Clear();
  // Draws everything recorded since the last Clear (one draw call per line), then clears.
  void Flush(const Matrix& mvp);
  void SetProgram(std::shared_ptr<Program> prog) { prog_ = std::move(prog); }

  const std::vector<float>& vertices() const { return vertices_; }  // x, y, z per vertex
  const std::vector<float>& colors() const { return colors_; }      // r, g, b, a per vertex
  const std::vector<RenderMode>& renderModes() const { return renderModes_; }
  const std::vector<int32_t>& vertexOffsets() const { return vertexOffsets_; }
  const std::vector<int32_t>& vertexCounts() const { return vertexCounts_; }
  int64_t lastBufferSize() const { return gl_.size; }

 private:
  friend std::unique_ptr<LineBatch> NewLineBatch();
  void addVertex(float x, float y, float z, const std::array<float, 4>& c);
  void addThick(float x1, float y1, float x2, float y2, float z, float w,
                const std::array<float, 4>& c);
  void addSolid(const LineObject& obj, const std::array<float, 4>& c);
  void addDashed(const LineObject& obj, const std::array<float, 4>& c);

  GlBuffer gl_;
  std::shared_ptr<Program> prog_;
  std::vector<float> vertices_;
  std::vector<float> colors_;
  std::vector<RenderMode> renderModes_;
  std::vector<int32_t> vertexOffsets_;
  std::vector<int32_t> vertexCounts_;
  std::vector<float> upload_;
};

class RectBatch {
 public:
  RectBatch() = default;

  void AddRect(const RectObject& obj);
  void AddObject(const RectObject& obj) { AddRect(obj); }
  void Clear() { vertices_.clear(); }
  // One draw call for all rectangles, then clears.
  void Flush(const Matrix& mvp);
  void SetProgram(std::shared_ptr<Program> prog) { prog_ = std::move(prog); }

  const std::vector<float>& vertices() const { return vertices_; }  // 7 floats per vertex
  int64_t lastBufferSize() const { return gl_.size; }

 private:
  friend std::unique_ptr<RectBatch> NewRectBatch();

  GlBuffer gl_;
  std::shared_ptr<Program> prog_;
  std::vector<float> vertices_;
};

// With the window's context current: a batch with its vertex array and buffer.
std::unique_ptr<LineBatch> NewLineBatch();
std::unique_ptr<RectBatch> NewRectBatch();

// r, g, b, a each divided by 255.
std::array<float, 4> ColorToFloats(const col::Color& c);

}  // namespace app
