// The screen described as plain data, and the browser's input checked and queued.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host/window/ui_thread.h"
#include "host/window/window_system.h"

namespace winsys {

namespace {

std::string Hex(uint64_t v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "0x%llx", static_cast<unsigned long long>(v));
  return buffer;
}
std::string Named(HWND hwnd) { return "window " + Hex(ValueOf(hwnd)); }
std::string PointText(long x, long y) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "(%ld, %ld)", x, y);
  return buffer;
}

// A dialog stops counting as soon as it is marked ended, even if its window still exists.
bool IsModalOpen(const Window& w) {
  return w.dialog && w.dialog->modal && !w.dialog->ended && (w.style & WS_VISIBLE);
}

// Appends the window and then its children, so a parent precedes its descendants in the flat list
// and they point back to it by handle. A hidden window ends the walk, which leaves out its whole
// subtree.
void Describe(HWND hwnd, std::vector<WindowInfo>* out) {
  Window* w = Find(hwnd);
  if (!w || !(w->style & WS_VISIBLE)) return;
  WindowInfo info;
  info.handle = ValueOf(hwnd);
  info.parent = ValueOf(w->parent);
  info.owner = ValueOf(w->owner);
  info.kind = w->kind;
  info.className = w->cls->name;
  // A top-level window reports 0, since the id identifies a control only within its parent.
  info.id = w->parent ? w->id : 0;
  info.text = w->text;
  info.rect = WindowRectOnScreen(*w);
  info.client = ClientRectOnScreen(*w);
  info.style = w->style;
  info.exStyle = w->exStyle;
  info.enabled = TakesInput(*w);
  info.focused = GetFocus() == hwnd;
  if (const ButtonState* b = w->As<ButtonState>()) {
    info.checked = b->check;
    info.pushed = b->pushed;
    info.isDefault =
        w->kind == WindowKind::kPushButton && (w->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
  }
  // The low two style bits give 0 for left, 1 for centre and 2 for right. The value 3 is no
  // alignment and wraps to 0.
  if (w->kind == WindowKind::kStatic) info.textAlign = static_cast<int>(w->style & 3) % 3;
  if (w->kind == WindowKind::kEdit || w->kind == WindowKind::kCustEdit)
    info.textAlign = static_cast<int>(w->style & 3) % 3;
  if (const ListViewState* lv = w->As<ListViewState>()) {
    ListViewInfo l;
    for (const ListColumn& c : lv->columns) l.columns.push_back({c.text, c.width, c.format});
    for (const ListRow& r : lv->rows) {
      ListViewRow row;
      row.cells = r.cells;
      // Short rows are padded with empty cells: one cell under three columns becomes three. Cells
      // beyond the last column are kept.
      row.cells.resize(std::max(row.cells.size(), lv->columns.size()));
      row.selected = (r.state & LVIS_SELECTED) != 0;
      row.focused = (r.state & LVIS_FOCUSED) != 0;
      l.rows.push_back(std::move(row));
    }
    l.singleSelect = (w->style & LVS_SINGLESEL) != 0;
    l.headerHeight = (w->style & LVS_NOCOLUMNHEADER) ? 0 : kListHeaderHeight;
    l.rowHeight = kListRowHeight;
    info.listView = std::move(l);
  }
  if (const SpinnerState* s = w->As<SpinnerState>()) {
    SpinnerInfo si;
    si.value = s->value;
    si.min = s->min;
    si.max = s->max;
    // This is the step worked out by SpinnerStep, not the stored scale.
    si.scale = SpinnerStep(*s);
    si.type = s->type;
    si.indeterminate = s->indeterminate;
    si.dragging = s->dragging;
    si.edit = ValueOf(s->edit);
    info.spinner = si;
  }
  if (const EditState* e = w->As<EditState>()) {
    EditInfo ei;
    ei.readOnly = e->readOnly;
    ei.spinner = ValueOf(e->spinner);
    info.edit = ei;
  }
  if (const RichEditState* re = w->As<RichEditState>()) {
    RichEditInfo ri;
    ri.content = re->bytes;
    ri.rtf = re->rtf;
    ri.readOnly = (w->style & ES_READONLY) != 0;
    info.richEdit = std::move(ri);
  }
  if (w->dialog && w->dialog->role == DialogRole::kMessageBox)
    info.messageBox = w->dialog->messageBox;
  info.displayList = w->display.ops;
  info.displayListTruncated = w->display.truncated;
  const std::vector<HWND> children = w->children;
  out->push_back(std::move(info));
  for (HWND c : children) Describe(c, out);
}

HWND TopmostMessageBox() {
  const auto& tops = TopLevelWindows();
  // The list runs from bottom to top, so the search starts at its end.
  for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
    Window* w = Find(*it);
    if (w && IsModalOpen(*w) && w->dialog->role == DialogRole::kMessageBox) return *it;
  }
  return nullptr;
}

bool IsButtonKind(WindowKind k) {
  return k == WindowKind::kPushButton || k == WindowKind::kCheckBox ||
         k == WindowKind::kRadioButton;
}

// Mouse coordinates travel as two 16-bit halves of an LPARAM. A value such as 40000 would be read
// back as -25536, so it is refused beforehand.
bool Fits16(long long v) { return v >= -32768 && v <= 32767; }

InputResult Refuse(std::string reason) {
  InputResult r;
  r.reason = std::move(reason);
  return r;
}

InputResult Accept(HWND target) {
  InputResult r;
  r.accepted = true;
  r.target = ValueOf(target);
  return r;
}

// Accepted means queued, not carried out. The work should hold the window's handle and copies of
// values, not a Window pointer, because the window may be gone when the task runs.
InputResult Queue(HWND target, std::function<void()> work) {
  if (!PostUITask(std::move(work))) return Refuse("the UI is shutting down");
  return Accept(target);
}

POINT CenterOnScreen(const Window& w) {
  const RECT r = ClientRectOnScreen(w);
  return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

UINT MouseMessage(InputKind kind, int button) {
  // The tables are indexed by button in the order left, right, middle. ApplyMouse checks the range
  // first, since nothing here does.
  static const UINT down[] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
  static const UINT up[] = {WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP};
  static const UINT dbl[] = {WM_LBUTTONDBLCLK, WM_RBUTTONDBLCLK, WM_MBUTTONDBLCLK};
  switch (kind) {
    case InputKind::kMouseDown:
      return down[button];
    case InputKind::kMouseUp:
      return up[button];
    case InputKind::kDoubleClick:
      return dbl[button];
    default:
      return WM_MOUSEMOVE;
  }
}

// Alt has no MK_ bit, so it reaches the window only through InputState::keys.
WPARAM MouseKeys(unsigned buttons, unsigned keys) {
  WPARAM w = 0;
  if (buttons & (1u << kButtonLeft)) w |= MK_LBUTTON;
  if (buttons & (1u << kButtonRight)) w |= MK_RBUTTON;
  if (buttons & (1u << kButtonMiddle)) w |= MK_MBUTTON;
  if (keys & kKeyShift) w |= MK_SHIFT;
  if (keys & kKeyCtrl) w |= MK_CONTROL;
  return w;
}

// Takes a point in the target's client area, finds the window that should get it, and queues one
// message with the input state that belongs to it. The capture, if there is one, overrides the
// target.
InputResult ApplyMouse(const InputEvent& e, Window& target) {
  const bool buttonKind = e.kind != InputKind::kMouseMove;
  if (buttonKind && (e.button < kButtonLeft || e.button > kButtonMiddle))
    return Refuse("unknown mouse button " + std::to_string(e.button));
  // Only bits 0 to 2 are buttons.
  if (e.buttons & ~7u) return Refuse("unknown mouse buttons held: " + std::to_string(e.buttons));
  if (!Fits16(e.x) || !Fits16(e.y))
    return Refuse(PointText(e.x, e.y) + " does not fit a 16-bit coordinate");
  const RECT client = ClientRectOnScreen(target);
  // The screen point links the two coordinate systems: with the client area at (100, 50), the
  // point (10, 5) becomes (110, 55), which is then converted for the receiving window.
  POINT screen{client.left + e.x, client.top + e.y};
  HWND deliver = nullptr;
  POINT at{e.x, e.y};
  if (HWND capture = GetCapture()) {
    // The capture takes the mouse wherever it is, in its own client coordinates.
    deliver = capture;
    at = screen;
    ScreenToClient(capture, &at);
    // Checked again, because a point that fits in the target's coordinates may not fit in the
    // capture's.
    if (!Fits16(at.x) || !Fits16(at.y)) return Refuse("the point lies too far from the capture");
  } else {
    if (!TakesInput(target)) return Refuse(Named(target.handle) + " is disabled");
    const int width = ClientWidth(target), height = ClientHeight(target);
    // The far edges are outside: a client area 200 wide takes x from 0 to 199. This applies only
    // without a capture, so a drag can go on beyond the window.
    if (e.x < 0 || e.y < 0 || e.x >= width || e.y >= height) {
      char size[48];
      std::snprintf(size, sizeof size, " (%d x %d)", width, height);
      return Refuse(PointText(e.x, e.y) + " lies outside the client area of " +
                    Named(target.handle) + size);
    }
    // The receiver may be a child of the target, so its own enabled state is tested and the point
    // is converted to its client area.
    deliver = MouseTargetAt(target.handle, at);
    Window* d = Find(deliver);
    if (!d) return Refuse("nothing lies under the point");
    if (!TakesInput(*d)) return Refuse(Named(deliver) + " under the point is disabled");
    at = screen;
    ScreenToClient(deliver, &at);
  }
  unsigned held = e.buttons;
  // The state sent is the one after the event. With buttons 1, pressing button 1 gives 1 | 2 = 3,
  // and releasing it from 3 gives 1 again.
  if (e.kind == InputKind::kMouseDown || e.kind == InputKind::kDoubleClick) held |= 1u << e.button;
  if (e.kind == InputKind::kMouseUp) held &= ~(1u << e.button);
  // Stored with the message and made current when the message is retrieved, so a handler sees the
  // cursor and keys as of that event, not of later ones still queued.
  InputState state;
  state.cursor = screen;
  state.keys = e.keys;
  state.buttons = held;
  PostInputMessage(deliver, MouseMessage(e.kind, e.button), MouseKeys(held, e.keys),
                   MAKELPARAM(WORD(at.x), WORD(at.y)), state);
  return Accept(deliver);
}

InputResult ApplyList(const InputEvent& e, Window& target) {
  const ListViewState* lv = target.As<ListViewState>();
  if (!lv) return Refuse(Named(target.handle) + " is not a list view");
  if (!TakesInput(target)) return Refuse(Named(target.handle) + " is disabled");
  const int count = static_cast<int>(lv->rows.size());
  auto badRow = [&](int row) {
    return Refuse("the list view has no row " + std::to_string(row) + " (" + std::to_string(count) +
                  " rows)");
  };
  const HWND h = target.handle;
  if (e.kind == InputKind::kListDoubleClick) {
    // Here -1 is valid and means a double click on no row.
    if (e.item < -1 || e.item >= count) return badRow(e.item);
    const int row = e.item;
    return Queue(h, [h, row] { ListViewDoubleClick(h, row); });
  }
  std::vector<int> rows = e.rows;
  // The rows list takes precedence, and item is used only when it is empty. With item -1 as well,
  // an empty selection is queued.
  if (rows.empty() && e.item != -1) rows.push_back(e.item);
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i] < 0 || rows[i] >= count) return badRow(rows[i]);
    // Searches only the entries before this one: for rows 2, 5, 2 the third finds the first and
    // the request is refused.
    if (std::find(rows.begin(), rows.begin() + static_cast<ptrdiff_t>(i), rows[i]) !=
        rows.begin() + static_cast<ptrdiff_t>(i))
      return Refuse("row " + std::to_string(rows[i]) + " is named twice");
  }
  if ((target.style & LVS_SINGLESEL) && rows.size() > 1)
    return Refuse("a single-selection list view takes one row");
  return Queue(h, [h, rows] { ListViewSetSelection(h, rows); });
}

}  // namespace

}  // namespace winsys

using namespace winsys;

const char* WindowKindName(WindowKind kind) {
  switch (kind) {
    case WindowKind::kWindow:
      return "window";
    case WindowKind::kDialog:
      return "dialog";
    case WindowKind::kMessageBox:
      return "messageBox";
    case WindowKind::kRollupPage:
      return "rollupPage";
    case WindowKind::kRollupPanel:
      return "rollupPanel";
    case WindowKind::kViewport:
      return "viewport";
    case WindowKind::kStatic:
      return "static";
    case WindowKind::kFrame:
      return "frame";
    case WindowKind::kPushButton:
      return "pushButton";
    case WindowKind::kCheckBox:
      return "checkBox";
    case WindowKind::kRadioButton:
      return "radioButton";
    case WindowKind::kGroupBox:
      return "groupBox";
    case WindowKind::kEdit:
      return "edit";
    case WindowKind::kCustEdit:
      return "custEdit";
    case WindowKind::kSpinner:
      return "spinner";
    case WindowKind::kListView:
      return "listView";
    case WindowKind::kRichEdit:
      return "richEdit";
  }
  // Reached only by a value outside the enum, since each case above returns.
  return "window";
}

const char* DrawOpKindName(DrawOpKind kind) {
  switch (kind) {
    case DrawOpKind::kLine:
      return "line";
    case DrawOpKind::kPolyline:
      return "polyline";
    case DrawOpKind::kPatBlt:
      return "patBlt";
    case DrawOpKind::kFillRect:
      return "fillRect";
    case DrawOpKind::kFocusRect:
      return "focusRect";
  }
  return "line";
}

// Lengths alternate between drawn and skipped: a dash-dot pen draws 6, skips 2, draws 1 and skips
// 2, then repeats after 11. Any other style, solid included, gives an empty pattern.
std::vector<int> PenDashPattern(int style) {
  switch (style) {
    case PS_DASH:
      return {6, 3};
    case PS_DOT:
      return {1, 2};
    case PS_DASHDOT:
      return {6, 2, 1, 2};
    case PS_DASHDOTDOT:
      return {6, 2, 1, 2, 1, 2};
    default:
      return {};
  }
}

const char* MessageBoxIconName(MessageBoxIcon icon) {
  switch (icon) {
    case MessageBoxIcon::kNone:
      return "none";
    case MessageBoxIcon::kError:
      return "error";
    case MessageBoxIcon::kQuestion:
      return "question";
    case MessageBoxIcon::kWarning:
      return "warning";
    case MessageBoxIcon::kInformation:
      return "information";
  }
  return "none";
}

namespace {
// Indexed by the enum's value in both directions, so the order must match InputKind. A kind added
// without a name would leave a null pointer that ParseInputKind then compares against.
constexpr const char* kInputKindNames[kInputKindCount] = {"mouseDown",
                                                          "mouseUp",
                                                          "mouseMove",
                                                          "doubleClick",
                                                          "click",
                                                          "text",
                                                          "key",
                                                          "close",
                                                          "menuChoose",
                                                          "menuDismiss",
                                                          "messageBoxButton",
                                                          "listSelect",
                                                          "listDoubleClick",
                                                          "spinnerChange",
                                                          "spinnerRelease",
                                                          "moveWindow"};
}  // namespace

const char* InputKindName(InputKind kind) {
  const int i = static_cast<int>(kind);
  // The range is tested because an enum cast from an outside number can hold any value.
  return i >= 0 && i < kInputKindCount ? kInputKindNames[i] : "unknown";
}

// The match is exact, including case. On failure *kind is left as it was, and a null kind only
// tests the name.
bool ParseInputKind(const std::string& name, InputKind* kind) {
  for (int i = 0; i < kInputKindCount; ++i) {
    if (name == kInputKindNames[i]) {
      if (kind) *kind = static_cast<InputKind>(i);
      return true;
    }
  }
  return false;
}

ScreenSnapshot DescribeScreen() {
  ScreenSnapshot snap;
  snap.serial = Serial();
  snap.width = GetSystemMetrics(SM_CXSCREEN);
  snap.height = GetSystemMetrics(SM_CYSCREEN);
  // Copied once, so the window list and the search for the modal dialog below work from the same
  // order.
  const std::vector<HWND> tops = TopLevelWindows();
  for (HWND top : tops) Describe(top, &snap.windows);
  OpenMenuView view;
  if (OpenPopupMenu(&view)) {
    PopupMenuInfo menu;
    menu.handle = ValueOf(view.menu);
    menu.owner = ValueOf(view.owner);
    menu.position = view.position;
    menu.flags = view.flags;
    DescribeMenu(view.menu, &menu.items);
    snap.popupMenu = std::move(menu);
  }
  snap.cursor = DescribeCursor(GetCursor());
  GetCursorPos(&snap.cursorPos);
  snap.capture = ValueOf(GetCapture());
  snap.focus = ValueOf(GetFocus());
  // Walks from the top down, so with nested modal dialogs the one in front is reported. Message
  // boxes count as well.
  for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
    Window* w = Find(*it);
    if (w && IsModalOpen(*w)) {
      snap.modal = ValueOf(*it);
      break;
    }
  }
  return snap;
}

// Checks an event and either refuses it with a reason, before anything is changed or queued, or
// passes it on. An open popup menu is dealt with first, then message box answers, and then the
// kinds that need a window.
InputResult ApplyInput(const InputEvent& e) {
  const int kindIndex = static_cast<int>(e.kind);
  if (kindIndex < 0 || kindIndex >= kInputKindCount)
    return Refuse("unknown input kind " + std::to_string(kindIndex));
  if (e.keys & ~(kKeyShift | kKeyCtrl | kKeyAlt))
    return Refuse("unknown modifier keys: " + std::to_string(e.keys));

  // An open popup menu takes nothing but its own answer, as the platform's menus do.
  if (OpenPopupMenu(nullptr)) {
    switch (e.kind) {
      case InputKind::kMenuChoose: {
        std::string reason;
        // The sign is tested before the cast, which would turn -1 into 4294967295. In that case
        // reason is still empty, so the refusal has its own text.
        if (e.item < 0 || !MenuChoiceAllowed(static_cast<UINT>(e.item), &reason))
          return Refuse(e.item < 0 ? "menu ids are not negative" : reason);
        ChooseOpenMenuItem(static_cast<UINT>(e.item));
        return Accept(nullptr);
      }
      case InputKind::kMenuDismiss:
        DismissOpenMenu();
        return Accept(nullptr);
      case InputKind::kKey:
        // Escape is the one key a menu takes. Any other key falls through to the refusal.
        if (e.key == VK_ESCAPE) {
          DismissOpenMenu();
          return Accept(nullptr);
        }
        [[fallthrough]];
      default:
        return Refuse("a popup menu is open: choose an item or dismiss it");
    }
  }
  if (e.kind == InputKind::kMenuChoose || e.kind == InputKind::kMenuDismiss)
    return Refuse("no popup menu is open");

  if (e.kind == InputKind::kMessageBoxButton) {
    HWND box = nullptr;
    // The window is optional here: without one, the topmost open message box is meant.
    if (e.window) {
      box = ToHandle<HWND>(e.window);
      Window* w = Find(box);
      if (!w) return Refuse("unknown window handle " + Hex(e.window));
      if (w->kind != WindowKind::kMessageBox || !IsModalOpen(*w))
        return Refuse(Named(box) + " is not an open message box");
    } else {
      box = TopmostMessageBox();
      if (!box) return Refuse("no message box is open");
    }
    Window* w = Find(box);
    if (!TakesInput(*w)) return Refuse(Named(box) + " is disabled");
    const auto& buttons = w->dialog->messageBox.buttons;
    // The id becomes the message box's result, so only ids of buttons it really has are let
    // through.
    if (std::none_of(buttons.begin(), buttons.end(),
                     [&](const MessageBoxButtonInfo& b) { return b.id == e.item; }))
      return Refuse("the message box has no button " + std::to_string(e.item));
    EndDialog(box, e.item);
    return Accept(box);
  }

  // From here on a window handle is required, and 0 is refused without a lookup.
  const HWND named = ToHandle<HWND>(e.window);
  Window* w = e.window ? Find(named) : nullptr;
  if (!w) return Refuse("unknown window handle " + Hex(e.window));
  HWND target = named;
  if (e.control) {
    target = GetDlgItem(named, *e.control);
    if (!target) return Refuse(Named(named) + " has no control " + std::to_string(*e.control));
    // w and target have to name the same window in all that follows, so both move to the control.
    w = Find(target);
  }
  if (!IsShown(*w)) return Refuse(Named(target) + " is hidden");

  switch (e.kind) {
    case InputKind::kMouseDown:
    case InputKind::kMouseUp:
    case InputKind::kMouseMove:
    case InputKind::kDoubleClick:
      return ApplyMouse(e, *w);

    case InputKind::kClick: {
      if (!TakesInput(*w)) return Refuse(Named(target) + " is disabled");
      InputState state;
      // A click has no point of its own, so the cursor is reported at the middle of the control.
      state.cursor = CenterOnScreen(*w);
      state.keys = e.keys;
      if (IsButtonKind(w->kind)) {
        // One BM_CLICK stands for the press and the release, so no hit test or capture is
        // involved.
        PostInputMessage(target, BM_CLICK, 0, 0, state);
        return Accept(target);
      }
      if ((w->kind == WindowKind::kStatic || w->kind == WindowKind::kFrame) &&
          (w->style & SS_NOTIFY)) {
        PostInputMessage(target, WM_LBUTTONUP, 0, 0, state);
        return Accept(target);
      }
      return Refuse(Named(target) + " (" + WindowKindName(w->kind) + ") cannot be clicked");
    }

    case InputKind::kText: {
      if (w->kind != WindowKind::kEdit && w->kind != WindowKind::kCustEdit)
        return Refuse(Named(target) + " (" + WindowKindName(w->kind) + ") takes no text");
      if (!TakesInput(*w)) return Refuse(Named(target) + " is disabled");
      const EditState* edit = w->As<EditState>();
      if (edit && edit->readOnly) return Refuse(Named(target) + " is read-only");
      if (e.text.size() > kMaxInputText)
        return Refuse("the text is longer than " + std::to_string(kMaxInputText) + " bytes");
      if (e.text.find('\0') != std::string::npos) return Refuse("the text holds a NUL byte");
      // An edit tied to a living spinner takes only text that parses as a number. The null
      // argument asks for the test without the value, and Find ignores a link to a spinner that is
      // gone.
      if (edit && edit->spinner && Find(edit->spinner) && !ParseNumber(e.text, nullptr))
        return Refuse("\"" + e.text + "\" is not a number");
      std::string text = e.text;
      return Queue(target, [target, text] { EditCommitText(target, text); });
    }

    case InputKind::kKey: {
      if (e.key < 1 || e.key > 254) return Refuse("unknown virtual key " + std::to_string(e.key));
      if (!TakesInput(*w)) return Refuse(Named(target) + " is disabled");
      HWND deliver = target;
      // The key goes to the focused window if that is the target or lies inside it, so naming a
      // dialog types into its active control. Otherwise the target gets it.
      if (HWND focus = GetFocus(); focus && (focus == target || IsChild(target, focus)))
        deliver = focus;
      // Starts from the current state, because this one replaces it when the message is retrieved.
      // A fresh one would lose the cursor position and held buttons.
      InputState state = CurrentInput();
      state.keys = e.keys;
      PostInputMessage(deliver, WM_KEYDOWN, static_cast<WPARAM>(e.key), 1, state);
      // The lParam says repeat count 1, with bits 30 and 31 set for a key that was down and is now
      // released.
      PostInputMessage(deliver, WM_KEYUP, static_cast<WPARAM>(e.key), LPARAM(0xC0000001), state);
      return Accept(deliver);
    }

    case InputKind::kClose: {
      Window* top = TopLevelOf(w);
      // WS_CAPTION is made of two bits, one of them WS_BORDER. Comparing the whole value keeps a
      // window with only a border from passing as one with a title bar.
      if (!(top->style & WS_SYSMENU) || (top->style & WS_CAPTION) != WS_CAPTION)
        return Refuse(Named(top->handle) + " has no close box");
      if (!TakesInput(*top)) return Refuse(Named(top->handle) + " is disabled");
      // Only asks the window to close. Its own WM_CLOSE handling decides what happens.
      PostInputMessage(top->handle, WM_CLOSE, 0, 0, CurrentInput());
      return Accept(top->handle);
    }

    case InputKind::kListSelect:
    case InputKind::kListDoubleClick:
      return ApplyList(e, *w);

    case InputKind::kSpinnerChange:
    case InputKind::kSpinnerRelease: {
      const SpinnerState* s = w->As<SpinnerState>();
      if (!s) return Refuse(Named(target) + " (" + WindowKindName(w->kind) + ") is no spinner");
      if (!TakesInput(*w)) return Refuse(Named(target) + " is disabled");
      if (e.kind == InputKind::kSpinnerRelease) {
        if (!s->dragging) return Refuse(Named(target) + " is not being dragged");
        const bool accept = e.accept;
        return Queue(target, [target, accept] { SpinnerEndDrag(target, accept); });
      }
      // Tested as a double before the cast: 1e39 is finite but too large for a float. The first
      // test also catches NaN, which the comparison would let through.
      if (!std::isfinite(e.value) || std::fabs(e.value) > FLT_MAX)
        return Refuse("the spinner value is not a finite 32-bit number");
      const float value = static_cast<float>(e.value);
      const bool dragging = e.dragging;
      return Queue(target,
                   [target, value, dragging] { SpinnerUserChange(target, value, dragging); });
    }

    case InputKind::kMoveWindow: {
      Window* top = TopLevelOf(w);
      if ((top->style & WS_CAPTION) != WS_CAPTION)
        return Refuse(Named(top->handle) + " has no title bar");
      if (!TakesInput(*top)) return Refuse(Named(top->handle) + " is disabled");
      // Some of the title bar stays on the screen, so the window can always be dragged back.
      constexpr int kKeepVisible = 40;
      const int width = top->rect.right - top->rect.left;
      const int screenW = GetSystemMetrics(SM_CXSCREEN), screenH = GetSystemMetrics(SM_CYSCREEN);
      // For a window 300 wide on a screen 1024 wide, x is kept from -260 to 984, so 40 pixels stay
      // visible at either side. One narrower than 40 can't go left of 0.
      const int x = std::clamp(e.x, std::min(0, kKeepVisible - width), screenW - kKeepVisible);
      // The top edge never goes above the screen, and at the bottom one caption height is left.
      // The inner max keeps the range valid on a very low screen.
      const int y = std::clamp(e.y, 0, std::max(0, screenH - GetSystemMetrics(SM_CYCAPTION)));
      const HWND h = top->handle;
      return Queue(h, [h, x, y] {
        // Only the position changes: the flags make the zero size ignored and leave stacking order
        // and activation alone.
        SetWindowPos(h, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      });
    }

    default:
      // Menu and message box kinds have returned before the switch, so they never get here.
      break;
  }
  return Refuse(std::string("input kind ") + InputKindName(e.kind) + " does not apply here");
}
