// The real programs in a real X server: what the window shows, what the
// dialogs ask, what keys and the close button do, and what the data file
// holds afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/x11/program_fixture.h"
#include "tests/x11/program_run.h"
#include "tests/x11/waits.h"
#include "tests/x11/x_input.h"
#include "tests/x11/x_windows.h"

namespace flagpatch::xtest {
namespace {

// ---- Patch of a file of the expected size --------------------------------

class patch_test : public program_fixture, public ::testing::WithParamInterface<profile_case> {};

TEST_P(patch_test, SetsTheFlagBitInEveryRecordAndNothingElse) {
  const profile_case& profile = GetParam();
  const std::string before = data_with_flag_values(profile.size, profile.first_flag_offset);
  write_file(program_file("records.bin"), before);

  start(profile, {"records.bin"});

  ASSERT_TRUE(wait_for_prompt()) << shown();
  EXPECT_EQ(row(1), "records.bin");
  EXPECT_EQ(row(2), "done");
  for (int blank = 3; blank <= 24; ++blank) EXPECT_EQ(row(blank), "") << "row " << blank;
  ASSERT_TRUE(press_keys(x(), main_window(), "space"));
  EXPECT_EQ(run().wait_for_exit(), 0);
  EXPECT_EQ(read_file(program_file("records.bin")), patched(before, profile.first_flag_offset));
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, patch_test, ::testing::Values(IMG, DAT), profile_name);

// ---- A file of another size ----------------------------------------------

struct wrong_size_case {
  profile_case profile;
  std::size_t size;
  const char* label;
};

void PrintTo(const wrong_size_case& given, std::ostream* out) { *out << given.label; }

class wrong_size_test : public program_fixture,
                        public ::testing::WithParamInterface<wrong_size_case> {};

TEST_P(wrong_size_test, ShowsTheSizeMessageAndLeavesTheFileAlone) {
  const wrong_size_case& given = GetParam();
  const std::string before = data_with_flag_values(given.size, 0);
  write_file(program_file("records.bin"), before);

  start(given.profile, {"records.bin"});

  ASSERT_TRUE(wait_for_prompt()) << shown();
  EXPECT_EQ(row(1), "records.bin");
  EXPECT_EQ(row(2), given.profile.size_message);
  EXPECT_EQ(row(3), "done");
  ASSERT_TRUE(press_keys(x(), main_window(), "Return"));
  EXPECT_EQ(run().wait_for_exit(), 0);
  EXPECT_EQ(read_file(program_file("records.bin")), before);
}

INSTANTIATE_TEST_SUITE_P(Sizes, wrong_size_test,
                         ::testing::Values(wrong_size_case{IMG, 65296 + 1, "ImgOneByteLonger"},
                                           wrong_size_case{IMG, 65296 - 1, "ImgOneByteShorter"},
                                           wrong_size_case{IMG, 69632, "ImgGivenTheDatSize"},
                                           wrong_size_case{DAT, 65296, "DatGivenTheImgSize"}),
                         [](const auto& test) { return std::string(test.param.label); });

// ---- The file name from the command line ---------------------------------

class default_name_test : public program_fixture,
                          public ::testing::WithParamInterface<profile_case> {};

TEST_P(default_name_test, NoArgumentsCreatesTheDefaultFileInTheProgramsFolder) {
  const profile_case& profile = GetParam();
  start(profile, {});

  ASSERT_TRUE(wait_for_prompt()) << shown();
  EXPECT_EQ(row(1), profile.default_name);
  EXPECT_EQ(row(2), profile.size_message);
  EXPECT_EQ(row(3), "done");
  EXPECT_EQ(read_file(program_file(profile.default_name)), "");
  EXPECT_FALSE(read_file(caller_file(profile.default_name)).has_value());
  ASSERT_TRUE(press_keys(x(), main_window(), "a"));
  EXPECT_EQ(run().wait_for_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, default_name_test, ::testing::Values(IMG, DAT),
                         profile_name);

// "-iconic" acts on the window and is the file name all the same.
TEST_F(program_fixture, IconicIsAlsoTheFileName) {
  start(IMG, {"-iconic"});

  ASSERT_TRUE(wait_until([&] { return read_file(program_file("-iconic")).has_value(); }));
  EXPECT_EQ(read_file(program_file("-iconic")), "");
  EXPECT_FALSE(read_file(caller_file("-iconic")).has_value());
  Window window = None;
  ASSERT_TRUE(wait_until([&] {
    window = find_window(
        x(), [](const std::string& name) { return name == "Untitled"; }, false);
    return window != None;
  }));
  // Without a window manager nothing iconifies it; the hint asks for it.
  EXPECT_TRUE(asks_to_start_iconic(x(), window));
  send_close_request(x(), window);
  EXPECT_EQ(run().wait_for_exit(), 0);
}

// The file name is the command text before its first space; the command text
// is the arguments joined by single spaces, as given.
struct command_text_case {
  std::vector<std::string> arguments;
  const char* name;
  const char* label;
};

void PrintTo(const command_text_case& given, std::ostream* out) { *out << given.label; }

class command_text_test : public program_fixture,
                          public ::testing::WithParamInterface<command_text_case> {};

TEST_P(command_text_test, NamesTheFileInTheProgramsFolder) {
  start(IMG, GetParam().arguments);

  ASSERT_TRUE(wait_for_prompt()) << shown();
  EXPECT_EQ(row(1), GetParam().name);
  EXPECT_EQ(row(2), IMG.size_message);
  EXPECT_EQ(read_file(program_file(GetParam().name)), "");
  ASSERT_TRUE(press_keys(x(), main_window(), "space"));
  EXPECT_EQ(run().wait_for_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, command_text_test,
                         ::testing::Values(
                             command_text_case{
                                 {"first.bin", "second.bin"}, "first.bin", "SeveralArguments"},
                             command_text_case{{"two words.bin"}, "two", "ArgumentWithABlank"},
                             command_text_case{{"", "x.bin"}, "default.img", "EmptyFirstArgument"},
                             command_text_case{{"*.bin"}, "*.bin", "WildcardAsTyped"}),
                         [](const auto& test) { return std::string(test.param.label); });

// ---- Failures of the window layer at start-up ----------------------------

struct start_failure_case {
  std::vector<std::string> arguments;
  bool with_display;
  const char* label;
};

void PrintTo(const start_failure_case& given, std::ostream* out) { *out << given.label; }

class start_failure_test : public program_fixture,
                           public ::testing::WithParamInterface<start_failure_case> {};

TEST_P(start_failure_test, EndsWithCodeOneAndAMessage) {
  start(IMG, GetParam().arguments, run_as::root_or_user, GetParam().with_display);

  EXPECT_EQ(run().wait_for_exit(), 1);
  EXPECT_NE(run().stderr_text(), "");
  // The window layer fails before the routine could open (and create) the file.
  EXPECT_FALSE(std::filesystem::exists(program_file("records.bin")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, start_failure_test,
    ::testing::Values(start_failure_case{{"records.bin", "-display"}, true, "DisplayWithoutName"},
                      start_failure_case{{"records.bin"}, false, "NoDisplayInTheEnvironment"}),
    [](const auto& test) { return std::string(test.param.label); });

// ---- The error dialog ----------------------------------------------------

TEST_F(program_fixture, MissingFolderAnsweredNoEndsWithoutPrompt) {
  start(IMG, {"nofolder/x.img"});

  const auto box = next_dialog();
  ASSERT_TRUE(box) << "no dialog";
  EXPECT_EQ(box->caption, "Unhandled Error #76");
  EXPECT_EQ(dialog_body(*box),
            (std::vector<std::string>{"Line:14", "Path not found", "Continue?"}));
  answer(*box, "n");

  EXPECT_EQ(wait_for_exit_watching_prompt(), 0);
  EXPECT_FALSE(prompt_seen());
}

TEST_F(program_fixture, MissingFolderAnsweredYesGoesOnWithTheNextFailingStep) {
  start(IMG, {"nofolder/x.img"});

  struct expected_box {
    const char* caption;
    std::vector<std::string> body;
  };
  const std::vector<expected_box> boxes{
      {"Unhandled Error #76", {"Line:14", "Path not found", "Continue?"}},
      {"Unhandled Error #52", {"Line:16", "Bad file name or number", "Continue?"}},
      {"Unhandled Error #52", {"Line:19", "Bad file name or number", "Continue?"}},
      {"Unhandled Error #52", {"Line:27", "Bad file name or number", "Continue?"}},
      {"Unhandled Error #52", {"Line:19", "Bad file name or number", "Continue?"}},
  };
  for (std::size_t index = 0; index < boxes.size(); ++index) {
    const auto box = next_dialog();
    ASSERT_TRUE(box) << "no dialog " << index;
    EXPECT_EQ(box->caption, boxes[index].caption) << "dialog " << index;
    EXPECT_EQ(dialog_body(*box), boxes[index].body) << "dialog " << index;
    answer(*box, index + 1 < boxes.size() ? "y" : "n");
  }

  EXPECT_EQ(wait_for_exit_watching_prompt(), 0);
  EXPECT_FALSE(prompt_seen());
  EXPECT_FALSE(read_file(program_file("nofolder")).has_value());
}

// All 1,602 dialogs answered Yes: the run reaches "done" and the prompt.
TEST_F(program_fixture, MissingFolderAnsweredYesThroughoutReachesDone) {
  start(IMG, {"nofolder/x.img"});

  const auto expected = [](int index) -> std::pair<std::string, std::string> {
    if (index == 0) return {"Unhandled Error #76", "Line:14"};
    if (index == 1) return {"Unhandled Error #52", "Line:16"};
    return {"Unhandled Error #52", index % 2 == 0 ? "Line:19" : "Line:27"};
  };
  constexpr int BOXES = 2 + 2 * 800;
  for (int index = 0; index < BOXES; ++index) {
    const auto box = next_dialog();
    ASSERT_TRUE(box) << "no dialog " << index;
    const auto [caption, line] = expected(index);
    ASSERT_EQ(box->caption, caption) << "dialog " << index;
    ASSERT_EQ(dialog_first_line(*box, line), line) << "dialog " << index;
    answer(*box, "y");
  }

  ASSERT_TRUE(wait_for_prompt()) << shown();
  EXPECT_EQ(row(1), "nofolder/x.img");
  EXPECT_EQ(row(2), "done");
  EXPECT_FALSE(any_dialog_open());
  ASSERT_TRUE(press_keys(x(), main_window(), "space"));
  EXPECT_EQ(run().wait_for_exit(), 0);
}

TEST_F(program_fixture, ReadOnlyFileReportsEveryWriteAndStaysUnchanged) {
  const std::string before = data_with_flag_values(IMG.size, IMG.first_flag_offset);
  write_file(program_file("records.bin"), before, 0444);

  start(IMG, {"records.bin"}, run_as::unprivileged);

  for (int pass = 0; pass < 800; ++pass) {
    const auto box = next_dialog();
    ASSERT_TRUE(box) << "no dialog in pass " << pass;
    ASSERT_EQ(box->caption, "Unhandled Error #75") << "pass " << pass;
    if (pass == 0 || pass == 799) {
      EXPECT_EQ(dialog_body(*box),
                (std::vector<std::string>{"Line:27", "Path/File access error", "Continue?"}));
    }
    answer(*box, "y");
  }

  ASSERT_TRUE(wait_for_prompt()) << shown();
  EXPECT_EQ(row(1), "records.bin");
  EXPECT_EQ(row(2), "done");
  EXPECT_FALSE(any_dialog_open());
  ASSERT_TRUE(press_keys(x(), main_window(), "space"));
  EXPECT_EQ(run().wait_for_exit(), 0);
  EXPECT_EQ(read_file(program_file("records.bin")), before);
}

// ---- Pause, Ctrl+Break and the close button ------------------------------

// The name's bell bytes hold its printing for a while (250 ms each), so a
// Pause comes in while the step still writes: the picture must keep what it
// showed when the pause began, though the step goes on writing behind it.
// The run is held while the Pause is sent, so a slow test cannot miss the
// step.
TEST_F(program_fixture, PauseFreezesThePictureAndItsEndingKeyIsNotTheAnswer) {
  const std::string bells(16, '\a');
  start(IMG, {"a" + bells + "b"});

  ASSERT_TRUE(wait_until([&] { return row(1).rfind('a', 0) == 0; })) << shown();
  run().hold();
  ASSERT_EQ(row(1), "a") << "the name was printed before the pause could come";
  ASSERT_TRUE(press_keys(x(), main_window(), "Pause"));
  run().continue_held();
  ASSERT_TRUE(window_has_handled_input());
  const auto frozen = screen();
  ASSERT_EQ(row(1), "a") << "the pause came after the step";
  constexpr milliseconds LONGER_THAN_THE_BELLS{16 * 250 + 2000};
  EXPECT_TRUE(holds_for([&] { return screen() == frozen; }, LONGER_THAN_THE_BELLS)) << shown();
  ASSERT_TRUE(press_keys(x(), main_window(), "Pause")) << "a second Pause keeps it paused";
  EXPECT_TRUE(holds_for([&] { return screen() == frozen; }, STILL_WAITING)) << shown();

  ASSERT_TRUE(press_keys(x(), main_window(), "x"));
  ASSERT_TRUE(wait_for_prompt()) << shown();
  EXPECT_EQ(row(1), "ab");
  EXPECT_EQ(row(2), IMG.size_message);
  EXPECT_EQ(row(3), "done");
  EXPECT_TRUE(holds_for([&] { return run().running(); }, STILL_WAITING));
  ASSERT_TRUE(press_keys(x(), main_window(), "x"));
  EXPECT_EQ(run().wait_for_exit(), 0);
}

TEST_F(program_fixture, PauseHoldsTheRunBetweenSteps) {
  start(IMG, {"nofolder/x.img"});

  const auto first = next_dialog();
  ASSERT_TRUE(first) << "no dialog";
  ASSERT_TRUE(press_keys(x(), main_window(), "Pause"));
  // The window's thread reads its keys apart from the box's; the answer
  // follows the Pause once the window has taken it.
  ASSERT_TRUE(window_has_handled_input());
  answer(*first, "y");
  EXPECT_TRUE(holds_for([&] { return !any_dialog_open() && run().running(); }, STILL_WAITING))
      << "running " << run().running() << " dialogs " << dialogs_seen();

  ASSERT_TRUE(press_keys(x(), main_window(), "space"));
  const auto second = next_dialog();
  ASSERT_TRUE(second) << "the run did not go on after the pause";
  EXPECT_EQ(dialog_body(*second).at(0), "Line:16");
  answer(*second, "n");
  EXPECT_EQ(wait_for_exit_watching_prompt(), 0);
}

TEST_F(program_fixture, PauseAtThePromptConsumesTheKeyThatEndsIt) {
  start(IMG, {"records.bin"});
  ASSERT_TRUE(wait_for_prompt()) << shown();

  ASSERT_TRUE(press_keys(x(), main_window(), "Pause"));
  ASSERT_TRUE(press_keys(x(), main_window(), "Pause"));
  ASSERT_TRUE(press_keys(x(), main_window(), "space"));
  EXPECT_TRUE(holds_for([&] { return run().running(); }, STILL_WAITING));
  ASSERT_TRUE(press_keys(x(), main_window(), "space"));
  EXPECT_EQ(run().wait_for_exit(), 0);
}

// On a layout whose letters lie outside Latin-1 the letter keys still count
// as keys: one ends a pause (and is consumed), the next ends the prompt.
struct layout_case {
  const char* layout;
  const char* letter;  // the key's symbol on that layout
  const char* label;
};

void PrintTo(const layout_case& given, std::ostream* out) { *out << given.label; }

class layout_test : public program_fixture, public ::testing::WithParamInterface<layout_case> {};

TEST_P(layout_test, ALetterEndsAPauseAndThenThePrompt) {
  ASSERT_TRUE(set_keyboard_layout(display_name(), GetParam().layout));
  start(IMG, {"records.bin"});
  ASSERT_TRUE(wait_for_prompt()) << shown();
  // A connection opened after the change knows the new layout's keys.
  Display* typing = XOpenDisplay(display_name().c_str());
  ASSERT_NE(typing, nullptr);

  EXPECT_TRUE(press_keys(typing, main_window(), "Pause"));
  EXPECT_TRUE(press_keys(typing, main_window(), GetParam().letter));
  EXPECT_TRUE(holds_for([&] { return run().running(); }, STILL_WAITING))
      << "the key that ends the pause ended the prompt";
  EXPECT_TRUE(press_keys(typing, main_window(), GetParam().letter));
  EXPECT_EQ(run().wait_for_exit(), 0);
  XCloseDisplay(typing);
}

INSTANTIATE_TEST_SUITE_P(Layouts, layout_test,
                         ::testing::Values(layout_case{"ru", "Cyrillic_ef", "Cyrillic"},
                                           layout_case{"gr", "Greek_alpha", "Greek"}),
                         [](const auto& test) { return std::string(test.param.label); });

TEST_F(program_fixture, ShiftAloneDoesNotEndThePrompt) {
  start(IMG, {"records.bin"});
  ASSERT_TRUE(wait_for_prompt()) << shown();
  ASSERT_TRUE(press_keys(x(), main_window(), "shift"));
  EXPECT_TRUE(holds_for([&] { return run().running(); }, STILL_WAITING));
  ASSERT_TRUE(press_keys(x(), main_window(), "shift+a"));
  EXPECT_EQ(run().wait_for_exit(), 0);
}

enum class stop_by { ctrl_break, close_button };
void PrintTo(stop_by way, std::ostream* out) {
  *out << (way == stop_by::ctrl_break ? "CtrlBreak" : "CloseButton");
}

class stop_test : public program_fixture, public ::testing::WithParamInterface<stop_by> {
 protected:
  void stop() {
    if (GetParam() == stop_by::ctrl_break) {
      ASSERT_TRUE(press_keys(x(), main_window(), "ctrl+Pause"));
    } else {
      send_close_request(x(), main_window());
    }
  }
};

// The name's bell bytes keep the run in its print step for a while: the stop
// takes effect at the boundary after it, before the file is opened. The run
// is held while the stop is sent, so a slow test cannot miss the step.
TEST_P(stop_test, DuringTheRunStopsAtTheNextStep) {
  const std::string name = "a" + std::string(16, '\a') + "b";
  start(IMG, {name});
  ASSERT_TRUE(wait_until([&] { return row(1).rfind('a', 0) == 0; })) << shown();

  run().hold();
  stop();
  run().continue_held();

  EXPECT_EQ(wait_for_exit_watching_prompt(), 0);
  EXPECT_FALSE(prompt_seen());
  EXPECT_FALSE(read_file(program_file(name)).has_value()) << "the file was opened";
}

TEST_P(stop_test, AtThePromptEndsTheRun) {
  const std::string before = data_with_flag_values(IMG.size, IMG.first_flag_offset);
  write_file(program_file("records.bin"), before);
  start(IMG, {"records.bin"});
  ASSERT_TRUE(wait_for_prompt()) << shown();

  stop();

  EXPECT_EQ(run().wait_for_exit(), 0);
  EXPECT_EQ(read_file(program_file("records.bin")), patched(before, IMG.first_flag_offset));
}

// The open dialog is answered first; the run then stops at its next step
// boundary without another dialog and without the prompt.
TEST_P(stop_test, WhileADialogIsOpenStopsAfterTheAnswer) {
  const std::string before = data_with_flag_values(IMG.size, IMG.first_flag_offset);
  write_file(program_file("records.bin"), before, 0444);
  start(IMG, {"records.bin"}, run_as::unprivileged);
  for (int pass = 0; pass < 3; ++pass) {
    const auto box = next_dialog();
    ASSERT_TRUE(box) << "no dialog in pass " << pass;
    answer(*box, "y");
  }
  const auto open = next_dialog();
  ASSERT_TRUE(open) << "no dialog";
  const auto threads = program_threads();

  stop();

  // The stop is the window's; the answer is the box's and must come after.
  ASSERT_TRUE(wait_for_shutdown_begun(threads)) << "the stop never began the shut-down";
  EXPECT_TRUE(
      holds_for([&] { return is_viewable(x(), open->window) && run().running(); }, STILL_WAITING))
      << "the dialog must stay until it is answered";
  answer(*open, "y");
  EXPECT_EQ(wait_for_exit_watching_prompt(), 0);
  EXPECT_FALSE(prompt_seen());
  EXPECT_EQ(dialogs_seen(), 4);
  const auto after = read_file(program_file("records.bin"));
  ASSERT_TRUE(after);
  EXPECT_TRUE(records_whole(before, *after, IMG.first_flag_offset));
}

INSTANTIATE_TEST_SUITE_P(Ways, stop_test,
                         ::testing::Values(stop_by::ctrl_break, stop_by::close_button),
                         [](const auto& test) {
                           return test.param == stop_by::ctrl_break ? "CtrlBreak" : "CloseButton";
                         });

}  // namespace
}  // namespace flagpatch::xtest
