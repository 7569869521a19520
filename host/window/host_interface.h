// The host's editing interface, which the stage owns and hands to a module's BeginEditParams:
// the time, redraw requests, the command mode stack and its viewport mouse cycles, the
// viewports with the stage's cameras, the command panel with its rollup pages, and the
// select-by-name dialog over the stage's scene. Every call runs on the UI thread.
#pragma once

#include <memory>
#include <vector>

#include "host/cmdmode.h"
#include "host/objparam.h"
#include "host/viewport.h"

class Scene;

class HostInterface : public IObjParam {
 public:
  HostInterface();
  // Leaves the active command mode (MOUSE_UNINIT, ExitMode) and destroys the rollup pages,
  // viewports and command panel it made.
  ~HostInterface();
  HostInterface(const HostInterface&) = delete;
  HostInterface& operator=(const HostInterface&) = delete;

  // IObjParam.
  TimeValue GetTime() override { return time; }
  void SetTime(TimeValue t, BOOL redraw = TRUE) override;
  // Counts a redraw request (see TakeRedrawRequests) and repaints the viewports' windows, which
  // clears what was drawn over them.
  void RedrawViews(TimeValue t, DWORD vpFlags = REDRAW_NORMAL,
                   ReferenceTarget* change = nullptr) override;
  void PushCommandMode(CommandMode* m) override;
  void SetCommandMode(CommandMode* m) override;
  void PopCommandMode() override;
  CommandMode* GetCommandMode() override;
  void DeleteMode(CommandMode* m) override;
  // A modal dialog over the command panel (the screen when there is none): the scene's nodes,
  // parents before children, that the callback's filter lets through, in a list the user
  // selects from; OK hands the selected nodes, in list order, to the callback's proc.
  BOOL DoHitByNameDialog(HitByNameDlgCallback* hbncb = nullptr) override;
  ViewExp* GetViewport(HWND hwnd) override;
  ViewExp* GetActiveViewport() override;
  void ReleaseViewport(ViewExp* vpt) override;
  HWND AddRollupPage(HINSTANCE instance, LPCSTR dlgTemplate, DLGPROC dlgProc, LPCSTR title,
                     LPARAM param = 0, DWORD flags = 0,
                     int category = ROLLUP_CAT_STANDARD) override;
  void DeleteRollupPage(HWND hRollup) override;
  INode* GetRootNode() override;
  INode* GetINodeByName(const char* name) override;

  // The stage's side.

  // The scene the select-by-name dialog lists; none lists nothing.
  void SetScene(Scene* s) { scene = s; }
  Scene* GetScene() const { return scene; }

  // The command panel: a child of parent at rect (parent's client coordinates) where rollup
  // pages stack from the top, each centred, 4 pixels apart. Replaces one made before.
  HWND CreateCommandPanel(HWND parent, const RECT& rect);
  HWND GetCommandPanel() const { return panel; }
  const std::vector<HWND>& RollupPages() const { return pages; }

  // A viewport window, child of parent at rect; its camera is set through FindViewport's
  // graphics window. The first one made is active until SetActiveViewport says otherwise.
  HWND CreateViewport(HWND parent, const RECT& rect, const char* name);
  bool DestroyViewport(HWND viewport);
  // The view of a viewport window, without holding it; none for any other window.
  ViewExp* FindViewport(HWND viewport);
  std::vector<HWND> GetViewports() const;
  bool SetActiveViewport(HWND viewport);
  // GetViewport calls not yet matched by ReleaseViewport.
  int ViewportsHeld() const { return held; }

  // The redraws asked for since the last call: how many, and the time and flags of the last.
  struct RedrawRequests {
    int count = 0;
    TimeValue time = 0;
    DWORD flags = 0;
  };
  RedrawRequests TakeRedrawRequests();

  // The command mode stack, bottom first.
  const std::vector<CommandMode*>& CommandModes() const { return modes; }

  // A viewport window's messages: mouse input becomes the active mode's mouse cycle. Left
  // button down starts a cycle (point 0, the window takes the capture), moves with it held are
  // MOUSE_MOVE, each later press or release the next point; moves without a cycle are
  // MOUSE_FREEMOVE. The right button, Escape, losing the capture, the window's destruction and
  // the mode's removal abort a cycle (MOUSE_ABORT).
  LRESULT ViewportMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

 private:
  struct Viewport {
    HWND window = nullptr;
    std::unique_ptr<ViewExp> view;
  };
  // A mouse cycle of the active mode: its points so far and how many it takes.
  struct Cycle {
    bool active = false;
    HWND window = nullptr;
    int point = 0;
    int numPoints = 0;
    CommandMode* mode = nullptr;
    IPoint2 last;  // where the mouse was at the cycle's last message
  };

  void Activate(CommandMode* m);
  void Deactivate(CommandMode* m);
  void EndCycle();
  // Ends the cycle, then tells its mode's callback (MOUSE_ABORT at the last position).
  void AbortCycle();
  void LayoutPages();
  Viewport* ViewportOf(HWND hwnd);

  TimeValue time = 0;
  Scene* scene = nullptr;
  HWND panel = nullptr;
  std::vector<HWND> pages;
  std::vector<Viewport> viewports;
  HWND activeViewport = nullptr;
  int held = 0;
  RedrawRequests redraws;
  std::vector<CommandMode*> modes;
  Cycle cycle;
};
