// The editing interface the stage owns: time and redraws, command modes and their mouse
// cycles in the viewports, the viewports themselves, and the command panel's rollup pages.
#include "host/window/host_interface.h"

#include <algorithm>
#include <unordered_map>

#include "host/scene.h"
#include "host/window/window_system.h"

namespace {

// Which interface a viewport or command panel window belongs to.
std::unordered_map<HWND, HostInterface*>& Owners() {
  // Allocated once and never freed, so a window procedure that runs during program shutdown can
  // still look things up in it.
  static auto* owners = new std::unordered_map<HWND, HostInterface*>();
  return *owners;
}

constexpr int kPageGap = 4;

// A window gets its entry only after CreateWindowExA has returned and loses it before
// DestroyWindow. Messages sent during creation, or during a teardown started by the interface,
// therefore take the default path.
LRESULT ViewportProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto it = Owners().find(hwnd);
  if (it != Owners().end()) return it->second->ViewportMessage(hwnd, message, wParam, lParam);
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

LRESULT PanelProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

void RegisterHostClasses() {
  winsys::FindClass("Static");  // the standard classes first
  winsys::WindowClass cls;
  cls.name = "Viewport";
  cls.proc = ViewportProc;
  cls.kind = WindowKind::kViewport;
  cls.cursor = LoadCursorA(nullptr, IDC_ARROW);
  cls.paints = true;
  // Without this style Windows sends a second WM_LBUTTONDOWN instead of WM_LBUTTONDBLCLK, and the
  // double click case of ViewportMessage would not be reached.
  cls.style = CS_DBLCLKS;
  winsys::RegisterBuiltinClass(cls);
  // The same structure is reused, so fields not set again here, such as the cursor, carry over to
  // the panel class.
  cls.name = "RollupPanel";
  cls.proc = PanelProc;
  cls.kind = WindowKind::kRollupPanel;
  cls.paints = false;
  cls.style = 0;
  winsys::RegisterBuiltinClass(cls);
}

int KeyFlags(WPARAM wParam) {
  int flags = 0;
  if (wParam & MK_SHIFT) flags |= MOUSE_SHIFT;
  if (wParam & MK_CONTROL) flags |= MOUSE_CTRL;
  // The wParam of a mouse message has no bit for Alt, so its state is read from the keyboard.
  if (GetKeyState(VK_MENU) < 0) flags |= MOUSE_ALT;
  if (wParam & MK_LBUTTON) flags |= MOUSE_LBUTTON;
  if (wParam & MK_MBUTTON) flags |= MOUSE_MBUTTON;
  if (wParam & MK_RBUTTON) flags |= MOUSE_RBUTTON;
  return flags;
}

}  // namespace

HostInterface::HostInterface() { RegisterHostClasses(); }

// Only the top mode needs deactivating, because a mode below it was already exited when another
// was pushed over it. This comes first, while the viewports still exist for the callback's last
// messages.
HostInterface::~HostInterface() {
  if (!modes.empty()) Deactivate(modes.back());
  modes.clear();
  // Iterates over a copy, so a page that changes the list while it is being destroyed does not
  // upset the loop.
  for (HWND page : std::vector<HWND>(pages)) DestroyWindow(page);
  pages.clear();
  for (const Viewport& v : viewports) {
    Owners().erase(v.window);
    DestroyWindow(v.window);
  }
  viewports.clear();
  if (panel) {
    Owners().erase(panel);
    DestroyWindow(panel);
  }
}

void HostInterface::SetTime(TimeValue t, BOOL redraw) {
  time = t;
  if (redraw) RedrawViews(t);
}

// Requests add up until TakeRedrawRequests collects them: the count grows with each call, while
// time and flags keep only the latest values. Two calls for times 0 and 160 leave a count raised
// by 2 and a time of 160.
void HostInterface::RedrawViews(TimeValue t, DWORD vpFlags, ReferenceTarget* /*change*/) {
  redraws.count++;
  redraws.time = t;
  redraws.flags = vpFlags;
  winsys::Touch();
  for (const Viewport& v : viewports) InvalidateRect(v.window, nullptr, TRUE);
}

HostInterface::RedrawRequests HostInterface::TakeRedrawRequests() {
  RedrawRequests r = redraws;
  redraws = RedrawRequests{};
  return r;
}

// --- Command modes -----------------------------------------------------------------------

void HostInterface::Activate(CommandMode* m) {
  // EnterMode runs before the mouse callback is fetched, so a mode may set up its callback there.
  // Deactivate mirrors the order: MOUSE_UNINIT first, ExitMode last.
  if (!m) return;
  m->EnterMode();
  int points = 0;
  if (MouseCallBack* proc = m->MouseProc(&points))
    proc->proc(activeViewport, MOUSE_INIT, 0, 0, IPoint2(0, 0));
}

void HostInterface::Deactivate(CommandMode* m) {
  if (!m) return;
  // A running cycle is aborted before MOUSE_UNINIT, so the callback gets MOUSE_ABORT while it is
  // still initialised.
  if (cycle.active && cycle.mode == m) AbortCycle();
  int points = 0;
  if (MouseCallBack* proc = m->MouseProc(&points))
    proc->proc(activeViewport, MOUSE_UNINIT, 0, 0, IPoint2(0, 0));
  m->ExitMode();
}

void HostInterface::EndCycle() {
  // The cycle is cleared before the capture is released. ReleaseCapture sends WM_CAPTURECHANGED at
  // once, and ViewportMessage would take it for a cancel if the cycle were still active.
  const HWND window = cycle.window;
  cycle = Cycle{};
  if (window && GetCapture() == window) ReleaseCapture();
}

void HostInterface::AbortCycle() {
  if (!cycle.active) return;
  // EndCycle wipes the fields, so the copy supplies the window, point index and last position for
  // the callback.
  const Cycle was = cycle;
  // Ended first: whatever the callback does cannot reach this cycle again.
  EndCycle();
  int points = 0;
  if (MouseCallBack* proc = was.mode->MouseProc(&points))
    proc->proc(was.window, MOUSE_ABORT, was.point, 0, was.last);
}

void HostInterface::PushCommandMode(CommandMode* m) {
  // Only the top is compared, so a mode may sit in the stack more than once, as in A, B, A.
  if (!m || (!modes.empty() && modes.back() == m)) return;
  if (!modes.empty()) Deactivate(modes.back());
  modes.push_back(m);
  Activate(m);
}

// Replaces the top mode and leaves those below alone. With A, B on the stack, setting C gives A,
// C, and A is not entered in between. On an empty stack it acts like a push.
void HostInterface::SetCommandMode(CommandMode* m) {
  if (!m) return;
  if (!modes.empty()) {
    if (modes.back() == m) return;
    Deactivate(modes.back());
    modes.pop_back();
  }
  modes.push_back(m);
  Activate(m);
}

void HostInterface::PopCommandMode() {
  if (modes.empty()) return;
  // The mode is still on the stack while it exits, so GetCommandMode returns it during ExitMode.
  // The mode uncovered by the pop is then entered again.
  Deactivate(modes.back());
  modes.pop_back();
  if (!modes.empty()) Activate(modes.back());
}

CommandMode* HostInterface::GetCommandMode() { return modes.empty() ? nullptr : modes.back(); }

void HostInterface::DeleteMode(CommandMode* m) {
  if (!m || std::find(modes.begin(), modes.end(), m) == modes.end()) return;
  const bool wasActive = modes.back() == m;
  if (wasActive) Deactivate(m);
  // Removes every occurrence. Deleting A from A, B, A deactivates it, leaves B and enters B. If
  // the mode was not on top, the active mode is not disturbed.
  std::erase(modes, m);
  if (wasActive && !modes.empty()) Activate(modes.back());
}

// Turns window messages into the callback's mouse protocol. A cycle starts with a left press, and
// each press or release is a point. With two points, the press sends index 0 and the release index
// 1, which ends the cycle; with three, the next press sends index 2. Messages that are not mouse
// input, or that arrive with no mode, go to the default procedure.
LRESULT HostInterface::ViewportMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Escape, the capture going to another window (or to none) while the button is still down,
  // or the window closing cancels the cycle as the right button does.
  if (cycle.active && cycle.window == hwnd &&
      ((message == WM_KEYDOWN && wParam == VK_ESCAPE) ||
       (message == WM_CAPTURECHANGED && reinterpret_cast<HWND>(lParam) != hwnd) ||
       message == WM_DESTROY)) {
    AbortCycle();
    return 0;
  }
  const bool mouse = message == WM_LBUTTONDOWN || message == WM_LBUTTONUP ||
                     message == WM_LBUTTONDBLCLK || message == WM_MOUSEMOVE ||
                     message == WM_RBUTTONDOWN;
  CommandMode* mode = GetCommandMode();
  if (!mouse || !mode) return DefWindowProcA(hwnd, message, wParam, lParam);
  int numPoints = 0;
  MouseCallBack* proc = mode->MouseProc(&numPoints);
  if (!proc) return 0;
  // The coordinates are signed, because a captured mouse can be left of or above the viewport.
  const IPoint2 m(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
  int flags = KeyFlags(wParam);
  // On release wParam no longer carries the left button, so the flag is added for both halves of
  // the click.
  if (message == WM_LBUTTONDOWN || message == WM_LBUTTONUP) flags |= MOUSE_LBUTTON;
  // A cycle belongs to one window and one mode. Input from another pair cancels it before it is
  // handled, so points from two sources do not mix.
  if (cycle.active && (cycle.window != hwnd || cycle.mode != mode)) AbortCycle();
  if (cycle.active) cycle.last = m;

  // A point of the cycle; the cycle ends with its last point or when the callback says so.
  auto point = [&] {
    // The count moves on before the callback runs, so an abort raised inside the callback reports
    // the index after the one being handled.
    const int index = cycle.point++;
    const int keep = proc->proc(hwnd, MOUSE_POINT, index, flags, m);
    if (!keep || cycle.point >= cycle.numPoints) EndCycle();
  };
  switch (message) {
    case WM_LBUTTONDOWN:
      if (!cycle.active) {
        cycle.active = true;
        cycle.window = hwnd;
        cycle.point = 0;
        // A mode that reports zero points still gets one, and its cycle ends on the press itself.
        cycle.numPoints = std::max(numPoints, 1);
        cycle.mode = mode;
        cycle.last = m;
        // With the capture held, moves and the release still reach this viewport when the pointer
        // leaves it.
        SetCapture(hwnd);
      }
      point();
      break;
    case WM_LBUTTONUP:
      if (cycle.active) point();
      break;
    case WM_LBUTTONDBLCLK:
      // A double click neither starts a cycle nor uses up a point.
      proc->proc(hwnd, MOUSE_DBLCLICK, cycle.active ? cycle.point : 0, flags, m);
      break;
    case WM_MOUSEMOVE:
      if (cycle.active) {
        // A zero result ends the cycle quietly, without MOUSE_ABORT.
        if (!proc->proc(hwnd, MOUSE_MOVE, cycle.point, flags, m)) EndCycle();
      } else {
        proc->proc(hwnd, MOUSE_FREEMOVE, 0, flags, m);
      }
      break;
    case WM_RBUTTONDOWN:
      if (cycle.active) {
        // The index is saved because EndCycle resets the cycle, which must be over before the
        // callback hears of the abort.
        const int index = cycle.point;
        EndCycle();
        proc->proc(hwnd, MOUSE_ABORT, index, flags, m);
      }
      break;
  }
  return 0;
}

// --- Viewports ---------------------------------------------------------------------------

HostInterface::Viewport* HostInterface::ViewportOf(HWND hwnd) {
  for (Viewport& v : viewports) {
    if (v.window == hwnd || IsChild(v.window, hwnd)) return &v;
  }
  return nullptr;
}

HWND HostInterface::CreateViewport(HWND parent, const RECT& rect, const char* name) {
  const HWND hwnd = CreateWindowExA(0, "Viewport", name ? name : "", WS_CHILD | WS_VISIBLE,
                                    rect.left, rect.top, rect.right - rect.left,
                                    rect.bottom - rect.top, parent, nullptr, nullptr, nullptr);
  if (!hwnd) return nullptr;
  Owners()[hwnd] = this;
  Viewport v;
  v.window = hwnd;
  v.view = std::make_unique<ViewExp>(hwnd);
  viewports.push_back(std::move(v));
  // The first viewport becomes the active one; later ones do not take over.
  if (!activeViewport) activeViewport = hwnd;
  return hwnd;
}

bool HostInterface::DestroyViewport(HWND viewport) {
  auto it = std::find_if(viewports.begin(), viewports.end(),
                         [&](const Viewport& v) { return v.window == viewport; });
  if (it == viewports.end()) return false;
  // The cycle's callback hears of it while the window still exists.
  if (cycle.active && cycle.window == viewport) AbortCycle();
  // From here the window's messages no longer reach ViewportMessage, so its WM_DESTROY check
  // cannot cancel the cycle. That is why the abort comes earlier.
  Owners().erase(viewport);
  DestroyWindow(viewport);
  viewports.erase(it);
  if (activeViewport == viewport)
    activeViewport = viewports.empty() ? nullptr : viewports[0].window;
  return true;
}

ViewExp* HostInterface::FindViewport(HWND viewport) {
  for (Viewport& v : viewports) {
    if (v.window == viewport) return v.view.get();
  }
  return nullptr;
}

std::vector<HWND> HostInterface::GetViewports() const {
  std::vector<HWND> out;
  for (const Viewport& v : viewports) out.push_back(v.window);
  return out;
}

bool HostInterface::SetActiveViewport(HWND viewport) {
  if (!FindViewport(viewport)) return false;
  activeViewport = viewport;
  return true;
}

ViewExp* HostInterface::GetViewport(HWND hwnd) {
  Viewport* v = hwnd ? ViewportOf(hwnd) : nullptr;
  if (!v) return nullptr;
  // One counter covers all viewports. GetActiveViewport raises it too, and ReleaseViewport lowers
  // it, though not below zero and only for a view that is still in the list.
  held++;
  return v->view.get();
}

ViewExp* HostInterface::GetActiveViewport() {
  ViewExp* v = FindViewport(activeViewport);
  if (v) held++;
  return v;
}

void HostInterface::ReleaseViewport(ViewExp* vpt) {
  for (const Viewport& v : viewports) {
    if (v.view.get() == vpt && held > 0) {
      held--;
      return;
    }
  }
}

// --- Command panel -----------------------------------------------------------------------

HWND HostInterface::CreateCommandPanel(HWND parent, const RECT& rect) {
  // Pages are children of the panel, so the old ones go before it, again through a copy of the
  // list.
  for (HWND page : std::vector<HWND>(pages)) DestroyWindow(page);
  pages.clear();
  if (panel) {
    Owners().erase(panel);
    DestroyWindow(panel);
  }
  panel = CreateWindowExA(0, "RollupPanel", "", WS_CHILD | WS_VISIBLE, rect.left, rect.top,
                          rect.right - rect.left, rect.bottom - rect.top, parent, nullptr, nullptr,
                          nullptr);
  if (panel) Owners()[panel] = this;
  return panel;
}

// Stacks the pages from top to bottom in the order they were added, centred across the panel. In a
// panel 200 wide, a page of 180 by 50 lands at x 10, y 4, and the next starts at y 58. A page
// wider than the panel is held at x 0 instead of going negative. Pages whose windows are already
// gone are dropped first.
void HostInterface::LayoutPages() {
  std::erase_if(pages, [](HWND p) { return !IsWindow(p); });
  RECT client;
  if (!GetClientRect(panel, &client)) return;
  int y = kPageGap;
  for (HWND page : pages) {
    RECT r;
    GetWindowRect(page, &r);
    const int width = r.right - r.left, height = r.bottom - r.top;
    const int x = std::max(0, (client.right - width) / 2);
    MoveWindow(page, x, y, width, height, TRUE);
    y += height + kPageGap;
  }
}

HWND HostInterface::AddRollupPage(HINSTANCE instance, LPCSTR dlgTemplate, DLGPROC dlgProc,
                                  LPCSTR title, LPARAM param, DWORD /*flags*/, int /*category*/) {
  // The handle may outlive its window, for instance when the parent was destroyed, so the window
  // itself is checked and not just for null.
  if (!IsWindow(panel)) return nullptr;
  const HWND page = winsys::CreateRollupPage(instance, dlgTemplate, panel, dlgProc, param, title);
  if (!page) return nullptr;
  pages.push_back(page);
  LayoutPages();
  return page;
}

void HostInterface::DeleteRollupPage(HWND hRollup) {
  auto it = std::find(pages.begin(), pages.end(), hRollup);
  if (it == pages.end()) return;
  // Taken off the list before the window is destroyed, so the list does not hold a dying page. The
  // new layout then closes the gap. A handle that is not in the list is ignored.
  pages.erase(it);
  DestroyWindow(hRollup);
  if (IsWindow(panel)) LayoutPages();
}

INode* HostInterface::GetRootNode() { return scene ? scene->GetRootNode() : nullptr; }

INode* HostInterface::GetINodeByName(const char* name) {
  return scene && name ? scene->FindNode(name) : nullptr;
}
