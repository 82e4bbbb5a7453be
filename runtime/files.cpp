#include "runtime/files.h"

#include <fcntl.h>

#include <cerrno>
#include <map>

#include "runtime/os.h"
#include "runtime/run_state.h"

namespace flagpatch {
namespace {

enum runtime_error : int {
  BAD_FILE_NAME_OR_NUMBER = 52,
  BAD_FILE_MODE = 54,
  FILE_ALREADY_OPEN = 55,
  BAD_RECORD_NUMBER = 63,
  DEVICE_UNAVAILABLE = 68,
  PERMISSION_DENIED = 70,
  PATH_FILE_ACCESS_ERROR = 75,
  PATH_NOT_FOUND = 76,
  FILE_NOT_FOUND = 53,
};

struct open_file_entry {
  int fd = -1;
  bool readable = false;
  bool writable = false;
};

// Only the routine's thread touches the table while it runs; the shut-down
// closes it after that thread has parked.
std::map<int, open_file_entry> g_files;

open_file_entry* find_file(int file_number) {
  auto found = g_files.find(file_number);
  return found == g_files.end() ? nullptr : &found->second;
}

// The checks that reads and writes share; returns the entry or raises.
open_file_entry* file_for_transfer(int file_number, std::int64_t position, bool writing) {
  open_file_entry* file = find_file(file_number);
  if (file == nullptr) {
    raise_error(BAD_FILE_NAME_OR_NUMBER);
    return nullptr;
  }
  if (!(writing ? file->writable : file->readable)) {
    raise_error(PATH_FILE_ACCESS_ERROR);
    return nullptr;
  }
  if (position < 1) {
    raise_error(BAD_RECORD_NUMBER);
    return nullptr;
  }
  return file;
}

int transfer_error_for(long error_number) {
  switch (error_number) {
    case EINVAL:
    case ESPIPE:
    case EOVERFLOW:
      return BAD_FILE_MODE;
    case EACCES:
    case EPERM:
      return PERMISSION_DENIED;
    default:
      return PATH_FILE_ACCESS_ERROR;
  }
}

}  // namespace

int open_error_for(int error_number) {
  switch (error_number) {
    case ENOENT:
    case ENOTDIR:
      return PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    case EWOULDBLOCK:  // a lease that even a blocking open could not break
      return PERMISSION_DENIED;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
      return DEVICE_UNAVAILABLE;
    default:
      return FILE_NOT_FOUND;
  }
}

byte_span make_byte_descriptor(const text& source) {
  return byte_span{source.data(), static_cast<std::int32_t>(source.size())};
}

void open_file(const text& name, int file_number) {
  if (error_pending()) return;
  if (file_number < 1) {
    raise_error(BAD_FILE_NAME_OR_NUMBER);
    return;
  }
  if (find_file(file_number) != nullptr) {
    raise_error(FILE_ALREADY_OPEN);
    return;
  }
  // Read and write first; a file that grants reading alone is still opened
  // so the routine can read it. Write alone is never tried: the patch reads.
  constexpr int common = O_CREAT | O_NOCTTY | O_CLOEXEC;
  bool writable = true;
  int fd = os().open_path(name, O_RDWR | common, 0666);
  if (fd < 0) {
    writable = false;
    fd = os().open_path(name, O_RDONLY | common, 0666);
  }
  if (fd < 0) {
    raise_error(open_error_for(-fd));
    return;
  }
  g_files[file_number] = open_file_entry{fd, true, writable};
}

std::int64_t file_length(int file_number) {
  const open_file_entry* file = find_file(file_number);
  if (file == nullptr) {
    raise_error(BAD_FILE_NAME_OR_NUMBER);
    return 0;
  }
  const std::int64_t size = os().file_size(file->fd);
  if (size < 0) {
    raise_error(BAD_FILE_MODE);
    return 0;
  }
  return size;
}

bool get_bytes(int file_number, std::int64_t position, text& buffer) {
  if (error_pending()) return false;
  const open_file_entry* file = file_for_transfer(file_number, position, false);
  if (file == nullptr) return false;
  text arrived(buffer.size(), '\0');
  const ssize_t got = os().read_at(file->fd, arrived.data(), arrived.size(), position - 1);
  if (got < 0) {
    raise_error(transfer_error_for(-got));
    return false;
  }
  // Past the end of the file the rest of the buffer reads as zero bytes.
  buffer = arrived;
  return static_cast<std::size_t>(got) == buffer.size();
}

void put_bytes(int file_number, std::int64_t position, const byte_span& span) {
  if (error_pending()) return;
  const open_file_entry* file = file_for_transfer(file_number, position, true);
  if (file == nullptr || span.count <= 0) return;
  const auto count = static_cast<std::size_t>(span.count);
  const ssize_t put = os().write_at(file->fd, span.bytes, count, position - 1);
  if (put < 0) {
    raise_error(transfer_error_for(-put));
  } else if (static_cast<std::size_t>(put) < count) {
    raise_error(PATH_FILE_ACCESS_ERROR);
  }
}

void close_file() {
  if (error_pending()) return;
  for (const auto& [number, file] : g_files) os().close_fd(file.fd);
  g_files.clear();
}

}  // namespace flagpatch
