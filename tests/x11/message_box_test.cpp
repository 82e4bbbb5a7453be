// The message box in a real X server: each case starts its own Xvfb, shows a
// box on a thread of its own, finds it by its name, answers it with keys and
// clicks the way a user would and reads it back as pixels.

// GoogleTest must come before Xlib, whose None macro would break it.
// clang-format off
#include <gtest/gtest.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
// clang-format on
#include "runtime/x11/message_box.h"

#include <sys/stat.h>

#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "runtime/x11/desktop.h"
#include "runtime/x11/window_class.h"
#include "tests/x11/waits.h"
#include "tests/x11/x_input.h"
#include "tests/x11/x_pixels.h"
#include "tests/x11/x_server.h"
#include "tests/x11/x_windows.h"

namespace flagpatch {
namespace {

using xtest::GENEROUS_DEADLINE;

constexpr char CAPTION[] = "Unhandled Error #76";
constexpr char BODY[] = "Line:14\nPath not found\nContinue?";
constexpr int SCREEN_WIDTH = 1024;  // the harness's Xvfb screen
constexpr int SCREEN_HEIGHT = 768;

bool box_ink(std::uint32_t pixel) { return pixel == BOX_TEXT_COLOUR; }

// Sets or removes $DISPLAY for one test and puts back what was there.
class display_variable {
 public:
  explicit display_variable(const char* value) {
    if (const char* outer = std::getenv("DISPLAY")) outer_ = outer;
    set(value);
  }
  ~display_variable() { set(outer_ ? outer_->c_str() : nullptr); }
  display_variable(const display_variable&) = delete;
  display_variable& operator=(const display_variable&) = delete;

 private:
  static void set(const char* value) {
    if (value != nullptr) {
      ::setenv("DISPLAY", value, 1);
    } else {
      ::unsetenv("DISPLAY");
    }
  }
  std::optional<std::string> outer_;
};

class message_box_test : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { XInitThreads(); }

  void SetUp() override { server_ = std::make_unique<xtest::virtual_display>(); }

  // Ends the server first: a box still waiting then loses its connection and
  // returns, so the test never hangs on it.
  void TearDown() override {
    server_.reset();
    for (auto& answer : answers_) answer.wait();
  }

  Display* connection() const { return server_->connection(); }

  std::shared_future<shown_box> show(const text& caption, const text& body, box_kind kind) {
    return show_on(server_->name(), caption, body, kind);
  }

  // No display name: the box takes $DISPLAY.
  std::shared_future<shown_box> show_on(std::optional<std::string> display_name,
                                        const text& caption, const text& body, box_kind kind) {
    answers_.push_back(std::async(std::launch::async, [=] {
                         return show_message_box(display_name ? display_name->c_str() : nullptr,
                                                 caption, body, kind);
                       }).share());
    return answers_.back();
  }

  Window wait_for_box(const std::string& caption = CAPTION) {
    const Window box = xtest::wait_for_window(connection(), caption);
    EXPECT_NE(box, static_cast<Window>(None)) << "no box named " << caption;
    return box;
  }

  static std::optional<box_answer> answer_of(const std::shared_future<shown_box>& answer) {
    if (answer.wait_for(GENEROUS_DEADLINE) != std::future_status::ready) return std::nullopt;
    return answer.get().answer;
  }

  // A press or release of the first mouse button over a button of the box.
  void mouse_button(Window box, const box_rect& target, bool press) {
    int x = 0;
    int y = 0;
    Window child = None;
    XTranslateCoordinates(connection(), box, DefaultRootWindow(connection()),
                          target.x + target.width / 2, target.y + target.height / 2, &x, &y,
                          &child);
    XTestFakeMotionEvent(connection(), -1, x, y, CurrentTime);
    XTestFakeButtonEvent(connection(), Button1, press ? True : False, CurrentTime);
    XSync(connection(), False);
  }

  std::unique_ptr<xtest::virtual_display> server_;
  std::vector<std::shared_future<shown_box>> answers_;
};

// ---- Answers ----------------------------------------------------------------

// One user action: a key combination as the harness names it ("shift+Tab"),
// or "click:", "press:" or "release:" with a button index, or "close" (the
// window manager's close request).
struct answer_case {
  const char* name;
  box_kind kind;
  std::vector<std::string> actions;
  box_answer expected;
};
void PrintTo(const answer_case& given, std::ostream* out) { *out << given.name; }

class box_answers : public message_box_test, public ::testing::WithParamInterface<answer_case> {
 protected:
  void act(Window box, const std::string& action, const box_layout& layout) {
    const auto colon = action.find(':');
    if (action == "close") {
      xtest::send_close_request(connection(), box);
    } else if (colon == std::string::npos) {
      ASSERT_TRUE(xtest::press_keys(connection(), box, action)) << action;
    } else {
      const auto index = static_cast<std::size_t>(std::stoi(action.substr(colon + 1)));
      const std::string what = action.substr(0, colon);
      ASSERT_TRUE(xtest::focus(connection(), box));
      if (what != "release") mouse_button(box, layout.buttons[index], true);
      if (what != "press") mouse_button(box, layout.buttons[index], false);
    }
  }
};

TEST_P(box_answers, AnswersAsTheUserChose) {
  const answer_case& given = GetParam();
  const auto answer = show(CAPTION, BODY, given.kind);
  const Window box = wait_for_box();
  const box_layout layout = lay_out_box(CAPTION, BODY, given.kind);
  for (const std::string& action : given.actions) act(box, action, layout);
  EXPECT_EQ(answer_of(answer), given.expected);
}

const answer_case ANSWER_CASES[] = {
    {"n", box_kind::yes_no, {"n"}, box_answer::no},
    {"shift_n", box_kind::yes_no, {"shift+n"}, box_answer::no},
    {"y", box_kind::yes_no, {"y"}, box_answer::yes},
    {"shift_y", box_kind::yes_no, {"shift+y"}, box_answer::yes},
    {"return_takes_the_default_yes", box_kind::yes_no, {"Return"}, box_answer::yes},
    {"keypad_enter", box_kind::yes_no, {"KP_Enter"}, box_answer::yes},
    {"space", box_kind::yes_no, {"space"}, box_answer::yes},
    {"tab_then_return", box_kind::yes_no, {"Tab", "Return"}, box_answer::no},
    {"right_then_space", box_kind::yes_no, {"Right", "space"}, box_answer::no},
    {"tab_and_back", box_kind::yes_no, {"Tab", "shift+Tab", "Return"}, box_answer::yes},
    {"left_wraps_around", box_kind::yes_no, {"Left", "Return"}, box_answer::no},
    {"click_no", box_kind::yes_no, {"click:1"}, box_answer::no},
    {"click_yes", box_kind::yes_no, {"Tab", "click:0"}, box_answer::yes},
    // The press moves the focus to No; a release elsewhere chooses nothing.
    {"press_and_release_apart",
     box_kind::yes_no,
     {"press:1", "release:0", "Return"},
     box_answer::no},
    {"ok_return", box_kind::ok_only, {"Return"}, box_answer::ok},
    {"ok_ignores_y_and_n", box_kind::ok_only, {"y", "n", "space"}, box_answer::ok},
    {"ok_escape", box_kind::ok_only, {"Escape"}, box_answer::ok},
    {"ok_close", box_kind::ok_only, {"close"}, box_answer::ok},
    {"ok_click", box_kind::ok_only, {"click:0"}, box_answer::ok},
};

INSTANTIATE_TEST_SUITE_P(keys_and_clicks, box_answers, ::testing::ValuesIn(ANSWER_CASES),
                         [](const auto& named) { return std::string(named.param.name); });

// A box whose keys reached it and did nothing is still open; only y or n can
// be the first thing that ends it.
TEST_F(message_box_test, YesNoBoxStaysOpenOnEscapeAndClose) {
  const auto answer = show(CAPTION, BODY, box_kind::yes_no);
  const Window box = wait_for_box();
  ASSERT_TRUE(xtest::press_keys(connection(), box, "Escape"));
  xtest::send_close_request(connection(), box);
  XSync(connection(), False);
  EXPECT_TRUE(xtest::holds_for([&] { return xtest::is_viewable(connection(), box); },
                               xtest::milliseconds{300}));
  EXPECT_NE(answer.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  ASSERT_TRUE(xtest::press_keys(connection(), box, "y"));
  EXPECT_EQ(answer_of(answer), box_answer::yes);
}

// ---- What it shows ----------------------------------------------------------

std::string property_bytes(Display* display, Window window, const char* name, Atom type) {
  const auto value = xtest::read_property(display, window, name, type);
  return value ? value->bytes : std::string();
}

constexpr unsigned long MWM_FUNC_MOVE = 1UL << 2;
constexpr unsigned long MWM_FUNC_CLOSE = 1UL << 5;

TEST_F(message_box_test, PresentsItselfAsAFixedSizeDialogAboveOthers) {
  const auto answer = show(CAPTION, BODY, box_kind::yes_no);
  const Window box = wait_for_box();
  Display* x = connection();
  EXPECT_EQ(xtest::window_name(x, box), CAPTION);
  EXPECT_EQ(property_bytes(x, box, "WM_NAME", XA_STRING), CAPTION);
  EXPECT_EQ(property_bytes(x, box, "_NET_WM_NAME", XInternAtom(x, "UTF8_STRING", False)), CAPTION);
  EXPECT_EQ(xtest::atom_names(x, box, "_NET_WM_WINDOW_TYPE"),
            std::vector<std::string>{"_NET_WM_WINDOW_TYPE_DIALOG"});
  // No window of the program holds the keyboard here: the box asks for
  // attention instead of taking it, and tells every window manager not to
  // give it the keyboard (the input hint False, WM_TAKE_FOCUS to decline).
  EXPECT_EQ(xtest::atom_names(x, box, "_NET_WM_STATE"),
            (std::vector<std::string>{"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_DEMANDS_ATTENTION"}));
  EXPECT_EQ(xtest::atom_names(x, box, "WM_PROTOCOLS"),
            (std::vector<std::string>{"WM_DELETE_WINDOW", "WM_TAKE_FOCUS"}));
  XWMHints* hints = XGetWMHints(x, box);
  ASSERT_NE(hints, nullptr);
  EXPECT_EQ(hints->flags & (InputHint | XUrgencyHint), InputHint | XUrgencyHint);
  EXPECT_EQ(hints->input, False);
  XFree(hints);
  XClassHint class_hint{};
  ASSERT_NE(XGetClassHint(x, box, &class_hint), 0);
  EXPECT_STREQ(class_hint.res_name, program_name().c_str());
  EXPECT_STREQ(class_hint.res_class, "Flagpatch");
  XFree(class_hint.res_name);
  XFree(class_hint.res_class);

  // Moving is all a window manager may offer: no minimise, maximise or close.
  EXPECT_EQ(xtest::motif_functions(x, box), MWM_FUNC_MOVE);

  const box_layout layout = lay_out_box(CAPTION, BODY, box_kind::yes_no);
  XSizeHints size{};
  long supplied = 0;
  ASSERT_NE(XGetWMNormalHints(x, box, &size, &supplied), 0);
  EXPECT_EQ(size.flags & (PMinSize | PMaxSize | USPosition), PMinSize | PMaxSize | USPosition);
  EXPECT_EQ(size.min_width, layout.width);
  EXPECT_EQ(size.max_width, layout.width);
  EXPECT_EQ(size.min_height, layout.height);
  EXPECT_EQ(size.max_height, layout.height);
  // The title bar has room for the whole caption, the error's number with it.
  EXPECT_GE(layout.width, static_cast<int>(sizeof CAPTION - 1) * BOX_CELL_WIDTH + 128);

  XWindowAttributes attributes{};
  ASSERT_NE(XGetWindowAttributes(x, box, &attributes), 0);
  int left = 0;
  int top = 0;
  Window child = None;
  XTranslateCoordinates(x, box, DefaultRootWindow(x), 0, 0, &left, &top, &child);
  EXPECT_EQ(attributes.width, layout.width);
  EXPECT_EQ(attributes.height, layout.height);
  EXPECT_EQ(left, (SCREEN_WIDTH - layout.width) / 2);
  EXPECT_EQ(top, (SCREEN_HEIGHT - layout.height) / 2);

  ASSERT_TRUE(xtest::press_keys(x, box, "n"));
  EXPECT_EQ(answer_of(answer), box_answer::no);
}

TEST_F(message_box_test, OnlyABoxWithOkAloneMayBeClosed) {
  const auto answer = show("Critical Error #1", "Out of memory", box_kind::ok_only);
  const Window box = wait_for_box("Critical Error #1");
  EXPECT_EQ(xtest::motif_functions(connection(), box), MWM_FUNC_MOVE | MWM_FUNC_CLOSE);
  xtest::send_close_request(connection(), box);
  EXPECT_EQ(answer_of(answer), box_answer::ok);
}

bool urgent(Display* display, Window window) {
  XWMHints* hints = XGetWMHints(display, window);
  const bool set = hints != nullptr && (hints->flags & XUrgencyHint) != 0;
  if (hints != nullptr) XFree(hints);
  return set;
}

// A box takes the keyboard only from the program: what is typed into
// another program stays there, and the box asks for attention instead.
TEST_F(message_box_test, TakesTheKeyboardOnlyFromTheProgramsOwnWindow) {
  Display* x = connection();
  xtest::typing_target program(x, 0, 0, 200, 100);
  xtest::typing_target other(x, 300, 0, 200, 100);
  set_program_window(program.window());

  for (const bool from_program : {true, false}) {
    SCOPED_TRACE(from_program ? "the program's window had the keyboard" : "another one had it");
    const Window holder = from_program ? program.window() : other.window();
    ASSERT_TRUE(xtest::focus(x, holder));
    const auto answer = show(CAPTION, BODY, box_kind::yes_no);
    const Window box = wait_for_box();
    if (from_program) {
      ASSERT_TRUE(xtest::wait_until([&] { return xtest::input_focus(x) == box; }));
      EXPECT_FALSE(urgent(x, box));
      xtest::type_keys(x, "Return");
      EXPECT_EQ(answer_of(answer), box_answer::yes);
      EXPECT_TRUE(xtest::wait_until([&] { return xtest::input_focus(x) == holder; }))
          << "the keyboard did not come back to the program";
    } else {
      EXPECT_TRUE(urgent(x, box));
      for (const char* key : {"y", "n", "space", "Return"}) xtest::type_keys(x, key);
      EXPECT_TRUE(xtest::wait_until([&] { return other.typed() == "yn \r"; })) << other.typed();
      EXPECT_EQ(xtest::input_focus(x), holder);
      EXPECT_NE(answer.wait_for(std::chrono::seconds(0)), std::future_status::ready)
          << "keys typed into another program answered the box";
      // Once the user gives it the keyboard it no longer asks for attention.
      ASSERT_TRUE(xtest::focus(x, box));
      EXPECT_TRUE(xtest::wait_until([&] { return !urgent(x, box); }));
      ASSERT_TRUE(xtest::press_keys(x, box, "n"));
      EXPECT_EQ(answer_of(answer), box_answer::no);
    }
    xtest::wait_until([&] { return !xtest::window_exists(x, box); });
  }
  set_program_window(None);
}

// Whose keyboard focus it is, asked of a real server: on the program's
// window or inside it; at PointerRoot (where twm leaves it), wherever the
// pointer is.
TEST_F(message_box_test, TheFocusIsTheProgramsWhereItsKeysWouldGo) {
  Display* x = connection();
  xtest::typing_target program(x, 0, 0, 200, 100);
  xtest::typing_target other(x, 300, 0, 200, 100);
  xtest::typing_target covering(x, 150, 0, 100, 50);  // over the program's right end
  const Window inside = XCreateSimpleWindow(x, program.window(), 10, 10, 20, 20, 0, 0, 0);
  XMapWindow(x, inside);
  XSync(x, False);
  struct {
    const char* name;
    Window focus;
    int pointer_x;
    int pointer_y;
    bool programs;
  } const cases[] = {
      {"on the window", program.window(), 400, 50, true},
      {"on a window inside it", inside, 400, 50, true},
      {"on another window", other.window(), 100, 50, false},
      {"PointerRoot, the pointer on the window", PointerRoot, 100, 50, true},
      {"PointerRoot, the pointer on a window inside it", PointerRoot, 15, 15, true},
      {"PointerRoot, the pointer on another window", PointerRoot, 400, 50, false},
      {"PointerRoot, the pointer on a window over it", PointerRoot, 180, 20, false},
      {"PointerRoot, the pointer on the root window", PointerRoot, 600, 400, false},
      {"None", None, 100, 50, false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    XWarpPointer(x, None, DefaultRootWindow(x), 0, 0, 0, 0, row.pointer_x, row.pointer_y);
    XSync(x, False);
    EXPECT_EQ(focus_is_with(x, row.focus, program.window()), row.programs);
  }
}

// Where the box goes: centred on the monitor that shows most of the
// program's window, or on the first monitor.
TEST(box_placement, CentresOnTheMonitorOfTheProgramsWindow) {
  const std::vector<box_rect> heads{{0, 0, 1920, 1080}, {1920, 0, 1920, 1080}};
  struct {
    const char* name;
    box_rect window;
    box_rect expected;
  } const cases[] = {
      {"no window", {}, {760, 440, 400, 200}},
      {"on the second head", {2000, 100, 640, 400}, {2680, 440, 400, 200}},
      {"mostly on the second head", {1800, 100, 640, 400}, {2680, 440, 400, 200}},
      {"mostly on the first head", {1500, 100, 640, 400}, {760, 440, 400, 200}},
      {"off every head", {5000, 5000, 640, 400}, {760, 440, 400, 200}},
  };
  for (const auto& given : cases) {
    SCOPED_TRACE(given.name);
    const box_rect placed = centred_on(monitor_of(heads, given.window), 400, 200);
    EXPECT_EQ(placed.x, given.expected.x);
    EXPECT_EQ(placed.y, given.expected.y);
  }
}

// The body as the box draws it, decoded cell by cell with the glyph table;
// the line below the last one must be blank.
std::vector<std::string> body_on_screen(const xtest::pixel_image& image, std::size_t lines) {
  const int columns = (image.width - BOX_TEXT_LEFT) / BOX_CELL_WIDTH;
  std::vector<std::string> decoded =
      xtest::decode_lines(image, BOX_TEXT_LEFT, BOX_TEXT_TOP, BOX_LINE_HEIGHT,
                          static_cast<int>(lines) + 1, columns, box_ink);
  for (auto& line : decoded) line = xtest::trim_right(line);
  return decoded;
}

struct body_case {
  const char* name;
  const char* body;
  std::vector<std::string> lines;
};
void PrintTo(const body_case& given, std::ostream* out) { *out << given.name; }

class box_bodies : public message_box_test, public ::testing::WithParamInterface<body_case> {};

TEST_P(box_bodies, DrawsEveryLineInTheGlyphsOfItsBytes) {
  const body_case& given = GetParam();
  const auto answer = show(CAPTION, given.body, box_kind::yes_no);
  const Window box = wait_for_box();
  std::vector<std::string> expected = given.lines;
  expected.emplace_back();
  std::optional<xtest::pixel_image> image;
  std::vector<std::string> shown;
  xtest::wait_until([&] {
    image = xtest::grab(connection(), box);
    if (image) shown = body_on_screen(*image, given.lines.size());
    return shown == expected;
  });
  EXPECT_EQ(shown, expected);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->at(BOX_TEXT_LEFT / 2, BOX_TEXT_TOP / 2), BOX_BACKGROUND_COLOUR);
  ASSERT_TRUE(xtest::press_keys(connection(), box, "y"));
  EXPECT_EQ(answer_of(answer), box_answer::yes);
}

const body_case BODY_CASES[] = {
    {"error_report", BODY, {"Line:14", "Path not found", "Continue?"}},
    {"one_line", "Out of memory", {"Out of memory"}},
    {"bytes_above_127",
     "\xB0\xB1\xB2\xDB\n\x01\x02\x03\x04",
     {"\xB0\xB1\xB2\xDB", "\x01\x02\x03\x04"}},
};

INSTANTIATE_TEST_SUITE_P(bodies, box_bodies, ::testing::ValuesIn(BODY_CASES),
                         [](const auto& named) { return std::string(named.param.name); });

// ---- From any thread, on any display ----------------------------------------

TEST_F(message_box_test, TwoBoxesOnTwoThreadsAnswerIndependently) {
  const auto report = show(CAPTION, BODY, box_kind::yes_no);
  const auto fatal = show("Critical Error #1", "Out of memory", box_kind::ok_only);
  const Window report_box = wait_for_box();
  const Window fatal_box = wait_for_box("Critical Error #1");
  ASSERT_TRUE(xtest::press_keys(connection(), fatal_box, "Return"));
  EXPECT_EQ(answer_of(fatal), box_answer::ok);
  ASSERT_TRUE(xtest::press_keys(connection(), report_box, "n"));
  EXPECT_EQ(answer_of(report), box_answer::no);
}

TEST_F(message_box_test, WithoutADisplayNameUsesTheDisplayVariable) {
  const display_variable display(server_->name().c_str());
  const auto answer = show_on(std::nullopt, CAPTION, BODY, box_kind::yes_no);
  const Window box = wait_for_box();
  ASSERT_TRUE(xtest::press_keys(connection(), box, "y"));
  EXPECT_EQ(answer_of(answer), box_answer::yes);
}

// ---- Failures ---------------------------------------------------------------

TEST_F(message_box_test, WithoutAServerTheBoxIsNotShown) {
  struct stat socket_file {};
  if (::stat("/tmp/.X11-unix/X59999", &socket_file) == 0) GTEST_SKIP() << "display 59999 in use";
  const shown_box on_no_server = show_on(":59999", CAPTION, BODY, box_kind::yes_no).get();
  EXPECT_EQ(on_no_server.answer, box_answer::not_shown);
  EXPECT_TRUE(on_no_server.connection_failed);
  const display_variable no_display(nullptr);
  EXPECT_EQ(show_on(std::nullopt, CAPTION, BODY, box_kind::ok_only).get().answer,
            box_answer::not_shown);
}

// The box's connection breaks: the server is gone, or another client killed
// the box's client while the display lives on. Either way the box is not
// shown and the process goes on; where the display lives, the next box
// shows as before.
enum class connection_loss { server_killed, box_client_killed };

class lost_box_connection : public message_box_test,
                            public ::testing::WithParamInterface<connection_loss> {};

TEST_P(lost_box_connection, EndsTheBoxButNotTheProcess) {
  const auto answer = show(CAPTION, BODY, box_kind::yes_no);
  const Window box = wait_for_box();
  if (GetParam() == connection_loss::server_killed) {
    server_.reset();
  } else {
    XKillClient(connection(), box);
    XSync(connection(), False);
  }
  EXPECT_EQ(answer_of(answer), box_answer::not_shown);
  EXPECT_TRUE(answer.get().connection_failed);
  if (GetParam() == connection_loss::server_killed) return;

  const auto next = show("Unhandled Error #52", BODY, box_kind::yes_no);
  ASSERT_TRUE(xtest::press_keys(connection(), wait_for_box("Unhandled Error #52"), "y"));
  EXPECT_EQ(answer_of(next), box_answer::yes);
}

INSTANTIATE_TEST_SUITE_P(losses, lost_box_connection,
                         ::testing::Values(connection_loss::server_killed,
                                           connection_loss::box_client_killed),
                         [](const auto& named) {
                           return named.param == connection_loss::server_killed ? "ServerKilled"
                                                                                : "BoxClientKilled";
                         });

// Errors of other connections reach the handler that was installed before
// the box; the box's own errors never do.
std::mutex g_error_mutex;
std::vector<Display*> g_error_displays;
XErrorHandler g_harness_handler = nullptr;

int record_error(Display* display, XErrorEvent* error) {
  {
    const std::lock_guard<std::mutex> lock(g_error_mutex);
    g_error_displays.push_back(display);
  }
  return g_harness_handler != nullptr ? g_harness_handler(display, error) : 0;
}

TEST_F(message_box_test, ContainsItsOwnXErrorsAndPassesOnOthers) {
  g_harness_handler = XSetErrorHandler(record_error);
  const auto answer = show(CAPTION, BODY, box_kind::yes_no);
  const Window box = wait_for_box();
  // Destroyed under its feet, the box has nothing left to wait for; its own
  // clean-up then meets a window that no longer exists.
  XDestroyWindow(connection(), box);
  XSync(connection(), False);
  EXPECT_EQ(answer_of(answer), box_answer::not_shown);
  EXPECT_FALSE(answer.get().connection_failed);
  XMapWindow(connection(), box);
  XSync(connection(), False);

  const std::lock_guard<std::mutex> lock(g_error_mutex);
  ASSERT_FALSE(g_error_displays.empty());
  for (Display* display : g_error_displays) EXPECT_EQ(display, connection());
}

}  // namespace
}  // namespace flagpatch
