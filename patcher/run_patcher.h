#pragma once

#include "patcher/build_profile.h"

namespace flagpatch {

// The patch routine: names the data file, patches its flag bytes or reports
// a wrong size, shows "done" and ends in the end routine. Never returns.
[[noreturn]] void run_patcher(const build_profile& profile);

// Line 2: the one-byte buffer that every read and write moves.
void prepare_byte_buffer();
// Lines 17 to 27 alone: sets bit 2 in every flag byte of the open file 1
// (after line 2 has prepared the buffer).
void patch_records(const build_profile& profile);

}  // namespace flagpatch
