/*
 * Wraps an Xlib connection for the end-to-end tests: it finds a top-level window by title prefix,
 * reads its pixels into an Image of RGB values, reports where it sits on the screen, and fakes
 * pointer, button and key input through the XTest extension. Open must succeed before the other
 * XDisplay methods are used, since each casts the stored connection and uses it, and SetResources
 * alone returns false without one. Open also installs a handler that swallows X errors, so a
 * request on a window that has not appeared or has gone returns a failure status instead of ending
 * the process. Count and SavePpm read the row-major pixels that Screenshot fills.
 */
#include "x_display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

namespace {

// Pulls one colour field out of a pixel value by shifting the masked bits down past the mask's
// trailing zeros: mask 0xff00 and pixel 0x12ab34 give shift 8 and 0xab. A zero mask yields 0,
// which also keeps the loop below from running forever.
int Channel(unsigned long v, unsigned long mask) {
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1UL) == 0) ++shift;
  return static_cast<int>((v & mask) >> shift);
}

// A request about a window that is not shown yet, or went away with its program, fails
// instead of ending the test program (Xlib's own handler exits).
int IgnoreError(Display*, XErrorEvent*) { return 0; }

// The key code of a key name; 0 when the name or the keyboard has none.
KeyCode CodeOf(Display* d, const std::string& keysym) {
  const KeySym sym = XStringToKeysym(keysym.c_str());
  // NoSymbol maps to 0 here, and XKeysymToKeycode itself returns 0 when no key carries the symbol,
  // so callers test for 0 alone.
  return sym == NoSymbol ? 0 : XKeysymToKeycode(d, sym);
}

// Turns one key's auto-repeat on or off.
void SetKeyRepeat(Display* d, KeyCode code, int mode) {
  // Zero-initialised; only the fields named in the mask passed below are read by the server.
  XKeyboardControl c{};
  c.key = code;
  c.auto_repeat_mode = mode;
  XChangeKeyboardControl(d, KBKey | KBAutoRepeatMode, &c);
}

}  // namespace

// Counts pixels passing test in the half-open box [x0,x1) by [y0,y1), clipped to the image, so a
// box partly or wholly outside counts fewer or none: on a 100-wide image, x0 -2 and x1 3 test
// columns 0 to 2.
int Image::Count(int x0, int y0, int x1, int y1, const std::function<bool(Rgb)>& test) const {
  int n = 0;
  for (int y = std::max(0, y0); y < std::min(y1, height); ++y) {
    for (int x = std::max(0, x0); x < std::min(x1, width); ++x) {
      if (test(px[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)])) {
        ++n;
      }
    }
  }
  return n;
}

bool Image::SavePpm(const std::string& path) const {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  // Binary PPM: this header, then width times three bytes per row, each channel narrowed to one
  // byte.
  std::fprintf(f, "P6\n%d %d\n255\n", width, height);
  std::vector<unsigned char> row(static_cast<size_t>(width) * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Rgb p = At(x, y);
      const auto i = static_cast<size_t>(x) * 3;
      row[i] = static_cast<unsigned char>(p.r);
      row[i + 1] = static_cast<unsigned char>(p.g);
      row[i + 2] = static_cast<unsigned char>(p.b);
    }
    std::fwrite(row.data(), 1, row.size(), f);
  }
  return std::fclose(f) == 0;
}

XDisplay::~XDisplay() {
  if (display_ != nullptr) XCloseDisplay(static_cast<Display*>(display_));
}

bool XDisplay::Open(const std::string& name) {
  // The handler is process-wide and set before connecting, so it covers every request made through
  // this object.
  XSetErrorHandler(IgnoreError);
  display_ = XOpenDisplay(name.c_str());
  return display_ != nullptr;
}

uint64_t XDisplay::FindWindow(const std::string& prefix) {
  auto* d = static_cast<Display*>(display_);
  Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
  unsigned n = 0;
  Window found = 0;
  // Only direct children of the root are searched, and the first whose name starts with prefix
  // wins; an empty prefix matches the first named child.
  if (XQueryTree(d, root, &root, &parent, &children, &n) == 0) return 0;
  for (unsigned i = 0; i < n && found == 0; ++i) {
    char* name = nullptr;
    if (XFetchName(d, children[i], &name) != 0 && name != nullptr) {
      if (std::strncmp(name, prefix.c_str(), prefix.size()) == 0) found = children[i];
      XFree(name);
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

bool XDisplay::Screenshot(uint64_t window, Image& out) {
  auto* d = static_cast<Display*>(display_);
  XWindowAttributes attr;
  // An unmapped window cannot be read; on false, out is left as it was.
  if (XGetWindowAttributes(d, window, &attr) == 0 || attr.map_state != IsViewable) return false;
  XImage* img = XGetImage(d, window, 0, 0, static_cast<unsigned>(attr.width),
                          static_cast<unsigned>(attr.height), AllPlanes, ZPixmap);
  if (img == nullptr) return false;
  out.width = attr.width;
  out.height = attr.height;
  // Row-major, index y times width plus x, the layout Count and SavePpm read.
  out.px.resize(static_cast<size_t>(out.width) * static_cast<size_t>(out.height));
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      const unsigned long v = XGetPixel(img, x, y);
      out.px[static_cast<size_t>(y) * static_cast<size_t>(out.width) + static_cast<size_t>(x)] = {
          Channel(v, img->red_mask), Channel(v, img->green_mask), Channel(v, img->blue_mask)};
    }
  }
  XDestroyImage(img);
  return true;
}

bool XDisplay::Place(uint64_t window, int& x, int& y, int& width, int& height) {
  auto* d = static_cast<Display*>(display_);
  XWindowAttributes attr;
  if (XGetWindowAttributes(d, window, &attr) == 0 || attr.map_state != IsViewable) return false;
  Window child = 0;
  // The window's origin in root coordinates, that is its place on the screen rather than within a
  // window manager's frame.
  if (XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &x, &y, &child) == 0) {
    return false;
  }
  width = attr.width;
  height = attr.height;
  return true;
}

void XDisplay::Resize(uint64_t window, int width, int height) {
  auto* d = static_cast<Display*>(display_);
  XResizeWindow(d, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
  // Flushed without waiting for the new size, so callers poll for it.
  XFlush(d);
}

bool XDisplay::SetResources(const std::string& text) {
  auto* d = static_cast<Display*>(display_);
  if (d == nullptr) return false;
  // Replaces the root's RESOURCE_MANAGER property, the one xrdb sets, so a program connecting
  // afterwards sees settings such as Xft.dpi; XSync makes sure the server has it before returning.
  XChangeProperty(d, DefaultRootWindow(d), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(text.data()),
                  static_cast<int>(text.size()));
  XSync(d, False);
  return true;
}

void XDisplay::RequestClose(uint64_t window) {
  auto* d = static_cast<Display*>(display_);
  XEvent ev{};
  // The WM_DELETE_WINDOW message a close button sends: the program is asked to close itself, and
  // the window is not destroyed here.
  ev.xclient.type = ClientMessage;
  ev.xclient.window = window;
  ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, window, False, NoEventMask, &ev);
  XFlush(d);
}

bool XDisplay::HasInput() {
  int event = 0, error = 0, major = 0, minor = 0;
  return XTestQueryExtension(static_cast<Display*>(display_), &event, &error, &major, &minor) != 0;
}

void XDisplay::PointerTo(uint64_t window, int x, int y) {
  auto* d = static_cast<Display*>(display_);
  int rx = 0, ry = 0;
  Window child = 0;
  // x and y are relative to the window, while XTest moves the pointer in screen coordinates; a
  // failed translation is not detected and leaves rx and ry at 0.
  XTranslateCoordinates(d, window, DefaultRootWindow(d), x, y, &rx, &ry, &child);
  XTestFakeMotionEvent(d, DefaultScreen(d), rx, ry, CurrentTime);
  XFlush(d);
}

void XDisplay::Button(unsigned n, bool press) {
  auto* d = static_cast<Display*>(display_);
  XTestFakeButtonEvent(d, n, press ? True : False, CurrentTime);
  XFlush(d);
}

bool XDisplay::HoldKey(const std::string& keysym, int repeats) {
  auto* d = static_cast<Display*>(display_);
  const KeyCode code = CodeOf(d, keysym);
  if (code == 0) return false;
  XTestFakeKeyEvent(d, code, True, CurrentTime);
  XFlush(d);
  // The server's default auto-repeat: the first repeat after 660 ms, then every 40 ms.
  std::this_thread::sleep_for(std::chrono::milliseconds(660 + 40 * repeats));
  XTestFakeKeyEvent(d, code, False, CurrentTime);
  XFlush(d);
  return true;
}

bool XDisplay::Key(const std::string& keysym, const std::function<void()>& held) {
  auto* d = static_cast<Display*>(display_);
  const KeyCode code = CodeOf(d, keysym);
  if (code == 0) return false;
  // A server held up past its repeat delay between the press and the release (a loaded
  // machine) would send repeats of the press, and a tap would act as a held key.
  XKeyboardState state{};
  XGetKeyboardControl(d, &state);
  // auto_repeats is a bit vector with one bit per key code: code 38 is bit 6 of byte 4.
  const bool repeats = ((state.auto_repeats[code / 8] >> (code % 8)) & 1) != 0;
  if (repeats) SetKeyRepeat(d, code, AutoRepeatModeOff);
  XTestFakeKeyEvent(d, code, True, CurrentTime);
  if (held) {
    // held runs while the key is down; XSync first so the press has reached the server before it.
    XSync(d, False);
    held();
  }
  XTestFakeKeyEvent(d, code, False, CurrentTime);
  // Repeat is turned back on only if it was on before, leaving the keyboard as it was found.
  if (repeats) SetKeyRepeat(d, code, AutoRepeatModeOn);
  XFlush(d);
  return true;
}

}  // namespace e2e
