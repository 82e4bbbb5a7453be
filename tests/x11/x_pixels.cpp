/*
 * Reads windows back as 0xRRGGBB pixels and turns them into text or into the unscaled 640x400
 * picture. `grab` first checks that the window is viewable, then `grab_part` clips the wanted part
 * to the window and converts it through `pixels_of`. `decode_lines` cuts an image into 8x16 cells,
 * and `decode_cell` looks each cell's bitmap up in a table that `glyph_lookup` builds once, on
 * first use, from the CP437 font. `unscaled_picture` uses `fitted_picture` to find where a window
 * put the picture, then samples it back pixel by pixel.
 */
#include "tests/x11/x_pixels.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <unordered_map>

#include "runtime/x11/cp437_font.h"
#include "tests/x11/x_errors.h"

namespace flagpatch::xtest {
namespace {

// The level each channel must pass for `screen_ink`: 0xAAAAAA has every channel at 170 > 85 and
// counts as ink, while a pixel with any channel at 85 or below does not.
constexpr int LIGHT_GREY_HALF = 85;
// The text screen's picture: 80x25 cells of 8x16 pixels.
constexpr int PICTURE_WIDTH = 80 * GLYPH_WIDTH;
constexpr int PICTURE_HEIGHT = 25 * GLYPH_HEIGHT;

}  // namespace

namespace {

// The window's size while it is viewable.
std::optional<rectangle> viewable_area(Display* display, Window window) {
  XWindowAttributes attributes{};
  bool found = false;
  without_x_error(display,
                  [&] { found = XGetWindowAttributes(display, window, &attributes) != 0; });
  // An unmapped or vanished window gives none, so `grab` reads only viewable windows; the
  // rectangle is in the window's own coordinates, from (0, 0).
  if (!found || attributes.map_state != IsViewable) return std::nullopt;
  return rectangle{0, 0, attributes.width, attributes.height};
}

// The integer 1 stored with its low byte first means a little-endian host.
bool host_is_lsb_first() {
  const std::uint32_t one = 1;
  unsigned char first = 0;
  std::memcpy(&first, &one, 1);
  return first == 1;
}

// Rows of 32-bit pixels in the host's byte order are copied whole, which
// keeps the many readings of the tests cheap (under ThreadSanitizer too);
// any other layout goes through XGetPixel.
pixel_image pixels_of(XImage* image) {
  pixel_image result;
  result.width = image->width;
  result.height = image->height;
  const auto width = static_cast<std::size_t>(image->width);
  result.pixels.resize(width * static_cast<std::size_t>(image->height));
  // The fast copy needs each pixel to be a whole 32-bit word in host byte order, so the bytes land
  // directly as `uint32_t` values.
  const bool host_words =
      image->bits_per_pixel == 32 && (image->byte_order == LSBFirst) == host_is_lsb_first();
  for (int y = 0; y < image->height; ++y) {
    std::uint32_t* row = &result.pixels[static_cast<std::size_t>(y) * width];
    if (host_words) {
      std::memcpy(row, image->data + static_cast<std::ptrdiff_t>(y) * image->bytes_per_line,
                  width * sizeof(std::uint32_t));
    } else {
      for (int x = 0; x < image->width; ++x) {
        row[x] = static_cast<std::uint32_t>(XGetPixel(image, x, y));
      }
    }
    // Clears the top byte, which may hold alpha or padding, so pixels compare as plain 0xRRGGBB.
    for (std::size_t x = 0; x < width; ++x) row[x] &= 0xFFFFFFU;
  }
  return result;
}

std::optional<pixel_image> grab_part(Display* display, Window window, const rectangle& whole,
                                     const rectangle& part) {
  // Clips the part to the window: a part at x = -10 of width 30 in a 100-wide window becomes
  // columns 0 to 20, and a part wholly outside gives none.
  const int left = std::max(part.x, 0);
  const int top = std::max(part.y, 0);
  const int right = std::min(part.x + part.width, whole.width);
  const int bottom = std::min(part.y + part.height, whole.height);
  if (right <= left || bottom <= top) return std::nullopt;
  XImage* image = nullptr;
  without_x_error(display, [&] {
    image = XGetImage(display, window, left, top, static_cast<unsigned>(right - left),
                      static_cast<unsigned>(bottom - top), AllPlanes, ZPixmap);
  });
  // An image that could not be read, for instance because the window went away after the attribute
  // check, gives none.
  if (image == nullptr) return std::nullopt;
  pixel_image result = pixels_of(image);
  XDestroyImage(image);
  return result;
}

}  // namespace

std::optional<pixel_image> grab(Display* display, Window window) {
  const auto whole = viewable_area(display, window);
  if (!whole) return std::nullopt;
  return grab_part(display, window, *whole, *whole);
}

std::optional<pixel_image> grab(Display* display, Window window, const rectangle& part) {
  const auto whole = viewable_area(display, window);
  if (!whole) return std::nullopt;
  return grab_part(display, window, *whole, part);
}

namespace {

using glyph_bits = std::array<unsigned char, GLYPH_HEIGHT>;

struct glyph_bits_hash {
  std::size_t operator()(const glyph_bits& bits) const {
    std::size_t hash = 0;
    // A polynomial over the 16 row bytes with base 131; equal bitmaps always hash equal, which is
    // all the map needs.
    for (const unsigned char row : bits) hash = hash * 131 + row;
    return hash;
  }
};

// Bitmap to byte. Several bytes share a picture (the blanks 0, 32 and 255);
// printable ASCII wins, so a blank cell reads as a space.
const std::unordered_map<glyph_bits, char, glyph_bits_hash>& glyph_lookup() {
  static const auto table = [] {
    std::unordered_map<glyph_bits, char, glyph_bits_hash> lookup;
    const auto add = [&](int code) {
      glyph_bits bits{};
      std::copy(std::begin(CP437_GLYPHS[code]), std::end(CP437_GLYPHS[code]), bits.begin());
      lookup.emplace(bits, static_cast<char>(code));
    };
    // `emplace` keeps the first byte stored for a bitmap. Adding printable ASCII first makes a
    // bitmap shared with lower or higher codes read as the ASCII one; the second loop then fills
    // in only the bitmaps still missing.
    for (int code = 0x20; code < 0x7F; ++code) add(code);
    for (int code = 0; code < 0x100; ++code) add(code);
    return lookup;
  }();
  return table;
}

char decode_cell(const pixel_image& image, int left, int top, const ink_test& is_ink) {
  glyph_bits bits{};
  for (int row = 0; row < GLYPH_HEIGHT; ++row) {
    unsigned char line = 0;
    for (int column = 0; column < GLYPH_WIDTH; ++column) {
      if (is_ink(image.at(left + column, top + row))) {
        // Column 0 sets the top bit 0x80 and column 7 sets 0x01, so each row of ink becomes one
        // byte.
        line = static_cast<unsigned char>(line | (0x80U >> column));
      }
    }
    bits[static_cast<std::size_t>(row)] = line;
  }
  const auto& lookup = glyph_lookup();
  const auto found = lookup.find(bits);
  return found == lookup.end() ? '?' : found->second;
}

}  // namespace

bool screen_ink(std::uint32_t pixel) {
  const int red = static_cast<int>((pixel >> 16) & 0xFF);
  const int green = static_cast<int>((pixel >> 8) & 0xFF);
  const int blue = static_cast<int>(pixel & 0xFF);
  return red > LIGHT_GREY_HALF && green > LIGHT_GREY_HALF && blue > LIGHT_GREY_HALF;
}

std::vector<std::string> decode_lines(const pixel_image& image, int x, int y, int line_pitch,
                                      int count, int columns, const ink_test& is_ink) {
  std::vector<std::string> lines;
  for (int line = 0; line < count; ++line) {
    const int top = y + line * line_pitch;
    // A line reaching past the bottom ends the decoding, so fewer than `count` lines can come
    // back.
    if (top < 0 || top + GLYPH_HEIGHT > image.height) break;
    std::string text;
    for (int column = 0; column < columns; ++column) {
      const int left = x + column * GLYPH_WIDTH;
      // A cell past the right edge ends that line early; later lines still decode.
      if (left < 0 || left + GLYPH_WIDTH > image.width) break;
      text += decode_cell(image, left, top, is_ink);
    }
    lines.push_back(text);
  }
  return lines;
}

std::vector<std::string> decode_screen(const pixel_image& image) {
  // The pitch equals the glyph height, so the 25 rows sit flush from the top-left corner.
  return decode_lines(image, 0, 0, GLYPH_HEIGHT, TEXT_SCREEN_ROWS, TEXT_SCREEN_COLUMNS, screen_ink);
}

picture_area fitted_picture(int window_width, int window_height) {
  picture_area area;
  // The smaller ratio makes the picture fit. For a 1000x500 window, 1000/640 = 1.5625 and 500/400
  // = 1.25, so the scale is 1.25, the place is 800x500, x = 100 and y = 0.
  area.scale = std::min(static_cast<double>(window_width) / PICTURE_WIDTH,
                        static_cast<double>(window_height) / PICTURE_HEIGHT);
  area.place.width = static_cast<int>(std::lround(PICTURE_WIDTH * area.scale));
  area.place.height = static_cast<int>(std::lround(PICTURE_HEIGHT * area.scale));
  area.place.x = (window_width - area.place.width) / 2;
  area.place.y = (window_height - area.place.height) / 2;
  return area;
}

pixel_image unscaled_picture(const pixel_image& window) {
  const picture_area area = fitted_picture(window.width, window.height);
  const auto sample = [&](int offset, int picture_pixel) {
    // Picture pixel p covers window pixels from p*scale to (p+1)*scale; the sample is the floor of
    // its middle. At scale 1.25, p = 1 gives floor(1.875) = 1, plus the offset.
    return offset + static_cast<int>(std::floor((picture_pixel + 0.5) * area.scale));
  };
  pixel_image picture;
  picture.width = PICTURE_WIDTH;
  picture.height = PICTURE_HEIGHT;
  picture.pixels.reserve(static_cast<std::size_t>(picture.width * picture.height));
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      picture.pixels.push_back(window.at(sample(area.place.x, x), sample(area.place.y, y)));
    }
  }
  return picture;
}

std::string trim_right(const std::string& line) {
  // A line of only spaces, or an empty line, gives an empty string.
  const auto end = line.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : line.substr(0, end + 1);
}

}  // namespace flagpatch::xtest
