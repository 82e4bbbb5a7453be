// The program under test: a folder of its own to run in, its start with the
// arguments, display and user a test asks for, its end and its stderr, and
// the files it reads and writes.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/x11/waits.h"

namespace flagpatch::xtest {

// A fresh temporary folder with a folder for the program ("program/", its
// working folder once it runs) and an empty folder to start it from
// ("caller/"). Readable and traversable by every user.
class sandbox {
 public:
  sandbox();
  ~sandbox();
  sandbox(const sandbox&) = delete;
  sandbox& operator=(const sandbox&) = delete;

  // Copies the executable into the program's folder; returns the copy's path.
  std::string install(const std::string& executable) const;
  const std::string& program_folder() const { return program_folder_; }
  const std::string& caller_folder() const { return caller_folder_; }
  std::string stderr_path() const { return root_ + "/stderr.txt"; }

 private:
  std::string root_;
  std::string program_folder_;
  std::string caller_folder_;
};

std::optional<std::string> read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes, unsigned mode = 0644);

struct run_options {
  std::vector<std::string> arguments;
  // A command the program runs under, such as strace slowing its writes.
  std::vector<std::string> command_prefix;
  std::optional<std::string> display;  // no value: DISPLAY is removed
  bool unprivileged = false;           // as nobody when the test runs as root
};

// A command prefix that holds each one-byte write of the patch for 20 ms,
// so that a fault lands while the loop runs.
extern const std::vector<std::string> SLOW_WRITES;

// One started program; killed with its process group when still running at
// destruction.
class program_run {
 public:
  program_run(const std::string& executable, const std::string& working_folder,
              const std::string& stderr_path, const run_options& options);
  ~program_run();
  program_run(const program_run&) = delete;
  program_run& operator=(const program_run&) = delete;

  pid_t pid() const { return pid_; }
  bool running();
  // The exit code (128 + signal for a killed program), or none while it runs.
  std::optional<int> wait_for_exit(milliseconds deadline = GENEROUS_DEADLINE);
  void kill_now();
  // Stops the whole program (SIGSTOP) and returns once it has stopped; X
  // events sent meanwhile wait in its connections until continue_held()
  // (SIGCONT). So input lands inside a step of the program however long the
  // test takes to send it.
  void hold();
  void continue_held();
  std::string stderr_text() const;

 private:
  void reap(int wait_flags);

  pid_t pid_ = -1;
  std::optional<int> exit_code_;
  std::string stderr_path_;
};

// Throws the name of the system call that failed with errno's text.
[[noreturn]] void throw_system_error(const std::string& call);

}  // namespace flagpatch::xtest
