// Windows: the handle table, classes, creation and destruction, geometry, text, styles,
// focus, capture and the default window procedure.
#include "host/window/window_system.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>

namespace winsys {

namespace {

// Atomic, so two threads taking a handle at once still get different values. Starting well above
// zero keeps a handle from being mistaken for null.
std::atomic<uintptr_t> nextHandle{0x10000};
// Unlike the handle counter this is a plain integer, so Touch must not run on two threads at once.
uint64_t serial = 1;

// The flag lets FindClass add the layer's own classes on the first lookup rather than at program
// start.
struct Registry {
  std::vector<std::shared_ptr<WindowClass>> classes;
  bool standardRegistered = false;
};
Registry& Classes() {
  // Built on first use, so a call made during static initialisation finds it ready whatever the
  // order of the sources.
  static auto* registry = new Registry();
  return *registry;
}

// State shared by every window function here. The table owns the records; topLevel, focus and
// capture hold only handles, which are looked up again before use. New top-level windows are
// appended, which puts them on top of the stacking order.
struct WindowTable {
  HandleTable<Window> table;
  std::vector<HWND> topLevel;
  HWND focus = nullptr;
  HWND capture = nullptr;
  InputState input;
  int screenWidth = 1280;
  int screenHeight = 800;
};
// Never destroyed: modules may still call in from their static destructors.
WindowTable& Windows() {
  static auto* windows = new WindowTable();
  return *windows;
}

// Compares without regard to case, and a null name matches nothing. The casts to unsigned char are
// needed because tolower is undefined for negative char values.
bool SameName(const std::string& a, const char* b) {
  if (!b) return false;
  const size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// Caption, frame and border sizes; see host/win.h.
constexpr int kCaptionHeight = 18;
constexpr int kDialogFrame = 3;
constexpr int kThickFrame = 4;
constexpr int kRollupTitleHeight = 16;
// Longest window text kept; the rest is cut.
constexpr size_t kMaxWindowText = 1 << 16;

// Picks the variant alternative that As<T>() later hands out; kinds without a case keep monostate,
// so As gives null for them. The four button kinds share one state type, so a style change that
// turns one into another keeps its check mark.
void InitControlState(Window& w) {
  switch (w.kind) {
    case WindowKind::kPushButton:
    case WindowKind::kCheckBox:
    case WindowKind::kRadioButton:
    case WindowKind::kGroupBox:
      w.control = ButtonState{};
      break;
    case WindowKind::kListView:
      w.control = ListViewState{};
      break;
    case WindowKind::kSpinner:
      w.control = SpinnerState{};
      break;
    case WindowKind::kEdit:
    case WindowKind::kCustEdit: {
      EditState e;
      // The style bit is read only here; setting GWL_STYLE later does not update readOnly.
      e.readOnly = (w.style & ES_READONLY) != 0;
      w.control = e;
      break;
    }
    case WindowKind::kRichEdit:
      w.control = RichEditState{};
      break;
    default:
      break;
  }
}

// Removes the handle from the one list that holds it: the parent's children or the top-level list.
// A parent that is no longer found needs no update.
void Unlink(Window& w) {
  WindowTable& t = Windows();
  if (w.parent) {
    if (Window* p = Find(w.parent)) std::erase(p->children, w.handle);
  } else {
    std::erase(t.topLevel, w.handle);
  }
}

}  // namespace

// fetch_add returns the value before the addition, so the handles run 0x10000, 0x10004, 0x10008
// and so on.
uintptr_t NewHandleValue() { return nextHandle.fetch_add(4); }

void Touch() { ++serial; }
uint64_t Serial() { return serial; }

// Stores its own copy of the record, so the caller may pass a temporary. The first registration of
// a name wins, compared without regard to case.
void RegisterBuiltinClass(const WindowClass& cls) {
  Registry& r = Classes();
  for (const auto& c : r.classes) {
    if (SameName(c->name, cls.name.c_str())) return;
  }
  r.classes.push_back(std::make_shared<WindowClass>(cls));
}

// The shared pointer returned lets a window keep its class record after the registry has dropped
// it. Null when no class has the name.
std::shared_ptr<const WindowClass> FindClass(const char* name) {
  Registry& r = Classes();
  if (!r.standardRegistered) {
    // Set before the registration runs, so a lookup made from inside it does not start it again.
    r.standardRegistered = true;
    RegisterStandardClasses();
  }
  for (const auto& c : r.classes) {
    if (SameName(c->name, name)) return c;
  }
  return nullptr;
}

// The pointer is borrowed from the table and is good only until something destroys the window.
// After any SendMessageA, look the handle up again or use Hold, since the procedure may have
// destroyed it.
Window* Find(HWND hwnd) {
  Window* w = Windows().table.Find(ValueOf(hwnd));
  return w && !w->destroyed ? w : nullptr;
}

std::shared_ptr<Window> Hold(HWND hwnd) {
  auto w = Windows().table.Hold(ValueOf(hwnd));
  return w && !w->destroyed ? w : nullptr;
}

const std::vector<HWND>& TopLevelWindows() { return Windows().topLevel; }

InputState& CurrentInput() { return Windows().input; }

// Only the static and button classes split into several kinds by style; the rest keep the kind of
// their class. The type bits are one number, not separate flags, so they are masked out and
// compared whole.
WindowKind KindFor(const WindowClass& cls, DWORD style) {
  if (cls.kind == WindowKind::kStatic) {
    switch (style & SS_TYPEMASK) {
      case SS_LEFT:
      case SS_CENTER:
      case SS_RIGHT:
      case SS_SIMPLE:
      case SS_LEFTNOWORDWRAP:
        return WindowKind::kStatic;
      default:
        // Static types that do not show plain text, such as frames and icons, all count as frames.
        return WindowKind::kFrame;
    }
  }
  if (cls.kind == WindowKind::kPushButton) {
    switch (style & BS_TYPEMASK) {
      case BS_CHECKBOX:
      case BS_AUTOCHECKBOX:
      case BS_3STATE:
      case BS_AUTO3STATE:
        return WindowKind::kCheckBox;
      case BS_RADIOBUTTON:
      case BS_AUTORADIOBUTTON:
        return WindowKind::kRadioButton;
      case BS_GROUPBOX:
        return WindowKind::kGroupBox;
      default:
        return WindowKind::kPushButton;
    }
  }
  return cls.kind;
}

// At most one frame style counts, in the order tested, and a client edge adds 2 to it. WS_CAPTION
// includes the WS_DLGFRAME bit, so a captioned window has a frame of 3 and a top inset of 3 + 18 =
// 21; with a client edge these become 5 and 23.
RECT NonClientInsets(const Window& w) {
  RECT in;
  const bool isDialog = w.dialog != nullptr;
  // A rollup page has only its title strip at the top, whatever its border styles say.
  if (isDialog && w.dialog->role == DialogRole::kRollupPage) {
    in.top = kRollupTitleHeight;
    return in;
  }
  int frame = 0;
  if ((w.style & WS_DLGFRAME) || (w.exStyle & WS_EX_DLGMODALFRAME) ||
      (isDialog && (w.style & DS_MODALFRAME)))
    frame = kDialogFrame;
  else if (w.style & WS_THICKFRAME)
    frame = kThickFrame;
  else if (w.style & WS_BORDER)
    frame = 1;
  if (w.exStyle & WS_EX_CLIENTEDGE) frame += 2;
  in.left = in.top = in.right = in.bottom = frame;
  // WS_CAPTION is two bits, border and dialog frame, so both must be set; a plain border alone
  // must not earn a caption.
  if ((w.style & WS_CAPTION) == WS_CAPTION) in.top += kCaptionHeight;
  return in;
}

// Works with ClientRectOnScreen by mutual recursion up the parent chain, since a child's rect is
// relative to its parent's client area. With a captioned top-level window at (100, 50), the client
// area starts at (103, 71), and a child at (10, 20) lands at (113, 91).
RECT WindowRectOnScreen(const Window& w) {
  RECT r = w.rect;
  if (w.parent) {
    if (Window* p = Find(w.parent)) {
      const RECT pc = ClientRectOnScreen(*p);
      OffsetRect(&r, pc.left, pc.top);
    }
  }
  return r;
}

RECT ClientRectOnScreen(const Window& w) {
  RECT r = WindowRectOnScreen(w);
  const RECT in = NonClientInsets(w);
  r.left += in.left;
  r.top += in.top;
  r.right -= in.right;
  r.bottom -= in.bottom;
  // A window smaller than its frame gets an empty client area instead of a negative one: at width
  // 4 with a frame of 3, right would be 1 and left 3, so right becomes 3 and the width 0.
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  return r;
}

int ClientWidth(const Window& w) {
  const RECT r = ClientRectOnScreen(w);
  return r.right - r.left;
}
int ClientHeight(const Window& w) {
  const RECT r = ClientRectOnScreen(w);
  return r.bottom - r.top;
}

// Follows parents, not owners, so an owned dialog is its own top-level window. Null in gives null
// out.
Window* TopLevelOf(Window* w) {
  while (w && w->parent) {
    Window* p = Find(w->parent);
    if (!p) break;
    w = p;
  }
  return w;
}

// The window's own WS_VISIBLE bit is not enough, because a hidden ancestor hides everything below
// it. Compare IsWindowEnabled, which looks at the one window only.
bool IsShown(const Window& w) {
  const Window* p = &w;
  while (p) {
    if (!(p->style & WS_VISIBLE)) return false;
    p = p->parent ? Find(p->parent) : nullptr;
  }
  return true;
}

bool TakesInput(const Window& w) {
  if (!IsShown(w)) return false;
  const Window* p = &w;
  while (p) {
    if (p->style & WS_DISABLED) return false;
    p = p->parent ? Find(p->parent) : nullptr;
  }
  return true;
}

// Descends one level per call, turning the point into the child's client coordinates each time.
// For a child at (10, 10) with a frame of 1, the point (15, 20) becomes (4, 9). Disabled children
// are still returned, so a caller that cares must ask TakesInput.
HWND MouseTargetAt(HWND hwnd, POINT client) {
  Window* w = Find(hwnd);
  if (!w) return nullptr;
  // Later children lie on top of earlier ones.
  for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) {
    Window* c = Find(*it);
    if (!c || !(c->style & WS_VISIBLE)) continue;
    if (!PtInRect(&c->rect, client)) continue;
    const bool transparent = c->kind == WindowKind::kGroupBox ||
                             ((c->kind == WindowKind::kStatic || c->kind == WindowKind::kFrame) &&
                              !(c->style & SS_NOTIFY));
    // Goes on to the siblings beneath, so a group box drawn around radio buttons does not swallow
    // their clicks.
    if (transparent) continue;
    const RECT in = NonClientInsets(*c);
    POINT inner{client.x - c->rect.left - in.left, client.y - c->rect.top - in.top};
    if (inner.x < 0 || inner.y < 0 || inner.x >= ClientWidth(*c) || inner.y >= ClientHeight(*c))
      return c->handle;  // on its frame
    return MouseTargetAt(c->handle, inner);
  }
  return hwnd;
}

void ClearDisplayList(Window& w) {
  w.display.ops.clear();
  w.display.truncated = false;
  Touch();
}

}  // namespace winsys

using namespace winsys;

// Returns 0 for an incomplete description or a name already in use. The FindClass check also
// brings in the layer's own classes first, so their names are taken before a module can claim
// them.
ATOM RegisterClassA(const WNDCLASSA* wc) {
  if (!wc || !wc->lpfnWndProc || !wc->lpszClassName || !*wc->lpszClassName) return 0;
  if (FindClass(wc->lpszClassName)) return 0;
  WindowClass cls;
  cls.name = wc->lpszClassName;
  cls.proc = wc->lpfnWndProc;
  cls.style = wc->style;
  cls.cursor = wc->hCursor;
  cls.instance = wc->hInstance;
  cls.kind = WindowKind::kWindow;
  cls.paints = true;
  RegisterBuiltinClass(cls);
  // The result is never 0, which would mean failure. With 20 classes registered it is 0xC000 + 20
  // = 0xC014, and the mask keeps the sum within 16 bits.
  return static_cast<ATOM>(0xC000 + (Classes().classes.size() & 0x3FFF));
}

BOOL UnregisterClassA(LPCSTR className, HINSTANCE instance) {
  Registry& r = Classes();
  for (auto it = r.classes.begin(); it != r.classes.end(); ++it) {
    // The layer's own classes have no instance and stay.
    if (SameName((*it)->name, className) && (*it)->instance == instance && instance) {
      r.classes.erase(it);  // live windows keep their class record
      return TRUE;
    }
  }
  return FALSE;
}

// Checks come first, so a failure there leaves nothing behind. The window is then put in the table
// and linked to its parent before WM_CREATE is sent, because the handler may already use the
// handle, create children or send messages to it.
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR text, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menuOrId, HINSTANCE instance,
                     LPVOID param) {
  ClaimUIThread();
  auto cls = FindClass(className);
  if (!cls) return nullptr;
  Window* parentWindow = parent ? Find(parent) : nullptr;
  if (parent && !parentWindow) return nullptr;
  const bool child = (style & WS_CHILD) != 0;
  // A child cannot exist without a parent, while a top-level window may have none.
  if (child && !parentWindow) return nullptr;

  auto w = std::make_shared<Window>();
  w->cls = cls;
  w->kind = KindFor(*cls, style);
  w->text = text ? text : "";
  if (w->text.size() > kMaxWindowText) w->text.resize(kMaxWindowText);
  w->style = style & ~WS_VISIBLE;  // shown below, once it exists
  w->exStyle = exStyle;
  w->instance = instance;
  // CW_USEDEFAULT in x makes y irrelevant, and in width makes height irrelevant; both of the pair
  // become 0.
  if (x == CW_USEDEFAULT) x = y = 0;
  if (width == CW_USEDEFAULT) width = height = 0;
  w->rect = RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)};
  if (child) {
    w->parent = parent;
    // For a child the menu argument carries the control's id instead of a menu.
    w->id = static_cast<int>(reinterpret_cast<intptr_t>(menuOrId));
  } else if (parentWindow) {
    // Ownership goes to the top-level window above the given one, so a dialog opened from a button
    // belongs to the button's whole window and is destroyed with it.
    w->owner = TopLevelOf(parentWindow)->handle;
  }
  InitControlState(*w);

  WindowTable& t = Windows();
  const HWND hwnd = ToHandle<HWND>(t.table.Add(w));
  w->handle = hwnd;
  if (child)
    parentWindow->children.push_back(hwnd);
  else
    t.topLevel.push_back(hwnd);
  Touch();

  CREATESTRUCTA cs;
  cs.lpCreateParams = param;
  cs.hInstance = instance;
  cs.hMenu = menuOrId;
  cs.hwndParent = parent;
  cs.x = x;
  cs.y = y;
  cs.cx = width;
  cs.cy = height;
  // The handler sees the style as requested, WS_VISIBLE included, although the window itself is
  // still hidden at this point.
  cs.style = static_cast<LONG>(style);
  cs.lpszName = text;
  cs.lpszClass = className;
  cs.dwExStyle = exStyle;
  // A result of -1 from WM_CREATE refuses the creation, and the half-built window is taken down
  // the ordinary way, WM_DESTROY included.
  if (SendMessageA(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(hwnd);
    return nullptr;
  }
  if (style & WS_VISIBLE) ShowWindow(hwnd, SW_SHOW);
  // A handler of WM_CREATE or WM_SHOWWINDOW may have destroyed the window meanwhile, so the handle
  // is checked before it is given out.
  return IsWindow(hwnd) ? hwnd : nullptr;
}

// Order: owned windows, WM_DESTROY to this window, its children, then removal from the lists and
// the table. The children therefore still exist while the parent handles WM_DESTROY and can be
// read from there. The held pointer keeps the record valid throughout.
BOOL DestroyWindow(HWND hwnd) {
  auto w = Hold(hwnd);
  if (!w) return FALSE;
  WindowTable& t = Windows();
  // The windows it owns go first, as the platform does.
  std::vector<HWND> owned;
  // Collected first and destroyed afterwards, because each destruction erases from topLevel and
  // would upset this loop.
  for (HWND top : t.topLevel) {
    if (Window* o = Find(top); o && o->owner == hwnd) owned.push_back(top);
  }
  for (HWND o : owned) DestroyWindow(o);

  SendMessageA(hwnd, WM_DESTROY, 0, 0);
  if (w->destroyed) return TRUE;  // its WM_DESTROY destroyed it already
  // A copy, since each child removes itself from w->children as it goes.
  const std::vector<HWND> children = w->children;
  for (HWND c : children) DestroyWindow(c);

  // Cleared directly, with no WM_CAPTURECHANGED or WM_KILLFOCUS sent to the window that is going
  // away.
  if (t.capture == hwnd) t.capture = nullptr;
  if (t.focus == hwnd) t.focus = nullptr;
  Unlink(*w);
  // Marks the record for code that still holds a shared pointer to it; DestroyWindow's own check
  // after WM_DESTROY relies on this flag.
  w->destroyed = true;
  t.table.Remove(ValueOf(hwnd));
  Touch();
  return TRUE;
}

BOOL IsWindow(HWND hwnd) { return Find(hwnd) != nullptr; }

BOOL IsWindowVisible(HWND hwnd) {
  Window* w = Find(hwnd);
  return w && IsShown(*w);
}

BOOL IsWindowEnabled(HWND hwnd) {
  Window* w = Find(hwnd);
  return w && !(w->style & WS_DISABLED);
}

// The result says whether the window was disabled before, not whether the call worked; an unknown
// handle also gives FALSE.
BOOL EnableWindow(HWND hwnd, BOOL enable) {
  Window* w = Find(hwnd);
  if (!w) return FALSE;
  const BOOL wasDisabled = (w->style & WS_DISABLED) != 0;
  // Nothing to change: enabling a window that is not disabled, or disabling one that is. No
  // WM_ENABLE is sent then.
  if (bool(enable) == !wasDisabled) return wasDisabled;
  if (enable)
    w->style &= ~WS_DISABLED;
  else
    w->style |= WS_DISABLED;
  Touch();
  SendMessageA(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
  return wasDisabled;
}

// Every command but SW_HIDE simply shows the window. The result is the earlier visibility, and a
// call that changes nothing sends no message.
BOOL ShowWindow(HWND hwnd, int command) {
  Window* w = Find(hwnd);
  if (!w) return FALSE;
  const BOOL wasVisible = (w->style & WS_VISIBLE) != 0;
  const bool show = command != SW_HIDE;
  if (show == bool(wasVisible)) return wasVisible;
  if (show)
    w->style |= WS_VISIBLE;
  else
    w->style &= ~WS_VISIBLE;
  Touch();
  SendMessageA(hwnd, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
  if (show) InvalidateRect(hwnd, nullptr, TRUE);
  return wasVisible;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
  Window* w = Find(hwnd);
  if (!w) return FALSE;
  w->rect = RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)};
  Touch();
  SendMessageA(hwnd, WM_MOVE, 0, MAKELPARAM(WORD(x), WORD(y)));
  // The WM_MOVE handler may have destroyed the window, so it is looked up afresh. WM_SIZE carries
  // the client size, not the outer size just set.
  if (Window* again = Find(hwnd)) {
    SendMessageA(hwnd, WM_SIZE, 0,
                 MAKELPARAM(WORD(ClientWidth(*again)), WORD(ClientHeight(*again))));
  }
  if (repaint) InvalidateRect(hwnd, nullptr, TRUE);
  return TRUE;
}

BOOL SetWindowPos(HWND hwnd, HWND /*insertAfter*/, int x, int y, int cx, int cy, UINT flags) {
  Window* w = Find(hwnd);
  if (!w) return FALSE;
  // MoveWindow needs a full rectangle, so whichever half the flags leave alone is filled in from
  // the current one.
  RECT r = w->rect;
  if (flags & SWP_NOMOVE) {
    x = r.left;
    y = r.top;
  }
  if (flags & SWP_NOSIZE) {
    cx = r.right - r.left;
    cy = r.bottom - r.top;
  }
  if (!(flags & SWP_NOMOVE) || !(flags & SWP_NOSIZE)) MoveWindow(hwnd, x, y, cx, cy, TRUE);
  if (flags & SWP_SHOWWINDOW) ShowWindow(hwnd, SW_SHOW);
  if (flags & SWP_HIDEWINDOW) ShowWindow(hwnd, SW_HIDE);
  return TRUE;
}

BOOL GetWindowRect(HWND hwnd, RECT* rect) {
  Window* w = Find(hwnd);
  if (!w || !rect) return FALSE;
  *rect = WindowRectOnScreen(*w);
  return TRUE;
}

BOOL GetClientRect(HWND hwnd, RECT* rect) {
  Window* w = Find(hwnd);
  if (!w || !rect) return FALSE;
  *rect = RECT{0, 0, ClientWidth(*w), ClientHeight(*w)};
  return TRUE;
}

BOOL ClientToScreen(HWND hwnd, POINT* point) {
  Window* w = Find(hwnd);
  if (!w || !point) return FALSE;
  const RECT c = ClientRectOnScreen(*w);
  point->x += c.left;
  point->y += c.top;
  return TRUE;
}

BOOL ScreenToClient(HWND hwnd, POINT* point) {
  Window* w = Find(hwnd);
  if (!w || !point) return FALSE;
  const RECT c = ClientRectOnScreen(*w);
  point->x -= c.left;
  point->y -= c.top;
  return TRUE;
}

// Adds up one offset, the client origin of from minus that of to, with null standing for the
// screen. From an origin of (103, 71) to one of (50, 40), every point moves by (53, 31). Both
// handles are checked before a point is touched.
int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count) {
  POINT origin{0, 0};
  if (from) {
    Window* w = Find(from);
    if (!w) return 0;
    const RECT c = ClientRectOnScreen(*w);
    origin.x += c.left;
    origin.y += c.top;
  }
  if (to) {
    Window* w = Find(to);
    if (!w) return 0;
    const RECT c = ClientRectOnScreen(*w);
    origin.x -= c.left;
    origin.y -= c.top;
  }
  for (UINT i = 0; points && i < count; ++i) {
    points[i].x += origin.x;
    points[i].y += origin.y;
  }
  // The offset is packed as two 16-bit halves, so a 0 can mean either no shift or an unknown
  // window.
  return static_cast<int>(MAKELONG(WORD(origin.x), WORD(origin.y)));
}

// A top-level window reports its owner here, so a non-null result does not prove that hwnd is a
// child.
HWND GetParent(HWND hwnd) {
  Window* w = Find(hwnd);
  if (!w) return nullptr;
  return w->parent ? w->parent : w->owner;
}

// True at any depth below parent, but false for parent itself; ownership does not count.
BOOL IsChild(HWND parent, HWND hwnd) {
  Window* w = Find(hwnd);
  while (w && w->parent) {
    if (w->parent == parent) return TRUE;
    w = Find(w->parent);
  }
  return FALSE;
}

// Unlike MouseTargetAt, this looks at direct children only and does not skip group boxes or
// statics. A point outside the client area gives null, and one that hits no child gives parent.
HWND ChildWindowFromPoint(HWND parent, POINT point) {
  Window* w = Find(parent);
  if (!w) return nullptr;
  if (point.x < 0 || point.y < 0 || point.x >= ClientWidth(*w) || point.y >= ClientHeight(*w))
    return nullptr;
  for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) {
    Window* c = Find(*it);
    if (c && (c->style & WS_VISIBLE) && PtInRect(&c->rect, point)) return c->handle;
  }
  return parent;
}

// Goes through WM_SETTEXT, so a class procedure can handle its own text; DefWindowProcA stores it
// in the record otherwise.
BOOL SetWindowTextA(HWND hwnd, LPCSTR text) {
  if (!Find(hwnd)) return FALSE;
  return static_cast<BOOL>(SendMessageA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)));
}

int GetWindowTextA(HWND hwnd, LPSTR buffer, int max) {
  if (!buffer || max <= 0) return 0;
  // Ends the string up front, so the caller gets an empty one even when the handle is unknown or
  // the procedure writes nothing.
  buffer[0] = '\0';
  return static_cast<int>(
      SendMessageA(hwnd, WM_GETTEXT, static_cast<WPARAM>(max), reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLengthA(HWND hwnd) {
  return static_cast<int>(SendMessageA(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

LONG_PTR GetWindowLongPtrA(HWND hwnd, int index) {
  Window* w = Find(hwnd);
  if (!w) return 0;
  switch (index) {
    case GWLP_WNDPROC:
      return reinterpret_cast<LONG_PTR>(w->cls->proc);
    case GWLP_HINSTANCE:
      return reinterpret_cast<LONG_PTR>(w->instance);
    case GWLP_HWNDPARENT:
      return reinterpret_cast<LONG_PTR>(w->parent ? w->parent : w->owner);
    case GWLP_ID:
      return w->id;
    case GWL_STYLE:
      return static_cast<LONG_PTR>(w->style);
    case GWL_EXSTYLE:
      return static_cast<LONG_PTR>(w->exStyle);
    case GWLP_USERDATA:
      return w->userData;
  }
  // The DWLP_ indexes mean something only for a window with dialog state, hence the second switch
  // after this check.
  if (!w->dialog) return 0;
  switch (index) {
    case DWLP_MSGRESULT:
      return w->dialog->msgResult;
    case DWLP_DLGPROC:
      return reinterpret_cast<LONG_PTR>(w->dialog->proc);
    case DWLP_USER:
      return w->dialog->user;
  }
  return 0;
}

LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value) {
  Window* w = Find(hwnd);
  if (!w) return 0;
  LONG_PTR old = 0;
  switch (index) {
    case GWLP_ID:
      old = w->id;
      w->id = static_cast<int>(value);
      return old;
    case GWL_STYLE:
      old = static_cast<LONG_PTR>(w->style);
      w->style = static_cast<DWORD>(value);
      // The kind follows the style, so changing a button's type bits turns a push button into a
      // check box at once. No message is sent and the control state stays as it was.
      w->kind = KindFor(*w->cls, w->style);
      Touch();
      return old;
    case GWL_EXSTYLE:
      old = static_cast<LONG_PTR>(w->exStyle);
      w->exStyle = static_cast<DWORD>(value);
      Touch();
      return old;
    case GWLP_USERDATA:
      old = w->userData;
      w->userData = value;
      return old;
  }
  if (!w->dialog) return 0;
  switch (index) {
    case DWLP_MSGRESULT:
      old = w->dialog->msgResult;
      w->dialog->msgResult = value;
      return old;
    case DWLP_DLGPROC:
      old = reinterpret_cast<LONG_PTR>(w->dialog->proc);
      w->dialog->proc = reinterpret_cast<DLGPROC>(value);
      return old;
    case DWLP_USER:
      old = w->dialog->user;
      w->dialog->user = value;
      return old;
  }
  return 0;
}

// Calls the procedure directly and returns its result, without passing through the message queue.
// Touch runs for every message, because a handler may change what the screen shows without saying
// so.
LRESULT SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto w = Hold(hwnd);  // kept alive while its procedure runs, even if it destroys itself
  if (!w) return 0;
  Touch();
  return w->cls->proc(hwnd, message, wParam, lParam);
}

LRESULT DefWindowProcA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* w = Find(hwnd);
  if (!w) return 0;
  switch (message) {
    case WM_SETTEXT: {
      const char* text = reinterpret_cast<const char*>(lParam);
      // The length is capped while scanning, so no more than kMaxWindowText bytes are read or
      // kept. Null text clears the title.
      w->text = text ? std::string(text, strnlen(text, kMaxWindowText)) : std::string();
      Touch();
      return TRUE;
    }
    case WM_GETTEXT: {
      char* buffer = reinterpret_cast<char*>(lParam);
      const size_t max = static_cast<size_t>(wParam);
      if (!buffer || max == 0) return 0;
      // One byte is kept for the terminator: with the text Hello and max 4, the buffer receives
      // Hel and the result is 3.
      const size_t n = std::min(w->text.size(), max - 1);
      std::memcpy(buffer, w->text.data(), n);
      buffer[n] = '\0';
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(w->text.size());
    // An empty paint still goes through BeginPaint, so the window counts as having answered
    // WM_PAINT.
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND: {
      // Dialogs show the button face; viewports are the browser's to fill.
      if (w->kind == WindowKind::kViewport) return 0;
      const RECT client{0, 0, ClientWidth(*w), ClientHeight(*w)};
      const int brush = w->dialog ? LTGRAY_BRUSH : WHITE_BRUSH;
      FillRect(reinterpret_cast<HDC>(wParam), &client, static_cast<HBRUSH>(GetStockObject(brush)));
      return 1;
    }
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_SETCURSOR: {
      // The parent has the first say, so a dialog may set the cursor over its controls.
      if (w->parent && SendMessageA(w->parent, WM_SETCURSOR, wParam, lParam)) return TRUE;
      // The parent's handler may have destroyed this window, so w is not used after that call.
      Window* again = Find(hwnd);
      if (again && LOWORD(lParam) == HTCLIENT && reinterpret_cast<HWND>(wParam) == hwnd &&
          again->cls->cursor) {
        SetCursor(again->cls->cursor);
        return TRUE;
      }
      return FALSE;
    }
    case WM_NCHITTEST:
      return HTCLIENT;
  }
  return 0;
}

// Null takes the focus from everyone. The new focus is stored before either message goes out, so
// GetFocus called from a WM_KILLFOCUS handler already names the new window. Each side is looked up
// before it is told, as the other's handler may have destroyed it.
HWND SetFocus(HWND hwnd) {
  WindowTable& t = Windows();
  if (hwnd && !Find(hwnd)) return nullptr;
  const HWND old = t.focus;
  if (old == hwnd) return old;
  t.focus = hwnd;
  Touch();
  if (old && Find(old)) SendMessageA(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
  if (hwnd && Find(hwnd)) SendMessageA(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  return old;
}

HWND GetFocus() {
  WindowTable& t = Windows();
  if (t.focus && !Find(t.focus)) t.focus = nullptr;
  return t.focus;
}

HWND SetCapture(HWND hwnd) {
  WindowTable& t = Windows();
  // An unknown or null handle changes nothing and returns the current holder; use ReleaseCapture
  // to give the capture up.
  if (!Find(hwnd)) return t.capture;
  const HWND old = t.capture;
  if (old == hwnd) return old;
  t.capture = hwnd;
  Touch();
  if (old && Find(old)) {
    SendMessageA(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
    // Wakes a loop of the old window's that waits for messages while it holds the capture.
    PostMessageA(old, WM_NULL, 0, 0);
  }
  return old;
}

BOOL ReleaseCapture() {
  WindowTable& t = Windows();
  const HWND old = t.capture;
  if (!old) return TRUE;
  // Cleared before WM_CAPTURECHANGED goes out, so a handler that calls ReleaseCapture again finds
  // nothing to release and does not recurse.
  t.capture = nullptr;
  Touch();
  if (Find(old)) {
    SendMessageA(old, WM_CAPTURECHANGED, 0, 0);
    PostMessageA(old, WM_NULL, 0, 0);
  }
  return TRUE;
}

HWND GetCapture() {
  WindowTable& t = Windows();
  if (t.capture && !Find(t.capture)) t.capture = nullptr;
  return t.capture;
}

// Reads the input state stored with the window table, not the hardware. Only the high bit is
// reported, so a held key gives a negative short; keys without a case read as up.
short GetKeyState(int virtualKey) {
  const InputState& in = Windows().input;
  bool down = false;
  switch (virtualKey) {
    case VK_SHIFT:
      down = in.keys & kKeyShift;
      break;
    case VK_CONTROL:
      down = in.keys & kKeyCtrl;
      break;
    case VK_MENU:
      down = in.keys & kKeyAlt;
      break;
    case VK_LBUTTON:
      down = in.buttons & (1u << kButtonLeft);
      break;
    case VK_RBUTTON:
      down = in.buttons & (1u << kButtonRight);
      break;
    case VK_MBUTTON:
      down = in.buttons & (1u << kButtonMiddle);
      break;
  }
  return down ? static_cast<short>(0x8000) : 0;
}

short GetAsyncKeyState(int virtualKey) { return GetKeyState(virtualKey); }

BOOL GetCursorPos(POINT* point) {
  if (!point) return FALSE;
  *point = Windows().input.cursor;
  return TRUE;
}

BOOL IntersectRect(RECT* out, const RECT* a, const RECT* b) {
  if (!out || !a || !b) return FALSE;
  // Built in a local first, so out may be the same rectangle as a or b.
  RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
         std::min(a->bottom, b->bottom)};
  // Rectangles that only touch do not intersect: 0 to 10 and 10 to 20 give left 10 and right 10,
  // which is empty.
  if (r.left >= r.right || r.top >= r.bottom) {
    *out = RECT{};
    return FALSE;
  }
  *out = r;
  return TRUE;
}

BOOL UnionRect(RECT* out, const RECT* a, const RECT* b) {
  if (!out || !a || !b) return FALSE;
  // An empty rectangle adds nothing, so its position must not stretch the result.
  if (IsRectEmpty(a)) {
    *out = *b;
  } else if (IsRectEmpty(b)) {
    *out = *a;
  } else {
    *out = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
                std::max(a->bottom, b->bottom)};
  }
  return !IsRectEmpty(out);
}

int GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXSCREEN:
      return Windows().screenWidth;
    case SM_CYSCREEN:
      return Windows().screenHeight;
    case SM_CXBORDER:
    case SM_CYBORDER:
      return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME:
      return kDialogFrame;
    case SM_CYCAPTION:
      return kCaptionHeight;
  }
  return 0;
}

// Accepts 64 to 16384 inclusive on each side; outside that it returns false and leaves the old
// size in place.
bool SetScreenSize(int width, int height) {
  if (width < 64 || height < 64 || width > 16384 || height > 16384) return false;
  Windows().screenWidth = width;
  Windows().screenHeight = height;
  Touch();
  return true;
}
