// The user interface's module-wide objects: the vertex edit mode's mouse procedure and command
// mode, and the rollup panel's dialog procedure. One instance each for the whole module; the
// vertex edit mode and the panel give them their work.
#pragma once

#include "host/cmdmode.h"
#include "ui/bones_dlg_proc.h"

class BonesModifier;

// Handles the viewport mouse while the vertex edit mode is active. Until the viewport edits are
// built it answers every message and does nothing with it.
class EditVertexMouseProc : public MouseCallBack {
 public:
  // The modifier being edited; set when the mode is entered, not owned.
  BonesModifier* modifier = nullptr;

  EditVertexMouseProc();
  // Runs when the library is detached: the one module-wide object whose destruction is
  // registered while the module is loaded.
  ~EditVertexMouseProc() override;
  EditVertexMouseProc(const EditVertexMouseProc&) = delete;
  EditVertexMouseProc& operator=(const EditVertexMouseProc&) = delete;

  int proc(HWND hwnd, int msg, int point, int flags, IPoint2 m) override;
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

extern EditVertexMouseProc editVertexMouseProc;
extern EditVertexMode editVertexMode;
extern BonesDlgProc bonesDlgProc;

// Assign checked: the mode edits editModifier and goes on top of editInterface's command modes,
// which makes it the active viewport mode. Nothing without an open panel.
void EnterEditVertexMode();
// Assign unchecked, and whenever the panel closes: the mode leaves editInterface's command
// modes, wherever on the stack it is.
void LeaveEditVertexMode();
