#include "runtime/x11/glut_window.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/freeglut.h>
#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <vector>

#include "runtime/screen.h"
#include "runtime/x11/cp437_font.h"
#include "runtime/x11/desktop.h"
#include "runtime/x11/main_window_creation.h"
#include "runtime/x11/message_box.h"
#include "runtime/x11/window_class.h"
#include "runtime/x11/window_options.h"
#include "runtime/x11/x_event_filter.h"
#include "runtime/x11/x_failures.h"

namespace flagpatch {
namespace {

constexpr int PICTURE_WIDTH = SCREEN_COLUMNS * GLYPH_WIDTH;  // 640
constexpr int PICTURE_HEIGHT = SCREEN_ROWS * GLYPH_HEIGHT;   // 400
// The picture's 8:5 shape, for the window manager's aspect hint.
constexpr int ASPECT_WIDTH = 8;
constexpr int ASPECT_HEIGHT = 5;
constexpr unsigned REDRAW_LOOK_MS = 8;
constexpr char WINDOW_TITLE[] = "Untitled";

struct rgb {
  std::uint8_t red;
  std::uint8_t green;
  std::uint8_t blue;
};

// The 16 colours of a VGA text screen.
constexpr std::array<rgb, 16> VGA_PALETTE{{
    {0, 0, 0},
    {0, 0, 170},
    {0, 170, 0},
    {0, 170, 170},
    {170, 0, 0},
    {170, 0, 170},
    {170, 85, 0},
    {170, 170, 170},
    {85, 85, 85},
    {85, 85, 255},
    {85, 255, 85},
    {85, 255, 255},
    {255, 85, 85},
    {255, 85, 255},
    {255, 255, 85},
    {255, 255, 255},
}};

// The window's state; glut calls back into plain functions, and a process
// has one window.
std::vector<std::uint8_t> g_pixels(std::size_t{PICTURE_WIDTH} * PICTURE_HEIGHT * 3);
std::uint64_t g_drawn_sequence = 0;
int g_window_width = PICTURE_WIDTH;
int g_window_height = PICTURE_HEIGHT;
// Whether "-geometry" gave a position: only then is the position the user's;
// and the corner it counts from.
bool g_user_position = false;
int g_gravity = NorthWestGravity;
// Set on the window's thread while freeglut creates the main window, so that
// only its properties are touched, never those of a box on another thread.
thread_local bool t_creating_main_window = false;
// While set, freeglut's wait for its new window to be mapped returns at once.
std::atomic<bool> g_skip_wait_for_map{false};

void put_pixel(std::size_t x, std::size_t y, const rgb& colour) {
  std::uint8_t* pixel = &g_pixels[(y * PICTURE_WIDTH + x) * 3];
  pixel[0] = colour.red;
  pixel[1] = colour.green;
  pixel[2] = colour.blue;
}

// Low nibble: foreground; bits 4 to 6: background; bit 7 (blink) is not shown.
void paint_cell(const cell& shown, std::size_t row, std::size_t column) {
  const rgb& foreground = VGA_PALETTE[shown.colours & 0x0FU];
  const rgb& background = VGA_PALETTE[(shown.colours >> 4U) & 0x07U];
  const unsigned char* glyph = CP437_GLYPHS[shown.byte];
  for (std::size_t glyph_row = 0; glyph_row < GLYPH_HEIGHT; ++glyph_row) {
    for (std::size_t glyph_column = 0; glyph_column < GLYPH_WIDTH; ++glyph_column) {
      const bool lit = (glyph[glyph_row] & (0x80U >> glyph_column)) != 0;
      put_pixel(column * GLYPH_WIDTH + glyph_column, row * GLYPH_HEIGHT + glyph_row,
                lit ? foreground : background);
    }
  }
}

// The pixels hold the picture top row first.
void paint_picture(const screen_cells& cells) {
  for (std::size_t row = 0; row < SCREEN_ROWS; ++row) {
    for (std::size_t column = 0; column < SCREEN_COLUMNS; ++column) {
      paint_cell(cells[row * SCREEN_COLUMNS + column], row, column);
    }
  }
}

// The largest 8:5 area that fits the window, centred on whole pixels so
// that at an integer scale every picture pixel covers whole window pixels.
struct picture_area {
  int left;
  int top;
  double scale;
};

picture_area fitted_picture(int window_width, int window_height) {
  const double scale = std::min(static_cast<double>(window_width) / PICTURE_WIDTH,
                                static_cast<double>(window_height) / PICTURE_HEIGHT);
  const auto shown_width = static_cast<int>(std::lround(PICTURE_WIDTH * scale));
  const auto shown_height = static_cast<int>(std::lround(PICTURE_HEIGHT * scale));
  return {(window_width - shown_width) / 2, (window_height - shown_height) / 2, scale};
}

void on_display() {
  const screen_picture picture = latest_picture();
  paint_picture(picture.cells);
  g_drawn_sequence = picture.sequence;
  glClear(GL_COLOR_BUFFER_BIT);
  // From the area's top-left corner downwards, black around it; at 640x400
  // every pixel of the picture is one pixel of the window.
  const picture_area area = fitted_picture(g_window_width, g_window_height);
  const auto zoom = static_cast<float>(area.scale);
  glWindowPos2i(area.left, g_window_height - area.top);
  glPixelZoom(zoom, -zoom);
  glDrawPixels(PICTURE_WIDTH, PICTURE_HEIGHT, GL_RGB, GL_UNSIGNED_BYTE, g_pixels.data());
  glutSwapBuffers();
}

void on_reshape(int width, int height) {
  g_window_width = width;
  g_window_height = height;
  glViewport(0, 0, width, height);
  glutPostRedisplay();
}

// Redraws only when the picture changed, so an idle window costs next to
// nothing; a paused run keeps its picture because none is composed.
void on_redraw_timer(int) {
  if (picture_sequence() != g_drawn_sequence) glutPostRedisplay();
  glutTimerFunc(REDRAW_LOOK_MS, on_redraw_timer, 0);
}

void create_window(bool iconic) {
  glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE);
  // Should freeglut ever close the window itself, the process must not end.
  glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_GLUTMAINLOOP_RETURNS);
  g_skip_wait_for_map.store(iconic);
  t_creating_main_window = true;
  glutCreateWindow(WINDOW_TITLE);
  t_creating_main_window = false;
  g_skip_wait_for_map.store(false);
  watch_window_events(glXGetCurrentDisplay(), glXGetCurrentDrawable());
  set_program_window(glXGetCurrentDrawable());
  Display* display = glXGetCurrentDisplay();
  remember_monitors(display, DefaultScreen(display));
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glClearColor(0.0F, 0.0F, 0.0F, 1.0F);
  glutDisplayFunc(on_display);
  glutReshapeFunc(on_reshape);
  glutTimerFunc(REDRAW_LOOK_MS, on_redraw_timer, 0);
}

}  // namespace

bool creating_main_window() { return t_creating_main_window; }

// What the window manager must find on the main window when it is first
// mapped: a position that is the user's only when "-geometry" gave one (the
// program's own 0,0 then only keeps the window on a screen without a window
// manager), and a size that keeps the picture's shape and never goes below
// one window pixel per picture pixel. A position from another corner than
// the top left carries that corner as the gravity: freeglut has turned it
// into a top-left position for the window alone, and with the gravity the
// window manager puts its frame's corner there instead, inside the screen.
XSizeHints main_window_hints(const XSizeHints& from_glut) {
  XSizeHints hints = from_glut;
  if (!g_user_position) hints.flags &= ~(USPosition | PPosition);
  hints.flags |= PMinSize | PAspect | PWinGravity;
  hints.win_gravity = g_user_position ? g_gravity : NorthWestGravity;
  hints.min_width = PICTURE_WIDTH;
  hints.min_height = PICTURE_HEIGHT;
  hints.min_aspect.x = hints.max_aspect.x = ASPECT_WIDTH;
  hints.min_aspect.y = hints.max_aspect.y = ASPECT_HEIGHT;
  return hints;
}

// The input hint True: every window manager may give the window the
// keyboard (twm, without it, never does).
XWMHints main_window_wm_hints(const XWMHints* from_glut) {
  XWMHints hints = from_glut != nullptr ? *from_glut : XWMHints{};
  hints.flags |= InputHint;
  hints.input = True;
  return hints;
}

bool skipping_wait_for_map() { return g_skip_wait_for_map.load(); }

void x11_front_end::start(int& argc, char** argv) {
  // The boxes and the window share the program's name as their WM_CLASS.
  remember_program_name(argc > 0 ? argv[0] : nullptr);
  // Before the first X request, and before any thread of ours exists.
  keep_sigpipe_away();
  // Message boxes run on other threads with connections of their own.
  XInitThreads();
  // From glutInit's first request on, no X failure reaches Xlib's handlers.
  watch_window_start();
  const window_options options = read_window_options(argc, argv, PICTURE_WIDTH, PICTURE_HEIGHT);
  display_name_ = options.display;
  g_user_position = options.user_position;
  g_gravity = options.gravity;
  // Before glutInit, so that "-geometry" can override them. Without a
  // position freeglut puts the window at -1,-1, one pixel off the screen;
  // freeglut marks this one as the user's, which main_window_hints undoes.
  glutInitWindowPosition(0, 0);
  glutInitWindowSize(PICTURE_WIDTH, PICTURE_HEIGHT);
  // A missing option value or a display that cannot be opened: freeglut
  // writes its message on stderr and ends the process with code 1.
  glutInit(&argc, argv);
  create_window(options.iconic);
  watch_window_connection(glXGetCurrentDisplay());
}

void x11_front_end::run_event_loop() { glutMainLoop(); }

// A box that cannot be shown counts as not shown (Yes), whatever failed: a
// box's connection can fail while the display lives (a client limit, a
// refused authorisation, the box's client killed). Only the window's own
// connection tells that the display is lost; it notices at its next draw,
// and the run then stops at its next step boundary.
box_answer x11_front_end::message_box(const text& caption, const text& body, box_kind kind) {
  return show_message_box(display_name(), caption, body, kind).answer;
}

const char* x11_front_end::display_name() const {
  return display_name_ ? display_name_->c_str() : nullptr;
}

}  // namespace flagpatch
