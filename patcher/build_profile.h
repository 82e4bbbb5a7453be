// The two build profiles. Each deliverable binds exactly one of them when it
// is built; nothing at run time selects or changes it.
#pragma once

#include <cstdint>
#include <string_view>

namespace flagpatch {

struct build_profile {
  std::uint32_t EXPECTED_FILE_SIZE;
  std::string_view DEFAULT_FILE_NAME;
  float FIRST_RECORD_POSITION;  // 1-based
  std::string_view SIZE_MESSAGE;
};

constexpr float RECORD_STRIDE = 32.0F;
constexpr int RECORD_COUNT = 800;
constexpr std::int64_t FLAG_MASK = 4;

constexpr build_profile IMG_PROFILE{
    65296,
    "default.img",
    29.0F,
    "filesize is not 65,296 bytes long",
};

constexpr build_profile DAT_PROFILE{
    69632,
    "default.dat",
    4365.0F,
    "filesize is not 69,632 bytes long",
};

}  // namespace flagpatch
