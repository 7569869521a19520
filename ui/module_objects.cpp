#include "ui/module_objects.h"

#include "host/module_trace.h"
#include "plugin/module.h"

// A static object's destruction is registered with the process's exit list (the same list
// atexit feeds) as soon as it is built, so it runs when the library is detached, in reverse
// order of registration. The mode and the dialog procedure have nothing to destroy.
[[gnu::init_priority(kEditVertexMouseProcOrder)]] EditVertexMouseProc editVertexMouseProc;
[[gnu::init_priority(kEditVertexModeOrder)]] EditVertexMode editVertexMode;
[[gnu::init_priority(kBonesDlgProcOrder)]] BonesDlgProc bonesDlgProc;

EditVertexMouseProc::EditVertexMouseProc() { NoteModuleObject("EditVertexMouseProc"); }
EditVertexMouseProc::~EditVertexMouseProc() { NoteModuleObject("~EditVertexMouseProc"); }

EditVertexMode::EditVertexMode() { NoteModuleObject("EditVertexMode"); }

BonesDlgProc::BonesDlgProc() { NoteModuleObject("BonesDlgProc"); }
