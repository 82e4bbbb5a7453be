// A temporary folder for one test, removed with everything in it.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace flagpatch::testing {

class temp_folder {
 public:
  temp_folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "flagpatch-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
    // Readable by an unprivileged user too (the read-only file tests).
    ::chmod(path_.c_str(), 0755);
  }
  ~temp_folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  temp_folder(const temp_folder&) = delete;
  temp_folder& operator=(const temp_folder&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

  void write(const std::string& name, const std::string& bytes) const {
    std::ofstream(file(name), std::ios::binary) << bytes;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(file(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // The first `count` bytes at most (a sparse file may be huge).
  std::string read_head(const std::string& name, std::size_t count) const {
    std::ifstream in(file(name), std::ios::binary);
    std::string bytes(count, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(count));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
  }
  bool exists(const std::string& name) const { return std::filesystem::exists(file(name)); }

 private:
  std::string path_;
};

// Bytes that vary with the offset, so a write in the wrong place shows.
inline std::string varied_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 37 + 11) % 251);
  return bytes;
}

// "" when equal, else where two file contents first differ (readable on a
// failure, unlike a dump of 64 KiB).
inline std::string first_difference(const std::string& got, const std::string& want) {
  if (got.size() != want.size())
    return "length " + std::to_string(got.size()) + ", want " + std::to_string(want.size());
  for (std::size_t i = 0; i < got.size(); ++i)
    if (got[i] != want[i])
      return "offset " + std::to_string(i) + ": " +
             std::to_string(static_cast<unsigned char>(got[i])) + ", want " +
             std::to_string(static_cast<unsigned char>(want[i]));
  return "";
}

}  // namespace flagpatch::testing
