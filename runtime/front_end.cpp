#include "runtime/front_end.h"

namespace flagpatch {
namespace {

// Before a window exists there is nobody to ask: a box counts as not shown.
class headless_front_end : public front_end {
 public:
  void start(int& /*argc*/, char** /*argv*/) override {}
  void run_event_loop() override {}
  box_answer message_box(const text& /*caption*/, const text& /*body*/,
                         box_kind /*kind*/) override {
    return box_answer::not_shown;
  }
};

headless_front_end g_headless;
front_end* g_front_end = &g_headless;

}  // namespace

void install_front_end(front_end* current) {
  g_front_end = current != nullptr ? current : &g_headless;
}

front_end& current_front_end() { return *g_front_end; }

}  // namespace flagpatch
