// A rectangle in pixels: a box's buttons in its own window, and monitors and
// windows in root coordinates on the desktop.
#pragma once

namespace flagpatch {

struct box_rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool contains(int px, int py) const {
    return px >= x && px < x + width && py >= y && py < y + height;
  }
  bool empty() const { return width <= 0 || height <= 0; }
};

}  // namespace flagpatch
