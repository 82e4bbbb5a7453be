/*
 * Forks a child that runs a whole patch through runtime_main, with a scripted front end and an
 * observed OS layer, and collects what the child reports over a pipe. Each record is a kind byte,
 * a 32-bit length in the machine's own byte order and the payload, written under one mutex so that
 * records sent from different threads never mix. The parent polls the pipe and hands each trace
 * record to the script's hook as soon as it is whole. Once the child's end closes, or the
 * 120-second deadline kills the child, the parent parses the whole stream. Dialog records always
 * come as caption, body and shown-by, and parse depends on that order.
 */
#include "tests/child_run.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "patcher/run_patcher.h"
#include "runtime/keyboard.h"
#include "runtime/lifecycle.h"
#include "runtime/run_state.h"
#include "runtime/screen.h"

namespace flagpatch::testing {
namespace {

// Records from the child: a kind byte, a 32-bit length, the bytes.
enum record_kind : char {
  DIALOG_CAPTION = 'C',
  DIALOG_BODY = 'B',
  DIALOG_SHOWN_BY = 'D',
  ROW = 'R',
  CURSOR = 'K',
  PROMPT = 'P',
  WAITED = 'W',
  OPEN_TIME = 'T',
  CLOCK = 'L',
  TRACE = 'S',
  EXIT = 'X'
};

int g_report_fd = -1;
std::mutex g_report_mutex;
const run_script* g_script = nullptr;
const build_profile* g_profile = nullptr;

// The whole record is built first, so one lock covers all of its bytes. A short write carries on
// from where it stopped; a write that returns zero or an error gives up on the record.
void report(record_kind kind, const std::string& bytes) {
  std::lock_guard lock(g_report_mutex);
  const auto length = static_cast<std::uint32_t>(bytes.size());
  std::string record(1, kind);
  record.append(reinterpret_cast<const char*>(&length), sizeof length);
  record += bytes;
  for (std::size_t done = 0; done < record.size();) {
    const ssize_t put = ::write(g_report_fd, record.data() + done, record.size() - done);
    if (put <= 0) return;
    done += static_cast<std::size_t>(put);
  }
}

bool prompt_on_screen() {
  // rfind with start 0 only tests whether row 25 begins with the prompt text.
  return screen_copy().row_text(25).rfind("Press any key to continue", 0) == 0;
}

class scripted_front_end : public front_end {
 public:
  void start(int& /*argc*/, char** /*argv*/) override {
    for (const auto& key : g_script->early_keys) keyboard_key_down(key_kind::ordinary, key);
  }

  void run_event_loop() override {
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      if (g_script->on_event_loop_tick) g_script->on_event_loop_tick();
      // prompted_ makes the prompt key get typed once only, even though the loop keeps looking
      // every 2 ms.
      if (!g_script->press_key_at_prompt || prompted_ || !prompt_on_screen()) continue;
      prompted_ = true;
      report(PROMPT, {});
      // Give a wrongly kept early key the chance to end the prompt first.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      // WAITED is reported only when the run has not stopped during the 50 ms pause, so no earlier
      // key ended the prompt.
      if (!state().stop_requested.load()) report(WAITED, {});
      keyboard_key_down(key_kind::ordinary, "k");
    }
  }

  box_answer message_box(const text& caption, const text& body, box_kind kind) override {
    report(DIALOG_CAPTION, caption);
    report(DIALOG_BODY, body);
    report(DIALOG_SHOWN_BY, std::to_string(static_cast<long>(::gettid())) + " " +
                                std::to_string(kind == box_kind::ok_only ? 1 : 0));
    if (g_script->on_dialog) g_script->on_dialog(caption);
    // Answers are used in order; with two scripted answers, the third dialog and every later one
    // get yes.
    const std::size_t index = answered_++;
    return index < g_script->answers.size() ? g_script->answers[index] : box_answer::yes;
  }

 private:
  bool prompted_ = false;
  std::size_t answered_ = 0;
};

void routine() { run_patcher(*g_profile); }

[[noreturn]] void child_main(const run_script& script, int report_fd) {
  g_report_fd = report_fd;
  g_script = &script;
  g_profile = script.profile;
  // prepare_child runs before the OS layer is installed and before the front end exists.
  if (script.prepare_child) script.prepare_child();
  // Static, so the layer outlives runtime_main. Folder and clock settings reach only an
  // observed_os; any other layer from make_os keeps its own.
  static observed_os default_os;
  os_layer* layer = script.make_os ? script.make_os() : &default_os;
  if (auto* observed = dynamic_cast<observed_os*>(layer)) {
    observed->folder = script.executable_folder;
    observed->align_to_clock = script.align_to_clock;
  }
  install_os(layer);
  // argv points into these strings, so argument_store must outlive runtime_main.
  std::vector<std::string> argument_store{"flagpatch-test"};
  argument_store.insert(argument_store.end(), script.arguments.begin(), script.arguments.end());
  std::vector<char*> argv;
  for (auto& argument : argument_store) argv.push_back(argument.data());
  argv.push_back(nullptr);
  static scripted_front_end window;
  runtime_main(static_cast<int>(argument_store.size()), argv.data(), routine, window);
  ::_exit(99);
}

std::uint32_t read_length(const std::string& data, std::size_t at) {
  std::uint32_t length = 0;
  std::memcpy(&length, data.data() + at, sizeof length);
  return length;
}

// Hands each trace entry that has arrived whole to the script's hook in the
// parent; `scanned` is where the next record starts.
void hand_on_traces(const run_script& script, pid_t child, const std::string& data,
                    std::size_t& scanned) {
  // A record needs its 5 header bytes. If its payload is not complete yet, scanned stays at the
  // record's start so the next call starts there again: for example, 7 bytes received with a
  // length of 4 (9 needed) wait for more data.
  while (scanned + 5 <= data.size()) {
    const std::uint32_t length = read_length(data, scanned + 1);
    if (data.size() - scanned - 5 < length) return;
    if (data[scanned] == TRACE && script.on_trace)
      script.on_trace(child, data.substr(scanned + 5, length));
    scanned += 5 + length;
  }
}

run_result parse(const std::string& data) {
  run_result result;
  // A record cut short by a kill still counts, because substr keeps only the bytes that arrived.
  for (std::size_t at = 0; at + 5 <= data.size();) {
    const char kind = data[at];
    const std::uint32_t length = read_length(data, at + 1);
    const std::string bytes = data.substr(at + 5, length);
    at += 5 + length;
    switch (kind) {
      case DIALOG_CAPTION:
        result.dialogs.push_back({bytes, {}});
        break;
      case DIALOG_BODY:
        // Body and shown-by fill in the dialog that the caption before them started.
        result.dialogs.back().body = bytes;
        break;
      case DIALOG_SHOWN_BY: {
        int ok_only = 0;
        std::sscanf(bytes.c_str(), "%ld %d", &result.dialogs.back().thread_id, &ok_only);
        result.dialogs.back().kind = ok_only != 0 ? box_kind::ok_only : box_kind::yes_no;
        break;
      }
      case ROW:
        result.rows.push_back(bytes);
        break;
      case CURSOR:
        std::sscanf(bytes.c_str(), "%d %d", &result.cursor_row, &result.cursor_column);
        break;
      case PROMPT:
        result.prompt_shown = true;
        break;
      case WAITED:
        result.prompt_waited_for_new_key = true;
        break;
      case OPEN_TIME:
        result.first_open_time = std::stoll(bytes);
        break;
      case CLOCK:
        result.first_clock_reading = std::stoll(bytes);
        break;
      case TRACE:
        result.trace.push_back(bytes);
        break;
      default:
        break;
    }
  }
  return result;
}

}  // namespace

std::time_t observed_os::calendar_time() {
  // Without clock alignment the time reads as -1. Only the first real reading is reported, and
  // first is shared by every instance.
  if (!align_to_clock) return static_cast<std::time_t>(-1);
  const std::time_t now = os_layer::calendar_time();
  static bool first = true;
  if (first) report(CLOCK, std::to_string(static_cast<long long>(now)));
  first = false;
  return now;
}

int observed_os::open_path(const text& path, int flags, mode_t mode) {
  static bool first = true;
  if (first) report(OPEN_TIME, std::to_string(static_cast<long long>(std::time(nullptr))));
  first = false;
  return os_layer::open_path(path, flags, mode);
}

void observed_os::exit_process(int code) {
  const text_screen screen = screen_copy();
  // The screen and cursor go out before EXIT, and _exit then skips the exit handlers.
  for (int row = 1; row <= SCREEN_ROWS; ++row) report(ROW, screen.row_text(row));
  report(CURSOR,
         std::to_string(screen.cursor_row()) + " " + std::to_string(screen.cursor_column()));
  report(EXIT, std::to_string(code));
  ::_exit(code);
}

void report_trace(const std::string& entry) { report(TRACE, entry); }

std::string padded(const std::string& text) {
  // For example, "AB" becomes AB followed by 78 spaces in an 80-column row.
  return text + std::string(static_cast<std::size_t>(SCREEN_COLUMNS) - text.size(), ' ');
}

run_result run_in_child(const run_script& script) {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe");
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork");
  if (child == 0) {
    ::close(fds[0]);
    child_main(script, fds[1]);
  }
  ::close(fds[1]);
  std::string data;
  std::size_t scanned = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  char buffer[65536];
  // read returns 0 only once every write end is closed, which is why each process closes the pipe
  // end it does not use.
  for (;;) {
    pollfd ready{fds[0], POLLIN, 0};
    // The one-second poll timeout lets the deadline be checked even when the child sends nothing.
    if (::poll(&ready, 1, 1000) > 0) {
      const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
      if (got <= 0) break;
      data.append(buffer, static_cast<std::size_t>(got));
      hand_on_traces(script, child, data, scanned);
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(child, SIGKILL);
      break;
    }
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  run_result result = parse(data);
  // A child killed by a signal, such as SIGKILL at the deadline, gives -1.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.child_pid = child;
  return result;
}

}  // namespace flagpatch::testing
