// The line number of every step boundary that a whole run passes, in order,
// on each road through the routine.
//
// This binary alone is linked with --wrap for poll_events and
// command_line_text (tests/CMakeLists.txt): the routine's calls of them land
// in the __wrap_ functions below, which note what they see and go on to the
// real ones. The routine's own boundary is untouched; keeping event_pending
// raised for the whole run makes every boundary call the step check.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <sstream>

#include "runtime/keyboard.h"
#include "runtime/run_state.h"
#include "tests/child_run.h"
#include "tests/temp_folder.h"

namespace {

// Both are set in the child only.
std::atomic<bool> g_pause_at_line_4_test{false};
std::atomic<bool> g_pause_held_at_boundary{false};

// "14", "14#76" with error 76 pending, "7/paused" with a pause requested.
std::string boundary_entry(std::int32_t line) {
  const flagpatch::run_state& state = flagpatch::state();
  std::string entry = std::to_string(line);
  const std::int32_t error = state.pending_error.load();
  if (error != 0) entry += "#" + std::to_string(error);
  if (state.paused.load()) entry += "/paused";
  return entry;
}

}  // namespace

// flagpatch::poll_events(int) and flagpatch::command_line_text(): the asm
// labels must match the --wrap options of this binary. They name the symbols
// of ordinary C++ functions, which unlike extern "C" ones may return a text.
void real_poll_events(std::int32_t line) __asm__("__real__ZN9flagpatch11poll_eventsEi");
void wrapped_poll_events(std::int32_t line) __asm__("__wrap__ZN9flagpatch11poll_eventsEi");
flagpatch::text real_command_line_text() __asm__(
    "__real__ZN9flagpatch17command_line_textB5cxx11Ev");
flagpatch::text wrapped_command_line_text() __asm__(
    "__wrap__ZN9flagpatch17command_line_textB5cxx11Ev");

void wrapped_poll_events(std::int32_t line) {
  const std::string entry = boundary_entry(line);
  flagpatch::testing::report_trace(entry);
  if (entry.find("/paused") != std::string::npos) g_pause_held_at_boundary.store(true);
  real_poll_events(line);
  // The check lowered the flag; the next boundary must call it too.
  flagpatch::state().event_pending.store(true);
}

// The first call of a run is the one in line 4's test.
flagpatch::text wrapped_command_line_text() {
  static std::atomic<int> calls{0};
  if (calls.fetch_add(1) == 0 && g_pause_at_line_4_test.load())
    flagpatch::keyboard_key_down(flagpatch::key_kind::pause);
  return real_command_line_text();
}

namespace flagpatch::testing {
namespace {

std::string repeat(const std::string& pass, int times) {
  std::string repeated;
  for (int i = 0; i < times; ++i) repeated += (i == 0 ? "" : " ") + pass;
  return repeated;
}

std::vector<std::string> entries_of(const std::string& sequence) {
  std::istringstream in(sequence);
  std::vector<std::string> entries;
  for (std::string entry; in >> entry;) entries.push_back(entry);
  return entries;
}

std::string around(const std::vector<std::string>& entries, std::size_t at) {
  constexpr std::size_t CONTEXT = 5;
  std::string shown = at > CONTEXT ? "... " : "";
  for (std::size_t i = at > CONTEXT ? at - CONTEXT : 0; i < entries.size() && i <= at + CONTEXT;
       ++i)
    shown += (i == at ? "[" + entries[i] + "]" : entries[i]) + " ";
  if (at >= entries.size()) shown += "[end]";
  return shown;
}

// "" when equal, else where the two traces part, with a little context (a
// full trace has over 5,600 entries).
std::string first_divergence(const std::vector<std::string>& got,
                             const std::vector<std::string>& want) {
  std::size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  if (at == got.size() && at == want.size()) return "";
  std::ostringstream out;
  out << "entry " << at << " of " << got.size() << " (want " << want.size() << ")\n"
      << "  got:  " << around(got, at) << "\n"
      << "  want: " << around(want, at);
  return out.str();
}

// A key that ends the pause, pressed only once the routine holds on it.
void end_pause_held_at_boundary() {
  if (g_pause_held_at_boundary.load() && state().paused.load())
    keyboard_key_down(key_kind::ordinary, "x");
}

struct trace_case {
  const char* name;
  std::vector<std::string> arguments;
  const char* data_file;  // written before the run when not null
  std::size_t data_size;
  bool pause_at_line_4_test;
  std::string expected;
};

// A failing row is named, not dumped byte by byte.
void PrintTo(const trace_case& road, std::ostream* out) { *out << road.name; }

class boundary_trace : public ::testing::TestWithParam<trace_case> {};

TEST_P(boundary_trace, passes_every_boundary_of_its_road_in_order) {
  const trace_case& road = GetParam();
  temp_folder folder;
  if (road.data_file != nullptr) folder.write(road.data_file, std::string(road.data_size, '\0'));
  run_script script;
  script.arguments = road.arguments;
  script.executable_folder = folder.path();
  script.prepare_child = [pause = road.pause_at_line_4_test] {
    g_pause_at_line_4_test.store(pause);
    // Raised before the first boundary; the wrapper raises it after each.
    state().event_pending.store(true);
  };
  if (road.pause_at_line_4_test) script.on_event_loop_tick = end_pause_held_at_boundary;

  const run_result result = run_in_child(script);

  ASSERT_FALSE(result.trace.empty()) << "the routine never reached the wrapped step check";
  const std::string divergence = first_divergence(result.trace, entries_of(road.expected));
  EXPECT_TRUE(divergence.empty()) << divergence;
  EXPECT_EQ(result.exit_code, 0);
}

constexpr std::size_t IMG_SIZE = 65296;
const std::string PATCH_PASS = "17 18 19 22 23 24 27";
// Every read and write of the unopened file fails with 52.
const std::string FAILING_PASS = "17 18 19#52 22 23 24 27#52";

INSTANTIATE_TEST_SUITE_P(
    roads, boundary_trace,
    ::testing::Values(
        trace_case{"right_size",
                   {"data.img"},
                   "data.img",
                   IMG_SIZE,
                   false,
                   "1 2 4 5 12 14 16 " + repeat(PATCH_PASS, 800) + " 29 34"},
        trace_case{"no_arguments", {}, nullptr, 0, false, "1 2 4 5 10 10 12 14 32 34"},
        trace_case{"space_inside", {"x.img", "y"}, nullptr, 0, false, "1 2 7 12 14 32 34"},
        trace_case{"leading_space", {"", "x.img"}, nullptr, 0, false, "1 2 7 10 10 12 14 32 34"},
        trace_case{
            "wrong_size", {"data.img"}, "data.img", IMG_SIZE - 1, false, "1 2 4 5 12 14 32 34"},
        trace_case{"missing_file", {"new.img"}, nullptr, 0, false, "1 2 4 5 12 14 32 34"},
        trace_case{"missing_folder",
                   {"nofolder/x.img"},
                   nullptr,
                   0,
                   false,
                   "1 2 4 5 12 14#76 16#52 " + repeat(FAILING_PASS, 800) + " 29 34"},
        trace_case{"pause_while_line_4_finds_a_space",
                   {"x.img", "y"},
                   nullptr,
                   0,
                   true,
                   "1 2 7/paused 12 14 32 34"}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace flagpatch::testing
