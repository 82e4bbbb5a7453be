#include "runtime/os.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace flagpatch {

// A FIFO or a device without a partner would block the open until one came,
// where no step boundary can see a stop request: the open itself never
// waits, and the descriptor blocks as usual afterwards, so every read and
// write stays one plain call.
//
// A file under a kernel lease (as file servers hold for their clients)
// refuses such an open with EWOULDBLOCK; opened blocking, the kernel breaks
// the lease and the open proceeds once the holder lets go. A FIFO never
// answers that way: it opens or fails at once either way.
int os_layer::open_path(const text& path, int flags, mode_t mode) {
  int fd = ::open(path.c_str(), flags | O_NONBLOCK, mode);
  if (fd < 0 && (errno == EWOULDBLOCK || errno == EAGAIN) && (flags & O_NONBLOCK) == 0)
    fd = ::open(path.c_str(), flags, mode);
  if (fd < 0) return -errno;
  if ((flags & O_NONBLOCK) != 0) return fd;
  const int status = ::fcntl(fd, F_GETFL);
  if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) < 0) {
    const int error = errno;
    ::close(fd);
    return -error;
  }
  return fd;
}

ssize_t os_layer::read_at(int fd, void* into, std::size_t count, std::int64_t offset) {
  const ssize_t got = ::pread(fd, into, count, static_cast<off_t>(offset));
  return got >= 0 ? got : -errno;
}

ssize_t os_layer::write_at(int fd, const void* from, std::size_t count, std::int64_t offset) {
  const ssize_t put = ::pwrite(fd, from, count, static_cast<off_t>(offset));
  return put >= 0 ? put : -errno;
}

std::int64_t os_layer::file_size(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return -errno;
  return static_cast<std::int64_t>(info.st_size);
}

void os_layer::close_fd(int fd) { ::close(fd); }

void os_layer::sleep_ms(int milliseconds) {
  if (milliseconds <= 0) {
    std::this_thread::yield();
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

std::time_t os_layer::calendar_time() { return std::time(nullptr); }

text os_layer::executable_path() {
  std::vector<char> buffer(65536);
  const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) return {};
  return text(buffer.data(), static_cast<std::size_t>(length));
}

void os_layer::change_folder(const text& folder) {
  // A failed change leaves the caller's folder current, by design.
  [[maybe_unused]] const int ignored = ::chdir(folder.c_str());
}

void os_layer::write_error_line(const text& line) {
  const text whole = text(program_invocation_short_name) + ": " + line + "\n";
  [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, whole.data(), whole.size());
}

void os_layer::exit_process(int code) { ::_exit(code); }

namespace {
os_layer g_real_os;
os_layer* g_os = &g_real_os;
}  // namespace

os_layer& os() { return *g_os; }

void exit_process(int code) {
  os().exit_process(code);
  std::_Exit(code);  // a layer's exit must not return; make sure it cannot
}

void install_os(os_layer* layer) { g_os = layer != nullptr ? layer : &g_real_os; }

}  // namespace flagpatch
