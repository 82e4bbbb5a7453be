#include "runtime/x11/window_options.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <cstring>

namespace flagpatch {
namespace {

bool has_argument(int argc, char** argv, const char* wanted) {
  for (int index = 1; index < argc; ++index) {
    if (std::strcmp(argv[index], wanted) == 0) return true;
  }
  return false;
}

// Reads "-display NAME" the way glutInit does (the last one counts, and
// "-geometry" takes the next argument as its own), before glutInit removes it.
const char* named_display(int argc, char** argv) {
  const char* name = nullptr;
  for (int index = 1; index + 1 < argc; ++index) {
    if (std::strcmp(argv[index], "-display") == 0) {
      name = argv[++index];
    } else if (std::strcmp(argv[index], "-geometry") == 0) {
      ++index;
    }
  }
  return name;
}

// The argument that holds the value of the last "-geometry" (the one that
// counts), or 0; "-display" takes the next argument as its own.
int geometry_index(int argc, char** argv) {
  int found = 0;
  for (int index = 1; index + 1 < argc; ++index) {
    if (std::strcmp(argv[index], "-geometry") == 0) {
      found = ++index;
    } else if (std::strcmp(argv[index], "-display") == 0) {
      ++index;
    }
  }
  return found;
}

std::string offset_text(bool negative, int offset) {
  return (negative ? "-" : "+") + std::to_string(std::abs(offset));
}

int gravity_of(int given) {
  const bool from_right = (given & XNegative) != 0;
  const bool from_bottom = (given & YNegative) != 0;
  if (from_right && from_bottom) return SouthEastGravity;
  if (from_right) return NorthEastGravity;
  if (from_bottom) return SouthWestGravity;
  return NorthWestGravity;
}

// Reads whether "-geometry" gives a position and from which corner, and
// gives it the default size where it lacks a width or a height; the command
// text was taken before.
void complete_geometry(int argc, char** argv, unsigned default_width, unsigned default_height,
                       window_options& options) {
  const int index = geometry_index(argc, argv);
  if (index == 0) return;
  int x = 0;
  int y = 0;
  unsigned width = default_width;
  unsigned height = default_height;
  const int given = XParseGeometry(argv[index], &x, &y, &width, &height);
  options.user_position = (given & (XValue | YValue)) != 0;
  options.gravity = gravity_of(given);
  if ((given & WidthValue) != 0 && (given & HeightValue) != 0) return;
  static std::string completed;
  completed = std::to_string(width) + "x" + std::to_string(height);
  if ((given & XValue) != 0) completed += offset_text((given & XNegative) != 0, x);
  if ((given & YValue) != 0) completed += offset_text((given & YNegative) != 0, y);
  argv[index] = completed.data();
}

}  // namespace

window_options read_window_options(int argc, char** argv, unsigned default_width,
                                   unsigned default_height) {
  window_options options;
  if (const char* name = named_display(argc, argv)) options.display = name;
  options.iconic = has_argument(argc, argv, "-iconic");
  complete_geometry(argc, argv, default_width, default_height, options);
  return options;
}

}  // namespace flagpatch
