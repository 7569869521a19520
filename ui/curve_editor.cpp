#include "ui/curve_editor.h"

#include <cmath>

#include "engine/bone_curve.h"
#include "host/custcont.h"
#include "host/units.h"
#include "resources/resource.h"

CurveViewRange curveViewRange;
uint8_t curveViewRangeSet = 0;

namespace {

// Margins inside graphRect, so that points on the range's edges stay clear of the frame.
constexpr int kMarginX = 7;
constexpr int kMarginY = 5;
// A control point is under the mouse within this many pixels on both axes.
constexpr int kHitTolerance = 3;
// Half the size of a control point's cross.
constexpr int kCrossArm = 3;
constexpr int kSampleCapacity = 100;
constexpr COLORREF kGridColor = 0x00FF0000;   // blue
constexpr COLORREF kCrossColor = 0x000000FF;  // red
constexpr float kLimitLow = -5.0f;
constexpr float kLimitHigh = 6.0f;
// Pixels stay within this, far off every window but well inside an int and a display list.
constexpr double kPixelLimit = 1 << 24;

// One row per view limit: the limit, its edit, spinner and corner label.
struct LimitRow {
  float CurveViewRange::*limit;
  int edit;
  int spinner;
  int label;
};
constexpr LimitRow kLimitRows[] = {
    {&CurveViewRange::xMin, IDC_XMIN_EDIT, IDC_XMIN_SPIN, IDC_LABEL_XMIN},
    {&CurveViewRange::xMax, IDC_XMAX_EDIT, IDC_XMAX_SPIN, IDC_LABEL_XMAX},
    {&CurveViewRange::yMin, IDC_YMIN_EDIT, IDC_YMIN_SPIN, IDC_LABEL_YMIN},
    {&CurveViewRange::yMax, IDC_YMAX_EDIT, IDC_YMAX_SPIN, IDC_LABEL_YMAX},
};

// The span of an axis as the scale divides by it: never zero, so equal limits draw as a very
// narrow range instead of an infinite scale; crossed limits keep their sign and mirror.
float Span(float min, float max) {
  const float span = max - min;
  if (std::fabs(span) >= kMinCurveViewSpan) return span;
  return span < 0.0f ? -kMinCurveViewSpan : kMinCurveViewSpan;
}

int ToPixel(double value) {
  if (std::isnan(value)) return static_cast<int>(-kPixelLimit);
  if (value > kPixelLimit) value = kPixelLimit;
  if (value < -kPixelLimit) value = -kPixelLimit;
  return static_cast<int>(value);  // truncates toward zero
}

BoneCurve* CurveOf(HWND dialog) {
  return reinterpret_cast<BoneCurve*>(GetWindowLongPtrA(dialog, GWL_USERDATA));
}

// The frame's client rectangle in the dialog's client coordinates: the area a change repaints.
RECT FrameArea(HWND dialog) {
  RECT r{};
  const HWND frame = GetDlgItem(dialog, IDC_CURVE_GRAPH);
  if (frame == nullptr) return r;
  GetClientRect(frame, &r);
  POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
  MapWindowPoints(frame, dialog, corners, 2);
  return RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
}

void InvalidateGraph(HWND dialog) {
  const RECT area = FrameArea(dialog);
  InvalidateRect(dialog, &area, FALSE);
}

// The first control point within the tolerance of (mx, my), or -1.
int HitPoint(const CurveGraph& g, const BoneCurve& curve, int mx, int my) {
  for (int i = 0; i < 4; ++i) {
    const int px = g.ToPixelX(curve.points[i].x);
    const int py = g.ToPixelY(curve.points[i].y);
    if (px >= mx - kHitTolerance && px <= mx + kHitTolerance && py >= my - kHitTolerance &&
        py <= my + kHitTolerance)
      return i;
  }
  return -1;
}

void ShowLimit(HWND dialog, const LimitRow& row) {
  SetDlgItemTextA(dialog, row.label, FormatUniverseValue(curveViewRange.*row.limit));
}

void InitDialog(HWND dialog, BoneCurve* curve) {
  CenterWindow(dialog, GetParent(dialog));
  SetWindowLongPtrA(dialog, GWL_USERDATA, reinterpret_cast<LONG_PTR>(curve));
  if (!curveViewRangeSet) {
    curveViewRange = CurveViewRange{-0.25f, 1.25f, 0.0f, 1.1f};
    curveViewRangeSet = 1;
  }
  for (const LimitRow& row : kLimitRows) {
    ShowLimit(dialog, row);
    ISpinnerControl* spinner = GetISpinner(GetDlgItem(dialog, row.spinner));
    if (spinner == nullptr) continue;
    spinner->SetLimits(kLimitLow, kLimitHigh, TRUE);
    spinner->SetAutoScale(TRUE);
    spinner->LinkToEdit(GetDlgItem(dialog, row.edit), EDITTYPE_FLOAT);
    spinner->SetValue(curveViewRange.*row.limit, FALSE);
    ReleaseISpinner(spinner);
  }
  const bool linear = curve == nullptr || curve->type == Linear;
  CheckRadioButton(dialog, IDC_LINEAR, IDC_SMOOTH, linear ? IDC_LINEAR : IDC_SMOOTH);
}

void Paint(HWND dialog) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(dialog, &ps);
  if (dc == nullptr) return;
  CurveGraph g;
  g.Init(dialog);
  const RECT& r = g.graphRect;
  PatBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, WHITENESS);
  HRGN clip = CreateRectRgn(r.left, r.top, r.right, r.bottom);
  SelectClipRgn(dc, clip);

  HPEN gridPen = CreatePen(PS_DOT, 1, kGridColor);
  HGDIOBJ before = SelectObject(dc, gridPen);
  const CurveViewRange& v = curveViewRange;
  for (float x = std::ceil(v.xMin); x <= std::floor(v.xMax); x += 1.0f) {
    const int px = g.ToPixelX(x);
    MoveToEx(dc, px, r.top, nullptr);
    LineTo(dc, px, r.bottom);
  }
  for (float y = std::ceil(v.yMin); y <= std::floor(v.yMax); y += 1.0f) {
    const int py = g.ToPixelY(y);
    MoveToEx(dc, r.left, py, nullptr);
    LineTo(dc, r.right, py);
  }
  SelectObject(dc, before);
  DeleteObject(gridPen);

  if (BoneCurve* curve = CurveOf(dialog)) {
    CurvePoint samples[kSampleCapacity];
    const int n = curve->SampleForDisplay(samples, kSampleCapacity);
    if (n > 0) {
      POINT pixels[kSampleCapacity];
      for (int i = 0; i < n; ++i)
        pixels[i] = POINT{g.ToPixelX(samples[i].x), g.ToPixelY(samples[i].y)};
      Polyline(dc, pixels, n);
    }

    HPEN crossPen = CreatePen(PS_SOLID, 1, kCrossColor);
    before = SelectObject(dc, crossPen);
    for (const CurvePoint& p : curve->points) {
      const int px = g.ToPixelX(p.x), py = g.ToPixelY(p.y);
      MoveToEx(dc, px - kCrossArm, py - kCrossArm, nullptr);
      LineTo(dc, px + kCrossArm, py + kCrossArm);
      MoveToEx(dc, px + kCrossArm, py - kCrossArm, nullptr);
      LineTo(dc, px - kCrossArm, py + kCrossArm);
    }
    SelectObject(dc, before);
    DeleteObject(crossPen);
  }
  SelectClipRgn(dc, nullptr);
  DeleteObject(clip);
  EndPaint(dialog, &ps);
}

void SetCursorForPoint(HWND dialog) {
  CurveGraph g;
  g.Init(dialog);
  POINT at;
  GetCursorPos(&at);
  ScreenToClient(dialog, &at);
  const BoneCurve* curve = CurveOf(dialog);
  const bool over = curve != nullptr && HitPoint(g, *curve, at.x, at.y) >= 0;
  SetCursor(LoadCursorA(nullptr, over ? IDC_SIZEALL : IDC_ARROW));
}

// A mouse message's position in the dialog's client coordinates. With the capture held they are
// the dialog's own; one queued for a control before the capture was taken is mapped over.
POINT DialogPoint(HWND dialog, const MSG& msg) {
  POINT p{GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)};
  if (msg.hwnd != dialog) MapWindowPoints(msg.hwnd, dialog, &p, 1);
  return p;
}

// The button press: drags the control point under the mouse until the button comes up (commit),
// Escape or the right button (cancel), or the capture goes elsewhere (commit where the mouse
// was last seen). Nothing is drawn while the point moves.
void DragPoint(HWND dialog, LPARAM lParam) {
  BoneCurve* curve = CurveOf(dialog);
  if (curve == nullptr) return;
  CurveGraph g;
  g.Init(dialog);
  int mx = GET_X_LPARAM(lParam), my = GET_Y_LPARAM(lParam);
  const int i = HitPoint(g, *curve, mx, my);
  if (i < 0) return;
  const int dx = g.ToPixelX(curve->points[i].x) - mx;
  const int dy = g.ToPixelY(curve->points[i].y) - my;

  SetCapture(dialog);
  bool commit = true;
  bool done = false;
  while (!done && GetCapture() == dialog) {
    MSG msg;
    const BOOL got = GetMessageA(&msg, dialog, 0, 0);
    if (got == 0) {
      PostQuitMessage(static_cast<int>(msg.wParam));  // the loops outside end too
      break;
    }
    if (got < 0) break;  // the dialog is gone
    switch (msg.message) {
      case WM_KEYDOWN:
        if (msg.wParam == VK_ESCAPE) {
          commit = false;
          done = true;
        }
        break;
      case WM_MOUSEMOVE:
      case WM_LBUTTONUP: {
        // The release's own position counts too: input from the page may bring no move
        // before it.
        const POINT p = DialogPoint(dialog, msg);
        mx = p.x;
        my = p.y;
        done = msg.message == WM_LBUTTONUP;
        break;
      }
      case WM_RBUTTONDOWN:
        commit = false;
        done = true;
        break;
      default:
        DispatchMessageA(&msg);
        break;
    }
  }

  if (commit) {
    CurvePoint& p = curve->points[i];
    p.x = g.FromPixelX(mx + dx);
    p.y = g.FromPixelY(my + dy);
    // Points stay in x order; equal neighbours are allowed. y is free.
    if (i > 0 && p.x < curve->points[i - 1].x)
      p.x = curve->points[i - 1].x;
    else if (i < 3 && p.x > curve->points[i + 1].x)
      p.x = curve->points[i + 1].x;
    InvalidateGraph(dialog);
  }
  // Only our own capture: another window may have taken it, which is what ended the loop.
  if (GetCapture() == dialog) ReleaseCapture();
}

void SetType(HWND dialog, CurveType type) {
  BoneCurve* curve = CurveOf(dialog);
  if (curve == nullptr || curve->type == type) return;
  curve->type = type;
  InvalidateGraph(dialog);
}

void LimitChanged(HWND dialog, int spinnerId) {
  for (const LimitRow& row : kLimitRows) {
    if (row.spinner != spinnerId) continue;
    ISpinnerControl* spinner = GetISpinner(GetDlgItem(dialog, row.spinner));
    if (spinner == nullptr) return;
    curveViewRange.*row.limit = spinner->GetFVal();
    ReleaseISpinner(spinner);
    ShowLimit(dialog, row);
    InvalidateGraph(dialog);
    return;
  }
}

}  // namespace

void CurveGraph::Init(HWND dialog) {
  frame = GetDlgItem(dialog, IDC_CURVE_GRAPH);
  graphRect = FrameArea(dialog);
  InflateRect(&graphRect, -1, -1);
  const CurveViewRange& v = curveViewRange;
  const int width = graphRect.right - graphRect.left - 2 * kMarginX;
  const int height = graphRect.bottom - graphRect.top - 2 * kMarginY;
  scaleX = static_cast<float>(width / Span(v.xMin, v.xMax));
  scaleY = static_cast<float>(height / Span(v.yMin, v.yMax));
}

int CurveGraph::ToPixelX(float x) const {
  return ToPixel(graphRect.left + kMarginX +
                 (static_cast<double>(x) - curveViewRange.xMin) * scaleX);
}

int CurveGraph::ToPixelY(float y) const {
  return ToPixel(graphRect.top + kMarginY +
                 (static_cast<double>(curveViewRange.yMax) - y) * scaleY);
}

// A graph too small to have a scale maps every pixel to the range's start.
float CurveGraph::FromPixelX(int px) const {
  if (scaleX == 0.0f) return curveViewRange.xMin;
  return static_cast<float>(static_cast<double>(px - graphRect.left - kMarginX) / scaleX +
                            curveViewRange.xMin);
}

float CurveGraph::FromPixelY(int py) const {
  if (scaleY == 0.0f) return curveViewRange.yMax;
  return static_cast<float>(curveViewRange.yMax -
                            static_cast<double>(py - graphRect.top - kMarginY) / scaleY);
}

INT_PTR CurveEditorDlgProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG:
      InitDialog(hWnd, reinterpret_cast<BoneCurve*>(lParam));
      return TRUE;
    case WM_PAINT:
      Paint(hWnd);
      return FALSE;
    case WM_SETCURSOR:
      SetCursorForPoint(hWnd);
      return TRUE;
    case WM_LBUTTONDOWN:
      DragPoint(hWnd, lParam);
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
        case IDCANCEL:
          EndDialog(hWnd, LOWORD(wParam));
          break;
        case IDC_LINEAR:
          SetType(hWnd, Linear);
          break;
        case IDC_SMOOTH:
          SetType(hWnd, Smooth);
          break;
      }
      return TRUE;
    case CC_SPINNER_CHANGE:
      LimitChanged(hWnd, LOWORD(wParam));
      return FALSE;
  }
  return FALSE;
}
