// The host's custom controls: the spinner ("SpinnerControl") and the edit field ("CustEdit")
// that dialog templates name by class, and the interfaces a module drives them through. A
// module readies them once with InitCustomControls before it shows a dialog.
//
// A spinner holds a value within limits. Linked to an edit, it shows its value there and takes
// the number the user types into it. Whenever the user changes the value (dragging, clicking
// its arrows, typing into the linked edit), the spinner's parent gets CC_SPINNER_CHANGE with
// the spinner's id in LOWORD(wParam), TRUE in HIWORD(wParam) while a drag goes on, and the
// spinner's window in lParam. A drag starts with CC_SPINNER_BUTTONDOWN and ends with
// CC_SPINNER_BUTTONUP, whose HIWORD(wParam) is FALSE when the user cancelled it (the value is
// then put back, with one more CC_SPINNER_CHANGE).
#pragma once

#include "host/win.h"

// Readies the host's custom controls for the module whose handle is instance.
void InitCustomControls(HINSTANCE instance);
// Readies the platform's common controls (list views and the like).
void InitCommonControls();

// How often each was called in this process, and the handle of the last InitCustomControls.
int CustomControlsInitCount();
int CommonControlsInitCount();
HINSTANCE LastCustomControlsInstance();

inline constexpr const char* SPINNERWINDOWCLASS = "SpinnerControl";
inline constexpr const char* CUSTEDITWINDOWCLASS = "CustEdit";

inline constexpr UINT CC_SPINNER_CHANGE = WM_USER + 600;  // 1624
inline constexpr UINT CC_SPINNER_BUTTONDOWN = WM_USER + 601;
inline constexpr UINT CC_SPINNER_BUTTONUP = WM_USER + 602;
// Sent to an edit's parent when the user commits text to an edit that no spinner is linked
// to: id in LOWORD(wParam), the edit in lParam.
inline constexpr UINT WM_CUSTEDIT_ENTER = WM_USER + 685;

// How a spinner's value is kept and shown in its linked edit.
enum EditSpinnerType {
  EDITTYPE_INT = 1,
  EDITTYPE_FLOAT = 2,
  EDITTYPE_UNIVERSE = 3,  // a float in the host's display units
  EDITTYPE_POS_INT = 4,
  EDITTYPE_POS_FLOAT = 5,
  EDITTYPE_POS_UNIVERSE = 6,
  EDITTYPE_TIME = 7,  // ticks, shown as frames
};

// What every custom control answers. An interface stays bound to its window's handle: once the
// window is gone its calls do nothing and answer 0.
class ICustomControl {
 public:
  virtual HWND GetHwnd() = 0;
  virtual void Enable(BOOL onOff = TRUE) = 0;
  virtual void Disable() = 0;
  virtual BOOL IsEnabled() = 0;

 protected:
  ~ICustomControl() = default;
};

class ISpinnerControl : public ICustomControl {
 public:
  virtual float GetFVal() = 0;
  // Rounded to the nearest integer.
  virtual int GetIVal() = 0;
  // With auto scale on, a drag step is one hundredth of the value's size (at least 0.001 for
  // floats, 1 for integers); otherwise the scale set.
  virtual void SetAutoScale(BOOL on = TRUE) = 0;
  virtual void SetScale(float s) = 0;
  // The value is clamped to the limits; notify TRUE sends CC_SPINNER_CHANGE as a user change
  // would, FALSE sends nothing. The linked edit shows the new value either way.
  virtual void SetValue(float v, int notify) = 0;
  virtual void SetValue(int v, int notify) = 0;
  // limitCurValue TRUE clamps the current value into the new limits at once.
  virtual void SetLimits(int min, int max, int limitCurValue = TRUE) = 0;
  virtual void SetLimits(float min, float max, int limitCurValue = TRUE) = 0;
  // Shows the value in edit (a "CustEdit" window) formatted for type: floats with three
  // decimals, integers as they are, times as frames.
  virtual void LinkToEdit(HWND edit, EditSpinnerType type) = 0;
  // An indeterminate spinner shows no value until it is set.
  virtual void SetIndeterminate(BOOL i = TRUE) = 0;
  virtual BOOL IsIndeterminate() = 0;
  virtual void SetResetValue(float v) = 0;
  virtual void SetResetValue(int v) = 0;

 protected:
  ~ISpinnerControl() = default;
};

class ICustEdit : public ICustomControl {
 public:
  // Copies at most ct - 1 characters and terminates.
  virtual void GetText(char* text, int ct) = 0;
  virtual void SetText(const char* text) = 0;
  virtual void SetText(int i) = 0;
  // Fixed-point with precision decimals.
  virtual void SetText(float f, int precision = 3) = 0;
  // The text as a number; *valid (when given) says whether it was one.
  virtual int GetInt(BOOL* valid = nullptr) = 0;
  virtual float GetFloat(BOOL* valid = nullptr) = 0;
  virtual void SetLeading(int lead) = 0;
  virtual void WantReturn(BOOL yesNo) = 0;
  virtual BOOL GotReturn() = 0;
  virtual void GiveFocus() = 0;
  virtual BOOL HasFocus() = 0;
  virtual void SetNotifyOnKillFocus(BOOL onOff) = 0;
  virtual void SetBold(BOOL onOff) = 0;
  virtual void SetReadOnly(BOOL onOff) = 0;

 protected:
  ~ICustEdit() = default;
};

// The interface of a spinner (or edit) window, or none when hwnd is not one. Each call makes a
// new interface that the caller gives back with the Release call.
ISpinnerControl* GetISpinner(HWND hwnd);
void ReleaseISpinner(ISpinnerControl* spinner);
ICustEdit* GetICustEdit(HWND hwnd);
void ReleaseICustEdit(ICustEdit* edit);
