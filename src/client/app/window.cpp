#include "client/app/window.h"

#include <algorithm>
#include <cmath>

#include "client/app/gl.h"
#include "client/app/thread_check.h"

namespace app {

namespace {

std::string GlfwErrorText() {
  const char* desc = nullptr;
  const int code = glfwGetError(&desc);
  if (desc != nullptr) return desc;
  return code != GLFW_NO_ERROR ? "GLFW error " + std::to_string(code) : "unknown GLFW error";
}

Window* FromGlfw(GLFWwindow* w) { return static_cast<Window*>(glfwGetWindowUserPointer(w)); }

}  // namespace

double DisplayFactor(float xscale, float yscale) {
  const double f = std::trunc(static_cast<double>(std::min(xscale, yscale)));
  // A scale below 1 (or none) would make every size 0.
  return f >= 1 ? f : 1;
}

base::Point CursorToFramebuffer(double x, double y, int windowWidth, int windowHeight,
                                int framebufferWidth, int framebufferHeight) {
  const double rx = windowWidth > 0 ? static_cast<double>(framebufferWidth) / windowWidth : 1;
  const double ry = windowHeight > 0 ? static_cast<double>(framebufferHeight) / windowHeight : 1;
  return {x * rx, y * ry};
}

ScreenRect PlaceOnScreen(const ScreenRect& saved, std::span<const ScreenRect> workAreas,
                         int offsetX, int offsetY) {
  if (workAreas.empty()) return saved;
  // In 64 bits: a saved place may lie near the ends of int.
  const auto overlap = [](int64_t a, int64_t aw, int64_t b, int64_t bw) {
    return std::min(a + aw, b + bw) - std::max(a, b);
  };
  const int64_t needW = std::clamp(saved.W, 1, kUsablePart);
  const int64_t needH = std::clamp(saved.H, 1, kUsablePart);
  for (const ScreenRect& a : workAreas) {
    if (overlap(saved.X, saved.W, a.X, a.W) >= needW &&
        overlap(saved.Y, saved.H, a.Y, a.H) >= needH) {
      return saved;
    }
  }
  return PlaceOnPrimary(saved.W, saved.H, workAreas, offsetX, offsetY);
}

ScreenRect PlaceOnPrimary(int width, int height, std::span<const ScreenRect> workAreas, int offsetX,
                          int offsetY) {
  if (workAreas.empty()) return {offsetX, offsetY, width, height};
  const ScreenRect& primary = workAreas.front();
  const auto place = [](int from, int length, int offset, int size) {
    const int64_t end = int64_t{from} + length - size;  // the last start that keeps it whole
    return static_cast<int>(std::max<int64_t>(from, std::min(int64_t{from} + offset, end)));
  };
  ScreenRect r;
  r.W = std::min(width, primary.W);
  r.H = std::min(height, primary.H);
  r.X = place(primary.X, primary.W, offsetX, r.W);
  r.Y = place(primary.Y, primary.H, offsetY, r.H);
  return r;
}

// ---- window ----------------------------------------------------------------------------------

Window::Window(Private, std::string title, int width, int height, double dpx, EventFunc onEvent)
    : Width(width),
      Height(height),
      Dpx(dpx),
      title_(std::move(title)),
      updateEventFunc_(std::move(onEvent)) {
  windowProjection_ = {0, static_cast<float>(width), static_cast<float>(height), 0, -10, 10};
}

std::shared_ptr<Window> Window::NewOffscreen(std::string title, int width, int height, double dpx,
                                             EventFunc onEvent) {
  return std::make_shared<Window>(Private{}, std::move(title), width, height, dpx,
                                  std::move(onEvent));
}

Window::~Window() {
  if (glfwWindow_ != nullptr) glfwDestroyWindow(glfwWindow_);
}

std::pair<int, int> Window::ScreenSize() const {
  if (glfwWindow_ == nullptr) return {Width, Height};
  int w = 0, h = 0;
  glfwGetWindowSize(glfwWindow_, &w, &h);
  return {w, h};
}

std::shared_ptr<View> Window::AddView(std::string name, int x, int y, int width, int height,
                                      double left, double right, double top, double bottom) {
  CheckMainThread("Window::AddView");
  auto v = std::make_shared<View>(weak_from_this(), std::move(name), x, y, width, height, left,
                                  right, top, bottom, Dpx, OrthoMatrix(), Width, Height);
  views_.push_back(v);
  return v;
}

void Window::RemoveView(std::string_view name) {
  CheckMainThread("Window::RemoveView");
  auto it = std::find_if(views_.begin(), views_.end(),
                         [&](const std::shared_ptr<View>& v) { return v->name() == name; });
  if (it != views_.end()) views_.erase(it);
}

void Window::ClearObjects() {
  CheckMainThread("Window::ClearObjects");
  for (auto& v : views_) v->ClearObjects();
}

bool Window::ShouldRender() const {
  if (glfwWindow_ == nullptr || shouldClose_) return false;
  if (glfwWindowShouldClose(glfwWindow_)) return false;
  if (glfwGetWindowAttrib(glfwWindow_, GLFW_ICONIFIED) != 0) return false;
  return glfwGetWindowAttrib(glfwWindow_, GLFW_VISIBLE) == 1;
}

ext::Error Window::Render() {
  CheckMainThread("Window::Render");
  if (glfwWindow_ == nullptr) return {};
  glfwMakeContextCurrent(glfwWindow_);
  int w = 0, h = 0;
  glfwGetFramebufferSize(glfwWindow_, &w, &h);
  glViewport(0, 0, w, h);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glEnable(GL_MULTISAMPLE);
  glEnable(GL_LINE_SMOOTH);
  glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
  for (auto& v : views_) v->Render();
  glfwSwapBuffers(glfwWindow_);
  return {};
}

ext::Error Window::InitGlfwRender() {
  if (glfwWindow_ == nullptr) return ext::Error("failed not found windows");
  glfwMakeContextCurrent(glfwWindow_);
  glfwSwapInterval(0);
  // libepoxy resolves entry points on first use; what must hold is the context's version.
  const int version = epoxy_gl_version();
  if (version < 33) {
    return ext::Error("failed to initialize OpenGL: OpenGL 3.3 is not available (version " +
                      std::to_string(version / 10) + "." + std::to_string(version % 10) + ")");
  }
  return initRenderers();
}

ext::Error Window::initRenderers() {
  prog_ = createProgram();
  if (!prog_) return ext::Error("failed to create main shader program");
  lineBatch_ = NewLineBatch();
  lineBatch_->SetProgram(prog_);
  rectBatch_ = NewRectBatch();
  rectBatch_->SetProgram(prog_);
  textBatch_ = NewTextBatch(Dpx);
  textProg_ = createTextProgram();
  if (!textProg_) return ext::Error("failed to create text shader program");
  textBatch_->SetProgram(textProg_);
  return {};
}

void Window::registerCallbacks() {
  GLFWwindow* w = glfwWindow_;
  glfwSetWindowUserPointer(w, this);
  glfwSetWindowRefreshCallback(w, [](GLFWwindow* g) { FromGlfw(g)->OnRefresh(); });
  glfwSetWindowPosCallback(w, [](GLFWwindow* g, int x, int y) { FromGlfw(g)->OnMove(x, y); });
  glfwSetWindowCloseCallback(w, [](GLFWwindow* g) { FromGlfw(g)->OnClose(); });
  glfwSetFramebufferSizeCallback(w, [](GLFWwindow* g, int width, int height) {
    FromGlfw(g)->OnFramebufferSize(width, height);
  });
  glfwSetWindowIconifyCallback(
      w, [](GLFWwindow* g, int iconified) { FromGlfw(g)->OnIconify(iconified != 0); });
  glfwSetWindowMaximizeCallback(w, [](GLFWwindow*, int) {});
  glfwSetCursorPosCallback(w, [](GLFWwindow* g, double x, double y) {
    int ww = 0, wh = 0, fw = 0, fh = 0;
    glfwGetWindowSize(g, &ww, &wh);
    glfwGetFramebufferSize(g, &fw, &fh);
    const base::Point p = CursorToFramebuffer(x, y, ww, wh, fw, fh);
    FromGlfw(g)->OnCursorPos(p.X, p.Y);
  });
  glfwSetMouseButtonCallback(w, [](GLFWwindow* g, int button, int action, int) {
    FromGlfw(g)->OnMouseButton(button, action);
  });
  glfwSetScrollCallback(w,
                        [](GLFWwindow* g, double xo, double yo) { FromGlfw(g)->OnScroll(xo, yo); });
  glfwSetKeyCallback(w, [](GLFWwindow* g, int key, int, int action, int mods) {
    FromGlfw(g)->OnKey(key, action, mods);
  });
}

// ---- events ----------------------------------------------------------------------------------

void Window::send(const WindowEvent& ev) {
  if (updateEventFunc_) updateEventFunc_(ev);
}

std::shared_ptr<View> Window::viewAt(const base::Point& p, bool interactiveOnly) const {
  for (const auto& v : views_) {
    if (interactiveOnly && !v->Interactive) continue;
    if (v->PointInView(p.X, p.Y).inside) return v;
  }
  return nullptr;
}

void Window::OnRefresh() {
  if (ShouldRender()) (void)Render();  // never fails
}

void Window::OnMove(int x, int y) {
  WindowEvent ev;
  ev.Type = EventWindowMove;
  ev.Point = {static_cast<double>(x), static_cast<double>(y)};
  send(ev);
}

void Window::OnClose() {
  shouldClose_ = true;
  WindowEvent ev;
  ev.Type = EventWindowClose;
  send(ev);
}

void Window::OnFramebufferSize(int width, int height) {
  CheckMainThread("Window::OnFramebufferSize");
  if (glfwWindow_ != nullptr) {
    glfwMakeContextCurrent(glfwWindow_);
    glViewport(0, 0, width, height);
  }
  Width = width;
  Height = height;
  windowProjection_ = {0, static_cast<float>(width), static_cast<float>(height), 0, -10, 10};
  // A resize callback may change the list; walk a copy.
  const auto views = views_;
  for (const auto& v : views) v->UpdateWindowSize();
  WindowEvent ev;
  ev.Type = EventFramebufferSize;
  ev.Point = {static_cast<double>(width), static_cast<double>(height)};
  send(ev);
}

void Window::OnIconify(bool iconified) {
  WindowEvent ev;
  ev.Type = EventIconify;
  ev.Key = iconified ? "hide" : "unhide";
  send(ev);
}

void Window::OnCursorPos(double x, double y) {
  CheckMainThread("Window::OnCursorPos");
  CurrentMouse = {x, y};
  const auto view = viewAt(CurrentMouse, false);
  if (!view) return;
  const ViewPoint at = view->PointInView(x, y);
  WindowEvent ev;
  ev.ViewName = view->name();
  if (CurrentMouseButton && view->name() == CurrentMouseView) {
    const base::Point prev =
        view->viewProjection().FromScreen(PrevViewCoordMouse.X, PrevViewCoordMouse.Y);
    ev.Type = EventMouseDrag;
    ev.Point = {at.point.X - prev.X, at.point.Y - prev.Y};
    PrevViewCoordMouse = CurrentMouse;
  } else {
    ev.Type = EventMouseMove;
    ev.Point = at.point;
  }
  send(ev);
}

void Window::OnMouseButton(int button, int action) {
  CheckMainThread("Window::OnMouseButton");
  if (action != GLFW_PRESS && action != GLFW_RELEASE) return;
  WindowEvent ev;
  ev.Point = CurrentMouse;
  if (button == GLFW_MOUSE_BUTTON_RIGHT) {
    ev.Type = action == GLFW_PRESS ? EventRightDown : EventRightUp;
    send(ev);
    return;
  }
  if (button != GLFW_MOUSE_BUTTON_LEFT) return;
  if (action == GLFW_RELEASE) {
    CurrentMouseView.clear();
    CurrentMouseButton = false;
    ev.Type = EventLeftUp;
    send(ev);
    return;
  }

  if (const auto view = viewAt(CurrentMouse, true)) {
    const base::Point p = view->PointInView(CurrentMouse.X, CurrentMouse.Y).point;
    // Collect first: the event callback may change the view's objects.
    std::vector<std::string> hits;
    auto hit = [&](const auto& o) {
      return o.Interactive && o.vX1 < p.X && p.X < o.vX2 && o.vY1 < p.Y && p.Y < o.vY2;
    };
    for (const RectObject& o : view->rects())
      if (hit(o)) hits.push_back(o.IDName);
    for (const TextObject& o : view->texts())
      if (hit(o)) hits.push_back(o.IDName);
    for (auto& id : hits) {
      WindowEvent click;
      click.ViewName = view->name();
      click.ObjectID = std::move(id);
      click.Type = EventObjectClick;
      click.Point = CurrentMouse;
      send(click);
    }
  }
  if (const auto view = viewAt(CurrentMouse, false)) {
    CurrentMouseView = view->name();
    PrevViewCoordMouse = CurrentMouse;
  }
  CurrentMouseButton = true;
  ev.Type = EventLeftDown;
  send(ev);
}

void Window::OnScroll(double xoffset, double yoffset) {
  CheckMainThread("Window::OnScroll");
  const auto view = viewAt(CurrentMouse, false);
  if (!view) return;
  WindowEvent ev;
  ev.ViewName = view->name();
  ev.Type = EventScroll;
  ev.Point = view->PointInView(CurrentMouse.X, CurrentMouse.Y).point;
  ev.ScrollWheel = {xoffset, yoffset};
  send(ev);
}

void Window::OnKey(int key, int action, int mods) {
  CheckMainThread("Window::OnKey");
  if (action != GLFW_PRESS && action != GLFW_REPEAT && action != GLFW_RELEASE) return;
  const auto view = viewAt(CurrentMouse, false);
  if (!view) return;
  WindowEvent ev;
  ev.ViewName = view->name();
  ev.Type = action == GLFW_RELEASE ? EventKeyUp : EventKeyDown;
  ev.Repeat = action == GLFW_REPEAT;
  ev.Point = view->PointInView(CurrentMouse.X, CurrentMouse.Y).point;
  ev.Code = KeyToString(key, mods);
  ev.Key = ev.Code;
  send(ev);
}

// ---- application -----------------------------------------------------------------------------

std::unique_ptr<App> NewApp() { return std::make_unique<App>(); }

ext::Error App::GlfwInit() {
  CheckMainThread("App::GlfwInit");
  if (glfwInit() != GLFW_TRUE) {
    return ext::Error("failed to initialize GLFW: " + GlfwErrorText());
  }
  return {};
}

void App::GlfwTerminate() {
  CheckMainThread("App::GlfwTerminate");
  // Terminating destroys the remaining GLFW windows; the Window objects may live on.
  for (auto& w : windows_) {
    if (w->glfwWindow_ != nullptr) {
      glfwDestroyWindow(w->glfwWindow_);
      w->glfwWindow_ = nullptr;
    }
  }
  glfwTerminate();
}

ext::Result<std::shared_ptr<Window>> App::CreateWindow(std::string title, int width, int height,
                                                       int x, int y, EventFunc onEvent) {
  CheckMainThread("App::CreateWindow");
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  glfwWindowHint(GLFW_RESIZABLE, GLFW_TRUE);
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  glfwWindowHint(GLFW_COCOA_RETINA_FRAMEBUFFER, GLFW_TRUE);
  glfwWindowHint(GLFW_COCOA_GRAPHICS_SWITCHING, GLFW_TRUE);
  glfwWindowHint(GLFW_AUTO_ICONIFY, GLFW_FALSE);
  glfwWindowHint(GLFW_FOCUS_ON_SHOW, GLFW_FALSE);
  glfwWindowHint(GLFW_FOCUSED, GLFW_FALSE);

  const double dpx = WindowDisplayFactor();

  const int minW = static_cast<int>(kMinWindowWidth * dpx);
  const int minH = static_cast<int>(kMinWindowHeight * dpx);
  width = std::max(width, minW);
  height = std::max(height, minH);
  GLFWwindow* gw = glfwCreateWindow(width, height, title.c_str(), nullptr, nullptr);
  if (gw == nullptr) return {nullptr, ext::Error(GlfwErrorText())};
  glfwSetWindowSizeLimits(gw, minW, minH, GLFW_DONT_CARE, GLFW_DONT_CARE);
  glfwSetWindowPos(gw, x, y);

  auto win = std::make_shared<Window>(Window::Private{}, std::move(title), width, height, dpx,
                                      std::move(onEvent));
  win->glfwWindow_ = gw;
  if (auto err = win->InitGlfwRender()) {
    glfwDestroyWindow(gw);
    win->glfwWindow_ = nullptr;
    return {nullptr, err};
  }
  win->registerCallbacks();
  glfwShowWindow(gw);
  int fw = 0, fh = 0;
  glfwGetFramebufferSize(gw, &fw, &fh);
  win->OnFramebufferSize(fw, fh);
  windows_.push_back(win);
  return {win, {}};
}

double App::WindowDisplayFactor() const {
  CheckMainThread("App::WindowDisplayFactor");
  float xs = 1, ys = 1;
  if (GLFWmonitor* m = glfwGetPrimaryMonitor()) glfwGetMonitorContentScale(m, &xs, &ys);
  return DisplayFactor(xs, ys);
}

std::vector<ScreenRect> App::WorkAreas() const {
  CheckMainThread("App::WorkAreas");
  std::vector<ScreenRect> out;
  GLFWmonitor* primary = glfwGetPrimaryMonitor();
  int count = 0;
  GLFWmonitor** monitors = glfwGetMonitors(&count);
  for (int i = 0; i < count; ++i) {
    ScreenRect r;
    glfwGetMonitorWorkarea(monitors[i], &r.X, &r.Y, &r.W, &r.H);
    if (r.W <= 0 || r.H <= 0) continue;
    if (monitors[i] == primary) {
      out.insert(out.begin(), r);
    } else {
      out.push_back(r);
    }
  }
  return out;
}

void App::Render() {
  CheckMainThread("App::Render");
  for (auto& w : windows_) {
    if (w->ShouldRender()) (void)w->Render();  // never fails
  }
  std::vector<std::shared_ptr<Window>> open;
  open.reserve(windows_.size());
  for (auto& w : windows_) {
    const bool closed =
        w->shouldClose_ || (w->glfwWindow_ != nullptr && glfwWindowShouldClose(w->glfwWindow_));
    if (!closed) {
      open.push_back(w);
      continue;
    }
    if (w->glfwWindow_ != nullptr) {
      glfwDestroyWindow(w->glfwWindow_);
      w->glfwWindow_ = nullptr;
    }
  }
  windows_ = std::move(open);
}

void App::PollEvents() {
  CheckMainThread("App::PollEvents");
  glfwPollEvents();
}

}  // namespace app
