// Numbered files: the runtime's file table over the OS layer. Positions are
// 1-based; each read or write is one positioned system call, nothing cached.
#pragma once

#include <cstdint>

#include "runtime/text.h"

namespace flagpatch {

// The bytes a write takes: where they are and how many (a negative count
// counts as none).
struct byte_span {
  const char* bytes = nullptr;
  std::int32_t count = 0;
};

byte_span make_byte_descriptor(const text& source);

// Opens `name` as `file_number` for binary access: read and write, else read
// alone; created empty when missing, never shortened.
void open_file(const text& name, int file_number);
// The length in bytes; runs even while an error is pending.
std::int64_t file_length(int file_number);
// Reads buffer.size() bytes at `position` into the buffer. Returns true only
// when every byte arrived; a short read zero-fills the rest, with no error.
bool get_bytes(int file_number, std::int64_t position, text& buffer);
void put_bytes(int file_number, std::int64_t position, const byte_span& span);
// Closes every open file.
void close_file();

// The run-time error for an errno from opening a file.
int open_error_for(int error_number);

}  // namespace flagpatch
