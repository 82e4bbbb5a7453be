// The runtime's window on X11: freeglut and OpenGL draw the 80x25 text
// screen, keys come in through x_event_filter, message boxes are plain Xlib
// windows on the same display.
#pragma once

#include <optional>
#include <string>

#include "runtime/front_end.h"

namespace flagpatch {

class x11_front_end final : public front_end {
 public:
  // Opens the display (its "-display" option, else $DISPLAY) and creates
  // the window "Untitled"; glutInit takes its own options out of argv.
  void start(int& argc, char** argv) override;
  void run_event_loop() override;
  box_answer message_box(const text& caption, const text& body, box_kind kind) override;

  // The display that "-display" named, or nullptr for $DISPLAY.
  const char* display_name() const;

 private:
  std::optional<std::string> display_name_;
};

}  // namespace flagpatch
