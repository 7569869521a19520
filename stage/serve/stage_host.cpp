#include "stage/serve/stage_host.h"

#include <algorithm>

#include "host/commctrl.h"
#include "host/inode.h"
#include "host/modifier.h"
#include "host/viewport.h"
#include "host/win.h"
#include "host/window/screen.h"
#include "stage/serve/session.h"

namespace {

// The frame only holds the panel and the viewports; the page draws what lies around them.
LRESULT FrameProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

const char* kFrameClass = "StageFrame";
// EndEditParams's flag: the panel's pages are to go, not merely be handed to the next.
constexpr ULONG kEndEditRemoveUI = 1;

bool Inside(const RECT& r, int width, int height) {
  return r.left >= 0 && r.top >= 0 && r.right <= width && r.bottom <= height &&
         r.right - r.left >= 16 && r.bottom - r.top >= 16;
}

}  // namespace

StageHost::StageHost(ServeSession& s) : session(s) {
  static bool registered = [] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = FrameProc;
    wc.lpszClassName = kFrameClass;
    return RegisterClassA(&wc) != 0;
  }();
  (void)registered;
  RECT screen{0, 0, 1280, 800};
  frame = CreateWindowExA(0, kFrameClass, "", WS_POPUP | WS_VISIBLE, 0, 0, screen.right,
                          screen.bottom, nullptr, nullptr, nullptr, nullptr);
  ip.CreateCommandPanel(frame, RECT{1020, 60, 1280, 760});
  viewport = ip.CreateViewport(frame, RECT{0, 60, 1020, 760}, "Perspective");
  ip.SetScene(&session.GetScene());
  modes = std::make_unique<StageModes>(session, ip);
  session.SetBeforeUnbind([this](Modifier* mod) {
    if (mod == editMod) ClosePanel();
  });
}

StageHost::~StageHost() {
  session.SetBeforeUnbind(nullptr);
  ClosePanel();
  // The stage's modes leave the stack before they go; the interface empties the rest.
  modes.reset();
  // The interface's destructor takes its windows down; the frame goes after them.
}

bool StageHost::Layout(int width, int height, const RECT& panelRect, const RECT& viewportRect,
                       std::string& error) {
  if (width < 64 || height < 64 || width > 16384 || height > 16384) {
    error = "the screen size is out of range";
    return false;
  }
  if (!Inside(panelRect, width, height) || !Inside(viewportRect, width, height)) {
    error = "a rectangle lies off the screen or is too small";
    return false;
  }
  SetScreenSize(width, height);
  MoveWindow(frame, 0, 0, width, height, TRUE);
  MoveWindow(ip.GetCommandPanel(), panelRect.left, panelRect.top, panelRect.right - panelRect.left,
             panelRect.bottom - panelRect.top, TRUE);
  MoveWindow(viewport, viewportRect.left, viewportRect.top, viewportRect.right - viewportRect.left,
             viewportRect.bottom - viewportRect.top, TRUE);
  // Pages keep their place inside the panel, so they move with it.
  return true;
}

void StageHost::ClosePanel() {
  if (editMod == nullptr) return;
  Modifier* mod = editMod;
  editMod = nullptr;
  editNode = nullptr;
  ip.SetTime(session.Time(), FALSE);
  mod->EndEditParams(&ip, kEndEditRemoveUI, nullptr);
}

bool StageHost::Modify(INode* node, std::string& error) {
  Modifier* next = nullptr;
  if (node != nullptr) {
    // The newest binding is evaluated last, so what its panel shows on the mesh stays shown.
    for (int k = node->NumWSMBindings() - 1; k >= 0 && next == nullptr; --k)
      next = node->GetWSMModifier(k);
  }
  if (node != nullptr && next == nullptr) {
    ClosePanel();
    error = std::string(node->GetName()) + " has no modifier to edit";
    return false;
  }
  if (next == editMod && node == editNode) return true;
  ip.SetScene(&session.GetScene());
  ip.SetTime(session.Time(), FALSE);
  Modifier* prev = editMod;
  if (prev != nullptr) {
    editMod = nullptr;
    editNode = nullptr;
    prev->EndEditParams(&ip, kEndEditRemoveUI, next);
  }
  if (next == nullptr) return true;
  editMod = next;
  editNode = node;
  next->BeginEditParams(&ip, 0, prev);
  return true;
}

void StageHost::SyncViews() {
  std::vector<HWND> windows = ip.GetViewports();
  for (size_t i = 0; i < windows.size() && i < session.Cameras().size(); ++i) {
    ViewExp* v = ip.FindViewport(windows[i]);
    const ViewCamera& c = session.Cameras()[i];
    ViewProjection vp;
    vp.view = c.View();
    vp.projection = c.Projection();
    vp.width = c.width;
    vp.height = c.height;
    v->getGW()->SetViewProjection(vp);
  }
}
