#include "client/app/atlas.h"

#include <png.h>

#include <cstring>

#include "client/app/builtin_assets.h"
#include "client/app/fatal.h"
#include "client/app/gl.h"

namespace app {

const AtlasLayout& AtlasLayoutFor(double dpx) { return dpx == 1 ? kAtlas1x : kAtlas2x; }

TextureAtlas AtlasForLayout(double dpx) {
  const AtlasLayout& L = AtlasLayoutFor(dpx);
  TextureAtlas a;
  a.TexWidth = L.imageWidth;
  a.TexHeight = L.cellHeight;
  a.BaseFontSize = static_cast<float>(L.cellHeight);
  a.CellWidth = L.cellWidth;
  a.CellHeight = L.cellHeight;
  a.CharsPerRow = L.imageWidth / L.cellWidth;
  a.Advance = static_cast<float>(L.cellWidth);
  const auto w = static_cast<float>(L.imageWidth);
  const auto h = static_cast<float>(L.cellHeight);
  for (size_t k = 0; k < kGlyphCount; ++k) {
    const int x = static_cast<int>(k) % a.CharsPerRow * L.cellWidth;
    const int y = static_cast<int>(k) / a.CharsPerRow * L.cellHeight;
    GlyphInfo g;
    g.U1 = static_cast<float>(x) / w;
    g.V1 = static_cast<float>(y) / h;
    g.U2 = static_cast<float>(x + L.cellWidth) / w;
    g.V2 = static_cast<float>(y + L.cellHeight) / h;
    a.Glyphs[static_cast<int32_t>(kGlyphs[k])] = g;
  }
  return a;
}

ext::Error BuiltinAssets::Open(std::string_view name) {
  for (const BuiltinFile& f : BuiltinFiles()) {
    if (f.name == name) {
      data_ = f.data;
      size_ = f.size;
      name_ = std::string(name);
      return {};
    }
  }
  return ext::Error("open " + std::string(name) + ": file does not exist");
}

ext::Result<std::vector<unsigned char>> BuiltinAssets::ReadAll() {
  if (data_ == nullptr) return {{}, ext::Error("read: file not open")};
  return {std::vector<unsigned char>(data_, data_ + size_), {}};
}

ext::Result<RgbaImage> DecodePng(const std::vector<unsigned char>& bytes) {
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size())) {
    return {{}, ext::Error(img.message)};
  }
  img.format = PNG_FORMAT_RGBA;
  RgbaImage out;
  out.width = static_cast<int>(img.width);
  out.height = static_cast<int>(img.height);
  out.pixels.resize(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, out.pixels.data(), 0, nullptr)) {
    const std::string msg = img.message;
    png_image_free(&img);
    return {{}, ext::Error(msg)};
  }
  return {std::move(out), {}};
}

ext::Result<std::vector<unsigned char>> LoadAtlasCoverage(const AtlasLayout& layout,
                                                          AssetSource& source) {
  if (auto err = source.Open(layout.name)) {
    return {{}, ext::Error("Cannot load font atlas:" + err.message())};
  }
  auto bytes = source.ReadAll();
  if (bytes.err) return {{}, ext::Error("Cannot read font atlas:" + bytes.err.message())};
  auto img = DecodePng(bytes.value);
  if (img.err) return {{}, ext::Error("Cannot decode font atlas:" + img.err.message())};

  const int w = layout.imageWidth;
  const int h = layout.cellHeight;
  const auto at = [](int v) { return static_cast<size_t>(v); };  // loop bounds keep v >= 0
  std::vector<unsigned char> coverage(at(w) * at(h), 0);
  const RgbaImage& im = img.value;
  for (int y = 0; y < h && y < im.height; ++y) {
    for (int x = 0; x < w && x < im.width; ++x) {
      coverage[at(y) * at(w) + at(x)] = im.pixels[(at(y) * at(im.width) + at(x)) * 4];
    }
  }
  return {std::move(coverage), {}};
}

std::shared_ptr<TextureAtlas> createTextureAtlas(double dpx) {
  BuiltinAssets files;
  return createTextureAtlas(dpx, files);
}

std::shared_ptr<TextureAtlas> createTextureAtlas(double dpx, AssetSource& source) {
  const AtlasLayout& layout = AtlasLayoutFor(dpx);
  auto coverage = LoadAtlasCoverage(layout, source);
  if (coverage.err) Fatal(coverage.err.message());

  auto atlas = std::make_shared<TextureAtlas>(AtlasForLayout(dpx));
  GLuint tex = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  // Rows of 2304 or 4608 single bytes: no padding to worry about, but say so anyway.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, layout.imageWidth, layout.cellHeight, 0, GL_RED,
               GL_UNSIGNED_BYTE, coverage.value.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  atlas->Texture = tex;
  return atlas;
}

}  // namespace app
