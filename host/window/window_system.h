// Inside the window layer: the handle tables, the window records and what the layer's sources
// share. Nothing outside host/window/ includes this.
#pragma once

#include <cfloat>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "host/commctrl.h"
#include "host/custcont.h"
#include "host/win.h"
#include "host/window/screen.h"

namespace winsys {

// Every handle the layer hands out comes from one counter, so a handle of one kind never names
// something of another, and a freed handle is never given out again.
uintptr_t NewHandleValue();

template <class H>
H ToHandle(uintptr_t value) {
  return reinterpret_cast<H>(value);
}
template <class H>
uintptr_t ValueOf(H handle) {
  return reinterpret_cast<uintptr_t>(handle);
}

// Objects by handle. Lookups never follow a handle: an unknown one simply is not found.
template <class T>
class HandleTable {
 public:
  uintptr_t Add(std::shared_ptr<T> item) {
    const uintptr_t h = NewHandleValue();
    items.emplace(h, std::move(item));
    return h;
  }
  T* Find(uintptr_t h) const {
    auto it = items.find(h);
    return it == items.end() ? nullptr : it->second.get();
  }
  std::shared_ptr<T> Hold(uintptr_t h) const {
    auto it = items.find(h);
    return it == items.end() ? nullptr : it->second;
  }
  bool Remove(uintptr_t h) { return items.erase(h) != 0; }

 private:
  std::unordered_map<uintptr_t, std::shared_ptr<T>> items;
};

// Bumped by everything that may change what the screen shows.
void Touch();
uint64_t Serial();

struct WindowClass {
  std::string name;
  WNDPROC proc = nullptr;
  UINT style = 0;
  HCURSOR cursor = nullptr;
  HINSTANCE instance = nullptr;
  WindowKind kind = WindowKind::kWindow;
  bool paints = true;  // its windows get WM_PAINT; the built-in controls draw nothing themselves
};

// Registers a class of the layer's own; later registrations of the same name are ignored.
void RegisterBuiltinClass(const WindowClass& cls);
std::shared_ptr<const WindowClass> FindClass(const char* name);

struct ButtonState {
  UINT check = BST_UNCHECKED;
  bool pushed = false;
};

struct ListColumn {
  std::string text;
  int width = 0;
  int format = LVCFMT_LEFT;
};
struct ListRow {
  std::vector<std::string> cells;  // cells[0] is the item text
  LPARAM param = 0;
  UINT state = 0;  // LVIS_
};
struct ListViewState {
  std::vector<ListColumn> columns;
  std::vector<ListRow> rows;
};

struct SpinnerState {
  float value = 0.0f;
  float min = -FLT_MAX;
  float max = FLT_MAX;
  float scale = 0.1f;
  bool autoScale = false;
  EditSpinnerType type = EDITTYPE_FLOAT;
  HWND edit = nullptr;
  bool indeterminate = false;
  float resetValue = 0.0f;
  // A drag, by the mouse or by the browser's spinner events.
  bool dragging = false;
  float dragStartValue = 0.0f;
  int dragLastY = 0;  // where the mouse was at the last step of a drag
  bool dragMoved = false;
};

struct EditState {
  bool readOnly = false;
  HWND spinner = nullptr;  // the spinner linked to this edit
  bool wantReturn = false;
  bool gotReturn = false;
  bool notifyOnKillFocus = true;
  bool bold = false;
  int leading = 0;
};

struct RichEditState {
  std::string bytes;
  bool rtf = false;
};

enum class DialogRole : uint8_t { kDialog, kMessageBox, kRollupPage };

struct DialogState {
  DLGPROC proc = nullptr;
  DialogRole role = DialogRole::kDialog;
  bool modal = false;
  bool ended = false;
  INT_PTR result = 0;
  LONG_PTR msgResult = 0;
  LONG_PTR user = 0;
  MessageBoxInfo messageBox;  // kMessageBox
};

// The display list of a window and what keeps it from growing without end.
struct DisplayList {
  std::vector<DrawOp> ops;
  bool truncated = false;
};
inline constexpr size_t kMaxDisplayOps = 65536;

struct Window {
  HWND handle = nullptr;
  std::shared_ptr<const WindowClass> cls;
  WindowKind kind = WindowKind::kWindow;
  HWND parent = nullptr;  // children only
  HWND owner = nullptr;   // top-level windows only
  std::vector<HWND> children;
  std::string text;
  DWORD style = 0;
  DWORD exStyle = 0;
  int id = 0;
  HINSTANCE instance = nullptr;
  RECT rect;  // the parent's client coordinates; the screen's for a top-level window
  bool destroyed = false;
  LONG_PTR userData = 0;

  // Painting: what awaits WM_PAINT.
  bool invalid = false;
  RECT invalidRect;
  bool erase = false;
  unsigned paintsBegun = 0;  // counts BeginPaint, so a WM_PAINT that never called it is seen
  DisplayList display;

  std::variant<std::monostate, ButtonState, ListViewState, SpinnerState, EditState, RichEditState>
      control;
  std::unique_ptr<DialogState> dialog;

  template <class T>
  T* As() {
    return std::get_if<T>(&control);
  }
};

// The live window hwnd names, or none. Hold keeps it alive across calls that may destroy it.
Window* Find(HWND hwnd);
std::shared_ptr<Window> Hold(HWND hwnd);
// Top-level windows in stacking order, bottom first.
const std::vector<HWND>& TopLevelWindows();

// Geometry. Insets: what the frame and caption take from each side of the window rectangle.
RECT NonClientInsets(const Window& w);
RECT WindowRectOnScreen(const Window& w);
RECT ClientRectOnScreen(const Window& w);
int ClientWidth(const Window& w);
int ClientHeight(const Window& w);
// The window itself, then its parent, up to the top-level window.
Window* TopLevelOf(Window* w);
// Visible and enabled with every ancestor.
bool IsShown(const Window& w);
bool TakesInput(const Window& w);
// The deepest visible child under a point of w's client area (client coordinates) that takes
// the mouse: statics that do not notify and group boxes let it through. w itself when none.
HWND MouseTargetAt(HWND hwnd, POINT client);

// The global input state, as of the input message last retrieved.
struct InputState {
  POINT cursor;          // screen
  unsigned keys = 0;     // kKeyShift, kKeyCtrl, kKeyAlt
  unsigned buttons = 0;  // 1 << kButtonLeft ...
};
InputState& CurrentInput();

// Posts an input message: retrieving it makes state the current input state first.
void PostInputMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                      const InputState& state);
// Runs loops for the modal calls until done() says true; false when WM_QUIT or QuitUITasks
// ended it (the quit stays pending for the loops outside).
bool RunModalLoop(const std::function<bool()>& done);
// Claims the UI thread for the calling thread when none has it yet.
void ClaimUIThread();

// Painting hooks for the message queue.
HWND FirstWindowAwaitingPaint(HWND filter);
void DispatchPaint(HWND hwnd);

// A command panel page: a child dialog of panel from template templateName of instance,
// titled title and shown. None when the template is missing or names an unknown class.
HWND CreateRollupPage(HINSTANCE instance, LPCSTR templateName, HWND panel, DLGPROC proc,
                      LPARAM param, const char* title);

// The dialog procedure's turn, and the dialog manager's default for what it leaves.
LRESULT DialogWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// The nearest dialog at or above hwnd, or none.
HWND DialogOf(HWND hwnd);

// Empties a window's display list, as a paint of its whole client area does.
void ClearDisplayList(Window& w);

// Kind of a built-in window from its class and style.
WindowKind KindFor(const WindowClass& cls, DWORD style);
// Text formatting shared by the spinner and the edit.
std::string FormatSpinnerValue(float value, EditSpinnerType type);
// Parses the whole of text as a number; false for anything else (NaN and infinities too).
bool ParseNumber(const std::string& text, double* value);

// The step of one pixel of drag or one arrow click.
float SpinnerStep(const SpinnerState& s);

// Control helpers the input source uses.
void SpinnerUserChange(HWND spinner, float value, bool dragging);
void SpinnerBeginDrag(HWND spinner);
void SpinnerEndDrag(HWND spinner, bool accept);
void EditCommitText(HWND edit, const std::string& text);
void ListViewSetSelection(HWND list, const std::vector<int>& rows);
void ListViewDoubleClick(HWND list, int row);
// Row geometry of a list view, for the screen and the mouse.
inline constexpr int kListHeaderHeight = 17;
inline constexpr int kListRowHeight = 14;

// Popup menus and message boxes as the input and screen sources see them.
struct OpenMenuView {
  HMENU menu = nullptr;
  HWND owner = nullptr;
  POINT position;
  UINT flags = 0;
};
bool OpenPopupMenu(OpenMenuView* view);
// Whether id names an item of the open popup that can be chosen; reason says why not.
bool MenuChoiceAllowed(UINT id, std::string* reason);
void ChooseOpenMenuItem(UINT id);
void DismissOpenMenu();
void DescribeMenu(HMENU menu, std::vector<MenuItemInfo>* items);

// Cursor description for the screen.
CursorInfo DescribeCursor(HCURSOR cursor);

// The window procedures of the layer's classes, registered on first use of the layer.
void RegisterStandardClasses();
void RegisterCommonControlClasses();
void RegisterRichEditClass();
void RegisterCustomControlClasses();

}  // namespace winsys
