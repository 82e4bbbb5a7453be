/*
 * Lays out and paints a message box. lay_out_box sizes the box from its body's lines, its caption
 * and its button row; box_picture takes that layout and needs allocate_colours before create,
 * since every drawing step uses pixels_. create builds an XImage over a buffer the object owns and
 * paints it with the first button focused. draw repaints the whole image for another focus, and
 * show copies any part of it into the window at the same coordinates.
 */
#include "runtime/x11/box_picture.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "runtime/x11/cp437_font.h"

namespace flagpatch {
namespace {

constexpr std::array<box_button, 2> YES_NO_BUTTONS{
    {{"Yes", box_answer::yes}, {"No", box_answer::no}}};
constexpr std::array<box_button, 1> OK_BUTTONS{{{"OK", box_answer::ok}}};
constexpr int FOCUS_MARK_INSET = 4;

// Each newline ends a line, so "a\nb" gives two lines, an empty body one empty line, and a
// trailing newline a last empty line.
std::vector<text> split_lines(const text& body) {
  std::vector<text> lines;
  std::size_t start = 0;
  for (std::size_t end = body.find('\n'); end != text::npos; end = body.find('\n', start)) {
    lines.push_back(body.substr(start, end - start));
    start = end + 1;
  }
  lines.push_back(body.substr(start));
  return lines;
}

int text_width(std::size_t bytes) { return static_cast<int>(bytes) * BOX_CELL_WIDTH; }

box_rect inset(const box_rect& rect, int by) {
  return {rect.x + by, rect.y + by, rect.width - 2 * by, rect.height - 2 * by};
}

// Drawing on the image in client memory.
class picture {
 public:
  explicit picture(XImage* image) : image_(image) {}

  // All drawing goes through this clip to the image, so shapes may run past its edges.
  void put(int x, int y, unsigned long pixel) {
    if (x >= 0 && y >= 0 && x < image_->width && y < image_->height) XPutPixel(image_, x, y, pixel);
  }
  void fill(const box_rect& rect, unsigned long pixel) {
    for (int y = rect.y; y < rect.y + rect.height; ++y) {
      for (int x = rect.x; x < rect.x + rect.width; ++x) put(x, y, pixel);
    }
  }
  // A step of 2 sets every other pixel, which makes the dotted lines of the focus mark.
  void horizontal(int x, int y, int length, unsigned long pixel, int step = 1) {
    for (int i = 0; i < length; i += step) put(x + i, y, pixel);
  }
  void vertical(int x, int y, int length, unsigned long pixel, int step = 1) {
    for (int i = 0; i < length; i += step) put(x, y + i, pixel);
  }
  void frame(const box_rect& rect, unsigned long pixel, int step = 1) {
    horizontal(rect.x, rect.y, rect.width, pixel, step);
    horizontal(rect.x, rect.y + rect.height - 1, rect.width, pixel, step);
    vertical(rect.x, rect.y, rect.height, pixel, step);
    vertical(rect.x + rect.width - 1, rect.y, rect.height, pixel, step);
  }
  void glyphs(int x, int y, const text& bytes, unsigned long pixel) {
    for (const char byte : bytes) {
      const unsigned char* glyph = CP437_GLYPHS[static_cast<unsigned char>(byte)];
      for (int row = 0; row < GLYPH_HEIGHT; ++row) {
        for (int column = 0; column < GLYPH_WIDTH; ++column) {
          // The most significant bit of a glyph row is its leftmost pixel; clear bits are skipped,
          // so the background behind each glyph stays as it was.
          if ((glyph[row] & (0x80U >> column)) != 0) put(x + column, y + row, pixel);
        }
      }
      x += BOX_CELL_WIDTH;
    }
  }

 private:
  XImage* image_;
};

// A raised button with a black frame; the focused one has a double frame and
// a dotted rectangle inside, as a keyboard user expects.
void draw_button(picture& canvas, const box_rect& rect, const char* label, bool focused,
                 const box_pixels& pixels) {
  canvas.fill(rect, pixels.background);
  canvas.frame(rect, pixels.frame);
  if (focused) canvas.frame(inset(rect, 1), pixels.frame);
  const box_rect face = inset(rect, focused ? 2 : 1);
  // The highlight edges stop one pixel short and the shadow is drawn after them, so the top-right
  // and bottom-left corners take the shadow.
  canvas.horizontal(face.x, face.y, face.width - 1, pixels.highlight);
  canvas.vertical(face.x, face.y, face.height - 1, pixels.highlight);
  canvas.horizontal(face.x, face.y + face.height - 1, face.width, pixels.shadow);
  canvas.vertical(face.x + face.width - 1, face.y, face.height, pixels.shadow);
  const text caption(label);
  // The label's width is its byte count times the cell width; halving the spare room in whole
  // pixels leaves any odd pixel to the right of the label.
  canvas.glyphs(rect.x + (rect.width - text_width(caption.size())) / 2,
                rect.y + (rect.height - GLYPH_HEIGHT) / 2, caption, pixels.text);
  if (focused) canvas.frame(inset(rect, FOCUS_MARK_INSET), pixels.frame, 2);
}

unsigned long colour_pixel(Display* display, int screen, std::uint32_t rgb) {
  XColor colour{};
  // Multiplying by 257 widens an 8-bit channel to Xlib's 16 bits: 0xFF gives 0xFFFF and 0x80 gives
  // 0x8080.
  colour.red = static_cast<unsigned short>(((rgb >> 16) & 0xFFU) * 257U);
  colour.green = static_cast<unsigned short>(((rgb >> 8) & 0xFFU) * 257U);
  colour.blue = static_cast<unsigned short>((rgb & 0xFFU) * 257U);
  colour.flags = DoRed | DoGreen | DoBlue;
  if (XAllocColor(display, DefaultColormap(display, screen), &colour) != 0) return colour.pixel;
  // A full colour map: light colours become white, dark ones black.
  const std::uint32_t sum = ((rgb >> 16) & 0xFFU) + ((rgb >> 8) & 0xFFU) + (rgb & 0xFFU);
  // The threshold is 384: 0xC0C0C0 sums to 576 and becomes white, 0x404040 sums to 192 and becomes
  // black.
  return sum >= 3U * 0x80U ? WhitePixel(display, screen) : BlackPixel(display, screen);
}

}  // namespace

const box_button* box_buttons(box_kind kind) {
  // Any kind other than yes_no gets the OK row; lay_out_box makes the same test, so its
  // button_count matches the array returned here.
  return kind == box_kind::yes_no ? YES_NO_BUTTONS.data() : OK_BUTTONS.data();
}

box_layout lay_out_box(const text& caption, const text& body, box_kind kind) {
  const std::vector<text> lines = split_lines(body);
  std::size_t longest = 0;
  for (const text& line : lines) longest = std::max(longest, line.size());

  box_layout layout;
  layout.button_count = kind == box_kind::yes_no ? 2 : 1;
  const int row_width =
      layout.button_count * BOX_BUTTON_WIDTH + (layout.button_count - 1) * BOX_BUTTON_GAP;
  // The widest of four needs: the minimum width, the longest line after the text's left offset,
  // the button row with a margin on each side, and the caption with its margin.
  layout.width =
      std::max({BOX_MIN_WIDTH, BOX_TEXT_LEFT + text_width(longest) + BOX_MARGIN,
                row_width + 2 * BOX_MARGIN, text_width(caption.size()) + BOX_CAPTION_MARGIN});
  const int row_top = BOX_TEXT_TOP + static_cast<int>(lines.size()) * BOX_LINE_HEIGHT + BOX_MARGIN;
  layout.height = row_top + BOX_BUTTON_HEIGHT + BOX_MARGIN;
  const int row_left = (layout.width - row_width) / 2;
  for (int i = 0; i < layout.button_count; ++i) {
    layout.buttons[static_cast<std::size_t>(i)] = {
        row_left + i * (BOX_BUTTON_WIDTH + BOX_BUTTON_GAP), row_top, BOX_BUTTON_WIDTH,
        BOX_BUTTON_HEIGHT};
  }
  return layout;
}

// The body is split as lay_out_box splits it, so for the same body the lines fill the height
// computed there.
box_picture::box_picture(Display* display, const text& body, box_kind kind,
                         const box_layout& layout)
    : display_(display),
      screen_(DefaultScreen(display)),
      kind_(kind),
      lines_(split_lines(body)),
      layout_(layout) {}

box_picture::~box_picture() {
  if (image_ == nullptr) return;
  // Without this, XDestroyImage would free the vector's buffer as well.
  image_->data = nullptr;  // the bytes belong to image_bytes_
  XDestroyImage(image_);
}

void box_picture::allocate_colours() {
  pixels_ = {colour_pixel(display_, screen_, BOX_TEXT_COLOUR),
             colour_pixel(display_, screen_, BOX_BACKGROUND_COLOUR),
             colour_pixel(display_, screen_, BOX_FRAME_COLOUR),
             colour_pixel(display_, screen_, BOX_HIGHLIGHT_COLOUR),
             colour_pixel(display_, screen_, BOX_SHADOW_COLOUR)};
}

unsigned long box_picture::background_pixel() const { return pixels_.background; }

bool box_picture::create() {
  // Null data and a bytes_per_line of 0 let Xlib work out the row length, from which the buffer
  // below is sized; each row is padded to a multiple of 32 bits.
  image_ = XCreateImage(display_, DefaultVisual(display_, screen_),
                        static_cast<unsigned>(DefaultDepth(display_, screen_)), ZPixmap, 0, nullptr,
                        static_cast<unsigned>(layout_.width), static_cast<unsigned>(layout_.height),
                        32, 0);
  if (image_ == nullptr) return false;
  image_bytes_.resize(static_cast<std::size_t>(image_->bytes_per_line) *
                      static_cast<std::size_t>(layout_.height));
  image_->data = image_bytes_.data();
  draw(0);
  return true;
}

void box_picture::draw(int focused) {
  picture canvas(image_);
  // The whole image is filled first, so a redraw for another focus leaves no trace of the old
  // focus mark.
  canvas.fill({0, 0, layout_.width, layout_.height}, pixels_.background);
  int y = BOX_TEXT_TOP;
  for (const text& line : lines_) {
    canvas.glyphs(BOX_TEXT_LEFT, y, line, pixels_.text);
    y += BOX_LINE_HEIGHT;
  }
  const box_button* buttons = box_buttons(kind_);
  for (int i = 0; i < layout_.button_count; ++i) {
    // A focused index that matches no button, such as -1, draws every button without the focus
    // mark.
    draw_button(canvas, layout_.buttons[static_cast<std::size_t>(i)], buttons[i].label,
                i == focused, pixels_);
  }
}

// Image and window share their origin, so the part at x, y of the image goes to x, y of the
// window.
void box_picture::show(Window window, int x, int y, int width, int height) {
  // Copying pixels needs no GC of our own; Xlib's default one frees itself
  // with the connection, even a lost one.
  XPutImage(display_, window, DefaultGC(display_, screen_), image_, x, y, x, y,
            static_cast<unsigned>(width), static_cast<unsigned>(height));
}

void box_picture::show_whole(Window window) { show(window, 0, 0, layout_.width, layout_.height); }

}  // namespace flagpatch
