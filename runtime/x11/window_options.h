// The window options of the command line that the program reads itself
// before glutInit takes them out of argv: "-display", whether "-geometry"
// gives a position (and its completion), and "-iconic".
#pragma once

#include <X11/X.h>

#include <optional>
#include <string>

namespace flagpatch {

struct window_options {
  std::optional<std::string> display;  // the last "-display NAME"
  bool user_position = false;          // "-geometry" gave a position
  // The corner that the position counts from: NorthWestGravity, or the
  // corner of a negative offset ("-0-0" is SouthEastGravity), so that the
  // window manager keeps the whole frame inside the screen there.
  int gravity = NorthWestGravity;
  bool iconic = false;  // "-iconic" was given
};

// Reads the options from argv. freeglut takes a "-geometry" without both a
// width and a height (such as "+150+120") as a size made of whatever its
// memory held, so the missing parts are completed in argv with
// `default_width` and `default_height`.
window_options read_window_options(int argc, char** argv, unsigned default_width,
                                   unsigned default_height);

}  // namespace flagpatch
