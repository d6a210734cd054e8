#include "client/app/batch.h"

#include <cmath>
#include <cstddef>

#include "client/app/gl.h"

namespace app {

namespace {

constexpr GLsizei kStride = 7 * sizeof(float);

// Vertex array with one dynamic buffer laid out as position (3 floats) + colour (4 floats).
void MakeGeometryBuffers(GlBuffer* gl) {
  gl->Create();
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, kStride, reinterpret_cast<const void*>(0));
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, kStride,
                        reinterpret_cast<const void*>(3 * sizeof(float)));
}

}  // namespace

void GlBuffer::Create() {
  glGenVertexArrays(1, &vao);
  glBindVertexArray(vao);
  glGenBuffers(1, &vbo);
  glBindBuffer(GL_ARRAY_BUFFER, vbo);
  glBufferData(GL_ARRAY_BUFFER, 0, nullptr, GL_DYNAMIC_DRAW);
}

void GlBuffer::Upload(const void* data, int64_t bytes, const Program* prog, const Matrix& mvp) {
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  if (bytes != size) {
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes), nullptr, GL_DYNAMIC_DRAW);
    size = bytes;
  }
  glBindVertexArray(vao);
  glBindBuffer(GL_ARRAY_BUFFER, vbo);
  glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(bytes), data);
  if (prog == nullptr) return;
  glUseProgram(prog->ID);
  if (prog->mvpLoc != -1) glUniformMatrix4fv(prog->mvpLoc, 1, GL_FALSE, mvp.data());
}

std::array<float, 4> ColorToFloats(const col::Color& c) {
  return {static_cast<float>(c.R) / 255.0f, static_cast<float>(c.G) / 255.0f,
          static_cast<float>(c.B) / 255.0f, static_cast<float>(c.A) / 255.0f};
}

// ---- lines ----------------------------------------------------------------------------------

std::unique_ptr<LineBatch> NewLineBatch() {
  auto b = std::make_unique<LineBatch>();
  MakeGeometryBuffers(&b->gl_);
  return b;
}

void LineBatch::addVertex(float x, float y, float z, const std::array<float, 4>& c) {
  vertices_.insert(vertices_.end(), {x, y, z});
  colors_.insert(colors_.end(), c.begin(), c.end());
}

void LineBatch::addThick(float x1, float y1, float x2, float y2, float z, float w,
                         const std::array<float, 4>& c) {
  const float dx = x2 - x1;
  const float dy = y2 - y1;
  float nx = w / 2;
  float ny = 0;
  if (!(std::fabs(dx) < 0.000001f && std::fabs(dy) < 0.000001f)) {
    const float len = std::sqrt(dx * dx + dy * dy);
    nx = -dy / len * w / 2;
    ny = dx / len * w / 2;
  }
  addVertex(x1 + nx, y1 + ny, z, c);
  addVertex(x1 - nx, y1 - ny, z, c);
  addVertex(x2 + nx, y2 + ny, z, c);
  addVertex(x1 - nx, y1 - ny, z, c);
  addVertex(x2 - nx, y2 - ny, z, c);
  addVertex(x2 + nx, y2 + ny, z, c);
}

void LineBatch::addSolid(const LineObject& o, const std::array<float, 4>& c) {
  if (o.Width <= 1) {
    addVertex(o.X1, o.Y1, o.Z, c);
    addVertex(o.X2, o.Y2, o.Z, c);
  } else {
    addThick(o.X1, o.Y1, o.X2, o.Y2, o.Z, o.Width, c);
  }
}

void LineBatch::addDashed(const LineObject& o, const std::array<float, 4>& c) {
  const float dx = o.X2 - o.X1;
  const float dy = o.Y2 - o.Y1;
  const float len = std::sqrt(dx * dx + dy * dy);
  if (len == 0) return;
  const float ux = dx / len;
  const float uy = dy / len;
  const float dash = o.Dash[0];
  const float period = dash + o.Dash[1];
  // A pattern finer than a pixel cannot be told from a solid line (and would cost a piece for
  // every fraction of a pixel).
  if (!(period >= 1)) {
    addSolid(o, c);
    return;
  }
  float pos = 0;
  // The position is accumulated in 32 bits: stop when it cannot advance any more, and never
  // emit more than kMaxDashPieces pieces.
  for (int i = 0; i < kMaxDashPieces && pos < len; ++i) {
    float end = pos + dash;
    if (end > len) end = len;
    if (end > pos) {
      const float ax = o.X1 + ux * pos, ay = o.Y1 + uy * pos;
      const float bx = o.X1 + ux * end, by = o.Y1 + uy * end;
      if (o.Width <= 1) {
        addVertex(ax, ay, o.Z, c);
        addVertex(bx, by, o.Z, c);
      } else {
        addThick(ax, ay, bx, by, o.Z, o.Width, c);
      }
    }
    const float next = pos + period;
    if (!(next > pos)) break;
    pos = next;
  }
}

void LineBatch::AddLine(const LineObject& obj) {
  const auto first = static_cast<int32_t>(vertices_.size() / 3);
  vertexOffsets_.push_back(first);
  const auto c = ColorToFloats(obj.Color);
  if (obj.IsDashed && obj.Dash.size() >= 2) {
    addDashed(obj, c);
  } else {
    addSolid(obj, c);
  }
  vertexCounts_.push_back(static_cast<int32_t>(vertices_.size() / 3) - first);
  renderModes_.push_back(obj.Width <= 1 ? RenderLines : RenderTriangles);
}

void LineBatch::Clear() {
  vertices_.clear();
  colors_.clear();
  renderModes_.clear();
  vertexOffsets_.clear();
  vertexCounts_.clear();
}

void LineBatch::Flush(const Matrix& mvp) {
  if (vertices_.empty()) return;
  if (gl_.recordingOnly()) {
    Clear();
    return;
  }
  const size_t n = vertices_.size() / 3;
  upload_.resize(n * 7);
  for (size_t i = 0; i < n; ++i) {
    float* v = &upload_[i * 7];
    v[0] = vertices_[i * 3];
    v[1] = vertices_[i * 3 + 1];
    v[2] = vertices_[i * 3 + 2];
    v[3] = colors_[i * 4];
    v[4] = colors_[i * 4 + 1];
    v[5] = colors_[i * 4 + 2];
    v[6] = colors_[i * 4 + 3];
  }
  gl_.Upload(upload_.data(), static_cast<int64_t>(upload_.size() * sizeof(float)), prog_.get(),
             mvp);

  // Lines drawn one after another in one mode from adjacent vertices go out in one draw call:
  // GL rasterises a call's primitives in order, so the pixels are the same as one call per
  // line, and a chart of thousands of candles stays at a handful of calls.
  GLenum runMode = GL_LINES;
  GLint runFirst = 0;
  GLsizei runCount = 0;
  for (size_t i = 0; i < vertexCounts_.size(); ++i) {
    const GLsizei count = vertexCounts_[i];
    if (count <= 0) continue;
    const GLenum mode = renderModes_[i] == RenderLines ? GL_LINES : GL_TRIANGLES;
    const GLsizei primitive = mode == GL_LINES ? 2 : 3;
    const GLint first = vertexOffsets_[i];
    if (runCount > 0 && mode == runMode && first == runFirst + runCount &&
        runCount % primitive == 0) {
      runCount += count;
      continue;
    }
    if (runCount > 0) glDrawArrays(runMode, runFirst, runCount);
    runMode = mode;
    runFirst = first;
    runCount = count;
  }
  if (runCount > 0) glDrawArrays(runMode, runFirst, runCount);
  Clear();
}

// ---- rectangles -----------------------------------------------------------------------------

std::unique_ptr<RectBatch> NewRectBatch() {
  auto b = std::make_unique<RectBatch>();
  MakeGeometryBuffers(&b->gl_);
  return b;
}

void RectBatch::AddRect(const RectObject& o) {
  const auto c = ColorToFloats(o.Color);
  const float corners[6][2] = {{o.X1, o.Y1}, {o.X2, o.Y1}, {o.X2, o.Y2},
                               {o.X1, o.Y1}, {o.X2, o.Y2}, {o.X1, o.Y2}};
  for (const auto& p : corners) {
    vertices_.insert(vertices_.end(), {p[0], p[1], o.Z, c[0], c[1], c[2], c[3]});
  }
}

void RectBatch::Flush(const Matrix& mvp) {
  if (vertices_.empty()) return;
  if (gl_.recordingOnly()) {
    Clear();
    return;
  }
  gl_.Upload(vertices_.data(), static_cast<int64_t>(vertices_.size() * sizeof(float)), prog_.get(),
             mvp);
  glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(vertices_.size() / 7));
  glDisable(GL_BLEND);
  Clear();
}

}  // namespace app
