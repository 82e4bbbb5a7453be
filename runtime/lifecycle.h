// Start-up, the runtime's own threads and the end of a run.
#pragma once

#include "runtime/front_end.h"
#include "runtime/text.h"

namespace flagpatch {

using routine_entry = void (*)();

// Sets up the run, starts the routine's thread and runs the window's event
// loop on the calling thread; does not return while the process runs.
[[noreturn]] void runtime_main(int argc, char** argv, routine_entry routine, front_end& window);

// The executable's folder: its path cut at the last '/' (the root stays "/").
text folder_of(const text& executable_path);

// The end routine: closes files, shows the prompt on row 25, waits for a
// new key and stops the run.
[[noreturn]] void end_program();

// Blocks until the shut-down has begun (its flags and the event are set).
void wait_for_shutdown();
// Blocks the calling thread for good; the shut-down ends the process.
[[noreturn]] void wait_for_process_end();

}  // namespace flagpatch
