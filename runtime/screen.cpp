/*
 * Holds the single text screen behind one mutex and the picture composed from it behind another.
 * compose_picture copies the cells under the screen lock and lets it go before taking the picture
 * lock, so the two locks are never held together. The writing functions return at once while an
 * error is pending; narrowing and copying the screen do not check.
 */
#include "runtime/screen.h"

#include <atomic>
#include <mutex>

#include "runtime/os.h"
#include "runtime/run_state.h"

namespace flagpatch {
namespace {
constexpr int BELL_PAUSE_MS = 250;

std::mutex g_screen_mutex;
text_screen g_screen;

std::mutex g_picture_mutex;
screen_picture g_picture;
std::atomic<std::uint64_t> g_picture_sequence{0};

}  // namespace

void clear_screen() {
  if (error_pending()) return;
  std::lock_guard lock(g_screen_mutex);
  g_screen.clear();
}

void print_text(const text& bytes, bool want_line_end) {
  if (error_pending()) return;
  // A unique_lock rather than a lock_guard, so that the bell callback can release and retake it;
  // during the pause other threads can copy the screen.
  std::unique_lock lock(g_screen_mutex);
  // The bell pauses the printing thread only; the picture goes on meanwhile.
  g_screen.print(bytes, want_line_end, [&lock] {
    lock.unlock();
    os().sleep_ms(BELL_PAUSE_MS);
    lock.lock();
  });
}

void fit_print_line(const text& bytes) {
  if (error_pending()) return;
  std::lock_guard lock(g_screen_mutex);
  g_screen.fit_line(bytes.size());
}

void narrow_text_area_to_bottom_row() {
  std::lock_guard lock(g_screen_mutex);
  g_screen.narrow_to_bottom_row();
}

text_screen screen_copy() {
  std::lock_guard lock(g_screen_mutex);
  return g_screen;
}

void compose_picture() {
  screen_cells cells;
  {
    std::lock_guard lock(g_screen_mutex);
    cells = g_screen.cells();
  }
  std::lock_guard lock(g_picture_mutex);
  // Sequence 0 means nothing has been published yet: a cleared screen equals the default cells, so
  // without this test the first picture would never get a number.
  if (g_picture.sequence != 0 && g_picture.cells == cells) return;
  g_picture.cells = cells;
  g_picture.sequence = g_picture_sequence.load() + 1;
  g_picture_sequence.store(g_picture.sequence);
}

std::uint64_t picture_sequence() { return g_picture_sequence.load(); }

screen_picture latest_picture() {
  std::lock_guard lock(g_picture_mutex);
  return g_picture;
}

}  // namespace flagpatch
