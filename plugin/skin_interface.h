// ISkin: what a host application may ask of a skin modifier the module made. Every operation
// is virtual, so a call from outside runs the module's own code, and only plain values cross.
// The host reaches it through Animatable::GetInterface(kSkinInterfaceID).
#pragma once

#include "engine/assignment_table.h"
#include "engine/bone_curve.h"
#include "host/inode.h"

inline constexpr ULONG kSkinInterfaceID = 0x53AC0001;

// One bone as the modifier holds it.
struct SkinBoneInfo {
  INode* node = nullptr;
  bool valid = false;
  Point3 restStart, restEnd, restAxis;
  float restLength = 0.0f;
  CurveParams curve{};
};

class ISkin {
 public:
  virtual int NumBones() = 0;
  // False for an index outside the bone set.
  virtual bool GetBone(int i, SkinBoneInfo& out) = 0;
  // The bone's segment at t; false when it cannot be sampled or i is out of range.
  virtual bool SampleBone(int i, TimeValue t, Point3& start, Point3& end) = 0;
  // Replaces the bone set and takes the rest pose at t, as Pick Bones does.
  virtual void SetBones(TimeValue t, INode* const* nodes, int n) = 0;
  // Sets bone i's curve type and points, as the Bone Editor does; false out of range. The
  // caller then calls InvalidateBoneSet once.
  virtual bool SetCurve(int i, const CurveParams& curve) = 0;
  virtual void InvalidateBoneSet() = 0;
  virtual int BoneSetVersion() = 0;
  // The assignment table, entries in index form; none until the first evaluation.
  virtual bool HasTable() = 0;
  virtual int TableCount() = 0;
  virtual int TableStamp() = 0;
  virtual bool GetEntry(int k, StoredAssignment& out) = 0;
  // Writes entries[0 .. count - 1] over the table's entries as hand edits do: each vertex is
  // recorded for undo, the whole closed as one "Edit Vertex" step, then dependents are told.
  // Bone indices outside the bone set become none. False, nothing changed, when there is no
  // table or its count is not count.
  virtual bool SetEntries(const StoredAssignment* entries, int count) = 0;
  // The bone Show Bone shows the vertices of, or -1 for none.
  virtual int ShownBone() = 0;

 protected:
  ~ISkin() = default;
};

class BonesModifier;

// The modifier's ISkin, held by the modifier itself.
class SkinInterface final : public ISkin {
 public:
  explicit SkinInterface(BonesModifier* m) : mod(m) {}
  int NumBones() override;
  bool GetBone(int i, SkinBoneInfo& out) override;
  bool SampleBone(int i, TimeValue t, Point3& start, Point3& end) override;
  void SetBones(TimeValue t, INode* const* nodes, int n) override;
  bool SetCurve(int i, const CurveParams& curve) override;
  void InvalidateBoneSet() override;
  int BoneSetVersion() override;
  bool HasTable() override;
  int TableCount() override;
  int TableStamp() override;
  bool GetEntry(int k, StoredAssignment& out) override;
  bool SetEntries(const StoredAssignment* entries, int count) override;
  int ShownBone() override;

 private:
  BonesModifier* mod;
};

// The skin interface of anim, or none when it is not a skin modifier.
inline ISkin* GetSkinInterface(Animatable* anim) {
  return anim != nullptr ? static_cast<ISkin*>(anim->GetInterface(kSkinInterfaceID)) : nullptr;
}
