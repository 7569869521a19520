// The curve editor: dialog 109, run modally by the Bone Editor on a copy of one bone's curve. It
// draws the curve as a graph inside frame 1026, lets the user drag the four control points,
// switch the type between Linear and Smooth, and set the visible range with four spinners. The
// copy is edited in place; the caller writes it back only when the dialog ends with OK.
#pragma once

#include <cstdint>

#include "host/win.h"

class BoneCurve;

// The visible range of the graph: one setting for every curve and every opening of the dialog,
// kept for the module's lifetime and never saved.
struct CurveViewRange {
  float xMin;
  float xMax;
  float yMin;
  float yMax;
};
extern CurveViewRange curveViewRange;
// Zero until the dialog first opens in this module lifetime; the defaults are set then.
extern uint8_t curveViewRangeSet;

// Curve values to pixels of the dialog's client area and back, for the range in curveViewRange.
// Built afresh for every paint, cursor query and button press, from the frame's current place.
struct CurveGraph {
  HWND frame = nullptr;  // control 1026
  // The frame's client rectangle in the dialog's client coordinates, 1 pixel in on every side.
  RECT graphRect;
  float scaleX = 0.0f;  // pixels per curve unit
  float scaleY = 0.0f;

  void Init(HWND dialog);
  // Truncated toward zero. A value that maps outside the int range a display list can carry
  // (or to no number at all) gives a pixel far off every window instead.
  int ToPixelX(float x) const;
  int ToPixelY(float y) const;
  float FromPixelX(int px) const;
  float FromPixelY(int py) const;
};

// Spans narrower than this are drawn as this wide (keeping their direction), so equal limits
// never make a scale infinite; it is the spinners' finest step.
inline constexpr float kMinCurveViewSpan = 0.001f;

// The dialog procedure of template 109. lParam of WM_INITDIALOG is the BoneCurve to edit, which
// must outlive the dialog. Ends with 1 (OK) or 2 (Cancel).
INT_PTR CurveEditorDlgProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
