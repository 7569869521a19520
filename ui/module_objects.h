// The user interface's module-wide objects: the vertex edit mode's mouse procedure and command
// mode, and the rollup panel's dialog procedure. One instance each for the whole module; the
// vertex edit mode and the panel give them their work.
#pragma once

#include "ui/bones_dlg_proc.h"
#include "ui/edit_vertex_mode.h"

extern EditVertexMouseProc editVertexMouseProc;
extern EditVertexMode editVertexMode;
extern BonesDlgProc bonesDlgProc;
