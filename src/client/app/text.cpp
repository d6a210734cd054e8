#include "client/app/text.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string_view>

#include "client/app/gl.h"
#include "modules/ext/ext.h"

namespace app {

TextPlacement PlaceText(const TextObject& o, size_t n, const TextureAtlas& atlas) {
  const auto cw = static_cast<float>(atlas.CellWidth);
  const auto ch = static_cast<float>(atlas.CellHeight);
  const auto count = static_cast<float>(n);
  TextPlacement p;
  if (o.InRect && o.W > 0) {
    const float width = count * cw;
    p.scale = std::min(0.9f * o.W / width, 0.9f * o.H / ch);
    const float tw = width * p.scale;
    const float th = ch * p.scale;
    switch (o.Align) {
      case algn::AllignLeft:
        p.x = o.X;
        break;
      case algn::AllignRight:
        p.x = o.X + o.W - tw;
        break;
      default:
        p.x = o.X + (o.W - tw) / 2;
    }
    switch (o.VAlign) {
      case algn::AllignTop:
        p.y = o.Y;
        break;
      case algn::AllignBottom:
        p.y = o.Y + o.H - th;
        break;
      default:
        p.y = o.Y + (o.H - th) / 2;
    }
  } else {
    p.scale = o.FontSize > 0 ? static_cast<float>(o.FontSize) / atlas.BaseFontSize : 1.0f;
    const float tw = count * cw * p.scale;
    const float th = ch * p.scale;
    switch (o.Align) {
      case algn::AllignLeft:
        p.x = o.X;
        break;
      case algn::AllignRight:
        p.x = o.X - tw;
        break;
      default:
        p.x = o.X - tw / 2;
    }
    // Around an anchor "top" puts the text above it and "bottom" below it.
    switch (o.VAlign) {
      case algn::AllignTop:
        p.y = o.Y - th;
        break;
      case algn::AllignBottom:
        p.y = o.Y;
        break;
      default:
        p.y = o.Y - th / 2;
    }
  }
  p.cellW = cw * p.scale;
  p.cellH = ch * p.scale;
  return p;
}

TextBatch::TextBatch(std::shared_ptr<const TextureAtlas> atlas) : atlas_(std::move(atlas)) {}

void TextBatch::SetClip(float x0, float y0, float x1, float y1) {
  clipX0_ = std::min(x0, x1);
  clipX1_ = std::max(x0, x1);
  clipY0_ = std::min(y0, y1);
  clipY1_ = std::max(y0, y1);
}

void TextBatch::AddText(const TextObject& o) {
  if (o.Text.empty()) return;
  const TextureAtlas& a = *atlas_;
  const TextPlacement p = PlaceText(o, ext::RuneCount(o.Text), a);
  const std::array<uint8_t, 4> fg{o.Color.R, o.Color.G, o.Color.B, o.Color.A};
  const std::array<uint8_t, 4> bg{o.BgColor.R, o.BgColor.G, o.BgColor.B, o.BgColor.A};
  const auto spaceIt = a.Glyphs.find(' ');
  const float step = a.Advance * p.scale;
  const float w = p.cellW, h = p.cellH, z = o.Z;
  float x = p.x;
  const float y = p.y;
  // A cell of a negative size (a box turned over) extends the other way.
  if (std::max(y, y + h) < clipY0_ || std::min(y, y + h) > clipY1_) return;

  std::string_view rest = o.Text;
  while (!rest.empty()) {
    const ext::Rune r = ext::DecodeRune(rest);
    rest.remove_prefix(r.size);
    // An invalid byte decodes to U+FFFD, which has no glyph either: one blank cell.
    auto it = a.Glyphs.find(static_cast<int32_t>(r.value));
    if (it == a.Glyphs.end()) it = spaceIt;
    if (it == a.Glyphs.end()) continue;
    if (std::max(x, x + w) < clipX0_ || std::min(x, x + w) > clipX1_) {
      // Past the right edge every later cell is too (cells go rightwards).
      if (step > 0 && std::min(x, x + w) > clipX1_) break;
      x = x + step;
      continue;
    }
    const GlyphInfo& g = it->second;
    vertices_.push_back({x, y, z, g.U1, g.V1, fg, bg});
    vertices_.push_back({x + w, y, z, g.U2, g.V1, fg, bg});
    vertices_.push_back({x + w, y + h, z, g.U2, g.V2, fg, bg});
    vertices_.push_back({x, y, z, g.U1, g.V1, fg, bg});
    vertices_.push_back({x + w, y + h, z, g.U2, g.V2, fg, bg});
    vertices_.push_back({x, y + h, z, g.U1, g.V2, fg, bg});
    x = x + step;
  }
}

void TextBatch::Flush(const Matrix& mvp) {
  if (vertices_.empty()) return;
  if (gl_.recordingOnly()) {
    Clear();
    return;
  }
  gl_.Upload(vertices_.data(), static_cast<int64_t>(vertices_.size() * sizeof(Vertex)), prog_.get(),
             mvp);
  if (prog_ && prog_->texLoc != -1) {
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glUniform1i(prog_->texLoc, 0);
  }
  glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(vertices_.size()));
  glDisable(GL_BLEND);
  Clear();
}

std::unique_ptr<TextBatch> NewTextBatch(double dpx) {
  auto b = std::make_unique<TextBatch>(createTextureAtlas(std::trunc(dpx)));
  b->texture_ = b->atlas_->Texture;
  b->gl_.Create();
  constexpr GLsizei stride = sizeof(Vertex);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride,
                        reinterpret_cast<const void*>(offsetof(Vertex, X)));
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride,
                        reinterpret_cast<const void*>(offsetof(Vertex, U)));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                        reinterpret_cast<const void*>(offsetof(Vertex, Color)));
  glEnableVertexAttribArray(3);
  glVertexAttribPointer(3, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                        reinterpret_cast<const void*>(offsetof(Vertex, BgColor)));
  return b;
}

}  // namespace app
