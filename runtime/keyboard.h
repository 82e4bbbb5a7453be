// The keyboard buffer and the key handling that turns presses into pause,
// stop and close requests. Filled on the window's thread, emptied by the
// end routine on the routine's thread.
#pragma once

#include "runtime/text.h"

namespace flagpatch {

// Keys that never reach the buffer: they become requests.
enum class key_kind { ordinary, pause, ctrl_break };

// `key` is one byte for a key with a character, or 0 and a PC scan code.
void keyboard_key_down(key_kind kind, const text& key = {});

// The window procedure's hook: kind 1 is the close button; kind 2 hands a
// Pause or Ctrl+Break press (+1) or release (-1) to the key handling.
constexpr int WINDOW_CLOSE_REQUEST = 1;
constexpr int WINDOW_SPECIAL_KEY = 2;
constexpr int SPECIAL_KEY_PAUSE = 0x13;
constexpr int SPECIAL_KEY_BREAK = 0x03;
void window_event_hook(int kind, int key, int direction);
// The window is gone for good (its display lost, or destroyed by another
// client): a close request like the close button's. `reason` is written
// once on standard error.
void window_lost(const text& reason);

// One key from the buffer, or the empty text when it holds none.
text read_key();
// Blocks until the buffer holds a key or the shut-down has begun.
void wait_for_key_or_shutdown();
// Wakes every waiter; called when the shut-down begins.
void wake_key_waiters();

}  // namespace flagpatch
