// The one thin layer between the runtime and the operating system. Every
// system call the runtime makes goes through here, so tests can swap in a
// layer that injects faults or observes the process ending.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>

#include "runtime/text.h"

namespace flagpatch {

class os_layer {
 public:
  virtual ~os_layer() = default;
  // File calls return a count, a descriptor or a size, or -errno. Opening
  // never waits for a partner (a FIFO, a device) but does wait for a lease on
  // the file to be broken; the descriptor it gives blocks as usual unless
  // `flags` asked otherwise.
  virtual int open_path(const text& path, int flags, mode_t mode);
  virtual ssize_t read_at(int fd, void* into, std::size_t count, std::int64_t offset);
  virtual ssize_t write_at(int fd, const void* from, std::size_t count, std::int64_t offset);
  virtual std::int64_t file_size(int fd);
  virtual void close_fd(int fd);

  virtual void sleep_ms(int milliseconds);
  // Calendar time in whole seconds, or -1 when the clock fails.
  virtual std::time_t calendar_time();
  // Full path of the running executable; empty when it cannot be read.
  virtual text executable_path();
  virtual void change_folder(const text& folder);
  // One line on standard error, prefixed with the program's name.
  virtual void write_error_line(const text& line);
  [[noreturn]] virtual void exit_process(int code);
};

os_layer& os();
// Ends the process through the layer.
[[noreturn]] void exit_process(int code);
// Replaces the layer (tests); nullptr restores the real one.
void install_os(os_layer* layer);

}  // namespace flagpatch
