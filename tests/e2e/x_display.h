#pragma once
// What the end-to-end test needs of the X server, kept apart from GoogleTest (Xlib's macros
// clash with its names): finding the terminal's window, a screenshot of it, the close request a
// window manager sends, and synthetic pointer and key input.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace e2e {

struct Rgb {
  int r = 0, g = 0, b = 0;
};

struct Image {
  int width = 0;
  int height = 0;
  std::vector<Rgb> px;  // row by row

  // Pixels of the rectangle [x0, x1) x [y0, y1) that pass the test.
  int Count(int x0, int y0, int x1, int y1, const std::function<bool(Rgb)>& test) const;
  Rgb At(int x, int y) const {
    return px[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
  }
  // A binary PPM of the image, kept beside a failed test's files for a look afterwards.
  bool SavePpm(const std::string& path) const;
};

class XDisplay {
 public:
  XDisplay() = default;
  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;
  ~XDisplay();

  bool Open(const std::string& name);
  // The first top-level window whose name starts with prefix; 0 when there is none.
  uint64_t FindWindow(const std::string& prefix);
  // The window's pixels as the X server holds them.
  bool Screenshot(uint64_t window, Image& out);
  // The shown window's place on the screen: its top left corner in root coordinates and its
  // size. False while it is not shown.
  bool Place(uint64_t window, int& x, int& y, int& width, int& height);
  // Resizes the window as a user's drag of its border does.
  void Resize(uint64_t window, int width, int height);
  // Replaces the server's resources (RESOURCE_MANAGER, what xrdb sets: "Xft.dpi:\t192\n"), read
  // by programs that connect later.
  bool SetResources(const std::string& text);
  // WM_DELETE_WINDOW, as a window manager sends it for the close button.
  void RequestClose(uint64_t window);

  // Synthetic input through the XTEST extension, as a user's mouse and keyboard send it.
  // False when the server has no XTEST.
  bool HasInput();
  // Moves the pointer to (x, y) inside window.
  void PointerTo(uint64_t window, int x, int y);
  // Presses and releases, or only presses / releases, pointer button n (4 and 5: the wheel).
  void Button(unsigned n, bool press);
  // Presses and releases the key of an X key-symbol name ("4", "m", "Tab"): one press, however
  // late a busy server gets to the release (the key does not auto-repeat meanwhile). held, when
  // given, runs between the press, which the server has then handled, and the release.
  bool Key(const std::string& keysym, const std::function<void()>& held = nullptr);
  // Holds the key down until the X server's auto-repeat (after its delay of 660 ms, one every
  // 40 ms) has sent about `repeats` more presses, then releases it.
  bool HoldKey(const std::string& keysym, int repeats);

 private:
  void* display_ = nullptr;
};

}  // namespace e2e
