// What the patch phase costs: the routine's record loop on a real file, the
// same 800 one-byte reads and writes as a bare pread/pwrite loop, and the
// step boundary that the routine passes after every step when nothing is
// pending.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "patcher/run_patcher.h"
#include "runtime/files.h"
#include "runtime/front_end.h"
#include "runtime/run_state.h"

namespace {

namespace fs = std::filesystem;
using flagpatch::IMG_PROFILE;

constexpr int DATA_FILE = 1;
constexpr off_t FIRST_FLAG_OFFSET = static_cast<off_t>(IMG_PROFILE.FIRST_RECORD_POSITION) - 1;
constexpr off_t FLAG_STRIDE = static_cast<off_t>(flagpatch::RECORD_STRIDE);
constexpr unsigned char FLAG_BIT = static_cast<unsigned char>(flagpatch::FLAG_MASK);

// A data file of the expected size in a folder of its own, removed with it.
class scratch_data_file {
 public:
  scratch_data_file() {
    std::string pattern = (fs::temp_directory_path() / "flagpatch-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    folder_ = pattern;
    path_ = (folder_ / "bench.img").string();
    std::ofstream out(path_, std::ios::binary);
    const std::vector<char> zeros(IMG_PROFILE.EXPECTED_FILE_SIZE, '\0');
    out.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
    if (!out.flush()) std::abort();
  }
  ~scratch_data_file() {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  scratch_data_file(const scratch_data_file&) = delete;
  scratch_data_file& operator=(const scratch_data_file&) = delete;

  const std::string& path() const { return path_; }

 private:
  fs::path folder_;
  std::string path_;
};

const scratch_data_file* g_data_file = nullptr;

// A benchmark that cannot measure its road fails the whole run, so the smoke
// test in CI catches it; the library alone would still exit with 0.
bool g_any_failed = false;

void fail(benchmark::State& state, const std::string& why) {
  g_any_failed = true;
  state.SkipWithError(why.c_str());
}

// No error is ever pending on the road measured here. Should one be raised
// anyway, its box is counted and answered Yes, and the benchmark fails
// instead of passing off the error road as the patch.
class counting_front_end : public flagpatch::front_end {
 public:
  void start(int& /*argc*/, char** /*argv*/) override {}
  void run_event_loop() override {}
  flagpatch::box_answer message_box(const flagpatch::text& caption, const flagpatch::text& /*body*/,
                                    flagpatch::box_kind /*kind*/) override {
    if (boxes_shown_++ == 0) first_caption_ = caption;
    return flagpatch::box_answer::yes;
  }
  int boxes_shown() const { return boxes_shown_; }
  const flagpatch::text& first_caption() const { return first_caption_; }

 private:
  int boxes_shown_ = 0;
  flagpatch::text first_caption_;
};

void BM_patch_phase(benchmark::State& state) {
  counting_front_end boxes;
  flagpatch::install_front_end(&boxes);
  const flagpatch::text name = g_data_file->path();
  flagpatch::prepare_byte_buffer();
  for (auto _ : state) {
    flagpatch::open_file(name, DATA_FILE);
    flagpatch::patch_records(IMG_PROFILE);
    flagpatch::close_file();
  }
  flagpatch::install_front_end(nullptr);
  if (boxes.boxes_shown() != 0) {
    fail(state, "error box on the patch road: " + boxes.first_caption());
  }
  state.SetItemsProcessed(state.iterations() * flagpatch::RECORD_COUNT);
}
BENCHMARK(BM_patch_phase);

// The least the patch can cost: one pread and one pwrite per flag byte.
bool set_flag_bits(int fd) {
  bool all_moved = true;
  for (off_t record = 0; record < flagpatch::RECORD_COUNT; ++record) {
    const off_t offset = FIRST_FLAG_OFFSET + FLAG_STRIDE * record;
    unsigned char flag = 0;
    all_moved &= ::pread(fd, &flag, 1, offset) == 1;
    flag = static_cast<unsigned char>(flag | FLAG_BIT);
    all_moved &= ::pwrite(fd, &flag, 1, offset) == 1;
  }
  return all_moved;
}

void BM_plain_pread_pwrite(benchmark::State& state) {
  const char* path = g_data_file->path().c_str();
  bool all_moved = true;
  for (auto _ : state) {
    const int fd = ::open(path, O_RDWR);
    all_moved &= fd >= 0 && set_flag_bits(fd);
    ::close(fd);
  }
  if (!all_moved) fail(state, "a read or write of a flag byte failed");
  state.SetItemsProcessed(state.iterations() * flagpatch::RECORD_COUNT);
}
BENCHMARK(BM_plain_pread_pwrite);

void BM_step_boundary_idle(benchmark::State& state) {
  if (flagpatch::state().event_pending.load()) {
    fail(state, "an event is pending; the idle boundary cannot be measured");
    return;
  }
  for (auto _ : state) {
    flagpatch::step_boundary(17);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_step_boundary_idle);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const scratch_data_file data_file;
  g_data_file = &data_file;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return g_any_failed ? 1 : 0;
}
