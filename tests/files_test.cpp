// Numbered files against a real file system: errors by meaning, positions,
// and what a read or write does at the edges.
#include "runtime/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

#include "runtime/lifecycle.h"
#include "runtime/os.h"
#include "runtime/run_state.h"
#include "tests/temp_folder.h"

namespace flagpatch {
namespace {

using testing::temp_folder;

class files_test : public ::testing::Test {
 protected:
  void TearDown() override {
    state().pending_error = 0;
    state().event_pending = false;
    close_file();
  }
  int take_error() { return state().pending_error.exchange(0); }
  temp_folder folder;
};

TEST_F(files_test, open_errors_map_by_meaning) {
  struct {
    int error_number;
    int runtime_error;
  } const cases[] = {
      {ENOENT, 76}, {ENOTDIR, 76},     {EACCES, 70}, {EPERM, 70},        {EROFS, 70},
      {EISDIR, 70}, {ENXIO, 68},       {ENODEV, 68}, {ENAMETOOLONG, 53}, {ELOOP, 53},
      {EINVAL, 53}, {EWOULDBLOCK, 70},  // a lease that even a blocking open could not break
  };
  for (const auto& c : cases)
    EXPECT_EQ(open_error_for(c.error_number), c.runtime_error) << c.error_number;
}

TEST_F(files_test, opening_real_names) {
  struct {
    std::string name;
    int runtime_error;
  } const cases[] = {
      {folder.file("missing/x.img"), 76},
      {folder.path(), 70},  // a folder
      {folder.file(std::string(300, 'x')), 53},
      {folder.file("fresh.img"), 0},
  };
  for (const auto& c : cases) {
    open_file(c.name, 1);
    EXPECT_EQ(take_error(), c.runtime_error) << c.name;
    close_file();
  }
  EXPECT_TRUE(folder.exists("fresh.img"));
}

TEST_F(files_test, an_existing_file_is_opened_without_shortening) {
  folder.write("keep.img", "abcdef");
  open_file(folder.file("keep.img"), 1);
  EXPECT_EQ(file_length(1), 6);
  close_file();
  EXPECT_EQ(folder.read("keep.img"), "abcdef");
}

TEST_F(files_test, positions_are_one_based_and_move_one_byte) {
  folder.write("data", "abcdef");
  open_file(folder.file("data"), 1);
  text buffer = " ";
  EXPECT_TRUE(get_bytes(1, 3, buffer));
  EXPECT_EQ(buffer, "c");
  buffer = "X";
  put_bytes(1, 1, make_byte_descriptor(buffer));
  close_file();
  EXPECT_EQ(take_error(), 0);
  EXPECT_EQ(folder.read("data"), "Xbcdef");
}

TEST_F(files_test, a_read_past_the_end_gives_a_zero_byte_and_no_error) {
  folder.write("data", "ab");
  open_file(folder.file("data"), 1);
  text buffer = "q";
  EXPECT_FALSE(get_bytes(1, 10, buffer));
  EXPECT_EQ(buffer, std::string(1, '\0'));
  EXPECT_EQ(take_error(), 0);
}

TEST_F(files_test, an_empty_span_writes_nothing_but_still_checks_the_file) {
  folder.write("data", "ab");
  open_file(folder.file("data"), 1);
  put_bytes(1, 5, make_byte_descriptor({}));
  EXPECT_EQ(take_error(), 0);
  close_file();
  EXPECT_EQ(folder.read("data"), "ab");
  put_bytes(1, 1, make_byte_descriptor({}));
  EXPECT_EQ(take_error(), 52);
}

TEST_F(files_test, file_number_one_not_open) {
  text buffer = "q";
  EXPECT_EQ(file_length(1), 0);
  EXPECT_EQ(take_error(), 52);
  get_bytes(1, 1, buffer);
  EXPECT_EQ(take_error(), 52);
  put_bytes(1, 1, make_byte_descriptor(buffer));
  EXPECT_EQ(take_error(), 52);
  EXPECT_EQ(buffer, "q");
}

TEST_F(files_test, a_pending_error_stops_every_operation_but_the_length) {
  folder.write("data", "abc");
  open_file(folder.file("data"), 1);
  raise_error(70);
  text buffer = "q";
  EXPECT_FALSE(get_bytes(1, 1, buffer));
  EXPECT_EQ(buffer, "q");
  put_bytes(1, 1, make_byte_descriptor(buffer));
  EXPECT_EQ(file_length(1), 3);
  close_file();  // does nothing: the file stays open
  EXPECT_EQ(take_error(), 70);
  EXPECT_EQ(file_length(1), 3);
  EXPECT_EQ(folder.read("data"), "abc");
}

TEST_F(files_test, the_same_number_twice_is_already_open) {
  open_file(folder.file("a"), 1);
  open_file(folder.file("b"), 1);
  EXPECT_EQ(take_error(), 55);
}

// Runs `body` in a child that an alarm ends should it block; true when the
// child returned true in time.
bool in_time(const std::function<bool()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::alarm(10);
    ::_exit(body() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A FIFO opened for reading alone would wait for a writer; the open returns
// at once, and the descriptor is a blocking one as the reads expect.
TEST_F(files_test, opening_a_fifo_without_a_writer_does_not_wait) {
  const std::string fifo = folder.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  for (const int access : {O_RDONLY, O_RDWR}) {
    EXPECT_TRUE(in_time([&] {
      const int fd = os().open_path(fifo, access | O_CLOEXEC, 0666);
      const bool blocking = fd >= 0 && (::fcntl(fd, F_GETFL) & O_NONBLOCK) == 0;
      ::close(fd);
      return blocking;
    })) << "access "
        << access;
  }
  EXPECT_TRUE(in_time([&] {
    open_file(fifo, 1);
    return !error_pending() && file_length(1) == 0;
  }));
}

// A second process holding a kernel lease on a file, as a file server does
// for its clients; it lets go when the kernel signals the lease's break.
class lease_holder {
 public:
  lease_holder(const std::string& path, int lease) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::_exit(hold(path, lease, ready[1]));
    }
    ::close(ready[1]);
    char answer = 0;
    held_ = ::read(ready[0], &answer, 1) == 1 && answer == 'y';
    ::close(ready[0]);
  }
  ~lease_holder() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  lease_holder(const lease_holder&) = delete;
  lease_holder& operator=(const lease_holder&) = delete;

  bool held() const { return held_; }
  // True when the holder let go because the kernel broke its lease.
  bool released_on_break() {
    int status = 0;
    const bool ended = ::waitpid(pid_, &status, 0) == pid_;
    pid_ = -1;
    return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  static int hold(const std::string& path, int lease, int ready_fd) {
    sigset_t break_signal;
    sigemptyset(&break_signal);
    sigaddset(&break_signal, SIGIO);  // the kernel's default lease-break signal
    ::sigprocmask(SIG_BLOCK, &break_signal, nullptr);
    const int fd = ::open(path.c_str(), lease == F_RDLCK ? O_RDONLY : O_RDWR);
    const char answer = fd >= 0 && ::fcntl(fd, F_SETLEASE, lease) == 0 ? 'y' : 'n';
    if (::write(ready_fd, &answer, 1) != 1 || answer != 'y') return 2;
    const timespec limit{20, 0};
    const bool broken = ::sigtimedwait(&break_signal, nullptr, &limit) == SIGIO;
    ::fcntl(fd, F_SETLEASE, F_UNLCK);
    return broken ? 0 : 1;
  }

  pid_t pid_ = -1;
  bool held_ = false;
};

// A non-blocking open of a leased file fails at once; the open waits for the
// kernel to break the lease instead, so the file opens for writing.
TEST_F(files_test, a_leased_file_opens_for_writing_once_the_lease_is_broken) {
  struct {
    int lease;
    const char* name;
  } const cases[] = {{F_RDLCK, "read lease"}, {F_WRLCK, "write lease"}};
  for (const auto& c : cases) {
    folder.write("leased", "abc");
    lease_holder holder(folder.file("leased"), c.lease);
    ASSERT_TRUE(holder.held()) << "no " << c.name << " on a file in " << folder.path();
    open_file(folder.file("leased"), 1);
    const text patch = "X";
    put_bytes(1, 2, make_byte_descriptor(patch));
    EXPECT_EQ(take_error(), 0) << c.name;
    close_file();
    EXPECT_TRUE(holder.released_on_break()) << c.name;
    EXPECT_EQ(folder.read("leased"), "aXc") << c.name;
  }
}

TEST(folder_of, cuts_at_the_last_slash_only) {
  struct {
    const char* path;
    const char* folder;
  } const cases[] = {
      {"/usr/local/bin/flagpatch-img", "/usr/local/bin"},
      {"/flagpatch-img", "/"},
      {"/a\\b:c/flagpatch-img", "/a\\b:c"},
      {"flagpatch-img", "flagpatch-img"},
  };
  for (const auto& c : cases) EXPECT_EQ(folder_of(c.path), c.folder) << c.path;
}

}  // namespace
}  // namespace flagpatch
