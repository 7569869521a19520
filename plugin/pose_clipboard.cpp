#include "plugin/pose_clipboard.h"

#include <cstdint>
#include <cstdio>

#include "plugin/bones_modifier.h"
#include "host/debug_output.h"

namespace {

constexpr size_t kLineSize = 300;

// Developer diagnostics only: what the node's controller tells an IK solver. Changes no data.
void WriteIKDiagnostics(INode* node, TimeValue t) {
  Control* c = node->GetTMController();
  if (c == nullptr) return;
  IKEnum callback;
  c->EnumIKParams(callback);
  const Matrix3 parentTM = node->GetParentTM(t);
  IKDofParams dof;
  if (c->GetIKDofParams(t, parentTM, dof, FALSE) && dof.endEffector) {
    char line[kLineSize];
    // Eight digits: the low 32 bits of the address on a 64-bit host.
    std::snprintf(line, sizeof line, "***End effector at 0x%08X\n",
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(c)));
    OutputDebugStringA(line);
  }
}

}  // namespace

void IKEnum::proc(Control*, int index) {
  char line[kLineSize];
  std::snprintf(line, sizeof line, "***IKEnum::proc %d\n", index);
  OutputDebugStringA(line);
}

void PoseClipboard::Copy(TimeValue t, const BoneRecord* bones, int n) {
  if (n <= 0 || bones == nullptr) return;
  transforms = std::make_unique<Matrix3[]>(static_cast<size_t>(n));
  transformCount = n;
  for (int i = 0; i < n; ++i) {
    INode* node = bones[i].node;
    // A node that was not found when the scene was loaded: keep the slot, move nothing later.
    if (node == nullptr) {
      transforms[i] = Matrix3(true);
      continue;
    }
    transforms[i] = node->GetNodeTM(t);
    WriteIKDiagnostics(node, t);
  }
}

bool PoseClipboard::Paste(TimeValue t, const BoneRecord* bones, int n) {
  if (n != transformCount) return false;
  for (int i = 0; i < n && bones != nullptr; ++i) {
    if (INode* node = bones[i].node) node->SetNodeTM(t, transforms[i]);
  }
  return true;
}

void BonesModifier::CopyPos(TimeValue t) { poseClipboard.Copy(t, bones.get(), numBones); }

void BonesModifier::PastePos(TimeValue t) {
  if (poseClipboard.Paste(t, bones.get(), numBones)) NotifyChanged();
}
