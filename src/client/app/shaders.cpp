#include "client/app/shaders.h"

#include <string>
#include <vector>

#include "client/app/fatal.h"
#include "client/app/gl.h"

namespace app {

const char* const kMainVertexShader = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec4 aColor;
uniform mat4 mvp;
out vec4 vColor;
void main() {
    gl_Position = mvp * vec4(aPos, 1.0);
    vColor = aColor;
}
)";

const char* const kMainFragmentShader = R"(#version 330 core
in vec4 vColor;
out vec4 fragColor;
void main() {
    fragColor = vColor;
}
)";

const char* const kTextVertexShader = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec2 aTexCoord;
layout(location = 2) in vec4 aColor;
layout(location = 3) in vec4 aBgColor;
uniform mat4 mvp;
out vec2 vTexCoord;
out vec4 vColor;
out vec4 vBgColor;
void main() {
    gl_Position = mvp * vec4(aPos, 1.0);
    vTexCoord = aTexCoord;
    vColor = aColor;
    vBgColor = aBgColor;
}
)";

const char* const kTextFragmentShader = R"(#version 330 core
in vec2 vTexCoord;
in vec4 vColor;
in vec4 vBgColor;
uniform sampler2D texture0;
out vec4 fragColor;
void main() {
    float mask = texture(texture0, vTexCoord).r;
    if (vBgColor.a < 0.01) {
        fragColor = vec4(vColor.rgb, vColor.a * mask);
    } else {
        fragColor = vec4(mix(vBgColor.rgb, vColor.rgb, mask), mix(vBgColor.a, vColor.a, mask));
    }
}
)";

namespace {

// Info logs come with their terminating NUL (and often a newline) counted in.
std::string TrimLog(std::vector<char> log) {
  std::string s(log.begin(), log.end());
  while (!s.empty() && s.back() == '\0') s.pop_back();
  return s;
}

}  // namespace

ext::Result<uint32_t> compileShader(const char* source, uint32_t type) {
  const GLuint shader = glCreateShader(type);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint status = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
  if (status == GL_FALSE) {
    GLint len = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &len);
    std::vector<char> log(static_cast<size_t>(len > 0 ? len : 0));
    if (len > 0) glGetShaderInfoLog(shader, len, nullptr, log.data());
    return {0, ext::Error("failed to compile shader: " + TrimLog(std::move(log)))};
  }
  return {shader, {}};
}

namespace detail {

std::shared_ptr<Program> buildProgram(const char* vertexSource, const char* fragmentSource,
                                      std::string_view linkFailure, bool withTexture) {
  const GLuint program = glCreateProgram();
  GLuint vs = 0, fs = 0;
  // The linked program keeps what it needs; the shader objects go on every path.
  struct Cleanup {
    GLuint& vs;
    GLuint& fs;
    ~Cleanup() {
      if (fs != 0) glDeleteShader(fs);
      if (vs != 0) glDeleteShader(vs);
    }
  } cleanup{vs, fs};

  auto v = compileShader(vertexSource, GL_VERTEX_SHADER);
  if (v.err) Fatal(v.err.message());
  vs = v.value;
  auto f = compileShader(fragmentSource, GL_FRAGMENT_SHADER);
  if (f.err) Fatal(f.err.message());
  fs = f.value;

  glAttachShader(program, vs);
  glAttachShader(program, fs);
  glLinkProgram(program);
  GLint status = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &status);
  if (status == GL_FALSE) {
    GLint len = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &len);
    std::vector<char> log(static_cast<size_t>(len > 0 ? len : 0));
    if (len > 0) glGetProgramInfoLog(program, len, nullptr, log.data());
    Fatal(std::string(linkFailure) + TrimLog(std::move(log)));
  }

  auto p = std::make_shared<Program>();
  p->ID = program;
  p->mvpLoc = glGetUniformLocation(program, "mvp");
  if (withTexture) p->texLoc = glGetUniformLocation(program, "texture0");
  return p;
}

}  // namespace detail

std::shared_ptr<Program> createProgram() {
  return detail::buildProgram(kMainVertexShader, kMainFragmentShader,
                              "failed to link program:", false);
}

std::shared_ptr<Program> createTextProgram() {
  return detail::buildProgram(kTextVertexShader, kTextFragmentShader,
                              "failed to link text program:", true);
}

}  // namespace app
