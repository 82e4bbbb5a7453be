// flagpatch-img: patches a 65,296-byte data file.
#include "patcher/run_patcher.h"
#include "runtime/lifecycle.h"
#include "runtime/x11/glut_window.h"

int main(int argc, char** argv) {
  static flagpatch::x11_front_end window;
  flagpatch::runtime_main(
      argc, argv, [] { flagpatch::run_patcher(flagpatch::IMG_PROFILE); }, window);
}
