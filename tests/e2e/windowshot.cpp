// Waits for a window, then for candles in it, saves a screenshot as PNG and, when asked, closes
// the window as its close button does. For the checks that start the terminal the way a user
// does (scripts/check-first-start.sh).
//
//   windowshot <title prefix> <out.png> <seconds for the window> <seconds for candles> [--close]
//
// Exit status 0 when candles showed in time, 1 when not, 2 on a usage or display error.
#include <png.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "x_display.h"

namespace {

using Clock = std::chrono::steady_clock;

// Candle bodies: saturated green or red, as the end-to-end test counts them.
int CandlePixels(const e2e::Image& img) {
  return img.Count(0, 0, img.width, img.height, [](e2e::Rgb p) {
    return (p.g >= 40 && p.r < 16 && p.b < 16) || (p.r >= 40 && p.g < 16 && p.b < 16);
  });
}

bool SavePng(const e2e::Image& img, const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(img.width), static_cast<png_uint_32>(img.height),
               8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_byte> row(static_cast<size_t>(img.width) * 3);
  for (int y = 0; y < img.height; ++y) {
    for (int x = 0; x < img.width; ++x) {
      const e2e::Rgb& p =
          img.px[static_cast<size_t>(y) * static_cast<size_t>(img.width) + static_cast<size_t>(x)];
      row[static_cast<size_t>(x) * 3] = static_cast<png_byte>(p.r);
      row[static_cast<size_t>(x) * 3 + 1] = static_cast<png_byte>(p.g);
      row[static_cast<size_t>(x) * 3 + 2] = static_cast<png_byte>(p.b);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 && !(argc == 6 && std::string(argv[5]) == "--close")) {
    std::fprintf(stderr,
                 "usage: windowshot <title prefix> <out.png> <seconds for the window> "
                 "<seconds for candles> [--close]\n");
    return 2;
  }
  const std::string prefix = argv[1];
  const std::string out = argv[2];
  const auto windowWait = std::chrono::seconds(std::atoi(argv[3]));
  const auto candleWait = std::chrono::seconds(std::atoi(argv[4]));
  const bool close = argc == 6;
  const char* name = std::getenv("DISPLAY");
  e2e::XDisplay display;
  if (name == nullptr || !display.Open(name)) {
    std::fprintf(stderr, "windowshot: no X display\n");
    return 2;
  }

  const auto start = Clock::now();
  uint64_t win = 0;
  while ((win = display.FindWindow(prefix)) == 0) {
    if (Clock::now() - start > windowWait) {
      std::fprintf(stderr, "windowshot: no window \"%s\" after %llds\n", prefix.c_str(),
                   static_cast<long long>(windowWait.count()));
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  const auto shown = Clock::now();
  std::printf("window after %.1fs\n", std::chrono::duration<double>(shown - start).count());

  e2e::Image img;
  int candles = 0;
  for (;;) {
    if (display.Screenshot(win, img)) candles = CandlePixels(img);
    if (candles > 1000 || Clock::now() - shown > candleWait) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  const double after = std::chrono::duration<double>(Clock::now() - shown).count();
  if (!img.px.empty() && !SavePng(img, out))
    std::fprintf(stderr, "windowshot: cannot write %s\n", out.c_str());
  if (candles > 1000) {
    std::printf("candles %.1fs after the window showed (%d pixels)\n", after, candles);
  } else {
    std::printf("no candles %.1fs after the window showed (%d pixels)\n", after, candles);
  }
  if (close) display.RequestClose(win);
  return candles > 1000 ? 0 : 1;
}
