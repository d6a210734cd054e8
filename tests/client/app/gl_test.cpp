// The framework on a real window (needs a display, e.g. Xvfb with Mesa).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "client/app/atlas.h"
#include "client/app/batch.h"
#include "client/app/gl.h"
#include "client/app/shaders.h"
#include "client/app/text.h"
#include "client/app/window.h"
#include "testutil/gl_driver.h"

namespace app {
namespace {

using Rgba = std::array<int, 4>;

class GlTest : public testing::Test {
 protected:
  // One GLFW session for the whole program: an X server resets when its last client leaves,
  // and a connection attempted during the reset fails.
  static void SetUpTestSuite() {
    testutil::PinGlDriver();
    app = NewApp().release();
    initErr = new ext::Error(app->GlfwInit());
  }
  static void TearDownTestSuite() {
    if (!*initErr) app->GlfwTerminate();
    delete app;
    delete initErr;
  }

  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ASSERT_FALSE(*initErr) << initErr->message();
    auto r = app->CreateWindow("gl test", kW, kH, 0, 0, [this](const WindowEvent& ev) {
      events.push_back(ev);
      if (ev.Type == EventFramebufferSize) listedAtFirstSize = !app->Windows().empty();
    });
    ASSERT_FALSE(r.err) << r.err.message();
    win = r.value;
  }
  void TearDown() override {
    if (win) win->OnClose();
    app->Render();  // drops and destroys the window
    win.reset();
  }

  // Frames drawn while this is bound land in an offscreen colour and depth buffer of the
  // window's size, which keep their pixels across the buffer swap.
  void BindCapture() {
    GLuint rb[2];
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glGenRenderbuffers(2, rb);
    glBindRenderbuffer(GL_RENDERBUFFER, rb[0]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, win->Width, win->Height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb[0]);
    glBindRenderbuffer(GL_RENDERBUFFER, rb[1]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, win->Width, win->Height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, rb[1]);
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER),
              static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
  }

  // A pixel of the captured frame; y counted from the top.
  Rgba Pixel(int x, int y) {
    std::array<unsigned char, 4> p{};
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, win->Height - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
    return {p[0], p[1], p[2], p[3]};
  }

  GLuint fbo = 0;

  static constexpr int kW = 400, kH = 300;
  static inline App* app = nullptr;
  static inline ext::Error* initErr = nullptr;
  std::shared_ptr<Window> win;
  std::vector<WindowEvent> events;
  bool listedAtFirstSize = true;
};

TEST_F(GlTest, CreatingAWindowSendsItsSizeFirst) {
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0].Type, EventFramebufferSize);
  EXPECT_EQ(events[0].Point, (base::Point{kW, kH}));
  EXPECT_FALSE(listedAtFirstSize);
  EXPECT_EQ(app->Windows().size(), 1u);
  EXPECT_EQ(win->Width, kW);
  EXPECT_EQ(win->Height, kH);
  EXPECT_EQ(win->Dpx, 1);
  EXPECT_EQ(win->title(), "gl test");
  EXPECT_EQ(win->ScreenSize(), (std::pair<int, int>{kW, kH}));
  EXPECT_TRUE(win->ShouldRender());
  EXPECT_GE(epoxy_gl_version(), 33);
  EXPECT_FALSE(epoxy_is_desktop_gl() == 0);
}

TEST_F(GlTest, RectangleDashedLineAndTextReachThePixels) {
  // Data units are pixels, y down; the view leaves a 10 px margin.
  auto v = win->AddView("v", 10, 10, 380, 280, 10, 390, 10, 290);
  v->AddRect(0, 20, 20, 60, 50, col::Color{200, 30, 40, 255});
  // A rectangle behind it: the larger depth value wins where they overlap.
  v->AddRect(-1, 40, 40, 80, 80, col::Color{0, 0, 255, 255});
  LineObject dashed;
  dashed.vX1 = 100;
  dashed.vY1 = 150;
  dashed.vX2 = 300;
  dashed.vY2 = 150;
  dashed.Z = 1;
  dashed.Width = 6;
  dashed.Color = {0, 255, 0, 255};
  dashed.IsDashed = true;
  dashed.Dash = {20, 20};
  v->lines().push_back(dashed);
  // "H" at twice the cell size on an opaque background, top-left at (200, 40).
  v->AddTextBg(2, 200, 40, 0, 0, "H", 24, col::White, col::Color{0, 0, 128, 255}, algn::AllignLeft,
               algn::AllignBottom);
  v->texts().back().FontSize = 48;
  // Outside the view: cut by the scissor.
  v->AddRect(0, 0, 0, 395, 5, col::Color{255, 255, 255, 255});

  ASSERT_TRUE(win->ShouldRender());
  BindCapture();
  app->Render();

  EXPECT_EQ(Pixel(30, 30), (Rgba{200, 30, 40, 255}));
  EXPECT_EQ(Pixel(55, 45), (Rgba{200, 30, 40, 255}));  // in front of the blue one
  EXPECT_EQ(Pixel(70, 70), (Rgba{0, 0, 255, 255}));
  EXPECT_EQ(Pixel(5, 5)[3], 0);                  // outside the view: clear colour
  EXPECT_EQ(Pixel(200, 9), (Rgba{0, 0, 0, 0}));  // the scissor cut the strip
  // Dashes of 20 px every 40 px, 6 px thick.
  EXPECT_EQ(Pixel(110, 150), (Rgba{0, 255, 0, 255}));
  EXPECT_EQ(Pixel(110, 152), (Rgba{0, 255, 0, 255}));
  EXPECT_EQ(Pixel(130, 150)[1], 0);
  EXPECT_EQ(Pixel(150, 150), (Rgba{0, 255, 0, 255}));
  EXPECT_EQ(Pixel(110, 160)[1], 0);

  // The text: every pixel of the cell is the atlas coverage, sampled linearly, mixing the
  // background into the text colour.
  BuiltinAssets files;
  auto cov = LoadAtlasCoverage(kAtlas1x, files);
  ASSERT_FALSE(cov.err);
  auto texel = [&](int x, int y) {
    x = std::clamp(x, 0, 2303);
    y = std::clamp(y, 0, 23);
    return cov.value[static_cast<size_t>(y) * 2304 + static_cast<size_t>(x)] / 255.0;
  };
  const int cellX = 41 * 14;  // "H"
  int inked = 0;
  for (int py = 40; py < 40 + 48; ++py) {
    for (int px = 200; px < 200 + 28; ++px) {
      const double s = cellX + (px + 0.5 - 200) / 2 - 0.5;
      const double t = (py + 0.5 - 40) / 2 - 0.5;
      const int i = static_cast<int>(std::floor(s)), j = static_cast<int>(std::floor(t));
      const double a = s - i, b = t - j;
      const double mask = (1 - a) * (1 - b) * texel(i, j) + a * (1 - b) * texel(i + 1, j) +
                          (1 - a) * b * texel(i, j + 1) + a * b * texel(i + 1, j + 1);
      const Rgba got = Pixel(px, py);
      ASSERT_NEAR(got[0], mask * 255, 3) << px << "," << py;
      ASSERT_NEAR(got[2], 128 + mask * 127, 3) << px << "," << py;
      ASSERT_EQ(got[3], 255);
      inked += mask > 0.5;
    }
  }
  EXPECT_GT(inked, 40);
  EXPECT_EQ(Pixel(200 + 29, 60), (Rgba{0, 0, 0, 0}));  // right of the cell
}

TEST_F(GlTest, BothAtlasesLoad) {
  glfwMakeContextCurrent(nullptr);
  struct Case {
    double dpx;
    const AtlasLayout* layout;
  };
  for (const Case& c :
       {Case{1, &kAtlas1x}, Case{1.5, &kAtlas1x}, Case{2, &kAtlas2x}, Case{3, &kAtlas2x}}) {
    SCOPED_TRACE(c.dpx);
    (void)win->Render();  // makes the context current
    auto batch = NewTextBatch(c.dpx);
    EXPECT_EQ(batch->atlas().TexWidth, c.layout->imageWidth);
    GLint w = 0, h = 0, fmt = 0;
    glBindTexture(GL_TEXTURE_2D, batch->atlas().Texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &fmt);
    EXPECT_EQ(w, c.layout->imageWidth);
    EXPECT_EQ(h, c.layout->cellHeight);
    EXPECT_EQ(fmt, GL_R8);
    std::vector<unsigned char> got(static_cast<size_t>(w) * static_cast<size_t>(h));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RED, GL_UNSIGNED_BYTE, got.data());
    BuiltinAssets files;
    auto cov = LoadAtlasCoverage(*c.layout, files);
    ASSERT_FALSE(cov.err);
    EXPECT_TRUE(got == cov.value);
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GlTest, BuffersAreRespecifiedOnlyWhenTheSizeChanges) {
  auto batch = NewLineBatch();
  batch->SetProgram(createProgram());
  LineObject l;
  l.X2 = 10;
  l.Width = 1;
  batch->AddLine(l);
  batch->AddLine(l);
  batch->Flush({});
  EXPECT_EQ(batch->lastBufferSize(), 4 * 28);
  EXPECT_TRUE(batch->vertices().empty());
  batch->AddLine(l);
  batch->AddLine(l);
  batch->Flush({});
  EXPECT_EQ(batch->lastBufferSize(), 4 * 28);
  batch->Flush({});  // empty: nothing changes
  EXPECT_EQ(batch->lastBufferSize(), 4 * 28);
  l.Width = 3;
  batch->AddLine(l);
  batch->Flush({});
  EXPECT_EQ(batch->lastBufferSize(), 6 * 28);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Lines of every kind flushed together give the same pixels as each line flushed alone: the
// batch joins neighbouring lines of one mode into one draw call, which must change nothing.
TEST_F(GlTest, MixedLineFlushMatchesOneFlushPerLine) {
  auto line = [](float x1, float y1, float x2, float y2, float z, float width, col::Color c,
                 std::vector<float> dash = {}) {
    LineObject l;
    l.X1 = x1;
    l.Y1 = y1;
    l.X2 = x2;
    l.Y2 = y2;
    l.Z = z;
    l.Width = width;
    l.Color = c;
    l.IsDashed = !dash.empty();
    l.Dash = std::move(dash);
    return l;
  };
  const col::Color red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255};
  const col::Color seeThrough{255, 255, 0, 128};
  const std::vector<LineObject> lines = {
      line(10, 10, 390, 10, 0, 1, red),  // thin runs
      line(10, 20, 390, 60, 0, 1, green),
      line(50, 50, 50, 50, 1, 1, blue),  // zero length, thin
      line(10, 30, 390, 30, -1, 1, blue),
      line(20, 80, 380, 120, 1, 3, red),             // thick runs
      line(20, 120, 380, 80, -1, 6, green),          // crossing, behind
      line(200, 100, 200, 100, 2, 6, blue),          // zero length, thick
      line(30, 150, 370, 150, 0, 1, red, {8, 4}),    // thin dashed
      line(30, 160, 370, 200, 2, 4, blue, {12, 6}),  // thick dashed
      line(100, 140, 100, 280, 1, 1, green),
      line(60, 170, 340, 170, 3, 5, seeThrough),  // blended over what is below it
      line(60, 175, 340, 175, -2, 2, seeThrough),
      line(10, 290, 390, 250, 0, 1, seeThrough),
  };
  // Pixels as data units, y down.
  Matrix mvp{};
  mvp[0] = 2.0f / kW;
  mvp[5] = -2.0f / kH;
  mvp[10] = -0.01f;
  mvp[12] = -1;
  mvp[13] = 1;
  mvp[15] = 1;
  auto prog = createProgram();
  ASSERT_TRUE(prog);
  BindCapture();
  auto draw = [&](bool together) {
    glViewport(0, 0, kW, kH);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_LINE_SMOOTH);
    auto batch = NewLineBatch();
    batch->SetProgram(prog);
    for (const LineObject& l : lines) {
      batch->AddLine(l);
      if (!together) batch->Flush(mvp);
    }
    batch->Flush(mvp);
    std::vector<unsigned char> px(static_cast<size_t>(kW) * kH * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    return px;
  };
  const auto alone = draw(false);
  const auto together = draw(true);
  size_t drawn = 0, differ = 0;
  for (size_t i = 0; i < alone.size(); i += 4) {
    drawn += alone[i + 3] != 0;
    differ += !std::equal(&alone[i], &alone[i] + 4, &together[i]);
  }
  EXPECT_GT(drawn, 3000u);  // the lines did reach the pixels
  EXPECT_EQ(differ, 0u);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GlTest, ShaderErrorsAreReported) {
  auto r = compileShader("#version 330 core\nvoid main() { undefined(); }\n", GL_VERTEX_SHADER);
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err.message().rfind("failed to compile shader: ", 0), 0u);
  EXPECT_GT(r.err.message().size(), std::string("failed to compile shader: ").size());
  auto ok = compileShader(kMainVertexShader, GL_VERTEX_SHADER);
  EXPECT_FALSE(ok.err);
  EXPECT_NE(ok.value, 0u);
  const auto main = createProgram();
  const auto text = createTextProgram();
  EXPECT_NE(main->mvpLoc, -1);
  EXPECT_EQ(main->texLoc, 0);
  EXPECT_NE(text->mvpLoc, -1);
  EXPECT_NE(text->texLoc, -1);
  EXPECT_TRUE(main->uniforms.empty());
}

TEST_F(GlTest, BrokenShadersStopTheProgram) {
  const char* stamp = "^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ";
  EXPECT_EXIT(detail::buildProgram("#version 330 core\nvoid main() { oops }\n", kMainFragmentShader,
                                   "failed to link program:", false),
              testing::ExitedWithCode(1), std::string(stamp) + "failed to compile shader: ");
  EXPECT_EXIT(detail::buildProgram(kMainVertexShader, "#version 330 core\nnot glsl\n",
                                   "failed to link program:", false),
              testing::ExitedWithCode(1), std::string(stamp) + "failed to compile shader: ");
  // Compiles, but a fragment stage without main does not link.
  const char* noMain = "#version 330 core\nout vec4 c;\nvoid f() { c = vec4(1.0); }\n";
  EXPECT_EXIT(detail::buildProgram(kMainVertexShader, noMain, "failed to link program:", false),
              testing::ExitedWithCode(1), std::string(stamp) + "failed to link program:[^ ]");
  EXPECT_EXIT(detail::buildProgram(kTextVertexShader, noMain, "failed to link text program:", true),
              testing::ExitedWithCode(1), std::string(stamp) + "failed to link text program:[^ ]");
}

TEST_F(GlTest, ClosedWindowsAreDroppedButStayValid) {
  auto v = win->AddView("v", 0, 0, kW, kH, 0, kW, 0, kH);
  win->OnClose();
  EXPECT_FALSE(win->ShouldRender());
  app->Render();
  EXPECT_TRUE(app->Windows().empty());
  EXPECT_FALSE(win->ShouldRender());
  v->AddRect(0, 0, 0, 10, 10, col::Red);
  EXPECT_FALSE(win->Render());
  EXPECT_EQ(win->Views().size(), 1u);
}

TEST_F(GlTest, GlfwCloseFlagAlsoCloses) {
  glfwSetWindowShouldClose(glfwGetCurrentContext(), GLFW_TRUE);
  EXPECT_FALSE(win->ShouldRender());
  app->Render();
  EXPECT_TRUE(app->Windows().empty());
}

}  // namespace
}  // namespace app
