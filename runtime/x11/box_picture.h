// A box's picture: its lines of text and its buttons in the code-page-437
// glyphs, the focus mark on the focused button, in the box's colours. It is
// drawn in client memory and sent whole with one request: no font on the
// server, no partly drawn box, and little to send once the connection has
// gone.
#pragma once

#include <X11/Xlib.h>

#include <vector>

#include "runtime/front_end.h"
#include "runtime/text.h"
#include "runtime/x11/message_box.h"

namespace flagpatch {

struct box_button {
  const char* label;
  box_answer answer;
};

// The box's colours as pixel values of its screen.
struct box_pixels {
  unsigned long text;
  unsigned long background;
  unsigned long frame;
  unsigned long highlight;
  unsigned long shadow;
};

// The buttons of a box of this kind, in their order in the row (the first
// is the default one).
const box_button* box_buttons(box_kind kind);

class box_picture {
 public:
  box_picture(Display* display, const text& body, box_kind kind, const box_layout& layout);
  ~box_picture();
  box_picture(const box_picture&) = delete;
  box_picture& operator=(const box_picture&) = delete;

  // The box's colours in the screen's default colour map.
  void allocate_colours();
  unsigned long background_pixel() const;
  // Makes the image and draws the box with the default button focused;
  // false when Xlib could not make the image.
  bool create();
  // Draws the box with the button `focused` focused.
  void draw(int focused);
  // Copies the part x, y, width, height of the picture into `window`.
  void show(Window window, int x, int y, int width, int height);
  void show_whole(Window window);

 private:
  Display* display_;
  int screen_;
  box_kind kind_;
  std::vector<text> lines_;
  box_layout layout_;
  box_pixels pixels_{};
  XImage* image_ = nullptr;
  std::vector<char> image_bytes_;
};

}  // namespace flagpatch
