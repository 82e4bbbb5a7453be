#include "runtime/x11/glut_window.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/freeglut.h>
#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/keyboard.h"
#include "runtime/lifecycle.h"
#include "runtime/screen.h"
#include "runtime/x11/cp437_font.h"
#include "runtime/x11/desktop.h"
#include "runtime/x11/message_box.h"
#include "runtime/x11/window_class.h"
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
// Whether "-geometry" gave a position: only then is the position the user's.
bool g_user_position = false;
// Set on the window's thread while freeglut creates the main window, so that
// only its properties are touched, never those of a box on another thread.
thread_local bool t_creating_main_window = false;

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

bool has_argument(int argc, char** argv, const char* wanted) {
  for (int index = 1; index < argc; ++index) {
    if (std::strcmp(argv[index], wanted) == 0) return true;
  }
  return false;
}

// Reads "-display NAME" the way glutInit does (the last one counts, and
// "-geometry" takes the next argument as its own), before glutInit removes it.
const char* named_display(int argc, char** argv) {
  const char* name = nullptr;
  for (int index = 1; index + 1 < argc; ++index) {
    if (std::strcmp(argv[index], "-display") == 0) {
      name = argv[++index];
    } else if (std::strcmp(argv[index], "-geometry") == 0) {
      ++index;
    }
  }
  return name;
}

// The argument that holds the value of the last "-geometry" (the one that
// counts), or 0; "-display" takes the next argument as its own.
int geometry_index(int argc, char** argv) {
  int found = 0;
  for (int index = 1; index + 1 < argc; ++index) {
    if (std::strcmp(argv[index], "-geometry") == 0) {
      found = ++index;
    } else if (std::strcmp(argv[index], "-display") == 0) {
      ++index;
    }
  }
  return found;
}

std::string offset_text(bool negative, int offset) {
  return (negative ? "-" : "+") + std::to_string(std::abs(offset));
}

// Notes whether "-geometry" gives a position. freeglut takes a "-geometry"
// without both a width and a height (such as "+150+120") as a size made of
// whatever its memory held, so the missing parts become the default size
// before glutInit reads it; the command text was taken before.
void complete_geometry(int argc, char** argv) {
  const int index = geometry_index(argc, argv);
  if (index == 0) return;
  int x = 0;
  int y = 0;
  unsigned width = PICTURE_WIDTH;
  unsigned height = PICTURE_HEIGHT;
  const int given = XParseGeometry(argv[index], &x, &y, &width, &height);
  g_user_position = (given & (XValue | YValue)) != 0;
  if ((given & WidthValue) != 0 && (given & HeightValue) != 0) return;
  static std::string completed;
  completed = std::to_string(width) + "x" + std::to_string(height);
  if ((given & XValue) != 0) completed += offset_text((given & XNegative) != 0, x);
  if ((given & YValue) != 0) completed += offset_text((given & YNegative) != 0, y);
  argv[index] = completed.data();
}

// What the window manager must find on the main window when it is first
// mapped: a position that is the user's only when "-geometry" gave one (the
// program's own 0,0 then only keeps the window on a screen without a window
// manager), and a size that keeps the picture's shape and never goes below
// one window pixel per picture pixel.
XSizeHints main_window_hints(const XSizeHints& from_glut) {
  XSizeHints hints = from_glut;
  if (!g_user_position) hints.flags &= ~(USPosition | PPosition);
  hints.flags |= PMinSize | PAspect;
  hints.min_width = PICTURE_WIDTH;
  hints.min_height = PICTURE_HEIGHT;
  hints.min_aspect.x = hints.max_aspect.x = ASPECT_WIDTH;
  hints.min_aspect.y = hints.max_aspect.y = ASPECT_HEIGHT;
  return hints;
}

void create_window(bool iconic) {
  glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE);
  // Should freeglut ever close the window itself, the process must not end.
  glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_GLUTMAINLOOP_RETURNS);
  skip_wait_for_map(iconic);
  t_creating_main_window = true;
  glutCreateWindow(WINDOW_TITLE);
  t_creating_main_window = false;
  skip_wait_for_map(false);
  watch_window_events(glXGetCurrentDisplay(), glXGetCurrentDrawable());
  set_program_window(glXGetCurrentDrawable());
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glClearColor(0.0F, 0.0F, 0.0F, 1.0F);
  glutDisplayFunc(on_display);
  glutReshapeFunc(on_reshape);
  glutTimerFunc(REDRAW_LOOK_MS, on_redraw_timer, 0);
}

}  // namespace

void x11_front_end::start(int& argc, char** argv) {
  // The boxes and the window share the program's name as their WM_CLASS.
  remember_program_name(argc > 0 ? argv[0] : nullptr);
  // Message boxes run on other threads with connections of their own.
  XInitThreads();
  if (const char* name = named_display(argc, argv)) {
    display_name_ = name;
    display_named_ = true;
  }
  const bool iconic = has_argument(argc, argv, "-iconic");
  complete_geometry(argc, argv);
  // Before glutInit, so that "-geometry" can override them. Without a
  // position freeglut puts the window at -1,-1, one pixel off the screen;
  // freeglut marks this one as the user's, which main_window_hints undoes.
  glutInitWindowPosition(0, 0);
  glutInitWindowSize(PICTURE_WIDTH, PICTURE_HEIGHT);
  // A missing option value or a display that cannot be opened: freeglut
  // writes its message on stderr and ends the process with code 1.
  glutInit(&argc, argv);
  create_window(iconic);
  watch_window_connection(glXGetCurrentDisplay());
}

void x11_front_end::run_event_loop() { glutMainLoop(); }

// A box that finds the display gone counts as not shown (Yes), and the run
// must then stop at its next step boundary: the loss is a close request, and
// the error dialog returns only once the shut-down has begun. A fatal box
// ends the process right after it anyway, on whichever thread it came.
box_answer x11_front_end::message_box(const text& caption, const text& body, box_kind kind) {
  const shown_box shown = show_message_box(display_name(), caption, body, kind);
  if (shown.display_gone) {
    window_lost("the connection to the X display was lost; the run stops");
    if (kind == box_kind::yes_no) wait_for_shutdown();
  }
  return shown.answer;
}

const char* x11_front_end::display_name() const {
  return display_named_ ? display_name_.c_str() : nullptr;
}

}  // namespace flagpatch

// freeglut creates the main window, sets its properties with this one call
// and maps it at once, so the size hints and WM_CLASS are put right here,
// before the window manager first sees the window. The executable exports
// the symbol, so libglut binds to it instead of to Xlib's.
extern "C" void XSetWMProperties(Display* display, Window window, XTextProperty* window_name,
                                 XTextProperty* icon_name, char** argv, int argc,
                                 XSizeHints* normal_hints, XWMHints* wm_hints,
                                 XClassHint* class_hints) {
  using set_properties_function = void (*)(Display*, Window, XTextProperty*, XTextProperty*, char**,
                                           int, XSizeHints*, XWMHints*, XClassHint*);
  static const auto real =
      flagpatch::real_xlib_function<set_properties_function>("XSetWMProperties");
  if (!flagpatch::t_creating_main_window) {
    real(display, window, window_name, icon_name, argv, argc, normal_hints, wm_hints, class_hints);
    return;
  }
  XSizeHints hints =
      flagpatch::main_window_hints(normal_hints != nullptr ? *normal_hints : XSizeHints{});
  real(display, window, window_name, icon_name, argv, argc, &hints, wm_hints, class_hints);
  flagpatch::set_window_class(display, window);
}
