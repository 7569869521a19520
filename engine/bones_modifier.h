// BonesModifier: the world-space modifier that deforms one bound node's mesh by a set of bones.
#pragma once

#include <memory>

#include "engine/bone_record.h"
#include "host/modifier.h"

// Channels the modifier uses and changes (topology, geometry, display); also the part mask of
// its change notification.
inline constexpr PartID kSkinChannels = PART_TOPO | PART_GEOM | PART_DISPLAY;
static_assert(kSkinChannels == 131);

class BonesModifier : public SimpleWSMMod {
 public:
  // References 0 to 2 are the base's, 3 is a reserved slot, bone i is 3 + numExtraRefs + i.
  int numBones = 0;
  std::unique_ptr<BoneRecord[]> bones;
  int boneSetVersion = 0;
  int shownBone = -1;
  int numExtraRefs = 1;
  RefTargetHandle extraRefs[1] = {nullptr};

  BonesModifier() = default;
  ~BonesModifier() override;

  Class_ID ClassID() override;
  void GetClassName(CStr& s) override;

  // Replaces the bone set with the n given nodes (none or n <= 0 empties it), then takes the
  // rest pose at t.
  void SetBones(TimeValue t, INode* const* nodes, int n);
  // Takes every bone's rest segment at t; a bone that cannot be sampled becomes invalid and
  // keeps its old rest fields. Then InvalidateBoneSet once.
  void ResetPos(TimeValue t);
  // The bone parameters changed: boneSetVersion grows by one, then dependents are notified.
  void InvalidateBoneSet();
  // Something that keeps the assignment changed: dependents are notified.
  void NotifyChanged();

  // The reference number of bone i.
  int BoneRef(int i) const { return kNumBaseRefs + numExtraRefs + i; }

  int NumRefs() override;
  RefTargetHandle GetReference(int i) override;
  void SetReference(int i, RefTargetHandle target) override;
};

inline constexpr Class_ID kBonesModifierClassID(0x671B5FD2, 0x9303C5B6);
