// Whole runs of the patch routine, each in a child process with a scripted
// front end: the file afterwards, the dialogs, the screen and the exit code.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>

#include "runtime/keyboard.h"
#include "runtime/run_state.h"
#include "tests/child_run.h"
#include "tests/temp_folder.h"

namespace flagpatch::testing {
namespace {

// Row 25 holds this prompt after every run that reaches the end; runs stopped by a No answer or a
// shut-down leave row 25 blank instead.
constexpr const char* PROMPT = "Press any key to continue";

// Byte offset from the start of the file of a record's flag byte. FIRST_RECORD_POSITION counts
// from one, hence the minus one, and records lie 32 bytes apart: record 3 sits 96 bytes past
// record 0.
std::size_t flag_offset(const build_profile& profile, int record) {
  return static_cast<std::size_t>(profile.FIRST_RECORD_POSITION) - 1 +
         32U * static_cast<unsigned>(record);
}

// The file as it must be after a full patch, computed independently.
std::string patched(const build_profile& profile, std::string bytes) {
  // OR with 4 sets bit 2 in each of the 800 flag bytes and leaves a set bit as it was, so a second
  // patch must give the same bytes.
  for (int record = 0; record < 800; ++record) bytes[flag_offset(profile, record)] |= 4;
  return bytes;
}

// The temp folder stands in for the executable's folder: the data file is written there before the
// run and read from there afterwards.
class patcher_run : public ::testing::Test {
 protected:
  // IMG_PROFILE unless a test names another. The arguments become the child's command line, and
  // relative file names resolve against executable_folder.
  run_script script_for(std::vector<std::string> arguments,
                        const build_profile& profile = IMG_PROFILE) const {
    run_script script;
    script.profile = &profile;
    script.arguments = std::move(arguments);
    script.executable_folder = folder.path();
    return script;
  }
  temp_folder folder;
};

struct profile_case {
  const char* name;
  const build_profile* profile;
};

class both_profiles : public patcher_run, public ::testing::WithParamInterface<profile_case> {};

// Each profile gets a file of exactly its expected size, so the size check passes and all 800
// records are patched.
TEST_P(both_profiles, sets_bit_2_in_exactly_the_800_flag_bytes) {
  const build_profile& profile = *GetParam().profile;
  std::string original = varied_bytes(profile.EXPECTED_FILE_SIZE);
  // Four edge values for records 0 to 3, traced through OR 4: 0x00 becomes 0x04, 0x04 stays, 0xFB
  // becomes 0xFF, 0xFF stays.
  const unsigned char samples[] = {0x00, 0x04, 0xFB, 0xFF};
  for (int record = 0; record < 4; ++record)
    original[flag_offset(profile, record)] = static_cast<char>(samples[record]);
  folder.write("data.bin", original);

  const run_result result = run_in_child(script_for({"data.bin"}, profile));

  const std::string after = folder.read("data.bin");
  EXPECT_EQ(first_difference(after, patched(profile, original)), "");
  EXPECT_EQ(static_cast<unsigned char>(after[flag_offset(profile, 0)]), 0x04);
  EXPECT_EQ(static_cast<unsigned char>(after[flag_offset(profile, 1)]), 0x04);
  EXPECT_EQ(static_cast<unsigned char>(after[flag_offset(profile, 2)]), 0xFF);
  EXPECT_EQ(static_cast<unsigned char>(after[flag_offset(profile, 3)]), 0xFF);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_TRUE(result.dialogs.empty());
  EXPECT_EQ(result.row(1), padded("data.bin"));
  EXPECT_EQ(result.row(2), padded("done"));
  EXPECT_EQ(result.row(3), padded(""));
  EXPECT_EQ(result.row(25), padded(PROMPT));
  // The prompt is 25 characters long, so the cursor stays just after it, at column 26 of row 25.
  EXPECT_EQ(result.cursor_row, 25);
  EXPECT_EQ(result.cursor_column, 26);

  // A second run finds every flag set already and changes nothing.
  run_in_child(script_for({"data.bin"}, profile));
  EXPECT_EQ(first_difference(folder.read("data.bin"), after), "");
}

INSTANTIATE_TEST_SUITE_P(profiles, both_profiles,
                         ::testing::Values(profile_case{"img", &IMG_PROFILE},
                                           profile_case{"dat", &DAT_PROFILE}),
                         [](const auto& test) { return std::string(test.param.name); });

struct size_case {
  const char* name;
  const build_profile* profile;
  long long size;
};

class wrong_sizes : public patcher_run, public ::testing::WithParamInterface<size_case> {};

// The file starts as 70000 bytes and is cut or extended to the case's size. read_head compares
// only its first 70000 bytes, which keeps the 4 GiB case from reading the whole file.
TEST_P(wrong_sizes, show_the_size_message_and_leave_the_file_alone) {
  const build_profile& profile = *GetParam().profile;
  folder.write("data.bin", varied_bytes(70000));
  ASSERT_EQ(::truncate(folder.file("data.bin").c_str(), GetParam().size), 0);
  const std::string before = folder.read_head("data.bin", 70000);

  const run_result result = run_in_child(script_for({"data.bin"}, profile));

  struct stat info {};
  ASSERT_EQ(::stat(folder.file("data.bin").c_str(), &info), 0);
  EXPECT_EQ(info.st_size, GetParam().size);
  EXPECT_EQ(folder.read_head("data.bin", 70000), before);
  EXPECT_EQ(result.row(1), padded("data.bin"));
  // The routine stops after the size message: row 3 shows done, with no dialog and no byte
  // changed.
  EXPECT_EQ(result.row(2), padded(std::string(profile.SIZE_MESSAGE)));
  EXPECT_EQ(result.row(3), padded("done"));
  EXPECT_EQ(result.row(25), padded(PROMPT));
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_TRUE(result.dialogs.empty());
}

// The last case matches 65,296 in its low 32 bits, so it passes only if the size is compared at
// full width.
INSTANTIATE_TEST_SUITE_P(
    sizes, wrong_sizes,
    ::testing::Values(size_case{"one_short", &IMG_PROFILE, 65295},
                      size_case{"one_long", &IMG_PROFILE, 65297},
                      size_case{"the_other_profiles_size", &IMG_PROFILE, 69632},
                      size_case{"dat_given_an_img_file", &DAT_PROFILE, 65296},
                      size_case{"larger_by_2_to_the_32", &IMG_PROFILE, 65296 + (1LL << 32)}),
    [](const auto& test) { return std::string(test.param.name); });

// Opening a missing name creates it, and its length of 0 then fails the size check.
TEST_F(patcher_run, a_missing_file_is_created_empty_and_fails_the_size_check) {
  const run_result result = run_in_child(script_for({"new.img"}));
  ASSERT_TRUE(folder.exists("new.img"));
  EXPECT_EQ(folder.read("new.img"), "");
  EXPECT_EQ(result.row(2), padded("filesize is not 65,296 bytes long"));
  EXPECT_EQ(result.exit_code, 0);
}

struct command_case {
  const char* name;
  std::vector<std::string> arguments;
  std::string file_name;
};

class command_texts : public patcher_run, public ::testing::WithParamInterface<command_case> {};

// Row 1 shows the name the routine took, and the file of that name must exist in the executable's
// folder, since opening creates it.
TEST_P(command_texts, name_the_file_in_the_executables_folder) {
  const run_result result = run_in_child(script_for(GetParam().arguments));
  EXPECT_EQ(result.row(1), padded(GetParam().file_name));
  EXPECT_TRUE(folder.exists(GetParam().file_name)) << GetParam().file_name;
  EXPECT_EQ(result.exit_code, 0);
}

// As these cases show, the arguments act as one command text joined by single spaces. The name
// runs up to the first blank, and default.img is used when that leaves nothing. Wildcards and
// window options stay as typed.
INSTANTIATE_TEST_SUITE_P(
    texts, command_texts,
    ::testing::Values(command_case{"no_arguments", {}, "default.img"},
                      command_case{"empty_first_argument", {"", "x.img"}, "default.img"},
                      command_case{"leading_blank", {" x.img"}, "default.img"},
                      command_case{"blank_inside_quoted_argument", {"a b.img"}, "a"},
                      command_case{"several_arguments", {"one.img", "two.img"}, "one.img"},
                      command_case{"only_space_is_the_last_byte", {"x.img", ""}, "x.img"},
                      command_case{"wildcards_as_typed", {"*.img"}, "*.img"},
                      command_case{"window_option_stays_in_the_text", {"-iconic"}, "-iconic"}),
    [](const auto& test) { return std::string(test.param.name); });

// The test runs from a different working folder. Both the named file and the default one must
// appear only in the executable's folder. The working folder is restored before the checks.
TEST_F(patcher_run, relative_names_resolve_in_the_executables_folder_not_the_callers) {
  const std::string original = varied_bytes(65296);
  folder.write("rel.img", original);
  temp_folder caller;
  const std::string previous = std::filesystem::current_path();
  std::filesystem::current_path(caller.path());
  run_in_child(script_for({"rel.img"}));
  run_in_child(script_for({}));
  std::filesystem::current_path(previous);
  EXPECT_EQ(first_difference(folder.read("rel.img"), patched(IMG_PROFILE, original)), "");
  EXPECT_TRUE(folder.exists("default.img"));
  EXPECT_FALSE(caller.exists("rel.img"));
  EXPECT_FALSE(caller.exists("default.img"));
}

struct screen_case {
  const char* name;
  std::string file_name;
  std::vector<std::string> rows;  // from row 1
};

class screen_after_run : public patcher_run, public ::testing::WithParamInterface<screen_case> {};

TEST_P(screen_after_run, shows_the_name_then_the_messages) {
  const run_result result = run_in_child(script_for({GetParam().file_name}));
  for (std::size_t row = 0; row < GetParam().rows.size(); ++row)
    EXPECT_EQ(result.row(static_cast<int>(row) + 1), padded(GetParam().rows[row]))
        << "row " << row + 1;
  EXPECT_EQ(result.row(25), padded(PROMPT));
}

// 76 + 4 = 80 bytes fills a screen row exactly. One byte more wraps, putting the final g alone on
// row 2.
const std::string NAME_80 = std::string(76, 'n') + ".img";
const std::string NAME_81 = std::string(77, 'n') + ".img";

INSTANTIATE_TEST_SUITE_P(
    names, screen_after_run,
    ::testing::Values(
        screen_case{"name_of_80_bytes",
                    NAME_80,
                    {NAME_80, "filesize is not 65,296 bytes long", "done", ""}},
        screen_case{"name_of_81_bytes",
                    NAME_81,
                    {NAME_81.substr(0, 80), "g", "filesize is not 65,296 bytes long", "done", ""}},
        screen_case{
            "tab_in_name", "a\tb", {"a       b", "filesize is not 65,296 bytes long", "done"}},
        screen_case{"carriage_return_in_name",
                    "a\rb",
                    {"a", "b", "filesize is not 65,296 bytes long", "done"}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(patcher_run, missing_folder_reports_76_then_52_in_every_pass_then_done) {
  const run_result result = run_in_child(script_for({"nofolder/x.img"}));
  ASSERT_EQ(result.dialogs.size(), 2U + 2U * 800U);
  EXPECT_EQ(result.dialogs[0].caption, "Unhandled Error #76");
  EXPECT_EQ(result.dialogs[0].body, "Line:14\nPath not found\nContinue?");
  EXPECT_EQ(result.dialogs[1].caption, "Unhandled Error #52");
  EXPECT_EQ(result.dialogs[1].body, "Line:16\nBad file name or number\nContinue?");
  for (std::size_t pass = 0; pass < 800; ++pass) {
    EXPECT_EQ(result.dialogs[2 + 2 * pass].body, "Line:19\nBad file name or number\nContinue?");
    EXPECT_EQ(result.dialogs[3 + 2 * pass].body, "Line:27\nBad file name or number\nContinue?");
  }
  EXPECT_EQ(result.row(1), padded("nofolder/x.img"));
  EXPECT_EQ(result.row(2), padded("done"));
  EXPECT_EQ(result.row(25), padded(PROMPT));
  EXPECT_EQ(result.exit_code, 0);
  // A failed open must not create the missing folder.
  EXPECT_FALSE(folder.exists("nofolder"));
}

class no_at_dialog : public patcher_run, public ::testing::WithParamInterface<int> {};

// The first N − 1 dialogs are answered yes and dialog N no. The run ends there with exit code 0,
// no done line and no prompt.
TEST_P(no_at_dialog, ends_the_run_at_once_without_the_prompt) {
  run_script script = script_for({"nofolder/x.img"});
  script.answers.assign(static_cast<std::size_t>(GetParam() - 1), box_answer::yes);
  script.answers.push_back(box_answer::no);
  const run_result result = run_in_child(script);
  EXPECT_EQ(result.dialogs.size(), static_cast<std::size_t>(GetParam()));
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_FALSE(result.prompt_shown);
  EXPECT_EQ(result.row(2), padded(""));
  EXPECT_EQ(result.row(25), padded(""));
}

// 1602 is the last dialog of the missing-folder run, so No stops the run even at its final error.
INSTANTIATE_TEST_SUITE_P(dialogs, no_at_dialog, ::testing::Values(1, 2, 3, 4, 1602));

TEST_F(patcher_run, a_dialog_that_cannot_be_shown_counts_as_yes) {
  run_script script = script_for({"nofolder/x.img"});
  script.answers.assign(3, box_answer::not_shown);
  script.answers.push_back(box_answer::no);
  const run_result result = run_in_child(script);
  EXPECT_EQ(result.dialogs.size(), 4U);
  EXPECT_EQ(result.dialogs[2].body, "Line:19\nBad file name or number\nContinue?");
}

// Runs the child as an unprivileged user, for whom file modes count.
void drop_privileges() {
  if (::geteuid() != 0) return;
  if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(98);
}

TEST_F(patcher_run, read_only_file_reports_75_at_every_write_and_stays_unchanged) {
  const std::string original = varied_bytes(65296);
  folder.write("ro.img", original);
  ::chmod(folder.file("ro.img").c_str(), 0444);
  run_script script = script_for({"ro.img"});
  script.prepare_child = drop_privileges;
  const run_result result = run_in_child(script);
  ASSERT_EQ(result.dialogs.size(), 800U);
  for (const auto& shown : result.dialogs) {
    EXPECT_EQ(shown.caption, "Unhandled Error #75");
    EXPECT_EQ(shown.body, "Line:27\nPath/File access error\nContinue?");
  }
  EXPECT_EQ(first_difference(folder.read("ro.img"), original), "");
  EXPECT_EQ(result.row(2), padded("done"));
  EXPECT_EQ(result.row(25), padded(PROMPT));
  EXPECT_EQ(result.exit_code, 0);

  // Answering No at the first dialog ends the run after one box, without the prompt.
  script.answers = {box_answer::no};
  const run_result stopped = run_in_child(script);
  EXPECT_EQ(stopped.dialogs.size(), 1U);
  EXPECT_FALSE(stopped.prompt_shown);
  EXPECT_EQ(first_difference(folder.read("ro.img"), original), "");
}

// Fails or shortens chosen reads and writes of the data file.
class faulty_os : public observed_os {
 public:
  // Offsets of −1 never match, so a layer left unset passes everything through. A failing read
  // returns read_result in place of any bytes: 0 for a read that finds no data, or a negative
  // error number.
  ssize_t read_at(int fd, void* into, std::size_t count, std::int64_t offset) override {
    if (offset == fail_read_at) return read_result;
    return observed_os::read_at(fd, into, count, offset);
  }
  ssize_t write_at(int fd, const void* from, std::size_t count, std::int64_t offset) override {
    if (offset == fail_write_at) return -EIO;
    return observed_os::write_at(fd, from, count, offset);
  }
  std::int64_t fail_read_at = -1;
  ssize_t read_result = 0;
  std::int64_t fail_write_at = -1;
};

struct fault_case {
  const char* name;
  ssize_t read_result;  // what the read of record 5 returns (0: the file shrank)
  bool write_fails;     // the write of record 5 fails instead
  std::vector<std::string> dialog_bodies;
};

class faults : public patcher_run, public ::testing::WithParamInterface<fault_case> {};

TEST_P(faults, leave_that_flag_byte_alone_and_patch_the_others) {
  const std::string original = varied_bytes(65296);
  folder.write("data.bin", original);
  // Each flag byte is read and written at its own offset, so this offset faults only record 5.
  const auto record_5 = static_cast<std::int64_t>(flag_offset(IMG_PROFILE, 5));
  run_script script = script_for({"data.bin"});
  const fault_case& fault = GetParam();
  // The layer is static, so the returned pointer outlives the lambda. Reads fail unless
  // write_fails is set, in which case only the write fails.
  script.make_os = [&] {
    static faulty_os layer;
    (fault.write_fails ? layer.fail_write_at : layer.fail_read_at) = record_5;
    layer.read_result = fault.read_result;
    return &layer;
  };
  const run_result result = run_in_child(script);

  std::string expected = patched(IMG_PROFILE, original);
  // Every record is patched but record 5, which keeps its original byte whatever the fault.
  expected[static_cast<std::size_t>(record_5)] = original[static_cast<std::size_t>(record_5)];
  EXPECT_EQ(first_difference(folder.read("data.bin"), expected), "");
  ASSERT_EQ(result.dialogs.size(), fault.dialog_bodies.size());
  for (std::size_t i = 0; i < fault.dialog_bodies.size(); ++i)
    EXPECT_EQ(result.dialogs[i].body, fault.dialog_bodies[i]);
  EXPECT_EQ(result.row(2), padded("done"));
  EXPECT_EQ(result.exit_code, 0);
}

INSTANTIATE_TEST_SUITE_P(
    reads_and_writes, faults,
    ::testing::Values(
        fault_case{"short_read", 0, false, {}},
        fault_case{"read_fails", -EIO, false, {"Line:19\nPath/File access error\nContinue?"}},
        fault_case{"read_refused", -EACCES, false, {"Line:19\nPermission denied\nContinue?"}},
        fault_case{"write_fails", 0, true, {"Line:27\nPath/File access error\nContinue?"}}),
    [](const auto& test) { return std::string(test.param.name); });

// Stops the run during the 100th write (Ctrl+Break or the close button) and
// lets that write finish only once the shut-down has begun and raised the
// event, so the stop lands at a known boundary.
enum class stop_by { ctrl_break, close_button };

class stop_during_write : public observed_os {
 public:
  ssize_t write_at(int fd, const void* from, std::size_t count, std::int64_t offset) override {
    // Writes count from 1, so the 100th write belongs to record 99. It still completes after the
    // wait, which is why records 0 to 99 end up patched.
    if (++writes == 100) {
      if (how == stop_by::ctrl_break) keyboard_key_down(key_kind::ctrl_break);
      if (how == stop_by::close_button) window_event_hook(WINDOW_CLOSE_REQUEST, 0, 0);
      // The shut-down raises the event just after its flag; only the step
      // check lowers it, and the routine is here, in its write.
      while (!state().shutting_down.load() || !state().event_pending.load()) sleep_ms(1);
    }
    return observed_os::write_at(fd, from, count, offset);
  }
  stop_by how = stop_by::ctrl_break;
  int writes = 0;
};

class stop_mid_loop : public patcher_run, public ::testing::WithParamInterface<stop_by> {};

TEST_P(stop_mid_loop, keeps_the_records_done_and_ends_without_prompt) {
  const std::string original = varied_bytes(65296);
  folder.write("data.bin", original);
  run_script script = script_for({"data.bin"});
  const stop_by how = GetParam();
  script.make_os = [how] {
    static stop_during_write layer;
    layer.how = how;
    return &layer;
  };
  const run_result result = run_in_child(script);

  // Exactly the first 100 flag bytes are set. No dialog and no done line appear, and row 2 stays
  // blank.
  std::string expected = original;
  for (int record = 0; record < 100; ++record) expected[flag_offset(IMG_PROFILE, record)] |= 4;
  EXPECT_EQ(first_difference(folder.read("data.bin"), expected), "");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_FALSE(result.prompt_shown);
  EXPECT_EQ(result.row(2), padded(""));
}

INSTANTIATE_TEST_SUITE_P(ways, stop_mid_loop,
                         ::testing::Values(stop_by::ctrl_break, stop_by::close_button),
                         [](const auto& test) {
                           // Gives each case a readable test name.
                           return std::string(test.param == stop_by::ctrl_break ? "ctrl_break"
                                                                                : "close_button");
                         });

TEST_F(patcher_run, keys_typed_before_the_prompt_do_not_end_it) {
  run_script script = script_for({"new.img"});
  // A plain key and a two-byte extended key that starts with a zero byte are both queued before
  // the prompt. The prompt must still appear and wait for a key typed after it.
  script.early_keys = {"x", std::string("\0\x3b", 2)};
  const run_result result = run_in_child(script);
  EXPECT_TRUE(result.prompt_shown);
  EXPECT_TRUE(result.prompt_waited_for_new_key);
  EXPECT_EQ(result.exit_code, 0);
}

TEST_F(patcher_run, the_first_step_waits_for_the_next_clock_second) {
  run_script script = script_for({"new.img"});
  script.align_to_clock = true;
  const run_result result = run_in_child(script);
  // A zero reading would mean the clock was never read, which would make the next comparison
  // meaningless.
  ASSERT_NE(result.first_clock_reading, 0);
  EXPECT_GT(result.first_open_time, result.first_clock_reading);
}

}  // namespace
}  // namespace flagpatch::testing
