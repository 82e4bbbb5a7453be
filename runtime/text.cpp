/*
 * Holds the command text built at start-up and the byte-string helpers behind the runtime's string
 * functions; positions are 1-based, and bad input raises error 5 through raise_error, which keeps
 * any error already pending.
 */
#include "runtime/text.h"

#include <cmath>

#include "runtime/run_state.h"

namespace flagpatch {
namespace {
text g_command_text;
}

text command_line_text() { return g_command_text; }

void set_command_text(text command) { g_command_text = std::move(command); }

// argv[0] is skipped, so with no arguments the result is the empty text.
text join_arguments(int argc, const char* const* argv) {
  text joined;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) joined += ' ';
    joined += argv[i];
  }
  return joined;
}

std::int64_t find_substring(std::int64_t start, const text& haystack, const text& pattern) {
  if (haystack.empty() || start < 1) return 0;
  // A start past the end makes find return npos, giving 0; an empty pattern is found at start
  // itself when start is at most the length plus one.
  const auto found = haystack.find(pattern, static_cast<std::size_t>(start - 1));
  return found == text::npos ? 0 : static_cast<std::int64_t>(found) + 1;
}

text left_part(const text& source, std::int64_t count) {
  if (count <= 0) return {};
  // substr stops at the end, so a count longer than the text gives the whole text.
  return source.substr(0, static_cast<std::size_t>(count));
}

int strings_equal(const text& a, const text& b) { return a == b ? -1 : 0; }

text repeat_char(std::int64_t count, unsigned char byte) {
  if (count <= 0) return {};
  return text(static_cast<std::size_t>(count), static_cast<char>(byte));
}

int char_code(const text& source) {
  if (source.empty()) {
    raise_error(5);
    return 0;
  }
  return static_cast<unsigned char>(source[0]);
}

text char_from_code(std::int32_t code) {
  if (code < 0 || code > 255) {
    raise_error(5);
    return {};
  }
  return text(1, static_cast<char>(code));
}

std::int64_t round_to_int64(double value) { return std::llrint(value); }

}  // namespace flagpatch
