#include "ui/module_objects.h"

#include <type_traits>

#include "host/module_trace.h"
#include "host/objparam.h"
#include "plugin/module.h"

// A static object's destruction is registered with the process's exit list (the same list
// atexit feeds) as soon as it is built, so it runs when the library is detached, in reverse
// order of registration. The mode and the dialog procedure have nothing to destroy.
static_assert(std::is_trivially_destructible_v<EditVertexMode> &&
              std::is_trivially_destructible_v<BonesDlgProc>);

[[gnu::init_priority(kEditVertexMouseProcOrder)]] EditVertexMouseProc editVertexMouseProc;
[[gnu::init_priority(kEditVertexModeOrder)]] EditVertexMode editVertexMode;
[[gnu::init_priority(kBonesDlgProcOrder)]] BonesDlgProc bonesDlgProc;

EditVertexMouseProc::EditVertexMouseProc() { NoteModuleObject("EditVertexMouseProc"); }
EditVertexMouseProc::~EditVertexMouseProc() { NoteModuleObject("~EditVertexMouseProc"); }

int EditVertexMouseProc::proc(HWND, int, int, int, IPoint2) { return TRUE; }

EditVertexMode::EditVertexMode() { NoteModuleObject("EditVertexMode"); }

MouseCallBack* EditVertexMode::MouseProc(int* numPoints) {
  if (numPoints != nullptr) *numPoints = 2;
  return mouseProc;
}

BOOL EditVertexMode::ChangeFG(CommandMode* oldMode) {
  return oldMode == nullptr || oldMode->ChangeFGProc() != CHANGE_FG_SELECTED;
}

void EnterEditVertexMode() {
  if (editInterface == nullptr || editModifier == nullptr) return;
  editVertexMode.mouseProc = &editVertexMouseProc;
  editVertexMouseProc.modifier = editModifier;
  editInterface->PushCommandMode(&editVertexMode);
}

void LeaveEditVertexMode() {
  if (editInterface != nullptr) editInterface->DeleteMode(&editVertexMode);
}
