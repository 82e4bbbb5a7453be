#include "runtime/x11/x_failures.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstring>
#include <mutex>
#include <string>

#include "runtime/keyboard.h"
#include "runtime/lifecycle.h"
#include "runtime/os.h"

namespace flagpatch {
namespace {

// Xlib calls the handlers on the thread that met the failure, and each box's
// connection is used by its own thread alone, so a thread-local pointer
// tells a box's connection from any other.
thread_local box_connection* t_box = nullptr;
// Set while this thread is inside XOpenDisplay for a box: where a loss
// jumps back to.
thread_local std::jmp_buf* t_opening_box = nullptr;
// Set on the thread that makes the window, until the window is watched.
thread_local bool t_starting_window = false;
// The socket of the connection the window is being made on, once open.
std::atomic<int> g_starting_socket{-1};
struct sigaction g_previous_fault_action {};
constexpr char LOST_AT_START[] =
    ": the window could not be opened: the connection to the X display was lost\n";

std::atomic<Display*> g_window_display{nullptr};

std::mutex g_install_mutex;
std::atomic<XErrorHandler> g_previous_error_handler{nullptr};
std::atomic<XIOErrorHandler> g_previous_io_handler{nullptr};

box_connection* box_of(Display* display) {
  return t_box != nullptr && t_box->display == display ? t_box : nullptr;
}

bool is_window_display(Display* display) {
  return display != nullptr && display == g_window_display.load();
}

int on_x_error(Display* display, XErrorEvent* error) {
  if (box_connection* box = box_of(display)) {
    ++box->errors;
    return 0;
  }
  // The window's requests fail only when the window is going (another
  // client destroyed it, the server is ending it): nothing to tell, and
  // nothing that may end a run.
  if (is_window_display(display)) return 0;
  if (t_starting_window) window_start_failed("the X server refused a request");
  const XErrorHandler previous = g_previous_error_handler.load();
  return previous != nullptr ? previous(display, error) : 0;
}

// Returning from the I/O error handler is allowed since libX11 1.8; Xlib then
// calls the connection's exit handler, which for a box returns as well. A
// connection still inside XOpenDisplay has Xlib's exit handler, which calls
// exit(): the box's open is left by a jump instead; only libX11's C frames
// lie between, and the half-opened connection is never used again. The
// window's thread never returns from it: Xlib would end the process.
int on_io_error(Display* display) {
  if (t_opening_box != nullptr) std::longjmp(*t_opening_box, 1);
  if (box_connection* box = box_of(display)) {
    box->lost = true;
    return 0;
  }
  if (is_window_display(display)) {
    window_lost("the connection to the X display was lost; the run stops");
    wait_for_process_end();
  }
  if (t_starting_window) window_start_failed("the connection to the X display was lost");
  const XIOErrorHandler previous = g_previous_io_handler.load();
  return previous != nullptr ? previous(display) : 0;
}

void on_io_error_exit(Display*, void* box) { static_cast<box_connection*>(box)->lost = true; }

// Puts our handlers in front of whatever is installed now, every time a box
// opens, in case someone replaced them in between.
void install_handlers() {
  const std::lock_guard<std::mutex> lock(g_install_mutex);
  const XErrorHandler error_handler = XSetErrorHandler(on_x_error);
  if (error_handler != on_x_error) g_previous_error_handler.store(error_handler);
  const XIOErrorHandler io_handler = XSetIOErrorHandler(on_io_error);
  if (io_handler != on_io_error) g_previous_io_handler.store(io_handler);
}

// Whether the server has closed the socket: it hangs up, or reading it
// would give its end or a reset. Only calls safe in a signal handler.
bool socket_closed(int socket) {
  pollfd ready{socket, POLLIN, 0};
  if (::poll(&ready, 1, 0) <= 0) return false;
  if ((ready.revents & (POLLHUP | POLLERR)) != 0) return true;
  const int saved_errno = errno;
  char byte = 0;
  const ssize_t got = ::recv(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  const bool closed = got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
  errno = saved_errno;
  return closed;
}

// A fault while the window is being made, on the thread that makes it, with
// its connection gone: the window layer's failure at start. Any other fault
// goes on to the action that was there before, when the faulting
// instruction runs again.
void on_fault_while_starting(int signal_number) {
  const int socket = g_starting_socket.load();
  if (t_starting_window && socket >= 0 && socket_closed(socket)) {
    // The line that os().write_error_line would write, in calls safe here.
    const char* name = program_invocation_short_name;
    const iovec parts[] = {{const_cast<char*>(name), std::strlen(name)},
                           {const_cast<char*>(LOST_AT_START), sizeof LOST_AT_START - 1}};
    const ssize_t written = ::writev(STDERR_FILENO, parts, 2);
    static_cast<void>(written);
    ::_exit(1);
  }
  ::sigaction(signal_number, &g_previous_fault_action, nullptr);
}

void arm_fault_handler() {
  struct sigaction action {};
  action.sa_handler = on_fault_while_starting;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGSEGV, &action, &g_previous_fault_action);
}

void disarm_fault_handler() {
  struct sigaction current {};
  ::sigaction(SIGSEGV, nullptr, &current);
  if (current.sa_handler == on_fault_while_starting) {
    ::sigaction(SIGSEGV, &g_previous_fault_action, nullptr);
  }
}

}  // namespace

Display* open_box_connection(const char* display_name) {
  install_handlers();
  std::jmp_buf lost;
  Display* volatile opened = nullptr;
  if (setjmp(lost) == 0) {
    t_opening_box = &lost;
    opened = XOpenDisplay(display_name);
  }
  t_opening_box = nullptr;
  return opened;
}

box_failures_contained::box_failures_contained(box_connection& box) : outer_(t_box) {
  t_box = &box;
  install_handlers();
  XSetIOErrorExitHandler(box.display, on_io_error_exit, &box);
}

box_failures_contained::~box_failures_contained() { t_box = outer_; }

void keep_sigpipe_away() {
  static const bool ignored = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
  static_cast<void>(ignored);
}

void watch_window_start() {
  t_starting_window = true;
  install_handlers();
  arm_fault_handler();
}

void note_window_connection_opened(Display* display) {
  if (t_starting_window && display != nullptr) g_starting_socket.store(ConnectionNumber(display));
}

void window_start_failed(const char* reason) {
  os().write_error_line(std::string("the window could not be opened: ") + reason);
  exit_process(1);
}

void watch_window_connection(Display* display) {
  g_window_display.store(display);
  install_handlers();
  disarm_fault_handler();
  t_starting_window = false;
}

}  // namespace flagpatch
