// Dialogs: templates from a module's resources turned into windows, the dialog manager's
// defaults and keys, modal loops, the control helpers, and message boxes.
#include <algorithm>
#include <cstring>

#include "host/module_resources.h"
#include "host/resources.h"
#include "host/window/window_system.h"

namespace winsys {

namespace {

// The base units of "MS Sans Serif" 8: 6 by 13 pixels. MulDiv rounds halves away from zero.
constexpr int kBaseUnitX = 6;
constexpr int kBaseUnitY = 13;

// The product is taken in 64 bits so it cannot overflow, and c must be positive. For 3 * 6 / 4 it
// computes (18 + 2) / 4 = 5, and for -3 the same with the sign put back, -5.
int MulDiv(int a, int b, int c) {
  const long long p = static_cast<long long>(a) * b;
  const long long half = c / 2;
  return static_cast<int>(p >= 0 ? (p + half) / c : -((-p + half) / c));
}
// Four horizontal units make 6 pixels and eight vertical units make 13, so a 50 by 14 button comes
// out 75 by 23 pixels.
int DuToPxX(int du) { return MulDiv(du, kBaseUnitX, 4); }
int DuToPxY(int du) { return MulDiv(du, kBaseUnitY, 8); }

// False when the module has no resources, the name is null, no dialog has that name, or its data
// does not decode. The name may be an integer id carried in a pointer, so it is not read as text
// here.
bool LoadTemplate(HINSTANCE instance, LPCSTR name, DialogTemplate* out) {
  const HostResourceTable* table = FindModuleResources(instance);
  if (!table || !name) return false;
  const ResourceEntry* e = FindResourceEntry(table, kRtDialog, ResourceId::FromPointer(name));
  return e && DecodeDialog(e->data, e->size, out);
}

HWND FirstTabStop(const Window& dialog) {
  for (HWND c : dialog.children) {
    Window* w = Find(c);
    // Tests the control's own WS_VISIBLE bit, not whether it is on screen: MakeDialog asks while
    // the dialog is still hidden.
    if (w && (w->style & WS_TABSTOP) && (w->style & WS_VISIBLE) && !(w->style & WS_DISABLED))
      return c;
  }
  return nullptr;
}

int DefaultButtonId(const Window& dialog) {
  for (HWND c : dialog.children) {
    Window* w = Find(c);
    // The button type is a number in the low style bits, not a flag, so it is masked and compared
    // whole.
    if (w && w->kind == WindowKind::kPushButton && (w->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
      return w->id;
  }
  // Returned even when no control has that id; SendCommand then sends the command without a button
  // handle.
  return IDOK;
}

// The command goes out even if no such control exists, with a null handle in lParam. That is how
// Escape and the close box reach a dialog that has no Cancel button.
void SendCommand(HWND dialog, int id) {
  SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(WORD(id), BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

LRESULT DefDlgProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* w = Find(hwnd);
  if (!w) return 0;
  switch (message) {
    case WM_CLOSE:
      // The close box is the dialog's cancel, not its destruction.
      SendCommand(hwnd, IDCANCEL);
      return 0;
    case DM_GETDEFID:
      // The id sits in the low word, where IsDialogMessageA reads it; the high word marks the
      // answer as valid.
      return MAKELRESULT(WORD(DefaultButtonId(*w)), DC_HASDEFID);
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

// The dialog window of a template, its controls made and WM_INITDIALOG sent; none when the
// template names a class that is not registered.
HWND MakeDialog(HINSTANCE instance, const DialogTemplate& t, HWND parent, DLGPROC proc,
                LPARAM param, bool modal, DialogRole role, const MessageBoxInfo* box) {
  // Checked for all controls before anything is created, so an unknown class fails without a
  // window having existed or a message having been sent.
  for (const DialogControl& c : t.controls) {
    if (!FindClass(c.className.c_str())) return nullptr;
  }
  Window* parentWindow = parent ? Find(parent) : nullptr;
  if (parent && !parentWindow) return nullptr;
  DWORD style = t.style;
  // A modal dialog is a popup whatever its template says, because RunModal relies on an owner to
  // disable.
  if (modal) style &= ~WS_CHILD;
  const bool child = (style & WS_CHILD) != 0;
  if (child && !parentWindow) return nullptr;
  if (!child) style |= WS_POPUP;

  // Made hidden and with no size: the final size needs the frame's insets, which are measured on
  // the window itself.
  const HWND hwnd = CreateWindowExA(t.exStyle, "#32770", t.caption.c_str(), style & ~WS_VISIBLE, 0,
                                    0, 0, 0, parent, nullptr, instance, nullptr);
  Window* w = Find(hwnd);
  if (!w) return nullptr;
  w->style = style & ~WS_VISIBLE;
  // Until this is set DialogWindowProc finds no procedure, so messages that arrive during creation
  // get the default handling.
  w->dialog = std::make_unique<DialogState>();
  w->dialog->proc = proc;
  w->dialog->role = role;
  w->dialog->modal = modal;
  if (role == DialogRole::kRollupPage) w->kind = WindowKind::kRollupPage;
  if (role == DialogRole::kMessageBox) {
    w->kind = WindowKind::kMessageBox;
    // MessageBoxProc reads the buttons from this copy when a command comes in.
    if (box) w->dialog->messageBox = *box;
  }

  // The template gives the client area; the frame comes on top of it.
  const RECT in = NonClientInsets(*w);
  // A template 100 units wide gives 150 pixels of client area, with the frame's left and right
  // added.
  const int width = DuToPxX(t.cx) + in.left + in.right;
  const int height = DuToPxY(t.cy) + in.top + in.bottom;
  POINT at{DuToPxX(t.x), DuToPxY(t.y)};
  // A popup's template position counts from the client area of the top-level window above the
  // given parent, unless DS_ABSALIGN makes it a screen position. A child's position stays relative
  // to its parent.
  if (!child && parentWindow && !(t.style & DS_ABSALIGN)) {
    const RECT oc = ClientRectOnScreen(*TopLevelOf(parentWindow));
    at.x += oc.left;
    at.y += oc.top;
  }
  w->rect = RECT{at.x, at.y, at.x + width, at.y + height};
  // Must follow the line that sets the rectangle, since CenterWindow works from the window's
  // current size.
  if (!child && (t.style & DS_CENTER)) CenterWindow(hwnd, w->owner);

  for (const DialogControl& c : t.controls) {
    const HWND control =
        CreateWindowExA(c.exStyle, c.className.c_str(), c.text.c_str(), c.style | WS_CHILD,
                        DuToPxX(c.x), DuToPxY(c.y), DuToPxX(c.cx), DuToPxY(c.cy), hwnd,
                        reinterpret_cast<HMENU>(static_cast<intptr_t>(c.id)), instance, nullptr);
    // One control that cannot be made undoes the whole dialog, before its procedure is ever sent
    // WM_INITDIALOG.
    if (!control) {
      DestroyWindow(hwnd);
      return nullptr;
    }
  }

  // Creating the controls runs window procedures that may have destroyed the dialog, so the
  // earlier pointer is not trusted.
  w = Find(hwnd);
  if (!w) return nullptr;
  const HWND focus = FirstTabStop(*w);
  // A nonzero answer asks for the default focus; zero says the procedure has placed the focus
  // itself. The handler may also have destroyed the chosen control, hence the IsWindow test.
  if (SendMessageA(hwnd, WM_INITDIALOG, reinterpret_cast<WPARAM>(focus), param) && focus &&
      IsWindow(focus))
    SetFocus(focus);
  w = Find(hwnd);
  if (!w) return nullptr;
  // RunModal shows a modal dialog itself. The template's style is tested because the window's own
  // copy had WS_VISIBLE removed.
  if ((t.style & WS_VISIBLE) && !modal) ShowWindow(hwnd, SW_SHOW);
  return hwnd;
}

// Disables the owner, runs the loop until the dialog ends, and answers its result.
INT_PTR RunModal(HWND hwnd, INT_PTR whenQuit) {
  // Held rather than just found, because the dialog can be destroyed inside the loop and its
  // fields are read afterwards.
  auto w = Hold(hwnd);
  if (!w) return -1;
  const HWND owner = w->owner;
  // EnableWindow answers whether the window was disabled before. The flag is set only when this
  // call did the disabling, so an inner dialog does not re-enable an owner that an outer one still
  // blocks.
  const bool disabled = owner && IsWindowEnabled(owner) && EnableWindow(owner, FALSE) == FALSE;
  const HWND focusBefore = GetFocus();
  ShowWindow(hwnd, SW_SHOW);
  // EndDialog sets ended and leaves the window alive, so its result can still be read here.
  const bool ended = RunModalLoop([&] { return w->destroyed || !w->dialog || w->dialog->ended; });
  // Stays the answer when the loop stops for some reason other than the dialog ending.
  INT_PTR result = whenQuit;
  if (ended && !w->destroyed && w->dialog) result = w->dialog->result;
  // Destroyed without EndDialog having been collected: reported as a failure.
  if (ended && w->destroyed) result = -1;
  // The owner is enabled before the dialog goes, so that it can take the activation and the focus
  // again.
  if (disabled && IsWindow(owner)) EnableWindow(owner, TRUE);
  if (!w->destroyed) DestroyWindow(hwnd);
  if (focusBefore && IsWindow(focusBefore)) SetFocus(focusBefore);
  return result;
}

// --- Message boxes -------------------------------------------------------------------------

struct BoxButton {
  int id;
  const char* text;
};

// The order is the order on screen, left to right, and the default-button number in the type
// counts along it.
std::vector<BoxButton> ButtonsFor(UINT type) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
      return {{IDOK, "OK"}, {IDCANCEL, "Cancel"}};
    case MB_ABORTRETRYIGNORE:
      return {{IDABORT, "&Abort"}, {IDRETRY, "&Retry"}, {IDIGNORE, "&Ignore"}};
    case MB_YESNOCANCEL:
      return {{IDYES, "&Yes"}, {IDNO, "&No"}, {IDCANCEL, "Cancel"}};
    case MB_YESNO:
      return {{IDYES, "&Yes"}, {IDNO, "&No"}};
    case MB_RETRYCANCEL:
      return {{IDRETRY, "&Retry"}, {IDCANCEL, "Cancel"}};
    default:
      return {{IDOK, "OK"}};
  }
}

MessageBoxIcon IconFor(UINT type) {
  // The icon is a number within the mask, not a set of flags: MB_ICONEXCLAMATION contains the bits
  // of MB_ICONHAND and MB_ICONQUESTION.
  switch (type & MB_ICONMASK) {
    case MB_ICONHAND:
      return MessageBoxIcon::kError;
    case MB_ICONQUESTION:
      return MessageBoxIcon::kQuestion;
    case MB_ICONEXCLAMATION:
      return MessageBoxIcon::kWarning;
    case MB_ICONASTERISK:
      return MessageBoxIcon::kInformation;
    default:
      return MessageBoxIcon::kNone;
  }
}

// Ends the box only for ids among its own buttons; the chosen id becomes RunModal's result and so
// MessageBoxA's answer.
INT_PTR MessageBoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM /*lParam*/) {
  Window* w = Find(hwnd);
  if (!w || !w->dialog) return FALSE;
  switch (message) {
    case WM_INITDIALOG:
      CenterWindow(hwnd, w->owner);
      return TRUE;
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      const auto& buttons = w->dialog->messageBox.buttons;
      for (const MessageBoxButtonInfo& b : buttons) {
        if (b.id == id) {
          EndDialog(hwnd, id);
          return TRUE;
        }
      }
      // Escape and the close box: a lone OK answers OK; boxes without Cancel ignore them.
      if (id == IDCANCEL && buttons.size() == 1 && buttons[0].id == IDOK) EndDialog(hwnd, IDOK);
      return TRUE;
    }
  }
  return FALSE;
}

// Lays the box out in dialog units: the icon, the text beside it, the buttons centred below.
DialogTemplate MessageBoxTemplate(const MessageBoxInfo& box, UINT type) {
  std::vector<std::string> lines;
  size_t start = 0;
  // Runs at least once, so empty text still yields one line, and a newline at the end yields an
  // empty last line.
  for (;;) {
    const size_t nl = box.text.find('\n', start);
    lines.push_back(box.text.substr(start, nl == std::string::npos ? nl : nl - start));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  // An average character is 4 dialog units wide; long lines wrap at 240.
  constexpr int kMaxTextWidth = 240;
  int textWidth = 0, textLines = 0;
  for (const std::string& l : lines) {
    const int w = static_cast<int>(l.size()) * 4;
    textWidth = std::max(textWidth, std::min(w, kMaxTextWidth));
    // Rounds up to whole rows: 150 characters are 600 units and take (600 + 239) / 240 = 3 rows.
    // An empty line would come to 0, so it is raised to 1.
    textLines += std::max(1, (w + kMaxTextWidth - 1) / kMaxTextWidth);
  }
  const bool icon = box.icon != MessageBoxIcon::kNone;
  const int iconWidth = icon ? 21 + 7 : 0;
  // Eight units per row, but never less than the 20 an icon takes.
  const int textHeight = std::max(textLines * 8, icon ? 20 : 8);
  const int buttonCount = static_cast<int>(box.buttons.size());
  // Buttons are 50 wide with gaps of 6, so two need 106; the loop below advances by the same 56.
  const int buttonsWidth = buttonCount * 50 + (buttonCount - 1) * 6;
  // The wider of text and button row wins. A lone OK under a short text gives 7 + 60 + 7 = 74
  // against 50 + 14 = 64, and the button then starts at (74 - 50) / 2 = 12.
  const int clientWidth = std::max(7 + iconWidth + std::max(textWidth, 60) + 7, buttonsWidth + 14);
  // One row without an icon puts the buttons at 7 + 8 + 10 = 25, and the client area ends at 25 +
  // 14 + 7 = 46.
  const int buttonsY = 7 + textHeight + 10;

  DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  t.cx = static_cast<int16_t>(clientWidth);
  t.cy = static_cast<int16_t>(buttonsY + 14 + 7);
  t.caption = box.caption;
  DialogControl text;
  // An id that none of the buttons has, so GetDlgItem finds the button and not the text.
  text.id = 0xFFFF;
  text.className = "Static";
  text.text = box.text;
  // SS_NOPREFIX shows an ampersand in the message as it is; in the button labels it marks the
  // access key.
  text.style = WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX;
  text.x = static_cast<int16_t>(7 + iconWidth);
  text.y = 7;
  text.cx = static_cast<int16_t>(std::max(textWidth, 60));
  text.cy = static_cast<int16_t>(textLines * 8);
  t.controls.push_back(text);
  // The second hex digit group of the type picks the default: MB_DEFBUTTON2 is 0x100 and gives
  // index 1. A number past the last button falls back to the last.
  const int defIndex = std::min(static_cast<int>((type >> 8) & 3), buttonCount - 1);
  int x = (clientWidth - buttonsWidth) / 2;
  for (int i = 0; i < buttonCount; ++i) {
    DialogControl b;
    b.id = box.buttons[static_cast<size_t>(i)].id;
    b.className = "Button";
    b.text = box.buttons[static_cast<size_t>(i)].text;
    b.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | (i == defIndex ? BS_DEFPUSHBUTTON : 0) |
              (i == 0 ? WS_GROUP : 0);
    b.x = static_cast<int16_t>(x);
    b.y = static_cast<int16_t>(buttonsY);
    b.cx = 50;
    b.cy = 14;
    t.controls.push_back(b);
    x += 56;
  }
  return t;
}

}  // namespace

HWND CreateRollupPage(HINSTANCE instance, LPCSTR templateName, HWND panel, DLGPROC proc,
                      LPARAM param, const char* title) {
  DialogTemplate t;
  if (!Find(panel) || !LoadTemplate(instance, templateName, &t)) return nullptr;
  // A page is always a visible child of the panel, whatever its template asks; WS_POPUP must go
  // because it conflicts with WS_CHILD.
  t.style = (t.style & ~WS_POPUP) | WS_CHILD | WS_VISIBLE;
  const HWND page =
      MakeDialog(instance, t, panel, proc, param, false, DialogRole::kRollupPage, nullptr);
  if (!page) return nullptr;
  if (Window* w = Find(page)) {
    // The title replaces the template's caption, even when it is null and the text becomes empty.
    w->text = title ? title : "";
    Touch();
  }
  return page;
}

// Starts with the window itself, so a dialog answers with its own handle. It climbs parents, not
// owners, so the search does not pass from a popup to the dialog that owns it.
HWND DialogOf(HWND hwnd) {
  Window* w = Find(hwnd);
  while (w) {
    if (w->dialog) return w->handle;
    w = w->parent ? Find(w->parent) : nullptr;
  }
  return nullptr;
}

LRESULT DialogWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* w = Find(hwnd);
  if (!w) return 0;
  DLGPROC proc = w->dialog ? w->dialog->proc : nullptr;
  if (proc) {
    // A nonzero answer is the message's result and ends the matter; zero asks for the default
    // handling. The procedure may have destroyed the window, so w is not used after it.
    if (INT_PTR r = proc(hwnd, message, wParam, lParam)) return r;
  }
  return DefDlgProc(hwnd, message, wParam, lParam);
}

}  // namespace winsys

using namespace winsys;

HWND CreateDialogParamA(HINSTANCE instance, LPCSTR templateName, HWND parent, DLGPROC proc,
                        LPARAM param) {
  DialogTemplate t;
  if (!LoadTemplate(instance, templateName, &t)) return nullptr;
  return CreateDialogIndirectParamA(instance, &t, parent, proc, param);
}

HWND CreateDialogIndirectParamA(HINSTANCE instance, const DialogTemplate* dialog, HWND parent,
                                DLGPROC proc, LPARAM param) {
  if (!dialog) return nullptr;
  return MakeDialog(instance, *dialog, parent, proc, param, false, DialogRole::kDialog, nullptr);
}

INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND parent, DLGPROC proc,
                        LPARAM param) {
  DialogTemplate t;
  // A result of -1 means the dialog could not be run, so a procedure that ends with -1 cannot be
  // told apart from that.
  if (!LoadTemplate(instance, templateName, &t)) return -1;
  return DialogBoxIndirectParamA(instance, &t, parent, proc, param);
}

INT_PTR DialogBoxIndirectParamA(HINSTANCE instance, const DialogTemplate* dialog, HWND parent,
                                DLGPROC proc, LPARAM param) {
  if (!dialog) return -1;
  const HWND hwnd =
      MakeDialog(instance, *dialog, parent, proc, param, true, DialogRole::kDialog, nullptr);
  if (!hwnd) return -1;
  return RunModal(hwnd, 0);
}

// Marks and hides the dialog but does not destroy it. RunModal does that once its loop has seen
// the mark; a modeless dialog stays, hidden, until someone destroys it.
BOOL EndDialog(HWND dialog, INT_PTR result) {
  Window* w = Find(dialog);
  if (!w || !w->dialog) return FALSE;
  w->dialog->ended = true;
  w->dialog->result = result;
  ShowWindow(dialog, SW_HIDE);
  // Wakes a loop that waits for the dialog's messages.
  PostMessageA(dialog, WM_NULL, 0, 0);
  return TRUE;
}

// TRUE means the message has been used up and should not be dispatched as well. Only key presses
// aimed at the dialog or a window inside it qualify.
BOOL IsDialogMessageA(HWND dialog, MSG* msg) {
  Window* d = Find(dialog);
  if (!d || !msg || !msg->hwnd) return FALSE;
  if (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd)) return FALSE;
  if (msg->message != WM_KEYDOWN) return FALSE;
  Window* target = Find(msg->hwnd);
  switch (msg->wParam) {
    case VK_ESCAPE:
      SendCommand(dialog, IDCANCEL);
      return TRUE;
    case VK_RETURN: {
      // An edit with text to commit takes its own Enter.
      if (target && (target->kind == WindowKind::kCustEdit || target->kind == WindowKind::kEdit))
        return FALSE;
      // Asked by message rather than by calling DefaultButtonId, so the dialog's own procedure can
      // name another button.
      const int id = LOWORD(SendMessageA(dialog, DM_GETDEFID, 0, 0));
      const HWND button = GetDlgItem(dialog, id);
      // A disabled default button swallows Enter instead of being pressed.
      if (button && !IsWindowEnabled(button)) return TRUE;
      SendCommand(dialog, id);
      return TRUE;
    }
    case VK_SPACE:
      if (target &&
          (target->kind == WindowKind::kPushButton || target->kind == WindowKind::kCheckBox ||
           target->kind == WindowKind::kRadioButton)) {
        SendMessageA(msg->hwnd, BM_CLICK, 0, 0);
        return TRUE;
      }
      return FALSE;
    case VK_TAB: {
      // The next control that takes the focus, round the dialog.
      const auto& kids = d->children;
      if (kids.empty()) return TRUE;
      auto at = std::find(kids.begin(), kids.end(), GetFocus());
      for (size_t step = 1; step <= kids.size(); ++step) {
        // When the focus is not on a direct child, counting starts from the last one, so the first
        // step lands on index 0. With four children and the focus on index 3, step 1 gives (3 + 1)
        // % 4 = 0 too.
        const size_t from = at == kids.end() ? kids.size() - 1 : size_t(at - kids.begin());
        Window* c = Find(kids[(from + step) % kids.size()]);
        if (c && (c->style & WS_TABSTOP) && TakesInput(*c)) {
          // The loop ends right after this, because focus handlers may change the list of
          // children.
          SetFocus(c->handle);
          break;
        }
      }
      return TRUE;
    }
  }
  return FALSE;
}

// Each edge is converted and rounded on its own, with the same fixed base units for every dialog.
BOOL MapDialogRect(HWND dialog, RECT* rect) {
  if (!Find(dialog) || !rect) return FALSE;
  *rect =
      RECT{DuToPxX(rect->left), DuToPxY(rect->top), DuToPxX(rect->right), DuToPxY(rect->bottom)};
  return TRUE;
}

LONG GetDialogBaseUnits() { return static_cast<LONG>(MAKELONG(kBaseUnitX, kBaseUnitY)); }

// Searches direct children and takes the first with the id, so a duplicate id further on is not
// reached.
HWND GetDlgItem(HWND dialog, int id) {
  Window* d = Find(dialog);
  if (!d) return nullptr;
  for (HWND c : d->children) {
    Window* w = Find(c);
    if (w && w->id == id) return c;
  }
  return nullptr;
}

int GetDlgCtrlID(HWND hwnd) {
  Window* w = Find(hwnd);
  // Ids belong to windows with a parent; a top-level window answers 0.
  return w && w->parent ? w->id : 0;
}

LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
  const HWND item = GetDlgItem(dialog, id);
  // A missing control also gives 0, which a caller cannot tell from a control that answered 0.
  return item ? SendMessageA(item, message, wParam, lParam) : 0;
}

BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text) {
  const HWND item = GetDlgItem(dialog, id);
  return item ? SetWindowTextA(item, text) : FALSE;
}

UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int max) {
  const HWND item = GetDlgItem(dialog, id);
  if (!item) {
    // Leaves an empty string, so a caller that ignores the return value does not read old
    // contents.
    if (buffer && max > 0) buffer[0] = '\0';
    return 0;
  }
  return static_cast<UINT>(GetWindowTextA(item, buffer, max));
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
  const HWND item = GetDlgItem(dialog, id);
  if (!item) return FALSE;
  SendMessageA(item, BM_SETCHECK, check, 0);
  return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
  const HWND item = GetDlgItem(dialog, id);
  return item ? static_cast<UINT>(SendMessageA(item, BM_GETCHECK, 0, 0)) : 0;
}

BOOL CheckRadioButton(HWND dialog, int first, int last, int check) {
  if (!Find(dialog)) return FALSE;
  // Both ends are included and ids without a control are skipped. A check outside the range clears
  // the whole group.
  for (int id = first; id <= last; ++id) {
    if (const HWND item = GetDlgItem(dialog, id))
      SendMessageA(item, BM_SETCHECK, id == check ? BST_CHECKED : BST_UNCHECKED, 0);
  }
  return TRUE;
}

void CenterWindow(HWND child, HWND parent) {
  Window* c = Find(child);
  if (!c) return;
  // The screen is the fallback when there is no parent or it no longer exists.
  RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  if (Window* p = parent ? Find(parent) : nullptr) area = WindowRectOnScreen(*p);
  const RECT r = WindowRectOnScreen(*c);
  const int width = r.right - r.left, height = r.bottom - r.top;
  // A window 300 wide over an area from 0 to 800 starts at 250.
  int x = area.left + (area.right - area.left - width) / 2;
  int y = area.top + (area.bottom - area.top - height) / 2;
  // Kept on the screen, its top-left corner first.
  x = std::max(0, std::min(x, GetSystemMetrics(SM_CXSCREEN) - width));
  y = std::max(0, std::min(y, GetSystemMetrics(SM_CYSCREEN) - height));
  POINT at{x, y};
  // MoveWindow takes a child's position relative to its parent, while the position so far is on
  // the screen.
  if (c->parent) ScreenToClient(c->parent, &at);
  MoveWindow(child, at.x, at.y, width, height, TRUE);
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  Window* ownerWindow = owner ? Find(owner) : nullptr;
  if (owner && !ownerWindow) return 0;
  MessageBoxInfo box;
  box.caption = caption ? caption : "Error";
  box.text = text ? text : "";
  box.icon = IconFor(type);
  for (const BoxButton& b : ButtonsFor(type)) box.buttons.push_back({b.id, b.text});
  const DialogTemplate t = MessageBoxTemplate(box, type);
  // The owner is raised to its top-level window, so that RunModal blocks all of it and not just
  // the control passed in.
  const HWND hwnd = MakeDialog(nullptr, t, ownerWindow ? TopLevelOf(ownerWindow)->handle : nullptr,
                               MessageBoxProc, 0, true, DialogRole::kMessageBox, &box);
  if (!hwnd) return 0;
  const INT_PTR r = RunModal(hwnd, 0);
  // Failure and a destroyed box both come out as 0, which is no button's id.
  return r < 0 ? 0 : static_cast<int>(r);
}

// Position and size are dialog units and are cut to 16 bits. The class name and text are stored as
// strings, so neither may be null.
DialogControl DialogChildControl(int id, const char* className, const char* text, DWORD style,
                                 int x, int y, int cx, int cy) {
  DialogControl c;
  c.id = id;
  c.className = className;
  c.text = text;
  c.style = WS_CHILD | WS_VISIBLE | style;
  c.x = static_cast<int16_t>(x);
  c.y = static_cast<int16_t>(y);
  c.cx = static_cast<int16_t>(cx);
  c.cy = static_cast<int16_t>(cy);
  return c;
}
