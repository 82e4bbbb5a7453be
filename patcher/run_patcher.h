#pragma once

#include "patcher/build_profile.h"

namespace flagpatch {

// The patch routine: names the data file, patches its flag bytes or reports
// a wrong size, shows "done" and ends in the end routine. Never returns.
[[noreturn]] void run_patcher(const build_profile& profile);

// Lines 17 to 27 alone: sets bit 2 in every flag byte of the open file 1.
void patch_records(const build_profile& profile);

}  // namespace flagpatch
