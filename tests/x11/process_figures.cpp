/*
 * Reads how much a running Linux process has used from its /proc files: CPU time for the whole
 * process, CPU time and context switches for each thread, and the peak resident memory.
 * cpu_from_stat turns one stat line into seconds, and both process_cpu and thread_cpu_times use
 * it. Threads are found by listing the process's task directory, and a process or thread that has
 * gone yields nullopt, is skipped, or gives an empty vector.
 */
#include "tests/x11/process_figures.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/x11/program_run.h"

namespace flagpatch::xtest {
namespace {

// utime and stime of a /proc stat line; the name in parentheses may hold
// blanks, so the fields are counted from its closing parenthesis.
std::optional<cpu_times> cpu_from_stat(const std::string& path, std::string* name) {
  const auto line = read_file(path);
  if (!line) return std::nullopt;
  const auto open = line->find('(');
  // The last ')' is used, so a name that itself contains ')' still ends in the right place.
  const auto close = line->rfind(')');
  if (open == std::string::npos || close == std::string::npos) return std::nullopt;
  if (name != nullptr) *name = line->substr(open + 1, close - open - 1);
  // close + 2 steps over the ")" and the blank after it, so values[0] is the state field.
  std::istringstream fields(line->substr(close + 2));
  std::string field;
  std::vector<std::string> values;
  while (fields >> field) values.push_back(field);
  // After the name: state is field 3, utime 14 and stime 15.
  constexpr std::size_t UTIME = 14 - 3;
  constexpr std::size_t STIME = 15 - 3;
  // At least 13 values are needed before index 12 can be read.
  if (values.size() <= STIME) return std::nullopt;
  // stat counts in clock ticks, so 250 ticks at 100 per second gives 2.5 seconds.
  const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
  return cpu_times{std::stod(values[UTIME]) / ticks, std::stod(values[STIME]) / ticks};
}

// Voluntary and involuntary switches of one thread, from its status file.
long context_switches(const std::string& status_path) {
  // An unreadable status file leaves the stream failed, so the loop never runs and the count is 0.
  std::ifstream status(status_path);
  std::string line;
  long switches = 0;
  while (std::getline(status, line)) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string key = line.substr(0, colon);
    if (key == "voluntary_ctxt_switches" || key == "nonvoluntary_ctxt_switches") {
      // stol skips the blanks after the colon; both kinds of switch are added together.
      switches += std::stol(line.substr(colon + 1));
    }
  }
  return switches;
}

}  // namespace

std::optional<cpu_times> process_cpu(pid_t pid) {
  return cpu_from_stat("/proc/" + std::to_string(pid) + "/stat", nullptr);
}

std::vector<thread_cpu> thread_cpu_times(pid_t pid) {
  std::vector<thread_cpu> threads;
  std::error_code error;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  // Because the error_code form is used, a missing task directory ends the loop at once instead of
  // throwing.
  for (const auto& entry : std::filesystem::directory_iterator(tasks, error)) {
    thread_cpu thread;
    thread.id = static_cast<pid_t>(std::stol(entry.path().filename().string()));
    const auto times = cpu_from_stat(entry.path().string() + "/stat", &thread.name);
    // A thread that exited between the listing and the read is left out.
    if (!times) continue;
    thread.times = *times;
    thread.context_switches = context_switches(entry.path().string() + "/status");
    threads.push_back(thread);
  }
  return threads;
}

std::optional<long> peak_resident_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // rfind at position 0 is a prefix test, and stol stops at the blank before "kB".
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return std::nullopt;
}

std::vector<pid_t> thread_ids(pid_t pid) {
  std::vector<pid_t> ids;
  std::error_code error;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    // Each entry in task is named by a thread id.
    ids.push_back(static_cast<pid_t>(std::stol(entry.path().filename().string())));
  }
  return ids;
}

}  // namespace flagpatch::xtest
