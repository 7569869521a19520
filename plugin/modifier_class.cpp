// BonesModifier towards the host: its names, its one sub-animatable, and what it does when
// something it refers to is deleted.
#include "plugin/bones_modifier.h"
#include "host/paramblock.h"
#include "plugin/module.h"
#include "resources/resource.h"

void BonesModifier::GetClassName(CStr& s) { s = CStr(GetResString(IDS_CLASS_NAME)); }

Class_ID BonesModifier::ClassID() { return kBonesModifierClassID; }

int BonesModifier::NumSubs() { return 1; }

Animatable* BonesModifier::SubAnim(int) { return pblock; }

CStr BonesModifier::SubAnimName(int) { return CStr(GetResString(IDS_PARAMETERS)); }

RefResult BonesModifier::NotifyRefChanged(Interval, RefTargetHandle hTarget, PartID&,
                                          RefMessage message) {
  if (message != REFMSG_TARGET_DELETED || hTarget == nullptr) return REF_SUCCEED;
  bool heldByBase = false;
  for (int i = 0; i < kNumBaseRefs; ++i) {
    if (SimpleWSMMod::GetReference(i) == hTarget) {
      SimpleWSMMod::SetReference(i, nullptr);
      heldByBase = true;
    }
  }
  if (heldByBase) return REF_SUCCEED;
  // From the last record down, so a node held twice loses its later record first.
  for (int k = numBones - 1; k >= 0; --k) {
    if (bones[k].node != hTarget) continue;
    const int last = numBones - 1;
    bones[k] = bones[last];  // onto itself when k is the last
    // The storage stays; the record past the new end keeps no pointer to the node that went.
    bones[last].node = nullptr;
    --numBones;
    // The table names records by position; nothing may follow an entry past the new end, so it
    // goes now rather than at the next evaluation.
    table.reset();
    KeepShownBoneInSet();
    InvalidateBoneSet();
    break;
  }
  return REF_SUCCEED;
}

RefTargetHandle BonesModifier::Clone(RemapDir&) { return nullptr; }

CreateMouseCallBack* BonesModifier::GetCreateMouseCallBack() { return nullptr; }

const char* BonesModifier::GetObjectName() { return GetResString(IDS_CLASS_NAME); }

BOOL BonesModifier::ChangeTopology() { return FALSE; }

int BonesModifier::GetParamBlockIndex(int id) { return id; }

BOOL BonesModifier::HasUVW() { return TRUE; }

BOOL BonesModifier::HasUVW(int) { return HasUVW(); }

ParamDimension* BonesModifier::GetParameterDim(int) { return defaultDim; }

CStr BonesModifier::GetParameterName(int) { return CStr(GetResString(IDS_PARAMETERS)); }
