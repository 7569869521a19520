// The user interface's module-wide objects: the vertex edit mode's mouse procedure and command
// mode, and the rollup panel's dialog procedure. One instance each for the whole module; the
// vertex edit mode and the panel give them their work.
#pragma once

// Handles the viewport mouse while the vertex edit mode is active.
class EditVertexMouseProc {
 public:
  EditVertexMouseProc();
  // Runs when the library is detached: the one module-wide object whose destruction is
  // registered while the module is loaded.
  ~EditVertexMouseProc();
  EditVertexMouseProc(const EditVertexMouseProc&) = delete;
  EditVertexMouseProc& operator=(const EditVertexMouseProc&) = delete;
};

// The command mode the Assign check box pushes.
class EditVertexMode {
 public:
  EditVertexMode();
};

// The dialog procedure of the modifier's rollup page.
class BonesDlgProc {
 public:
  BonesDlgProc();
};

extern EditVertexMouseProc editVertexMouseProc;
extern EditVertexMode editVertexMode;
extern BonesDlgProc bonesDlgProc;
