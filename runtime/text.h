// Texts: byte strings of any bytes, counted, never terminated or converted.
#pragma once

#include <cstdint>
#include <string>

namespace flagpatch {

// std::string holds any byte value (0 included) and knows its length, which
// is all a text needs; nothing here treats it as a C string.
using text = std::string;

// A copy of the command text that start-up built.
text command_line_text();
// Sets the command text once, at start-up (the arguments after the program
// name joined by single spaces).
void set_command_text(text command);
text join_arguments(int argc, const char* const* argv);

// 1-based position of the first `pattern` at or after `start`; 0 when none.
std::int64_t find_substring(std::int64_t start, const text& haystack, const text& pattern);
text left_part(const text& source, std::int64_t count);
// -1 when equal (the runtime's "true"), else 0.
int strings_equal(const text& a, const text& b);
text repeat_char(std::int64_t count, unsigned char byte);
// Code 0..255 of the first byte; an empty text raises 5 and gives 0.
int char_code(const text& source);
// One-byte text for 0..255; any other code raises 5 and gives the empty text.
text char_from_code(std::int32_t code);
// Nearest 64-bit integer, ties to even (the FPU's round-to-nearest mode).
std::int64_t round_to_int64(double value);

}  // namespace flagpatch
