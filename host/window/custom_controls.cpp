// The host's spinner and edit field: their windows, the interfaces modules drive them
// through, and the display units their values are shown in.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/time.h"
#include "host/units.h"
#include "host/window/window_system.h"

namespace winsys {

namespace {

// Null both for a handle that no longer resolves and for a window of another kind. Code that has
// just sent a message looks the state up again through here, because the receiver may have
// destroyed the window.
SpinnerState* SpinnerOf(HWND hwnd) {
  Window* w = Find(hwnd);
  return w && w->kind == WindowKind::kSpinner ? w->As<SpinnerState>() : nullptr;
}

// Tests no window kind itself, unlike SpinnerOf; GetICustEdit therefore makes its own check.
EditState* EditOf(HWND hwnd) {
  Window* w = Find(hwnd);
  return w ? w->As<EditState>() : nullptr;
}

bool IsIntType(EditSpinnerType t) { return t == EDITTYPE_INT || t == EDITTYPE_POS_INT; }

// std::clamp needs min <= max, which SetLimits keeps by ordering its two arguments.
float Clamped(const SpinnerState& s, float v) {
  v = std::clamp(v, s.min, s.max);
  if (IsIntType(s.type)) v = std::round(v);
  return v;
}

float Step(const SpinnerState& s) { return SpinnerStep(s); }

}  // namespace

// With autoScale the step is one percent of the value's size: 4 at a value of 400, and never less
// than 0.001, so a spinner at zero can still leave it.
float SpinnerStep(const SpinnerState& s) {
  float step = s.scale;
  if (s.autoScale) step = std::max(std::fabs(s.value) * 0.01f, 0.001f);
  // A step below a half would round to 0 and an integer spinner would stop moving, hence the floor
  // of 1.
  if (IsIntType(s.type)) step = std::max(1.0f, std::round(step));
  return step;
}

namespace {

void ShowInEdit(HWND spinner) {
  SpinnerState* s = SpinnerOf(spinner);
  // The linked edit can be gone while the spinner lives on, so the handle is tested before use.
  if (!s || !s->edit || !Find(s->edit)) return;
  // An indeterminate spinner shows blank text but keeps its number underneath.
  const std::string text = s->indeterminate ? std::string() : FormatSpinnerValue(s->value, s->type);
  SetWindowTextA(s->edit, text.c_str());
}

// The parent gets the control's id in the low word of wParam, the detail in the high word and the
// spinner's handle in lParam. A window without a parent notifies nobody.
void SendToParent(HWND hwnd, UINT message, WORD high) {
  Window* w = Find(hwnd);
  if (!w || !w->parent) return;
  SendMessageA(w->parent, message, MAKEWPARAM(WORD(w->id), high), reinterpret_cast<LPARAM>(hwnd));
}

// Sets the value (clamped) and shows it; true when it changed.
bool Store(HWND spinner, float v) {
  SpinnerState* s = SpinnerOf(spinner);
  if (!s) return false;
  const float next = Clamped(*s, v);
  // Leaving the indeterminate state counts as a change even when the number is the same, so the
  // parent still hears of it.
  const bool changed = next != s->value || s->indeterminate;
  s->value = next;
  s->indeterminate = false;
  Touch();
  // Done even when nothing changed: typed text that clamps back to the current value must be
  // replaced by that value.
  ShowInEdit(spinner);
  return changed;
}

// A press opens a drag, moves change the value, and release, right click or lost capture closes
// it. The value and the notifications go through SpinnerBeginDrag, SpinnerUserChange and
// SpinnerEndDrag.
LRESULT SpinnerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* w = Find(hwnd);
  SpinnerState* s = SpinnerOf(hwnd);
  if (!w || !s) return DefWindowProcA(hwnd, message, wParam, lParam);
  // Sign-extended, so a captured pointer above the control gives a negative y and the drag goes
  // on.
  const int y = GET_Y_LPARAM(lParam);
  switch (message) {
    case WM_LBUTTONDOWN:
      SpinnerBeginDrag(hwnd);
      // SpinnerBeginDrag notifies the parent, whose handler may destroy this spinner, so the state
      // is fetched anew before it is written.
      if ((s = SpinnerOf(hwnd))) {
        s->dragLastY = y;
        s->dragMoved = false;
        SetCapture(hwnd);
      }
      return 0;
    case WM_MOUSEMOVE:
      if (s->dragging && GetCapture() == hwnd) {
        // Each pixel up is one step more, the step taken at the value reached so far, so an
        // auto-scaled spinner speeds up as its value grows and slows down as it shrinks.
        const int dy = s->dragLastY - y;
        // Sideways movement leaves dragMoved unset, so the release still counts as a click.
        if (dy == 0) return 0;
        // The drag fields are settled before the change below, since its notification can end in
        // the spinner's destruction. From y 50 to 47 with a step of 0.1 the value rises by 0.3.
        s->dragLastY = y;
        s->dragMoved = true;
        SpinnerUserChange(hwnd, s->value + float(dy) * Step(*s), true);
      }
      return 0;
    case WM_LBUTTONUP:
      if (!s->dragging) return 0;
      if (!s->dragMoved) {
        // A click without a drag steps by the arrow it landed on: upper half up.
        const float step = y < ClientHeight(*w) / 2 ? Step(*s) : -Step(*s);
        SpinnerUserChange(hwnd, s->value + step, true);
      }
      // If the release itself brings WM_CAPTURECHANGED, that case ends the drag and the
      // SpinnerEndDrag below finds dragging already false, so one button-up is sent, not two.
      ReleaseCapture();
      SpinnerEndDrag(hwnd, true);
      return 0;
    case WM_RBUTTONDOWN:
      if (s->dragging) {
        // Cancelled before the capture goes: losing the capture alone would accept the drag.
        SpinnerEndDrag(hwnd, false);
        ReleaseCapture();
      }
      return 0;
    case WM_CAPTURECHANGED:
      // Taking the capture again for this same window does not end the drag.
      if (s->dragging && GetCapture() != hwnd) SpinnerEndDrag(hwnd, true);
      return 0;
    case WM_DESTROY:
      // The edit may have been linked to another spinner since, so its back link is cleared only
      // if it still names this one.
      if (EditState* e = s->edit ? EditOf(s->edit) : nullptr; e && e->spinner == hwnd)
        e->spinner = nullptr;
      break;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

LRESULT CustEditProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* w = Find(hwnd);
  EditState* e = EditOf(hwnd);
  if (!w || !e) return DefWindowProcA(hwnd, message, wParam, lParam);
  switch (message) {
    case WM_KEYDOWN:
      // Enter hands the typed text over to be committed; a read-only edit ignores it.
      if (wParam == VK_RETURN && !e->readOnly) EditCommitText(hwnd, w->text);
      return 0;
    case WM_LBUTTONDOWN:
      SetFocus(hwnd);
      return 0;
    case EM_SETREADONLY:
      e->readOnly = wParam != 0;
      Touch();
      return TRUE;
    case WM_DESTROY:
      // The mirror of the spinner's WM_DESTROY: neither side is left holding the other's dead
      // handle.
      if (SpinnerState* s = e->spinner ? SpinnerOf(e->spinner) : nullptr; s && s->edit == hwnd)
        s->edit = nullptr;
      break;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

// Keeps just the handle and looks the state up on use, so a reference that outlives its window
// reads zeros and its setters do nothing.
class SpinnerRef final : public ISpinnerControl {
 public:
  explicit SpinnerRef(HWND h) : hwnd(h) {}

  HWND GetHwnd() override { return hwnd; }
  void Enable(BOOL onOff) override { EnableWindow(hwnd, onOff); }
  void Disable() override { EnableWindow(hwnd, FALSE); }
  BOOL IsEnabled() override { return IsWindowEnabled(hwnd); }

  float GetFVal() override {
    SpinnerState* s = SpinnerOf(hwnd);
    return s ? s->value : 0.0f;
  }
  int GetIVal() override {
    SpinnerState* s = SpinnerOf(hwnd);
    // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
    return s ? static_cast<int>(std::lround(s->value)) : 0;
  }
  void SetAutoScale(BOOL on) override {
    if (SpinnerState* s = SpinnerOf(hwnd)) s->autoScale = on != 0;
  }
  void SetScale(float scale) override {
    // The sign is dropped, so a negative scale cannot turn the arrows round; infinities and NaN
    // would spoil every later step.
    if (SpinnerState* s = SpinnerOf(hwnd); s && std::isfinite(scale)) {
      s->scale = std::fabs(scale);
      Touch();
    }
  }
  void SetValue(float v, int notify) override {
    // A NaN would pass through the clamp and compare unequal to itself, making each store look
    // like a change.
    if (!SpinnerOf(hwnd) || !std::isfinite(v)) return;
    const bool changed = Store(hwnd, v);
    if (notify && changed) SendToParent(hwnd, CC_SPINNER_CHANGE, FALSE);
  }
  void SetValue(int v, int notify) override { SetValue(static_cast<float>(v), notify); }
  void SetLimits(int min, int max, int limitCurValue) override {
    // Going through float, whole numbers beyond 16777216 may lose their last digit.
    SetLimits(static_cast<float>(min), static_cast<float>(max), limitCurValue);
  }
  void SetLimits(float min, float max, int limitCurValue) override {
    SpinnerState* s = SpinnerOf(hwnd);
    if (!s || std::isnan(min) || std::isnan(max)) return;
    // Limits given in reverse are accepted: 10 and 0 become the range 0 to 10.
    s->min = std::min(min, max);
    s->max = std::max(min, max);
    Touch();
    // Without limitCurValue the value may stay outside the new limits until the next store. With
    // it the value moves without any notice to the parent.
    if (limitCurValue) {
      s->value = Clamped(*s, s->value);
      ShowInEdit(hwnd);
    }
  }
  void LinkToEdit(HWND edit, EditSpinnerType type) override {
    SpinnerState* s = SpinnerOf(hwnd);
    if (!s) return;
    s->type = type;
    // The old edit lets go first, or its destruction and its Enter key would still refer to this
    // spinner.
    if (EditState* old = s->edit ? EditOf(s->edit) : nullptr; old && old->spinner == hwnd)
      old->spinner = nullptr;
    s->edit = nullptr;
    if (EditState* e = EditOf(edit)) {
      e->spinner = hwnd;
      s->edit = edit;
    }
    // Storing the value again applies the new type (2.6 becomes 3 for EDITTYPE_INT), ends the
    // indeterminate state and fills the new edit. The result is ignored, so the parent is not
    // told.
    Store(hwnd, s->value);
  }
  void SetIndeterminate(BOOL i) override {
    if (SpinnerState* s = SpinnerOf(hwnd)) {
      s->indeterminate = i != 0;
      Touch();
      ShowInEdit(hwnd);
    }
  }
  BOOL IsIndeterminate() override {
    SpinnerState* s = SpinnerOf(hwnd);
    return s && s->indeterminate;
  }
  void SetResetValue(float v) override {
    if (SpinnerState* s = SpinnerOf(hwnd)) s->resetValue = v;
  }
  void SetResetValue(int v) override { SetResetValue(static_cast<float>(v)); }

 private:
  HWND hwnd;
};

class CustEditRef final : public ICustEdit {
 public:
  explicit CustEditRef(HWND h) : hwnd(h) {}

  HWND GetHwnd() override { return hwnd; }
  void Enable(BOOL onOff) override { EnableWindow(hwnd, onOff); }
  void Disable() override { EnableWindow(hwnd, FALSE); }
  BOOL IsEnabled() override { return IsWindowEnabled(hwnd); }

  void GetText(char* text, int ct) override { GetWindowTextA(hwnd, text, ct); }
  void SetText(const char* text) override { SetWindowTextA(hwnd, text ? text : ""); }
  void SetText(int i) override { SetText(std::to_string(i).c_str()); }
  void SetText(float f, int precision) override {
    char buffer[64];
    // Nine decimals at most keep the largest float, 39 digits before the point, well within the 64
    // bytes.
    std::snprintf(buffer, sizeof buffer, "%.*f", std::clamp(precision, 0, 9),
                  static_cast<double>(f));
    SetText(buffer);
  }
  int GetInt(BOOL* valid) override {
    double v = 0;
    // Only whole numbers pass: "12.0" gives 12, "12.5" fails. The bound keeps the cast defined,
    // and it also refuses -2147483648.
    const bool ok = ParseNumber(Text(), &v) && v == std::floor(v) && std::fabs(v) < 2147483648.0;
    if (valid) *valid = ok;
    return ok ? static_cast<int>(v) : 0;
  }
  float GetFloat(BOOL* valid) override {
    double v = 0;
    const bool ok = ParseNumber(Text(), &v);
    if (valid) *valid = ok;
    return ok ? static_cast<float>(v) : 0.0f;
  }
  void SetLeading(int lead) override {
    if (EditState* e = EditOf(hwnd)) e->leading = lead;
  }
  void WantReturn(BOOL yesNo) override {
    if (EditState* e = EditOf(hwnd)) e->wantReturn = yesNo != 0;
  }
  BOOL GotReturn() override {
    EditState* e = EditOf(hwnd);
    if (!e) return FALSE;
    // Reading clears the flag, so one Return is reported once.
    const bool got = e->gotReturn;
    e->gotReturn = false;
    return got;
  }
  void GiveFocus() override { SetFocus(hwnd); }
  // Without the null test, a null handle would match when no window has the focus.
  BOOL HasFocus() override { return hwnd && GetFocus() == hwnd; }
  void SetNotifyOnKillFocus(BOOL onOff) override {
    if (EditState* e = EditOf(hwnd)) e->notifyOnKillFocus = onOff != 0;
  }
  void SetBold(BOOL onOff) override {
    if (EditState* e = EditOf(hwnd)) e->bold = onOff != 0;
  }
  void SetReadOnly(BOOL onOff) override { SendMessageA(hwnd, EM_SETREADONLY, onOff, 0); }

 private:
  std::string Text() {
    Window* w = Find(hwnd);
    return w ? w->text : std::string();
  }
  HWND hwnd;
};

}  // namespace

std::string FormatSpinnerValue(float value, EditSpinnerType type) {
  char buffer[64];
  switch (type) {
    case EDITTYPE_INT:
    case EDITTYPE_POS_INT:
      std::snprintf(buffer, sizeof buffer, "%ld", std::lround(value));
      return buffer;
    case EDITTYPE_TIME:
      // The value is held in ticks and shown in whole frames: at 160 ticks per frame, 800 shows as
      // 5.
      std::snprintf(buffer, sizeof buffer, "%ld", std::lround(value / float(GetTicksPerFrame())));
      return buffer;
    case EDITTYPE_UNIVERSE:
    case EDITTYPE_POS_UNIVERSE:
      // The returned string copies the text out of the static buffer that the next call
      // overwrites.
      return FormatUniverseValue(value);
    default:
      std::snprintf(buffer, sizeof buffer, "%.3f", static_cast<double>(value));
      return buffer;
  }
}

// The whole text, less surrounding blanks, must be one finite number; on failure *value is left as
// it was.
bool ParseNumber(const std::string& text, double* value) {
  size_t begin = 0, end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  if (begin == end || end - begin > 64) return false;
  const std::string s = text.substr(begin, end - begin);
  char* stop = nullptr;
  // strtod sets errno on a range error but does not clear it on success.
  errno = 0;
  const double v = std::strtod(s.c_str(), &stop);
  // Stopping early means trailing characters, as in "12abc". Overflow such as 1e999 and the words
  // "inf" and "nan" are refused too.
  if (stop != s.c_str() + s.size() || errno == ERANGE || !std::isfinite(v)) return false;
  if (value) *value = v;
  return true;
}

void SpinnerBeginDrag(HWND spinner) {
  SpinnerState* s = SpinnerOf(spinner);
  // A second call during a drag changes nothing, so dragStartValue stays the value a cancel must
  // bring back.
  if (!s || s->dragging) return;
  s->dragging = true;
  s->dragStartValue = s->value;
  s->dragMoved = false;
  Touch();
  SendToParent(spinner, CC_SPINNER_BUTTONDOWN, 0);
}

void SpinnerUserChange(HWND spinner, float value, bool dragging) {
  SpinnerState* s = SpinnerOf(spinner);
  if (!s) return;
  if (dragging && !s->dragging) SpinnerBeginDrag(spinner);
  // Store looks the spinner up again and returns false if the button-down notice above destroyed
  // it.
  if (Store(spinner, value)) SendToParent(spinner, CC_SPINNER_CHANGE, dragging ? TRUE : FALSE);
}

void SpinnerEndDrag(HWND spinner, bool accept) {
  SpinnerState* s = SpinnerOf(spinner);
  if (!s || !s->dragging) return;
  // Cleared before any message goes out, so a nested call from a handler returns at once.
  s->dragging = false;
  Touch();
  // On cancel the parent first learns of the restored value, then of the button-up.
  if (!accept && Store(spinner, s->dragStartValue)) SendToParent(spinner, CC_SPINNER_CHANGE, FALSE);
  SendToParent(spinner, CC_SPINNER_BUTTONUP, accept ? TRUE : FALSE);
}

void RegisterCustomControlClasses() {
  FindClass("Static");  // the standard classes first
  WindowClass cls;
  // InvalidateOne skips classes with paints false, so these windows never come to await WM_PAINT.
  cls.paints = false;
  cls.cursor = LoadCursorA(nullptr, IDC_ARROW);
  cls.name = SPINNERWINDOWCLASS;
  cls.proc = SpinnerProc;
  cls.kind = WindowKind::kSpinner;
  RegisterBuiltinClass(cls);
  cls.name = CUSTEDITWINDOWCLASS;
  cls.proc = CustEditProc;
  cls.kind = WindowKind::kCustEdit;
  cls.cursor = LoadCursorA(nullptr, IDC_IBEAM);
  RegisterBuiltinClass(cls);
}

}  // namespace winsys

using namespace winsys;

// The caller owns the reference and gives it back through ReleaseISpinner.
ISpinnerControl* GetISpinner(HWND hwnd) { return SpinnerOf(hwnd) ? new SpinnerRef(hwnd) : nullptr; }

// The cast holds only for pointers that came from GetISpinner; null is harmless.
void ReleaseISpinner(ISpinnerControl* spinner) { delete static_cast<SpinnerRef*>(spinner); }

ICustEdit* GetICustEdit(HWND hwnd) {
  Window* w = Find(hwnd);
  return w && w->kind == WindowKind::kCustEdit ? new CustEditRef(hwnd) : nullptr;
}

void ReleaseICustEdit(ICustEdit* edit) { delete static_cast<CustEditRef*>(edit); }

// The result lives in one static buffer, so a caller must copy it before formatting another value.
char* FormatUniverseValue(float value) {
  static char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.3f", static_cast<double>(value));
  // Trailing zeros go, down to one decimal.
  char* dot = std::strchr(buffer, '.');
  // "2.500" becomes "2.5" and "3.000" becomes "3.0". Infinities and NaN print without a dot and
  // are left alone.
  if (dot) {
    char* end = buffer + std::strlen(buffer) - 1;
    while (end > dot + 1 && *end == '0') *end-- = '\0';
  }
  // A tiny negative such as -0.0004 prints as "-0.000" and would otherwise show a minus sign
  // before zero.
  if (std::strcmp(buffer, "-0.0") == 0) std::strcpy(buffer, "0.0");
  return buffer;
}
