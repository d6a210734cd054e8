#pragma once
// The glyph atlas: one grey image holding a single row of fixed glyph cells (see glyphs.h),
// uploaded as a one-channel texture whose red channel is the glyph coverage.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "client/app/glyphs.h"
#include "modules/ext/error.h"

namespace app {

// Texture coordinates of a glyph cell's top-left (U1, V1) and bottom-right (U2, V2) corners.
struct GlyphInfo {
  float U1 = 0, V1 = 0, U2 = 0, V2 = 0;
};

struct TextureAtlas {
  uint32_t Texture = 0;  // 0 without GL
  std::unordered_map<int32_t, GlyphInfo> Glyphs;
  int TexWidth = 0;
  int TexHeight = 0;
  float BaseFontSize = 0;  // the font size at which a glyph is drawn at its cell's size
  int CellWidth = 0, CellHeight = 0;
  int CharsPerRow = 0;
  float Advance = 0;
};

// The image for a display factor: the small one for exactly 1, the large one otherwise.
const AtlasLayout& AtlasLayoutFor(double dpx);

// Every field but Texture, for the display factor.
TextureAtlas AtlasForLayout(double dpx);

// Where atlas images come from: the built-in files, or a stand-in in tests.
class AssetSource {
 public:
  virtual ~AssetSource() = default;
  // Makes the named file the one ReadAll reads.
  virtual ext::Error Open(std::string_view name) = 0;
  virtual ext::Result<std::vector<unsigned char>> ReadAll() = 0;
};

// The files built into the executable. Open fails with "open <name>: file does not exist".
class BuiltinAssets : public AssetSource {
 public:
  ext::Error Open(std::string_view name) override;
  ext::Result<std::vector<unsigned char>> ReadAll() override;

 private:
  const unsigned char* data_ = nullptr;
  size_t size_ = 0;
  std::string name_;
};

// Decoded PNG as 8-bit RGBA rows.
struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> pixels;
};

// Decodes a PNG of any kind into 8-bit RGBA; the error is the decoder's message.
ext::Result<RgbaImage> DecodePng(const std::vector<unsigned char>& bytes);

// The coverage bytes of the atlas for the layout (image width x cell height, red channel, row 0
// at the top; pixels the image lacks read as 0). Errors carry the fatal message:
// "Cannot load font atlas:", "Cannot read font atlas:" or "Cannot decode font atlas:",
// each immediately followed by the cause.
ext::Result<std::vector<unsigned char>> LoadAtlasCoverage(const AtlasLayout& layout,
                                                          AssetSource& source);

// With the window's context current: the atlas and its texture for the display factor, from the
// built-in files (or the given source). An image that cannot be used stops the process (Fatal)
// before anything touches GL.
std::shared_ptr<TextureAtlas> createTextureAtlas(double dpx);
std::shared_ptr<TextureAtlas> createTextureAtlas(double dpx, AssetSource& source);

}  // namespace app
