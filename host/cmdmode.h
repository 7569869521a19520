// Command modes: what the viewports do with the mouse. The editing interface keeps a stack of
// modes; the one on top is active, and its mouse callback receives the viewports' mouse input
// as numbered points of a mouse cycle.
#pragma once

#include <cstdint>

#include "host/ipoint2.h"
#include "host/windows.h"

// Mouse messages of a command mode's callback.
inline constexpr int MOUSE_ABORT = 0;     // the cycle was cancelled (right button)
inline constexpr int MOUSE_POINT = 1;     // a point of the cycle: button down, button up
inline constexpr int MOUSE_MOVE = 2;      // the mouse moved with a button held
inline constexpr int MOUSE_DBLCLICK = 3;  // a double click
inline constexpr int MOUSE_INIT = 4;      // the mode became active
inline constexpr int MOUSE_UNINIT = 5;    // the mode stopped being active
inline constexpr int MOUSE_FREEMOVE = 6;  // the mouse moved with no button held

// Key and button flags passed with each mouse message.
inline constexpr int MOUSE_SHIFT = 1;
inline constexpr int MOUSE_CTRL = 2;
inline constexpr int MOUSE_ALT = 4;
inline constexpr int MOUSE_LBUTTON = 8;
inline constexpr int MOUSE_MBUTTON = 16;
inline constexpr int MOUSE_RBUTTON = 32;

class MouseCallBack {
 public:
  virtual ~MouseCallBack() = default;
  // One mouse message for the viewport window hwnd; m is in that window's client pixels, point
  // the index of the point within the current cycle. Answering FALSE ends the cycle.
  virtual int proc(HWND hwnd, int msg, int point, int flags, IPoint2 m) = 0;
  // The viewport was panned by offset pixels while the cycle went on.
  virtual void pan(IPoint2 /*offset*/) {}
  virtual int override(int mode) { return mode; }
};

class ChangeForegroundCallback;
// Predefined answers of CommandMode::ChangeFGProc: constants that convert to the callback
// pointers the host recognises.
struct PredefinedForegroundCallback {
  uintptr_t value;
  operator ChangeForegroundCallback*() const {  // NOLINT: converts like the pointer
    return reinterpret_cast<ChangeForegroundCallback*>(value);
  }
};
inline constexpr PredefinedForegroundCallback CHANGE_FG_SELECTED{1};
inline constexpr PredefinedForegroundCallback CHANGE_FG_ANIMATED{2};

class CommandMode {
 public:
  virtual int Class() = 0;
  virtual int SuperClass() { return 0; }
  virtual int ID() = 0;
  // The callback for the viewports, and in *numPoints the points of one mouse cycle: with 2,
  // button down is point 0 and button up point 1.
  virtual MouseCallBack* MouseProc(int* numPoints) = 0;
  virtual ChangeForegroundCallback* ChangeFGProc() = 0;
  virtual BOOL ChangeFG(CommandMode* oldMode) = 0;
  virtual void EnterMode() = 0;
  virtual void ExitMode() = 0;

 protected:
  // Modes belong to whoever pushes them, usually as module-wide instances that need no
  // destruction; the host never deletes one.
  ~CommandMode() = default;
};
