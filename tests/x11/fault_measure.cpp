// Times a chosen fault at a random moment of a chosen phase, over many runs
// of the real program, each with its own Xvfb, several at once, and prints
// how the runs ended: exit codes, signals, hangs (no end within the guard)
// and torn records. Figures only: ctest does not run it.
//
//   fault_measure PHASE FAULT [RUNS [AT_ONCE]]
//   PHASE: start-up, map-held, mid-loop, box-open, box-loop, end-prompt
//   FAULT: server (killed), client (the window's, or in a box phase the
//          box's, killed with XKillClient), window (destroyed), sigfpe
// GoogleTest (through program_fixture.h) must come before Xlib, whose None
// macro would break it.
// clang-format off
#include "tests/x11/program_fixture.h"
#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>
// clang-format on
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/x11/program_fixture.h"
#include "tests/x11/program_run.h"
#include "tests/x11/waits.h"
#include "tests/x11/x_errors.h"
#include "tests/x11/x_input.h"
#include "tests/x11/x_pixels.h"
#include "tests/x11/x_server.h"
#include "tests/x11/x_windows.h"

namespace flagpatch::xtest {
namespace {

constexpr milliseconds GUARD{20000};
constexpr char RECORDS[] = "records.bin";
constexpr char PROMPT[] = "Press any key to continue";

enum class outcome_kind { exit_code, signal, hang, no_target };
struct outcome {
  outcome_kind kind = outcome_kind::exit_code;
  int value = 0;  // exit code or signal
  bool torn = false;
};

// The clients the server serves now, by their resource bases.
std::vector<XID> client_bases(Display* display) {
  std::vector<XID> bases;
  int count = 0;
  XResClient* clients = nullptr;
  if (XResQueryClients(display, &count, &clients) == 0) return bases;
  for (int i = 0; i < count; ++i) bases.push_back(clients[i].resource_base);
  XFree(clients);
  return bases;
}

bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

bool prompt_shown(Display* display, Window window) {
  const auto image = grab(display, window);
  if (!image) return false;
  const auto rows = decode_screen(*image);
  return rows.size() == 25 && trim_right(rows.back()) == PROMPT;
}

Window newest_box(Display* display) {
  return find_window(
      display, [](const std::string& name) { return starts_with(name, "Unhandled Error"); }, true);
}

class one_run {
 public:
  one_run(const std::string& phase, std::mt19937& random) : phase_(phase), random_(random) {}

  outcome go(const std::string& fault) {
    fault_ = fault;
    if (phase_ == "map-held")
      watch_ = std::make_unique<map_request_watch>(x_.name(), map_requests::held);
    const bool missing = phase_ == "box-open" || phase_ == "box-loop";
    write_file(folders_.program_folder() + "/" + RECORDS, before_);
    clients_before_ = client_bases(x_.connection());
    run_options options;
    options.arguments = {missing ? "nofolder/x.img" : RECORDS};
    options.display = x_.name();
    if (phase_ == "mid-loop") options.command_prefix = SLOW_WRITES;
    run_ = std::make_unique<program_run>(folders_.install(FLAGPATCH_IMG_EXECUTABLE),
                                         folders_.caller_folder(), folders_.stderr_path(), options);
    if (!reach()) return {outcome_kind::no_target, 0, false};
    if (!strike(fault)) return {outcome_kind::no_target, 0, false};
    const auto code = wait_for_end();
    outcome ended;
    if (!code) {
      ended.kind = outcome_kind::hang;
      run_->kill_now();
    } else if (*code > 128) {
      ended.kind = outcome_kind::signal;
      ended.value = *code - 128;
    } else {
      ended.value = *code;
    }
    const auto after = read_file(folders_.program_folder() + "/" + RECORDS);
    ended.torn = !after || !records_whole(before_, *after, IMG.first_flag_offset);
    if (watch_ && x_.connection() == nullptr) watch_->forget_server();
    return ended;
  }

 private:
  void wait_random(int most_ms) {
    std::this_thread::sleep_for(
        milliseconds(std::uniform_int_distribution<int>(0, most_ms)(random_)));
  }

  // Where the display lives, a box that comes after the fault is answered
  // No (a fatal box OK), so that every road ends.
  std::optional<int> wait_for_end() {
    Display* x = x_.connection();
    if (x == nullptr) return run_->wait_for_exit(GUARD);
    wait_until(
        [&] {
          if (!run_->running()) return true;
          const Window box = find_window(
              x,
              [](const std::string& name) {
                return starts_with(name, "Unhandled Error") || starts_with(name, "Critical Error");
              },
              true);
          if (box != None) {
            press_keys(x, box, starts_with(window_name(x, box), "Critical") ? "Return" : "n");
          }
          return false;
        },
        GUARD);
    return run_->wait_for_exit(milliseconds{0});
  }

  // Brings the run to its phase, then waits a random moment within it.
  bool reach() {
    Display* x = x_.connection();
    if (phase_ == "start-up") {
      // From the moment the program connects: glutInit and the window's
      // creation.
      // A client or window fault needs the window: from its creation on.
      const bool connected = wait_until([&] { return program_client() != 0; });
      if (fault_ == "server" || fault_ == "sigfpe") {
        wait_random(400);
        return connected;
      }
      const bool created = wait_until([&] { return any_program_window() != None; });
      wait_random(150);
      return created;
    }
    if (phase_ == "map-held") {
      const auto mapped = watch_->next_map();
      if (!mapped) return false;
      window_ = mapped->window;
      wait_random(50);
      return true;
    }
    window_ = wait_for_window(x, "Untitled");
    if (window_ == None) return false;
    if (phase_ == "mid-loop") {
      const bool began = wait_until(
          [&] { return read_file(folders_.program_folder() + "/" + RECORDS) != before_; });
      wait_random(1000);
      return began;
    }
    if (phase_ == "box-open") {
      box_ = wait_for_window(x, "Unhandled Error #76");
      wait_random(300);
      return box_ != None;
    }
    if (phase_ == "box-loop")
      return answer_boxes_for(std::uniform_int_distribution<int>(0, 3000)(random_));
    if (phase_ == "end-prompt") {
      const bool shown = wait_until([&] { return prompt_shown(x, window_); });
      wait_random(100);
      return shown;
    }
    return false;
  }

  // Answers Yes to each box as it comes until the moment of the fault.
  bool answer_boxes_for(int ms) {
    Display* x = x_.connection();
    const auto until = std::chrono::steady_clock::now() + milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
      const Window box = newest_box(x);
      if (box != None) press_keys(x, box, "y");
    }
    box_ = newest_box(x);
    return true;
  }

  // The program's client: the one that came after the run started.
  XID program_client() {
    for (const XID base : client_bases(x_.connection())) {
      if (std::find(clients_before_.begin(), clients_before_.end(), base) ==
          clients_before_.end()) {
        return base;
      }
    }
    return 0;
  }

  // Before it has a window, one of the program's first resources (such as
  // the default GC that XOpenDisplay makes) names its client.
  bool kill_client_by_first_resources(Display* x) {
    const XID base = program_client();
    if (base == 0) return false;
    constexpr XID FIRST_RESOURCES = 64;
    for (XID resource = base + 1; resource <= base + FIRST_RESOURCES; ++resource) {
      if (without_x_error(x, [&] { XKillClient(x, resource); })) return true;
    }
    return false;
  }

  // The program's window, while it is being made: the first top-level
  // window that is not the root's.
  Window any_program_window() {
    const auto windows = top_level_windows(x_.connection());
    return windows.empty() ? None : windows.front();
  }

  bool strike(const std::string& fault) {
    Display* x = x_.connection();
    if (fault == "sigfpe") return ::kill(run_->pid(), SIGFPE) == 0;
    if (fault == "server") {
      if (watch_) watch_->forget_server();
      x_.kill_server_in_place();
      return true;
    }
    const bool box_phase = phase_ == "box-open" || phase_ == "box-loop";
    Window target = fault == "client" && box_phase ? box_ : window_;
    if (target == None) target = any_program_window();
    if (fault == "client" && target == None) return kill_client_by_first_resources(x);
    if (target == None) return false;
    return without_x_error(x, [&] {
      if (fault == "client") {
        XKillClient(x, target);
      } else {
        XDestroyWindow(x, target);
      }
    });
  }

  std::string phase_;
  std::string fault_;
  std::mt19937& random_;
  virtual_display x_;
  sandbox folders_;
  std::unique_ptr<map_request_watch> watch_;
  std::unique_ptr<program_run> run_;
  Window window_ = None;
  Window box_ = None;
  std::vector<XID> clients_before_;
  const std::string before_ = data_with_flag_values(IMG.size, IMG.first_flag_offset);
};

// One worker: `runs` runs one after another, each outcome a line on `out`.
void worker(const std::string& phase, const std::string& fault, int runs, unsigned seed, int out) {
  std::mt19937 random(seed);
  for (int i = 0; i < runs; ++i) {
    outcome ended{outcome_kind::no_target, 0, false};
    try {
      one_run run(phase, random);
      ended = run.go(fault);
    } catch (const std::exception& failure) {
      std::fprintf(stderr, "run failed to start: %s\n", failure.what());
    }
    const std::string line = std::to_string(static_cast<int>(ended.kind)) + " " +
                             std::to_string(ended.value) + " " + (ended.torn ? "1" : "0") + "\n";
    if (::write(out, line.data(), line.size()) < 0) return;
  }
}

}  // namespace
}  // namespace flagpatch::xtest

int main(int argc, char** argv) {
  using namespace flagpatch::xtest;
  if (argc < 3) {
    std::fprintf(stderr, "usage: fault_measure PHASE FAULT [RUNS [AT_ONCE]]\n");
    return 2;
  }
  const std::string phase = argv[1];
  const std::string fault = argv[2];
  const int runs = argc > 3 ? std::atoi(argv[3]) : 100;
  const int at_once = argc > 4 ? std::atoi(argv[4]) : 4;
  XInitThreads();
  int results[2];
  if (::pipe(results) != 0) return 1;
  std::random_device seeds;
  for (int w = 0; w < at_once; ++w) {
    const int share = runs / at_once + (w < runs % at_once ? 1 : 0);
    const unsigned seed = seeds();
    if (::fork() == 0) {
      ::close(results[0]);
      count_x_errors();
      worker(phase, fault, share, seed, results[1]);
      ::_exit(0);
    }
  }
  ::close(results[1]);
  std::map<int, int> exits;
  std::map<int, int> signals;
  int hangs = 0;
  int torn = 0;
  int no_target = 0;
  FILE* in = ::fdopen(results[0], "r");
  int kind = 0;
  int value = 0;
  int was_torn = 0;
  while (std::fscanf(in, "%d %d %d", &kind, &value, &was_torn) == 3) {
    switch (static_cast<outcome_kind>(kind)) {
      case outcome_kind::exit_code:
        ++exits[value];
        break;
      case outcome_kind::signal:
        ++signals[value];
        break;
      case outcome_kind::hang:
        ++hangs;
        break;
      case outcome_kind::no_target:
        ++no_target;
        break;
    }
    torn += was_torn;
  }
  while (::wait(nullptr) > 0) {
  }
  std::printf("%s / %s, %d runs:", phase.c_str(), fault.c_str(), runs);
  for (const auto& [code, count] : exits) std::printf(" exit %d: %d,", code, count);
  int signalled = 0;
  for (const auto& [number, count] : signals) {
    std::printf(" signal %d: %d,", number, count);
    signalled += count;
  }
  std::printf(" signals: %d, hangs: %d, torn records: %d, fault not reached: %d\n", signalled,
              hangs, torn, no_target);
  return 0;
}
