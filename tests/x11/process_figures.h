// What a running program costs, read from /proc: its CPU time, each
// thread's CPU time and wake-ups, and its peak resident memory.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace flagpatch::xtest {

struct cpu_times {
  double user_seconds = 0;
  double system_seconds = 0;
};
std::optional<cpu_times> process_cpu(pid_t pid);
// One line per thread: its id, name, CPU time and how often it has been
// switched out (each wake-up of a sleeping thread ends in one).
struct thread_cpu {
  pid_t id = 0;
  std::string name;
  cpu_times times;
  long context_switches = 0;
};
std::vector<thread_cpu> thread_cpu_times(pid_t pid);
std::optional<long> peak_resident_kib(pid_t pid);
// The ids of the process's threads now; none once it is gone.
std::vector<pid_t> thread_ids(pid_t pid);

}  // namespace flagpatch::xtest
