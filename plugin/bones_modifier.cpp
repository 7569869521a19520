#include "plugin/bones_modifier.h"

#include "host/paramblock.h"
#include "plugin/undo_records.h"

namespace {

// One animatable float, no user type, id 0. Nothing reads its value; its validity bounds the
// deformation's.
const ParamBlockDescID kParamDesc[] = {{TYPE_FLOAT, nullptr, TRUE, 0}};
constexpr DWORD kParamBlockVersion = 1;

}  // namespace

BonesModifier::BonesModifier() {
  MakeRefByID(FOREVER, kRefParamBlock, CreateParameterBlock(kParamDesc, 1, kParamBlockVersion));
}

BonesModifier::BonesModifier(ReferenceTarget* spaceWarp, INode* node) {
  MakeRefByID(FOREVER, kRefNode, node);
  MakeRefByID(FOREVER, kRefObject, spaceWarp);
  MakeRefByID(FOREVER, kRefParamBlock, CreateParameterBlock(kParamDesc, 1, kParamBlockVersion));
}

// Undo records point at the modifier; a node unbound or deleted deletes its modifier, and a
// later undo must not write to it.
BonesModifier::~BonesModifier() { PurgeUndoRecordsOf(this); }

void BonesModifier::SetBones(TimeValue t, INode* const* nodes, int n) {
  if (nodes == nullptr || n < 0) n = 0;
  for (int i = 0; i < numBones; ++i) DeleteReference(BoneRef(i));
  bones.reset();
  bones.reset(n > 0 ? new BoneRecord[static_cast<size_t>(n)] : nullptr);
  numBones = n;
  // The old table names records of the old array; it goes at once, not at the next evaluation.
  table.reset();
  KeepShownBoneInSet();
  for (int i = 0; i < n; ++i) MakeRefByID(FOREVER, BoneRef(i), nodes[i]);
  ResetPos(t);
}

void BonesModifier::KeepShownBoneInSet() {
  if (shownBone < -1 || shownBone >= numBones) shownBone = -1;
}

void BonesModifier::ResetPos(TimeValue t) {
  for (int i = 0; i < numBones; ++i) {
    BoneRecord& b = bones[i];
    b.valid = 0;
    b.valid = b.Sample(t, b.restStart, b.restEnd) ? 1 : 0;
    if (b.valid) {
      b.restAxis = b.restEnd - b.restStart;
      b.restLength = Length(b.restAxis);
    }
  }
  InvalidateBoneSet();
}

void BonesModifier::InvalidateBoneSet() {
  ++boneSetVersion;
  NotifyChanged();
}

void BonesModifier::NotifyChanged() {
  NotifyDependents(FOREVER, kSkinChannels, REFMSG_CHANGE, NOTIFY_ALL, TRUE, nullptr);
}

int BonesModifier::NumRefs() { return kNumBaseRefs + numExtraRefs + numBones; }

RefTargetHandle BonesModifier::GetReference(int i) {
  if (i < 0) return nullptr;
  if (i < kNumBaseRefs) return SimpleWSMMod::GetReference(i);
  if (i < kNumBaseRefs + numExtraRefs) return extraRefs[i - kNumBaseRefs];
  if (i < NumRefs()) return bones[i - kNumBaseRefs - numExtraRefs].node;
  return nullptr;
}

void BonesModifier::SetReference(int i, RefTargetHandle target) {
  if (i < 0) return;
  if (i < kNumBaseRefs) {
    SimpleWSMMod::SetReference(i, target);
  } else if (i < kNumBaseRefs + numExtraRefs) {
    extraRefs[i - kNumBaseRefs] = target;
  } else if (i < NumRefs()) {
    bones[i - kNumBaseRefs - numExtraRefs].node = dynamic_cast<INode*>(target);
  }
}
