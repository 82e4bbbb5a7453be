/*
 * Starts the program under test in a child process and tracks its end, and sets up the temporary
 * folders and files it works on. A sandbox makes the folder tree that install copies the
 * executable into; program_run forks, and the child prepares its environment and execs the
 * command. The parent knows the child only by pid and an exit code that reap caches once, which
 * running, wait_for_exit, kill_now and hold all share.
 */
#include "tests/x11/program_run.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace flagpatch::xtest {
namespace {

constexpr uid_t NOBODY = 65534;

}  // namespace

void throw_system_error(const std::string& call) {
  throw std::runtime_error(call + ": " + std::strerror(errno));
}

// ---- sandbox -------------------------------------------------------------

sandbox::sandbox() {
  // mkdtemp fills in the trailing XXXXXX in place and creates the folder with mode 0700, hence the
  // chmod below.
  std::string pattern = (std::filesystem::temp_directory_path() / "flagpatch-x11-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw_system_error("mkdtemp");
  root_ = pattern;
  program_folder_ = root_ + "/program";
  caller_folder_ = root_ + "/caller";
  std::filesystem::create_directory(program_folder_);
  std::filesystem::create_directory(caller_folder_);
  // An unprivileged run must reach the program and its files.
  for (const auto& folder : {root_, program_folder_, caller_folder_}) ::chmod(folder.c_str(), 0755);
}

std::string sandbox::install(const std::string& executable) const {
  const std::string copy =
      program_folder_ + "/" + std::filesystem::path(executable).filename().string();
  // With default options copy_file throws when the copy already exists, so each executable name
  // can be installed only once per sandbox.
  std::filesystem::copy_file(executable, copy);
  ::chmod(copy.c_str(), 0755);
  return copy;
}

sandbox::~sandbox() {
  std::error_code ignored;
  // Errors go into `ignored` instead of being thrown out of the destructor.
  std::filesystem::permissions(root_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(root_, ignored);
}

std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const std::string& bytes, unsigned mode) {
  ::unlink(path.c_str());
  {
    // Unlinking first lets a file left read-only (0444) be replaced; the chmod afterwards sets the
    // mode exactly, whatever the umask.
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    if (!out) throw std::runtime_error("cannot write " + path);
  }
  ::chmod(path.c_str(), static_cast<mode_t>(mode));
}

// ---- program_run ---------------------------------------------------------

const std::vector<std::string> SLOW_WRITES{"strace",
                                           "-f",
                                           "-qq",
                                           "-o",
                                           "/dev/null",
                                           "-e",
                                           "trace=pwrite64",
                                           "-e",
                                           "inject=pwrite64:delay_exit=20000"};

program_run::program_run(const std::string& executable, const std::string& working_folder,
                         const std::string& stderr_path, const run_options& options)
    : stderr_path_(stderr_path) {
  // The command is the prefix words, then the executable, then the arguments; argv points into
  // `words`.
  std::vector<std::string> words = options.command_prefix;
  words.push_back(executable);
  words.insert(words.end(), options.arguments.begin(), options.arguments.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  pid_ = ::fork();
  if (pid_ < 0) throw_system_error("fork");
  if (pid_ > 0) return;

  // The child: its own process group, so that TearDown can kill it whole.
  ::setpgid(0, 0);
  // Each failure in the child has its own code, which the parent reads as the exit code: 126 here,
  // 125 for the change of user, 127 for execvp.
  if (::chdir(working_folder.c_str()) != 0) ::_exit(126);
  if (options.display) {
    ::setenv("DISPLAY", options.display->c_str(), 1);
  } else {
    ::unsetenv("DISPLAY");
  }
  const int quiet = ::open("/dev/null", O_RDWR);
  const int errors = ::open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ::dup2(quiet, 0);
  ::dup2(quiet, 1);
  ::dup2(errors, 2);
  // Root ignores file modes, so a read-only file needs an ordinary user.
  if (options.unprivileged && ::geteuid() == 0) {
    // Groups are dropped before the user id, because a process running as nobody may no longer
    // change them.
    if (::setgroups(0, nullptr) != 0 || ::setresgid(NOBODY, NOBODY, NOBODY) != 0 ||
        ::setresuid(NOBODY, NOBODY, NOBODY) != 0) {
      ::_exit(125);
    }
  }
  // No life of its own should the test process die (set after the change
  // of user, which clears it).
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  ::execvp(argv[0], argv.data());
  ::_exit(127);
}

program_run::~program_run() { kill_now(); }

void program_run::reap(int wait_flags) {
  // An exit code is cached once and never replaced; a signal death maps to 128 plus its number, so
  // SIGKILL gives 137.
  if (exit_code_ || pid_ <= 0) return;
  int status = 0;
  if (::waitpid(pid_, &status, wait_flags) != pid_) return;
  exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool program_run::running() {
  reap(WNOHANG);
  return !exit_code_;
}

std::optional<int> program_run::wait_for_exit(milliseconds deadline) {
  wait_until([this] { return !running(); }, deadline);
  return exit_code_;
}

void program_run::kill_now() {
  // The direct kill also reaches a child that has not yet made its own process group; the blocking
  // reap then collects the code.
  if (pid_ <= 0 || !running()) return;
  ::kill(-pid_, SIGKILL);
  ::kill(pid_, SIGKILL);
  reap(0);
}

void program_run::hold() {
  if (pid_ <= 0 || !running()) return;
  ::kill(pid_, SIGSTOP);
  int status = 0;
  // WUNTRACED makes waitpid report the stop; a child that died instead gets its code recorded as
  // in reap.
  if (::waitpid(pid_, &status, WUNTRACED) != pid_ || WIFSTOPPED(status)) return;
  exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void program_run::continue_held() {
  if (pid_ > 0 && running()) ::kill(pid_, SIGCONT);
}

std::string program_run::stderr_text() const { return read_file(stderr_path_).value_or(""); }

}  // namespace flagpatch::xtest
