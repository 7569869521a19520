// The vertex edit mode: with Assign checked, clicks and rubber bands in the viewports add the
// shown bone to vertices (Ctrl), remove it (Alt), set its weight (Shift) or pick one vertex for
// the panel's spinner (no key). The mouse procedure hit-tests hitMesh, the copy of the last
// deformed mesh; every change is one undo step, "Edit Vertex".
#pragma once

#include "host/cmdmode.h"
#include "host/viewport.h"

class BonesModifier;

// Handles the viewport mouse while the vertex edit mode is active.
class EditVertexMouseProc : public MouseCallBack {
 public:
  // The modifier being edited; set when the mode is entered, not owned.
  BonesModifier* modifier = nullptr;
  // Loaded on the host's init message, released on its uninit message.
  HCURSOR arrowCursor = nullptr;
  HCURSOR pickCursor = nullptr;    // resource 110
  HCURSOR addCursor = nullptr;     // resource 111
  HCURSOR removeCursor = nullptr;  // resource 112
  HCURSOR weightCursor = nullptr;  // resource 113
  HCURSOR sizeCursor = nullptr;
  // Where the button went down, and the rubber band's other corner.
  IPoint2 anchorPos;
  IPoint2 currentPos;
  // A band is on the screen; stays set after the button goes up, until the next press.
  bool bandDrawn = false;

  EditVertexMouseProc();
  // Runs when the library is detached: the one module-wide object whose destruction is
  // registered while the module is loaded.
  ~EditVertexMouseProc() override;
  EditVertexMouseProc(const EditVertexMouseProc&) = delete;
  EditVertexMouseProc& operator=(const EditVertexMouseProc&) = delete;

  // Every message is answered 1. While the modifier shows no bone, nothing but init and uninit
  // does anything, and the cursor is left alone.
  int proc(HWND hwnd, int msg, int point, int flags, IPoint2 m) override;

 private:
  void LoadCursors();
  void FreeCursors();
  // Draws the focus rectangle spanned by anchorPos and currentPos; a second draw erases it.
  void DrawBand(HWND hwnd) const;
  // The vertices of hitMesh in a point region at a (type POINT_RGN) or in the rectangle a, b.
  bool HitTest(HWND hwnd, int type, IPoint2 a, IPoint2 b, SubObjHitList& hits) const;
  // The edit the keys in flags ask for, on the hit vertices, for the shown bone.
  void Edit(SubObjHitList& hits, int flags);
};

// The command mode the Assign check box pushes. Entering and exiting do nothing, so the check
// box is not told when the host ends the mode by other means.
class EditVertexMode : public CommandMode {
 public:
  // The module's EditVertexMouseProc, set when the mode is entered.
  EditVertexMouseProc* mouseProc = nullptr;

  EditVertexMode();

  int Class() override { return 9; }
  int ID() override { return 0x10000; }
  // Two points per mouse cycle: button down and button up.
  MouseCallBack* MouseProc(int* numPoints) override;
  ChangeForegroundCallback* ChangeFGProc() override { return CHANGE_FG_SELECTED; }
  // The foreground is redrawn unless the mode before shared the same callback.
  BOOL ChangeFG(CommandMode* oldMode) override;
  void EnterMode() override {}
  void ExitMode() override {}
};

// Assign checked: the mode edits editModifier and goes on top of editInterface's command modes,
// which makes it the active viewport mode. Nothing without an open panel.
void EnterEditVertexMode();
// Assign unchecked, and whenever the panel closes: the mode leaves editInterface's command
// modes, wherever on the stack it is.
void LeaveEditVertexMode();
