// The windows read back as pixels, and the text in them: the glyphs of the
// text screen and of the boxes matched cell by cell, and the fitted picture
// of a window of another size scaled back to 640x400.
#pragma once

#include <X11/Xlib.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/x11/x_windows.h"

namespace flagpatch::xtest {

struct pixel_image {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // 0xRRGGBB, row-major
  std::uint32_t at(int x, int y) const {
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)];
  }
};
// The window's pixels, or none when it is gone or not viewable.
std::optional<pixel_image> grab(Display* display, Window window);
// The pixels of a part of the window, cut to the window.
std::optional<pixel_image> grab(Display* display, Window window, const rectangle& part);

// ---- Text read back from pixels ------------------------------------------

using ink_test = std::function<bool(std::uint32_t pixel)>;
// The text screen's light grey on black.
bool screen_ink(std::uint32_t pixel);

// Decodes `count` lines of `columns` 8x16 cells from (x, y) on, one line per
// `line_pitch` pixels, by matching each cell against the glyph table. Blank
// cells give spaces; a cell that matches no glyph gives '?'.
std::vector<std::string> decode_lines(const pixel_image& image, int x, int y, int line_pitch,
                                      int count, int columns, const ink_test& is_ink);
// The text screen: 25 rows of 80 cells.
constexpr int TEXT_SCREEN_ROWS = 25;
constexpr int TEXT_SCREEN_COLUMNS = 80;
// The 25 rows of 80 cells of the text screen window.
std::vector<std::string> decode_screen(const pixel_image& image);

// Where the programs draw their 640x400 picture in a window of this size: as
// large as fits, centred on whole pixels, black around it.
struct picture_area {
  rectangle place;
  double scale = 1;
};
picture_area fitted_picture(int window_width, int window_height);
// The 640x400 picture read back from a window that shows it fitted: each
// picture pixel is sampled at the middle of the window pixels it covers.
pixel_image unscaled_picture(const pixel_image& window);
std::string trim_right(const std::string& line);

}  // namespace flagpatch::xtest
