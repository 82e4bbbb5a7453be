// The idle step boundary alone in an object file, whose undefined symbols
// check_idle_boundary.cmake reads: they name everything the boundary can
// reach outside its own inline code.
#include "runtime/run_state.h"

namespace flagpatch::testing {

void idle_boundary_probe(std::int32_t line) { step_boundary(line); }

}  // namespace flagpatch::testing
