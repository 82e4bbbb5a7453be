// What the runtime needs from whatever shows it to the user: a window that
// draws the screen picture and feeds keys, and blocking message boxes.
// The X11 window implements it; tests implement it with scripted answers.
#pragma once

#include "runtime/text.h"

namespace flagpatch {

enum class box_kind { yes_no, ok_only };
enum class box_answer { yes, no, ok, not_shown };

class front_end {
 public:
  virtual ~front_end() = default;
  // Takes the process's own arguments, opens the display and creates the
  // window; a failure here ends the process with code 1.
  virtual void start(int& argc, char** argv) = 0;
  // The window's event loop on the first thread; runs until the process ends.
  virtual void run_event_loop() = 0;
  // A blocking, top-most box with no owner, callable from any thread.
  virtual box_answer message_box(const text& caption, const text& body, box_kind kind) = 0;
};

// The front end that boxes go to; nullptr restores the headless one.
void install_front_end(front_end* current);
front_end& current_front_end();

}  // namespace flagpatch
