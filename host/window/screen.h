// The screen as plain data, for the stage to publish to the browser, and the browser's input
// applied back to the window layer. The browser draws exactly the rectangles, texts, states
// and display lists described here, and reports input in a window's client pixels.
//
// Both calls run on the UI thread (hand them over with RunOnUIThread from
// host/window/ui_thread.h). ApplyInput checks the event whole before it changes anything, and
// then queues its effect: the procedures it reaches run when the UI thread's loop dispatches
// it, so a click that opens a modal dialog does not hold up the caller. A DescribeScreen
// handed over after an ApplyInput sees its effect, painted.
//
// Viewports and command modes. The page draws the scene into each kViewport window itself and
// sends the mouse over it as kMouseDown / kMouseMove / kMouseUp for that window, in its client
// pixels, with `keys` (kKeyShift, kKeyCtrl, kKeyAlt: what the command mode's mouse procedure
// gets as MOUSE_SHIFT, MOUSE_CTRL, MOUSE_ALT) and, for moves, `buttons` held. The active
// command mode's mouse cycle follows: a left press is point 0 and takes the capture, moves with
// the button held are MOUSE_MOVE (sent even past the window's edge while the capture lasts), the
// release is point 1; moves with no button are MOUSE_FREEMOVE. A right press or a kKey Escape
// for the viewport window cancels the cycle. What the page then shows: `cursor` (a module's
// cursor comes as its picture, a system one as its id), which the mode sets as the mouse moves
// over what it can act on, and the viewport's `displayList`, which carries what the mode draws
// over the scene (a rubber band is a kFocusRect) until the views are redrawn.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/commctrl.h"
#include "host/custcont.h"
#include "host/win.h"

enum class WindowKind : uint8_t {
  kWindow,       // a window of an application's own class
  kDialog,       // a dialog made from a template
  kMessageBox,   // a message box (a dialog too); see WindowInfo::messageBox
  kRollupPage,   // a command panel page: a child dialog under a title band (its text)
  kRollupPanel,  // the command panel holding the pages
  kViewport,     // the scene is drawn here by the browser, the display list over it
  kStatic,       // static text, aligned by textAlign
  kFrame,        // static frames, rectangles and etched lines: SS_ type in style & SS_TYPEMASK
  kPushButton,
  kCheckBox,
  kRadioButton,
  kGroupBox,
  kEdit,
  kCustEdit,
  kSpinner,
  kListView,
  kRichEdit,
};
// "window", "dialog", "messageBox", "rollupPage", "rollupPanel", "viewport", "static",
// "frame", "pushButton", "checkBox", "radioButton", "groupBox", "edit", "custEdit", "spinner",
// "listView", "richEdit".
const char* WindowKindName(WindowKind kind);

// One recorded drawing call, in the client pixels of its window. A point (x, y) names the pixel
// whose top-left corner is at x, y; lines run between pixel centres. Calls are drawn in order,
// each over what came before, and nothing of a call outside its clip.
enum class DrawOpKind : uint8_t {
  kLine,       // MoveToEx and LineTo: points[0] to points[1], the end pixel not drawn
  kPolyline,   // through every point in order, the last pixel not drawn
  kPatBlt,     // rect by rop with the brush
  kFillRect,   // rect with the brush
  kFocusRect,  // rect's dotted outline, inverting
};
const char* DrawOpKindName(DrawOpKind kind);  // "line", "polyline", "patBlt", ...

// The pen a line or polyline is drawn with: the one selected into the context at the call (a
// context starts with the stock black solid pen of width 1).
struct DrawPen {
  int style = PS_SOLID;  // PS_SOLID, PS_DASH, PS_DOT, PS_DASHDOT, PS_DASHDOTDOT, PS_NULL
  int width = 1;         // pixels, at least 1
  COLORREF color = 0;    // 0x00BBGGRR: 0x00FF0000 is blue, 0x000000FF red
};
// The dash pattern of a pen style: pixels on, then off, repeated from each op's first point;
// empty for a solid pen (PS_NULL draws nothing and is never recorded).
std::vector<int> PenDashPattern(int style);

struct DrawOp {
  DrawOpKind kind = DrawOpKind::kLine;
  std::vector<POINT> points;  // kLine, kPolyline
  RECT rect;                  // kPatBlt, kFillRect, kFocusRect: left <= right, top <= bottom
  DrawPen pen;                // kLine, kPolyline
  int rop2 = R2_COPYPEN;      // kLine, kPolyline: R2_COPYPEN, R2_NOT, R2_XORPEN, ...
  DWORD rop = PATCOPY;        // kPatBlt: PATCOPY, PATINVERT, DSTINVERT, BLACKNESS, WHITENESS
  bool brushNull = false;     // kPatBlt, kFillRect: the hollow brush paints nothing
  COLORREF brushColor = 0;    // kPatBlt, kFillRect
  RECT clip;                  // nothing outside it is drawn; inside the client area
};

struct ListViewColumn {
  std::string text;
  int width = 0;  // pixels
  int format = LVCFMT_LEFT;
};
struct ListViewRow {
  std::vector<std::string> cells;  // one per column, item text first
  bool selected = false;
  bool focused = false;
};
struct ListViewInfo {
  std::vector<ListViewColumn> columns;
  std::vector<ListViewRow> rows;
  bool singleSelect = false;
  int headerHeight = 0;  // pixels at the top of the client area; 0 without a header
  int rowHeight = 0;     // rows follow the header in order
};

struct SpinnerInfo {
  double value = 0;
  double min = 0;
  double max = 0;
  double scale = 0;  // the step of one pixel of drag or one arrow click
  EditSpinnerType type = EDITTYPE_FLOAT;
  bool indeterminate = false;
  bool dragging = false;
  uint64_t edit = 0;  // the linked edit, 0 for none
};

struct EditInfo {
  bool readOnly = false;
  uint64_t spinner = 0;  // the spinner linked to this edit, 0 for none
};

struct RichEditInfo {
  std::string content;  // the bytes streamed in or set, to render as rtf says
  bool rtf = false;     // rich text; otherwise plain text
  bool readOnly = false;
};

enum class MessageBoxIcon : uint8_t { kNone, kError, kQuestion, kWarning, kInformation };
const char* MessageBoxIconName(MessageBoxIcon icon);  // "none", "error", ...

struct MessageBoxButtonInfo {
  int id = 0;  // IDOK, IDCANCEL, ...: what the box answers when it is pressed
  std::string text;
};
struct MessageBoxInfo {
  std::string caption;
  std::string text;
  MessageBoxIcon icon = MessageBoxIcon::kNone;
  std::vector<MessageBoxButtonInfo> buttons;  // left to right; also the box's child buttons
};

struct WindowInfo {
  uint64_t handle = 0;
  uint64_t parent = 0;  // 0 for a top-level window
  uint64_t owner = 0;   // a top-level window's owner, 0 for none
  WindowKind kind = WindowKind::kWindow;
  std::string className;
  int id = 0;  // a child's control id
  std::string text;
  RECT rect;    // screen coordinates, frame included
  RECT client;  // screen coordinates of the client area
  DWORD style = 0;
  DWORD exStyle = 0;
  bool enabled = true;  // takes input: it and its ancestors are enabled, no modal dialog above
  bool focused = false;
  UINT checked = BST_UNCHECKED;  // check boxes and radio buttons
  bool pushed = false;           // a button held down
  bool isDefault = false;        // the default push button
  int textAlign = 0;             // statics and edits: 0 left, 1 centre, 2 right
  std::optional<ListViewInfo> listView;
  std::optional<SpinnerInfo> spinner;
  std::optional<EditInfo> edit;  // kEdit and kCustEdit
  std::optional<RichEditInfo> richEdit;
  std::optional<MessageBoxInfo> messageBox;
  std::vector<DrawOp> displayList;    // in drawing order
  bool displayListTruncated = false;  // more was drawn than a display list keeps
};

struct MenuItemInfo {
  UINT id = 0;  // 0 for separators and popups
  std::string text;
  bool separator = false;
  bool checked = false;
  bool grayed = false;  // grayed or disabled: cannot be chosen
  bool popup = false;
  std::vector<MenuItemInfo> items;  // a popup's items
};
struct PopupMenuInfo {
  uint64_t handle = 0;
  uint64_t owner = 0;
  POINT position;  // screen coordinates of the anchor
  UINT flags = 0;  // TPM_ alignment flags
  std::vector<MenuItemInfo> items;
};

struct CursorInfo {
  uint64_t handle = 0;  // 0: no cursor is shown
  int systemId = 0;     // 32512 (IDC_ARROW) ...; 0 for a module's cursor
  int width = 0;        // a module cursor's picture, CursorPixel values row by row, top first
  int height = 0;
  int hotX = 0;
  int hotY = 0;
  std::vector<uint8_t> pixels;
};

struct ScreenSnapshot {
  uint64_t serial = 0;  // grows whenever anything shown may have changed
  int width = 0;        // the screen, pixels
  int height = 0;
  // Every visible window, back to front: top-level windows in stacking order, each followed by
  // its children in order (a child lies inside its parent's client area).
  std::vector<WindowInfo> windows;
  std::optional<PopupMenuInfo> popupMenu;  // the open popup menu, above everything
  CursorInfo cursor;
  POINT cursorPos;  // screen coordinates
  uint64_t capture = 0;
  uint64_t focus = 0;
  uint64_t modal = 0;  // the topmost modal dialog or message box, 0 when none is open
};

ScreenSnapshot DescribeScreen();
// The screen's size in pixels (1280 x 800 until set); sizes below 64 or above 16384 are refused.
bool SetScreenSize(int width, int height);

enum class InputKind : uint8_t {
  kMouseDown,         // button pressed at (x, y)
  kMouseUp,           // button released at (x, y)
  kMouseMove,         // moved to (x, y) with buttons held
  kDoubleClick,       // button double-clicked at (x, y)
  kClick,             // a button or notifying static clicked, wherever on it
  kText,              // text typed into an edit and committed
  kKey,               // key pressed and released
  kClose,             // the close box of a top-level window
  kMenuChoose,        // item chosen in the open popup menu
  kMenuDismiss,       // the open popup menu dismissed
  kMessageBoxButton,  // item pressed in the topmost message box (window may name the box)
  kListSelect,        // rows (or item, -1 for none) made the selection of a list view
  kListDoubleClick,   // item (-1: empty space) double-clicked in a list view
  kSpinnerChange,     // a spinner set to value; dragging while its button is held
  kSpinnerRelease,    // a spinner's drag ended; accept false cancels it
  kMoveWindow,        // a top-level window dragged by its title bar to screen (x, y)
};
inline constexpr int kInputKindCount = 16;
// "mouseDown", "mouseUp", "mouseMove", "doubleClick", "click", "text", "key", "close",
// "menuChoose", "menuDismiss", "messageBoxButton", "listSelect", "listDoubleClick",
// "spinnerChange", "spinnerRelease", "moveWindow"; ParseInputKind is the reverse.
const char* InputKindName(InputKind kind);
bool ParseInputKind(const std::string& name, InputKind* kind);

// Mouse buttons, and the bits of InputEvent::buttons.
inline constexpr int kButtonLeft = 0;
inline constexpr int kButtonRight = 1;
inline constexpr int kButtonMiddle = 2;
// Modifier keys held, InputEvent::keys; the same bits as the command modes' MOUSE_SHIFT,
// MOUSE_CTRL and MOUSE_ALT.
inline constexpr unsigned kKeyShift = 1;
inline constexpr unsigned kKeyCtrl = 2;
inline constexpr unsigned kKeyAlt = 4;

// Longest text a kText event may carry.
inline constexpr size_t kMaxInputText = 4096;

struct InputEvent {
  InputKind kind = InputKind::kMouseMove;
  uint64_t window = 0;         // the window the event is for (see each kind)
  std::optional<int> control;  // a control of window, by id, which the event is then for
  int x = 0;                   // mouse kinds: client pixels of the window; kMoveWindow:
                               // the screen pixel its top-left corner goes to
  int y = 0;
  int button = kButtonLeft;  // kMouseDown, kMouseUp, kDoubleClick
  unsigned buttons = 0;      // kMouseMove: 1 << button for each button held
  unsigned keys = 0;         // modifier keys held during the event
  int key = 0;               // kKey: a virtual key, 1 to 254
  int item = 0;              // menu id, message box button id, list row
  std::vector<int> rows;     // kListSelect: the rows to select, when more than one
  double value = 0;          // kSpinnerChange
  bool dragging = false;     // kSpinnerChange
  bool accept = true;        // kSpinnerRelease
  std::string text;          // kText
};

struct InputResult {
  bool accepted = false;
  std::string reason;   // why it was refused; empty when accepted
  uint64_t target = 0;  // the window the input went to
};

// Refuses, naming the fault, an unknown or stale window, a control the window does not have,
// a hidden or disabled target (a modal dialog disables what lies behind it), coordinates
// outside the window's client area (while a window holds the capture, anything a 16-bit
// coordinate holds), input other than a choice or Escape while a popup menu is open, a kind
// that does not fit its target (text for a button, a row a list does not have, a menu id the
// open menu lacks), and malformed values (unknown kind or button, NaN, too long a text).
InputResult ApplyInput(const InputEvent& event);
