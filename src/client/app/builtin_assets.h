#pragma once
// Files built into the executable (the glyph atlases); the bytes are generated from assets/ at
// build time, so nothing is read from disk at run time.
#include <cstddef>
#include <span>
#include <string_view>

namespace app {

struct BuiltinFile {
  std::string_view name;  // "assets/<file>"
  const unsigned char* data;
  std::size_t size;
};

std::span<const BuiltinFile> BuiltinFiles();

}  // namespace app
