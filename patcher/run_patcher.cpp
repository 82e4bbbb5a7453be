#include "patcher/run_patcher.h"

#include <csignal>
#if defined(__i386__) || defined(__x86_64__)
#include <fpu_control.h>
#endif

#include "runtime/files.h"
#include "runtime/lifecycle.h"
#include "runtime/run_state.h"
#include "runtime/screen.h"
#include "runtime/text.h"

namespace flagpatch {
namespace {

constexpr int DATA_FILE = 1;

// The routine's five variables; they live for the whole run.
text byte_buffer;
text file_name;
float record_index = 0;
float byte_position = 0;
float byte_value = 0;
byte_span write_span;

void set_extended_precision() {
#if defined(__i386__) || defined(__x86_64__)
  // Precision control (bits 8 and 9) to a 64-bit significand; rounding and
  // exception masks unchanged.
  constexpr fpu_control_t PRECISION_CONTROL = 0x300;
  fpu_control_t control = 0;
  _FPU_GETCW(control);
  control = static_cast<fpu_control_t>((control & ~PRECISION_CONTROL) | _FPU_EXTENDED);
  _FPU_SETCW(control);
#endif
}

void prologue() {
  set_extended_precision();
  std::signal(SIGFPE, fpe_signal_handler);
  byte_buffer.clear();
  file_name.clear();
  record_index = byte_position = byte_value = 0;
  write_span = make_byte_descriptor(byte_buffer);
}

void print_line(const text& line) {
  if (error_pending()) return;
  fit_print_line(line);
  print_text(line, false);
  print_text({}, true);
}

}  // namespace

void prepare_byte_buffer() {
  byte_buffer = repeat_char(1, static_cast<unsigned char>(char_code(" ")));
}

// Lines 17 to 27: bit 2 in every flag byte, one read and one write a pass.
void patch_records(const build_profile& profile) {
  double loop_value = 0;
  const double loop_limit = RECORD_COUNT - 1;
  record_index = static_cast<float>(loop_value);
  while (loop_value <= loop_limit) {
    step_boundary(17);

    byte_position = static_cast<float>(static_cast<long double>(record_index) * RECORD_STRIDE +
                                       profile.FIRST_RECORD_POSITION);
    step_boundary(18);

    const bool byte_read = get_bytes(DATA_FILE, round_to_int64(byte_position), byte_buffer);
    step_boundary(19);

    byte_value = static_cast<float>(char_code(byte_buffer));
    step_boundary(22);

    byte_value = static_cast<float>(round_to_int64(byte_value) | FLAG_MASK);
    step_boundary(23);

    byte_buffer = char_from_code(static_cast<std::int32_t>(round_to_int64(byte_value)));
    step_boundary(24);

    // A flag byte is written only with the value read from it in this pass:
    // after a failed or short read the span is empty and nothing is written.
    write_span = make_byte_descriptor(byte_buffer);
    if (!byte_read) write_span.count = 0;
    put_bytes(DATA_FILE, round_to_int64(byte_position), write_span);
    step_boundary(27);

    loop_value = static_cast<double>(record_index) + 1;
    record_index = static_cast<float>(loop_value);
  }
}

void run_patcher(const build_profile& profile) {
  prologue();

  clear_screen();
  step_boundary(1);

  prepare_byte_buffer();
  step_boundary(2);

  if (condition_holds(find_substring(1, command_line_text(), " ") == 0)) {
    step_boundary(4);
    file_name = command_line_text();
    step_boundary(5);
  } else {
    file_name = left_part(command_line_text(), find_substring(1, command_line_text(), " ") - 1);
    step_boundary(7);
  }

  if (condition_holds(strings_equal(file_name, text{}) != 0)) {
    step_boundary(10);
    file_name = text(profile.DEFAULT_FILE_NAME);
    step_boundary(10);
  }

  print_line(file_name);
  step_boundary(12);

  open_file(file_name, DATA_FILE);
  step_boundary(14);

  if (condition_holds(file_length(DATA_FILE) == profile.EXPECTED_FILE_SIZE)) {
    step_boundary(16);
    patch_records(profile);
    close_file();
    step_boundary(29);
  } else {
    print_line(text(profile.SIZE_MESSAGE));
    step_boundary(32);
  }

  print_line("done");
  step_boundary(34);

  end_program();
}

}  // namespace flagpatch
