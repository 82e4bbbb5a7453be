// Prints what a waiting program costs: the CPU time and the wake-ups (context
// switches) of the whole process and of each of its threads over a few idle
// seconds at the end prompt and with an error dialog open, and its peak
// resident memory. Figures only: nothing
// here passes or fails, and ctest does not run it.
//
//   window_measure [seconds]
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>

#include "tests/x11/process_figures.h"
#include "tests/x11/program_run.h"
#include "tests/x11/waits.h"
#include "tests/x11/x_input.h"
#include "tests/x11/x_pixels.h"
#include "tests/x11/x_server.h"
#include "tests/x11/x_windows.h"

namespace flagpatch::xtest {
namespace {

constexpr char PROMPT[] = "Press any key to continue";
constexpr std::size_t IMG_SIZE = 65296;

// The prompt counts only once the full 25 rows are read back and the last one, with its trailing
// blanks cut off, matches.
bool prompt_shown(Display* display, Window window) {
  const auto image = grab(display, window);
  if (!image) return false;
  const auto rows = decode_screen(*image);
  return rows.size() == 25 && trim_right(rows.back()) == PROMPT;
}

void print_cpu_over(const char* what, pid_t pid, int seconds) {
  // Each thread's figures are kept by id, so that thread can be matched again after the sleep.
  std::map<pid_t, thread_cpu> before;
  for (const auto& thread : thread_cpu_times(pid)) before[thread.id] = thread;
  const auto process_before = process_cpu(pid);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const auto process_after = process_cpu(pid);
  // No reading at either end means the process was gone, and no figures are printed.
  if (!process_before || !process_after) {
    std::printf("%s: the process ended\n", what);
    return;
  }
  // CPU use is user plus system time after, minus the same before; 0.10 s over 5 s prints as 2.0 %
  // of one core.
  const double used = process_after->user_seconds + process_after->system_seconds -
                      process_before->user_seconds - process_before->system_seconds;
  const auto after = thread_cpu_times(pid);
  long switches = 0;
  // Only threads alive at both readings count, so threads started during the sleep add nothing;
  // 250 switches over 5 s print as 50.0 wake-ups a second.
  for (const auto& thread : after) {
    const auto earlier = before.find(thread.id);
    if (earlier != before.end())
      switches += thread.context_switches - earlier->second.context_switches;
  }
  std::printf("%s: %.2f s CPU in %d s (%.1f %% of one core), %.1f wake-ups a second\n", what, used,
              seconds, 100.0 * used / seconds, static_cast<double>(switches) / seconds);
  for (const auto& thread : after) {
    const auto earlier = before.find(thread.id);
    if (earlier == before.end()) continue;
    const double thread_used = thread.times.user_seconds + thread.times.system_seconds -
                               earlier->second.times.user_seconds -
                               earlier->second.times.system_seconds;
    const long thread_switches = thread.context_switches - earlier->second.context_switches;
    std::printf("  thread %d%s (%s): %.2f s, %.1f wake-ups a second\n", static_cast<int>(thread.id),
                thread.id == pid ? ", the window's" : "", thread.name.c_str(), thread_used,
                static_cast<double>(thread_switches) / seconds);
  }
}

void print_peak_memory(const char* what, pid_t pid) {
  const auto peak = peak_resident_kib(pid);
  // Nothing is printed when the peak cannot be read.
  if (peak) std::printf("%s: peak resident memory (VmHWM) %ld KiB\n", what, *peak);
}

int measure_prompt(int seconds) {
  virtual_display x;
  sandbox folders;
  const std::string program = folders.install(FLAGPATCH_IMG_EXECUTABLE);
  // A zero-filled file of 65296 bytes is the size window_test treats as IMG's, so the run patches
  // it and reaches the end prompt.
  write_file(folders.program_folder() + "/records.bin", std::string(IMG_SIZE, '\0'));
  run_options options;
  options.arguments = {"records.bin"};
  options.display = x.name();
  program_run run(program, folders.caller_folder(), folders.stderr_path(), options);

  const Window window = wait_for_window(x.connection(), "Untitled");
  if (window == None || !wait_until([&] { return prompt_shown(x.connection(), window); })) {
    std::fprintf(stderr, "the end prompt did not show\n");
    return 1;
  }
  print_cpu_over("at the end prompt", run.pid(), seconds);
  print_peak_memory("after a patch run", run.pid());
  // Any key ends the prompt, which lets the program exit before the next measure starts.
  press_keys(x.connection(), window, "space");
  run.wait_for_exit();
  return 0;
}

int measure_dialog(int seconds) {
  virtual_display x;
  sandbox folders;
  const std::string program = folders.install(FLAGPATCH_IMG_EXECUTABLE);
  run_options options;
  // No nofolder exists in the program's folder, so the run shows an error dialog and stays waiting
  // on it.
  options.arguments = {"nofolder/x.img"};
  options.display = x.name();
  program_run run(program, folders.caller_folder(), folders.stderr_path(), options);

  const Window box = wait_for_window(x.connection(), "Unhandled Error #76");
  // The main window must exist as well, so that the whole program is up while it is measured.
  if (box == None || wait_for_window(x.connection(), "Untitled") == None) {
    std::fprintf(stderr, "the dialog did not show\n");
    return 1;
  }
  print_cpu_over("with the error dialog open", run.pid(), seconds);
  print_peak_memory("with the error dialog open", run.pid());
  // Answering No ends the run without further dialogs.
  press_keys(x.connection(), box, "n");
  run.wait_for_exit();
  return 0;
}

}  // namespace
}  // namespace flagpatch::xtest

int main(int argc, char** argv) {
  // Without an argument each state is watched for 5 seconds.
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 5;
  const int prompt = flagpatch::xtest::measure_prompt(seconds);
  const int dialog = flagpatch::xtest::measure_dialog(seconds);
  // Both measures always run; the code of the first one that failed is returned.
  return prompt != 0 ? prompt : dialog;
}
