// BonesModifier: the world-space modifier that deforms one bound node's mesh by a set of bones.
#pragma once

#include <memory>

#include "engine/assignment_table.h"
#include "engine/bone_record.h"
#include "host/mesh.h"
#include "host/modifier.h"
#include "plugin/pose_clipboard.h"
#include "plugin/shown_selection.h"
#include "plugin/skin_interface.h"

class TriObject;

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
  // A copy of the mesh as the last complete evaluation left it, for vertex picking; made only
  // while keepHitMesh is set.
  Mesh hitMesh;
  // Set by the first pick, cleared when picking ends: evaluations no pick reads (playback,
  // batch output) copy nothing.
  bool keepHitMesh = false;
  // The per-vertex assignment, or none until the first evaluation builds it.
  std::unique_ptr<AssignmentTable> table;
  // The Copy Pos / Paste Pos buffer; not saved with the scene.
  PoseClipboard poseClipboard;
  // What host applications reach through GetInterface(kSkinInterfaceID).
  SkinInterface skinInterface{this};
  // The shown bone's vertices, kept from one evaluation to the next while the table stays.
  ShownSelection shownSelection;

  // For loading: no object, no node; the parameter block is made and held as reference 2.
  BonesModifier();
  // For a new binding: reference 1 to node, reference 0 to the space-warp object, then the
  // parameter block as reference 2. No bones.
  BonesModifier(ReferenceTarget* spaceWarp, INode* node);
  ~BonesModifier() override;

  // Replaces the bone set with the n given nodes (none or n <= 0 empties it), then takes the
  // rest pose at t. A shown bone the new set no longer has is shown no more.
  void SetBones(TimeValue t, INode* const* nodes, int n);
  // After the bone set changed size: shownBone goes back to -1 unless it still names a bone,
  // so whatever indexes bones with it finds a record.
  void KeepShownBoneInSet();
  // Takes every bone's rest segment at t; a bone that cannot be sampled becomes invalid and
  // keeps its old rest fields. Then InvalidateBoneSet once.
  void ResetPos(TimeValue t);
  // The bone parameters changed: boneSetVersion grows by one, then dependents are notified.
  void InvalidateBoneSet();
  // Something that keeps the assignment changed: dependents are notified.
  void NotifyChanged();

  // CopyPos and PastePos live with the clipboard in the plug-in library.
  // Copy Pos: stores the bone nodes' world transforms at t (kept when there are no bones).
  void CopyPos(TimeValue t);
  // Paste Pos: sets the bone nodes' world transforms at t from the stored ones and notifies,
  // unless the bone count differs from the stored count.
  void PastePos(TimeValue t);

  // A new table for mesh from the valid bones' rest segments and curves, stamped with the
  // current boneSetVersion; the caller owns it.
  AssignmentTable* BuildAssignmentTable(const Mesh& mesh);

  // The reference number of bone i.
  int BoneRef(int i) const { return kNumBaseRefs + numExtraRefs + i; }

  // The host's operations, in the order of its interfaces. The class's own answers (names,
  // sub-animatables, reference messages) live with the plug-in's module code.
  void GetClassName(CStr& s) override;
  Class_ID ClassID() override;
  SClass_ID SuperClassID() override { return WSM_CLASS_ID; }
  void DeleteThis() override { delete this; }
  // The rollup panel (ui/), reached through plugin/modifier_panel.h.
  void BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev) override;
  void EndEditParams(IObjParam* ip, ULONG flags, Animatable* next) override;
  int NumSubs() override;
  // The parameter block, whatever i.
  Animatable* SubAnim(int i) override;
  CStr SubAnimName(int i) override;
  // The scene chunk 1004: bones and table, with bones as array positions. Load refuses
  // (IO_ERROR) a chunk whose counts do not fit its length.
  IOResult Save(ISave* isave) override;
  IOResult Load(ILoad* iload) override;
  // 3 + numExtraRefs + numBones: the base's three, the reserved slot, then the bones.
  int NumRefs() override;
  RefTargetHandle GetReference(int i) override;
  void SetReference(int i, RefTargetHandle target) override;
  // A deleted target held by a base reference empties that reference; a deleted bone node
  // takes its record out of the set (the last record moves into the gap) and invalidates the
  // bone set. Nothing else is acted on.
  RefResult NotifyRefChanged(Interval changeInt, RefTargetHandle hTarget, PartID& partID,
                             RefMessage message) override;
  // The modifier makes no copies of itself.
  RefTargetHandle Clone(RemapDir& remap) override;
  CreateMouseCallBack* GetCreateMouseCallBack() override;
  const char* GetObjectName() override;
  BOOL ChangeTopology() override;
  int GetParamBlockIndex(int id) override;
  BOOL HasUVW() override;
  BOOL HasUVW(int mapChannel) override;
  Interval LocalValidity(TimeValue) override { return NEVER; }
  ChannelMask ChannelsUsed() override { return kSkinChannels; }
  ChannelMask ChannelsChanged() override { return kSkinChannels; }
  // The evaluation: drops a stale table, builds a missing one from the incoming mesh, marks the
  // shown bone's vertices selected, lets the base map every point through the deformer and
  // keeps a copy of the result as hitMesh while picks want one. An object that is not a triangle
  // mesh passes through untouched.
  void ModifyObject(TimeValue t, ModContext& mc, ObjectState* os, INode* node) override;
  // hitMesh for a pick at t. The first pick since picking began has the bound node evaluated
  // at t, which makes the copy; later evaluations keep it in step.
  Mesh& HitMesh(TimeValue t);
  // Picking is over: evaluations stop keeping hitMesh, and its storage is given back.
  void ReleaseHitMesh();
  BOOL DependOnTopology(ModContext&) override { return TRUE; }
  Class_ID InputType() override { return defObjectClassID; }
  // The module's one deformer, bound to this modifier and its table, matrices computed for t.
  Deformer& GetDeformer(TimeValue t, ModContext& mc, Matrix3& mat, Matrix3& invmat) override;
  Interval GetValidity(TimeValue t) override;
  ParamDimension* GetParameterDim(int pbIndex) override;
  void* GetInterface(ULONG id) override;
  CStr GetParameterName(int pbIndex) override;
};

inline constexpr Class_ID kBonesModifierClassID(0x671B5FD2, 0x9303C5B6);

// The object as a triangle mesh at t: the object itself when it is one, a converted copy that
// the caller must delete (madeTemporary set) when it converts, none when it cannot.
TriObject* ConvertToTri(Object* obj, TimeValue t, bool& madeTemporary);
