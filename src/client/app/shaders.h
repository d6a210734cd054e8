#pragma once
// The two shader programs every window builds: the main program (lines and rectangles, one
// colour per vertex) and the text program (atlas coverage, text and background colour).
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "modules/ext/error.h"

namespace app {

// One linked GL program and its uniform locations.
struct Program {
  uint32_t ID = 0;
  int32_t mvpLoc = -1;  // "mvp"; -1 when the program has none
  int32_t texLoc = 0;   // "texture0", text program only
  std::map<std::string, int32_t> uniforms;
};

// GLSL sources ("#version 330 core").
extern const char* const kMainVertexShader;
extern const char* const kMainFragmentShader;
extern const char* const kTextVertexShader;
extern const char* const kTextFragmentShader;

// Compiles one shader of the given GL type. Error: "failed to compile shader: <driver log>".
ext::Result<uint32_t> compileShader(const char* source, uint32_t type);

// Build the programs with the current GL context. A shader that does not compile or a program
// that does not link stops the process (Fatal); the result is then never returned.
std::shared_ptr<Program> createProgram();
std::shared_ptr<Program> createTextProgram();

namespace detail {
// The builder behind both: linkFailure is the message put before the link log; withTexture
// also looks up "texture0".
std::shared_ptr<Program> buildProgram(const char* vertexSource, const char* fragmentSource,
                                      std::string_view linkFailure, bool withTexture);
}  // namespace detail

}  // namespace app
