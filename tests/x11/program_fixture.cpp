/*
 * A Google Test fixture that runs the program in a sandbox under a virtual X display and reads
 * what it shows by decoding pixels. It covers the text screen of the main window and any error
 * dialogs. It also has helpers that build data files with known flag bytes and check a patched
 * file against them. SetUp must come before start, and TearDown releases the run first. Structure
 * events from the root window wait in the X queue until take_window_events drains them into
 * open_dialogs_, which next_dialog, answer, any_dialog_open and wait_for_exit_watching_prompt all
 * read. main_window_ holds the main window once it has been found.
 */
#include "tests/x11/program_fixture.h"

#include <poll.h>

#include <algorithm>
#include <array>
#include <sstream>

#include "runtime/x11/message_box.h"
#include "tests/x11/x_input.h"
#include "tests/x11/x_pixels.h"
#include "tests/x11/x_windows.h"

namespace flagpatch::xtest {
namespace {

// The main window is matched when its name equals this text exactly.
constexpr char MAIN_WINDOW_NAME[] = "Untitled";
constexpr char PROMPT[] = "Press any key to continue";
constexpr int BODY_LINES = 3;
constexpr unsigned char FLAG_BIT = 4;
constexpr milliseconds DRAWING_DEADLINE{10000};
// Each poll of the X connection blocks at most this long before the check reports no event.
constexpr int EVENT_LOOK_MS = 20;

// rfind at position 0 is a prefix test, so any caption that starts with either text counts as a
// dialog.
bool is_dialog_caption(const std::string& name) {
  return name.rfind("Unhandled Error #", 0) == 0 || name.rfind("Critical Error", 0) == 0;
}

// Worked through: record 2's flag byte lies at first_flag_offset + 2 * RECORD_STRIDE.
std::size_t flag_offset(std::size_t first_flag_offset, int record) {
  return first_flag_offset + RECORD_STRIDE * static_cast<std::size_t>(record);
}

// Any pixel that differs from the box background counts as part of a glyph.
bool box_ink(std::uint32_t pixel) { return pixel != BOX_BACKGROUND_COLOUR; }

// The first `count` body lines of a box as drawn now, blanks at the end cut
// off; none when the box cannot be read. Only the band of those lines is
// read.
std::vector<std::string> body_lines_now(Display* display, Window box, int count) {
  std::vector<std::string> lines;
  // The band asked for is far wider than any box; columns below come from the width of the image
  // actually returned.
  constexpr int WIDEST = 1 << 16;
  const auto image = grab(display, box, {0, BOX_TEXT_TOP, WIDEST, count * BOX_LINE_HEIGHT});
  if (!image) return lines;
  // Only whole character cells to the right of the text margin are decoded.
  const int columns = (image->width - BOX_TEXT_LEFT) / BOX_CELL_WIDTH;
  for (const auto& line :
       decode_lines(*image, BOX_TEXT_LEFT, 0, BOX_LINE_HEIGHT, count, columns, box_ink)) {
    lines.push_back(trim_right(line));
  }
  return lines;
}

}  // namespace

const profile_case IMG{"Img",         FLAGPATCH_IMG_EXECUTABLE,           65296, 28,
                       "default.img", "filesize is not 65,296 bytes long"};
const profile_case DAT{"Dat",         FLAGPATCH_DAT_EXECUTABLE,           69632, 4364,
                       "default.dat", "filesize is not 69,632 bytes long"};

// The label becomes the name of each parameterised test.
std::string profile_name(const ::testing::TestParamInfo<profile_case>& info) {
  return info.param.label;
}

// Google Test calls this to print a case, so failure output shows its label.
void PrintTo(const profile_case& profile, std::ostream* out) { *out << profile.label; }

// ---- Data files ----------------------------------------------------------

std::string data_with_flag_values(std::size_t size, std::size_t first_flag_offset) {
  std::string bytes(size, '\0');
  for (std::size_t offset = 0; offset < size; ++offset) {
    // Each byte is 37 more than the one before, modulo 256 (offset 0 gives 11, offset 1 gives 48),
    // so neighbouring bytes differ.
    bytes[offset] = static_cast<char>((offset * 37 + 11) % 256);
  }
  // Records 0 to 3 of every five: a clear bit, a set bit, all bits but this
  // one, all bits.
  constexpr std::array<unsigned char, 4> EDGE_VALUES{0x00, 0x04, 0xFB, 0xFF};
  // Record kind 4 keeps its filler byte, and a record whose offset is past the end is skipped.
  for (int record = 0; record < RECORD_COUNT; ++record) {
    const std::size_t offset = flag_offset(first_flag_offset, record);
    const auto kind = static_cast<std::size_t>(record % 5);
    if (offset < size && kind < EDGE_VALUES.size()) {
      bytes[offset] = static_cast<char>(EDGE_VALUES[kind]);
    }
  }
  return bytes;
}

// Sets FLAG_BIT in every record, so 0x00 becomes 0x04 and 0xFB becomes 0xFF, while 0x04 and 0xFF
// stay as they are. at() throws if a record lies beyond the data.
std::string patched(const std::string& before, std::size_t first_flag_offset) {
  std::string after = before;
  for (int record = 0; record < RECORD_COUNT; ++record) {
    char& flag = after.at(flag_offset(first_flag_offset, record));
    flag = static_cast<char>(static_cast<unsigned char>(flag) | FLAG_BIT);
  }
  return after;
}

::testing::AssertionResult records_whole(const std::string& before, const std::string& after,
                                         std::size_t first_flag_offset) {
  if (after.size() != before.size()) {
    return ::testing::AssertionFailure() << "length " << after.size() << ", was " << before.size();
  }
  const std::string all_patched = patched(before, first_flag_offset);
  // Each byte must either stay as it was or take its fully patched value; any third value fails.
  for (std::size_t offset = 0; offset < before.size(); ++offset) {
    if (after[offset] != before[offset] && after[offset] != all_patched[offset]) {
      return ::testing::AssertionFailure() << "byte at offset " << offset << " written wrongly";
    }
  }
  // This stays -1 when no flag changed, so the prefix check below does nothing and an untouched
  // file passes.
  int last_changed = -1;
  for (int record = 0; record < RECORD_COUNT; ++record) {
    const std::size_t offset = flag_offset(first_flag_offset, record);
    if (after[offset] != before[offset]) last_changed = record;
  }
  // Every record before the last one changed must be patched, so only a run that patched records
  // in order and then stopped passes. Flags that were already set look the same before and after,
  // so they never fail and never count as changed.
  for (int record = 0; record < last_changed; ++record) {
    const std::size_t offset = flag_offset(first_flag_offset, record);
    if (after[offset] != all_patched[offset]) {
      return ::testing::AssertionFailure()
             << "record " << record << " not patched, record " << last_changed << " patched";
    }
  }
  return ::testing::AssertionSuccess();
}

// ---- The run -------------------------------------------------------------

void program_fixture::SetUp() {
  // TearDown releases these in the opposite order.
  display_ = std::make_unique<virtual_display>(desktop());
  sandbox_ = std::make_unique<sandbox>();
  // Map and unmap notices of every top-level window tell when a dialog comes
  // and goes, in the order the server saw it.
  XSelectInput(x(), DefaultRootWindow(x()), SubstructureNotifyMask);
  XSync(x(), False);
}

void program_fixture::TearDown() {
  // run_ goes first, before the sandbox and display that it uses.
  run_.reset();
  sandbox_.reset();
  display_.reset();
}

void program_fixture::start(const profile_case& profile, const std::vector<std::string>& arguments,
                            run_as user, bool with_display,
                            const std::vector<std::string>& command_prefix) {
  const std::string program = sandbox_->install(profile.executable);
  run_options options;
  options.arguments = arguments;
  options.command_prefix = command_prefix;
  // Without a display, no display name is passed to the run.
  if (with_display) options.display = display_->name();
  options.unprivileged = user == run_as::unprivileged;
  run_ = std::make_unique<program_run>(program, sandbox_->caller_folder(), sandbox_->stderr_path(),
                                       options);
}

std::string program_fixture::program_file(const std::string& name) const {
  return sandbox_->program_folder() + "/" + name;
}

std::string program_fixture::caller_file(const std::string& name) const {
  return sandbox_->caller_folder() + "/" + name;
}

// ---- The text screen -----------------------------------------------------

Window program_fixture::main_window() {
  // Waits for the window the first time only; after that the cached id is returned.
  if (main_window_ == None) main_window_ = wait_for_window(x(), MAIN_WINDOW_NAME);
  return main_window_;
}

// The main window once it exists, looked up without waiting for it.
Window program_fixture::main_window_if_shown() {
  if (main_window_ == None) {
    main_window_ = find_window(
        x(), [](const std::string& name) { return name == MAIN_WINDOW_NAME; }, true);
  }
  return main_window_;
}

std::vector<std::string> program_fixture::screen() {
  // Before the window appears, the screen reads as no rows.
  if (main_window_if_shown() == None) return {};
  const auto image = grab(x(), main_window_);
  if (!image) return {};
  std::vector<std::string> rows = decode_screen(*image);
  for (auto& line : rows) line = trim_right(line);
  return rows;
}

// Reads the row's own 16-pixel band only: a test that waits for a row to
// show something must see it while it lasts, even where reading pixels is
// slow (ThreadSanitizer, a loaded machine).
std::string program_fixture::row(int number) {
  // Rows count from 1 at the top, so row 3 starts at pixel 2 * GLYPH_HEIGHT. Any row out of range,
  // or asked for before the window exists, reads as empty.
  if (number < 1 || number > TEXT_SCREEN_ROWS || main_window_if_shown() == None) return {};
  const int top = (number - 1) * GLYPH_HEIGHT;
  const auto band =
      grab(x(), main_window_, {0, top, TEXT_SCREEN_COLUMNS * GLYPH_WIDTH, GLYPH_HEIGHT});
  if (!band) return {};
  return trim_right(
      decode_lines(*band, 0, 0, GLYPH_HEIGHT, 1, TEXT_SCREEN_COLUMNS, screen_ink).front());
}

// Rows are numbered from 1 for use in failure messages; an empty screen gives only the header.
std::string program_fixture::shown() {
  std::ostringstream out;
  out << "\nthe screen:\n";
  const auto rows = screen();
  for (std::size_t index = 0; index < rows.size(); ++index) {
    out << (index + 1) << ": " << rows[index] << "\n";
  }
  return out.str();
}

bool program_fixture::wait_for_prompt() {
  return wait_until([&] {
    const auto rows = screen();
    // The prompt must be on the last row of a screen with all its rows.
    return rows.size() == TEXT_SCREEN_ROWS && rows.back() == PROMPT;
  });
}

// ---- Dialogs -------------------------------------------------------------

void program_fixture::take_window_events() {
  // Drains only what is already queued, without blocking.
  while (XPending(x()) > 0) {
    XEvent event{};
    XNextEvent(x(), &event);
    // With SubstructureNotify on the root, only top-level maps report the root here. Dialogs get
    // numbers 1, 2, 3 and so on in the order they were mapped.
    if (event.type == MapNotify && event.xmap.event == DefaultRootWindow(x())) {
      const std::string name = window_name(x(), event.xmap.window);
      if (is_dialog_caption(name)) {
        open_dialogs_.push_back({event.xmap.window, name, ++dialogs_seen_});
      }
    }
    // An unmap or a destroy removes the dialog, so one that was mapped and unmapped in the same
    // drain is added and then taken out again.
    const Window gone = event.type == UnmapNotify     ? event.xunmap.window
                        : event.type == DestroyNotify ? event.xdestroywindow.window
                                                      : None;
    if (gone == None) continue;
    const auto found = std::find_if(open_dialogs_.begin(), open_dialogs_.end(),
                                    [&](const dialog& box) { return box.window == gone; });
    if (found != open_dialogs_.end()) open_dialogs_.erase(found);
  }
}

bool program_fixture::wait_for_window_event(milliseconds deadline) {
  return wait_until(
      [&] {
        // Events already queued count at once. Otherwise the connection socket is polled, and
        // XPending checks that the data read forms an event.
        if (XPending(x()) > 0) return true;
        pollfd readable{ConnectionNumber(x()), POLLIN, 0};
        return ::poll(&readable, 1, EVENT_LOOK_MS) > 0 && XPending(x()) > 0;
      },
      deadline);
}

std::optional<dialog> program_fixture::next_dialog() {
  // One deadline covers all the repeated waits, not each one.
  const auto give_up = std::chrono::steady_clock::now() + GENEROUS_DEADLINE;
  take_window_events();
  while (open_dialogs_.empty() && std::chrono::steady_clock::now() < give_up) {
    wait_for_window_event(GENEROUS_DEADLINE);
    take_window_events();
  }
  if (open_dialogs_.empty()) return std::nullopt;
  // Returns the oldest open dialog without removing it; it stays in the list until it is unmapped
  // or destroyed.
  return open_dialogs_.front();
}

std::vector<std::string> program_fixture::dialog_body(const dialog& box) {
  std::vector<std::string> lines;
  std::vector<std::string> previous;
  // The box draws after it is mapped; two equal readings in a row mean the
  // drawing is done.
  wait_until(
      [&] {
        // On the first pass, previous is empty, so a match needs at least two reads. If the
        // deadline passes, the last reading is still returned.
        previous = lines;
        lines = body_lines_now(x(), box.window, BODY_LINES);
        return !lines.empty() && !lines.front().empty() && lines == previous;
      },
      DRAWING_DEADLINE);
  return lines;
}

std::string program_fixture::dialog_first_line(const dialog& box, const std::string& line) {
  std::string shown;
  wait_until(
      [&] {
        // Reads only the first line, again and again, and returns the last text seen, so a caller
        // can compare it even when it never matched.
        const auto lines = body_lines_now(x(), box.window, 1);
        shown = lines.empty() ? std::string() : lines.front();
        return shown == line;
      },
      DRAWING_DEADLINE);
  return shown;
}

void program_fixture::answer(const dialog& box, const std::string& key) {
  if (!press_keys(x(), box.window, key)) {
    ADD_FAILURE() << "the dialog \"" << box.caption << "\" cannot take the key " << key;
    return;
  }
  // Matches by sequence number, so a later dialog that reuses the same window id does not count as
  // this one.
  const auto still_open = [&] {
    take_window_events();
    return std::any_of(open_dialogs_.begin(), open_dialogs_.end(),
                       [&](const dialog& open) { return open.number == box.number; });
  };
  const auto give_up = std::chrono::steady_clock::now() + GENEROUS_DEADLINE;
  while (still_open() && std::chrono::steady_clock::now() < give_up) {
    wait_for_window_event(GENEROUS_DEADLINE);
  }
  // Checked once more after the deadline, which also drains any last events.
  if (still_open()) ADD_FAILURE() << "the dialog \"" << box.caption << "\" stayed after " << key;
}

bool program_fixture::any_dialog_open() {
  // Drains the queue first so dialogs that were just mapped or unmapped are counted.
  take_window_events();
  return !open_dialogs_.empty();
}

bool program_fixture::window_has_handled_input() {
  return wait_for_events_handled(x(), main_window());
}

bool program_fixture::wait_for_shutdown_begun(const std::vector<pid_t>& threads_before) {
  // Shutdown counts as begun once any listed thread has gone; an empty list never satisfies this.
  return wait_until([&] {
    const std::vector<pid_t> now = program_threads();
    return std::any_of(threads_before.begin(), threads_before.end(), [&](pid_t thread) {
      return std::find(now.begin(), now.end(), thread) == now.end();
    });
  });
}

std::optional<int> program_fixture::wait_for_exit_watching_prompt() {
  wait_until([&] {
    const auto rows = screen();
    // Each pass records whether the prompt showed, so a prompt that appears only briefly before
    // exit is still seen.
    if (rows.size() == TEXT_SCREEN_ROWS && rows.back() == PROMPT) prompt_seen_ = true;
    take_window_events();
    return !run_->running();
  });
  // A last drain picks up the dialog events that came just before the exit.
  take_window_events();
  return run_->wait_for_exit(milliseconds{0});
}

}  // namespace flagpatch::xtest
