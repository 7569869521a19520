// The editing interface the host hands to a module while one of its objects is being edited
// (BeginEditParams, BeginCreate): time, viewport redraws, command modes, the select-by-name
// dialog, viewports and the command panel's rollup pages. host/window/host_interface.h is the
// host's implementation, which the stage owns.
#pragma once

#include "host/time.h"
#include "host/win.h"

class CommandMode;
class HitByNameDlgCallback;
class INode;
class ReferenceTarget;
class ViewExp;

// RedrawViews flags.
inline constexpr DWORD REDRAW_BEGIN = 1;
inline constexpr DWORD REDRAW_INTERACTIVE = 2;
inline constexpr DWORD REDRAW_END = 4;
inline constexpr DWORD REDRAW_NORMAL = 8;

// Rollup page categories and flags.
inline constexpr int ROLLUP_CAT_STANDARD = 4000;
inline constexpr DWORD APPENDROLL_CLOSED = 1;

class Interface {
 public:
  virtual TimeValue GetTime() = 0;
  virtual void SetTime(TimeValue t, BOOL redraw = TRUE) = 0;
  // Asks for the viewports to show the scene at t again; change names the object that changed,
  // or none.
  virtual void RedrawViews(TimeValue t, DWORD vpFlags = REDRAW_NORMAL,
                           ReferenceTarget* change = nullptr) = 0;

  // The command mode stack: the top mode is active. Push makes m active (the mode it covers
  // exits); Set replaces the top; Pop removes it; Delete removes every entry of m. A mode that
  // becomes active gets EnterMode and its mouse callback MOUSE_INIT; one that stops being
  // active gets MOUSE_UNINIT and ExitMode.
  virtual void PushCommandMode(CommandMode* m) = 0;
  virtual void SetCommandMode(CommandMode* m) = 0;
  virtual void PopCommandMode() = 0;
  virtual CommandMode* GetCommandMode() = 0;
  virtual void DeleteMode(CommandMode* m) = 0;

  // Runs the select-by-name dialog with the callback's answers; TRUE when the user confirmed.
  virtual BOOL DoHitByNameDialog(HitByNameDlgCallback* hbncb = nullptr) = 0;

  // The viewport shown in hwnd (or one of its children), none for any other window; give it
  // back with ReleaseViewport.
  virtual ViewExp* GetViewport(HWND hwnd) = 0;
  virtual ViewExp* GetActiveViewport() = 0;
  virtual void ReleaseViewport(ViewExp* vpt) = 0;

  // A rollup page in the command panel: a child dialog from template dlgTemplate of instance
  // with dlgProc and param (WM_INITDIALOG's lParam), under a title band. None when the dialog
  // cannot be made or there is no command panel.
  virtual HWND AddRollupPage(HINSTANCE instance, LPCSTR dlgTemplate, DLGPROC dlgProc, LPCSTR title,
                             LPARAM param = 0, DWORD flags = 0,
                             int category = ROLLUP_CAT_STANDARD) = 0;
  virtual void DeleteRollupPage(HWND hRollup) = 0;

  virtual INode* GetRootNode() = 0;
  virtual INode* GetINodeByName(const char* name) = 0;

 protected:
  ~Interface() = default;
};

class IObjParam : public Interface {
 protected:
  ~IObjParam() = default;
};
