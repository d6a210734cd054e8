#pragma once
// The application (GLFW and its windows) and one window: an OpenGL 3.3 core context, its
// renderers, its views in drawing order, the mouse state and one event callback. Everything
// runs on the main thread; GLFW calls the callbacks from inside App::PollEvents.
//
// Windows and views are shared: they stay valid while anything holds them. Closing a window
// destroys only its GLFW window.
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/app/batch.h"
#include "client/app/event.h"
#include "client/app/shaders.h"
#include "client/app/text.h"
#include "client/app/view.h"
#include "modules/base/base.h"
#include "modules/ext/error.h"

struct GLFWwindow;

namespace app {

// The smallest window, in logical pixels (times the display factor, in screen units): keeps
// every view of the main window at a positive size.
inline constexpr int kMinWindowWidth = 320;
inline constexpr int kMinWindowHeight = 180;

// The display factor for a monitor's content scale: the smaller scale cut to a whole number,
// never below 1.
double DisplayFactor(float xscale, float yscale);

// A cursor position in screen units converted to framebuffer pixels by the ratio of framebuffer
// size to window size on each axis (1 when the window size is not positive).
base::Point CursorToFramebuffer(double x, double y, int windowWidth, int windowHeight,
                                int framebufferWidth, int framebufferHeight);

// A rectangle in screen units: a window's place and size, or a monitor's work area.
struct ScreenRect {
  int X = 0;
  int Y = 0;
  int W = 0;
  int H = 0;
  bool operator==(const ScreenRect&) const = default;
};

// The least of a window, on each axis, that must lie on one work area for it to be reachable.
inline constexpr int kUsablePart = 100;

// Where a window saved at `saved` opens: there, when a usable part of it (kUsablePart on each
// axis, all of a smaller window) lies on one of the work areas; otherwise on the first (the
// primary monitor's) at (offsetX, offsetY) from its corner, its size cut to the area and moved
// back so that it lies on it whole. No work areas: the saved place.
ScreenRect PlaceOnScreen(const ScreenRect& saved, std::span<const ScreenRect> workAreas,
                         int offsetX, int offsetY);
// A window of width x height on the first work area at (offsetX, offsetY) from its corner, its
// size cut to the area and moved back so that it lies on it whole. No work areas: at (offsetX,
// offsetY) as it is.
ScreenRect PlaceOnPrimary(int width, int height, std::span<const ScreenRect> workAreas, int offsetX,
                          int offsetY);

// The key name of a GLFW key and modifier bits ("CTRL_ALT_X", "A", "@", "F5", "Key340").
std::string KeyToString(int key, int mods);

class Window : public std::enable_shared_from_this<Window> {
 public:
  // A window without GLFW and GL, for tests and tools: views, objects and events work as in a
  // real window (drive it with the On* handlers); it never renders.
  static std::shared_ptr<Window> NewOffscreen(std::string title, int width, int height, double dpx,
                                              EventFunc onEvent);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  int Width = 0;  // framebuffer pixels
  int Height = 0;
  double Dpx = 1;  // display factor at creation, a whole number >= 1

  std::string CurrentMouseView;  // view of the last left press; empty after the release
  bool CurrentMouseButton = false;
  base::Point PrevViewCoordMouse;  // framebuffer pixels of the press or last drag step
  base::Point CurrentMouse;        // framebuffer pixels

  const std::string& title() const { return title_; }
  bool closeRequested() const { return shouldClose_; }
  // The window's size in screen units (what CreateWindow takes); the framebuffer size for an
  // offscreen window.
  std::pair<int, int> ScreenSize() const;

  std::shared_ptr<View> AddView(std::string name, int x, int y, int width, int height, double left,
                                double right, double top, double bottom);
  // Removes the first view of that name; the others keep their order.
  void RemoveView(std::string_view name);
  void ClearObjects();
  const std::vector<std::shared_ptr<View>>& Views() const { return views_; }
  Matrix OrthoMatrix() const { return windowProjection_.GetOrthoMatrix(); }

  bool ShouldRender() const;
  // Renders every view and swaps buffers; never fails.
  ext::Error Render();

  static std::string keyToString(int key, int mods) { return KeyToString(key, mods); }

  // The GLFW callbacks; positions in framebuffer pixels.
  void OnRefresh();
  void OnMove(int x, int y);
  void OnClose();
  void OnFramebufferSize(int width, int height);
  void OnIconify(bool iconified);
  void OnCursorPos(double x, double y);
  void OnMouseButton(int button, int action);
  void OnScroll(double xoffset, double yoffset);
  void OnKey(int key, int action, int mods);

 private:
  friend class App;
  friend class View;
  struct Private {};

 public:
  Window(Private, std::string title, int width, int height, double dpx, EventFunc onEvent);

 private:
  ext::Error InitGlfwRender();
  ext::Error initRenderers();
  void registerCallbacks();
  void send(const WindowEvent& ev);
  // First view in list order containing the point (interactive ones only when asked).
  std::shared_ptr<View> viewAt(const base::Point& p, bool interactiveOnly) const;

  GLFWwindow* glfwWindow_ = nullptr;
  std::vector<std::shared_ptr<View>> views_;
  std::string title_;
  WindowProjection windowProjection_;
  bool shouldClose_ = false;
  std::shared_ptr<Program> prog_;
  std::shared_ptr<Program> textProg_;
  std::unique_ptr<LineBatch> lineBatch_;
  std::unique_ptr<RectBatch> rectBatch_;
  std::unique_ptr<TextBatch> textBatch_;
  EventFunc updateEventFunc_;
};

class App {
 public:
  App() = default;
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Error: "failed to initialize GLFW: <cause>".
  ext::Error GlfwInit();
  void GlfwTerminate();

  // Width, height and position in screen units. Sends the first EventFramebufferSize before
  // the window joins the list and before returning.
  ext::Result<std::shared_ptr<Window>> CreateWindow(std::string title, int width, int height, int x,
                                                    int y, EventFunc onEvent);
  // The display factor a new window gets: the primary monitor's content scale (X11: Xft.dpi /
  // 96) as DisplayFactor makes it.
  double WindowDisplayFactor() const;
  // The connected monitors' work areas in screen units, the primary monitor's first.
  std::vector<ScreenRect> WorkAreas() const;
  // Renders every window that should render, then drops the closed ones.
  void Render();
  // Runs the pending GLFW events; every callback runs inside.
  void PollEvents();

  const std::vector<std::shared_ptr<Window>>& Windows() const { return windows_; }

  bool running = false;

 private:
  std::vector<std::shared_ptr<Window>> windows_;
};

std::unique_ptr<App> NewApp();

}  // namespace app
