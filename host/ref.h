// References and notifications. A ReferenceMaker holds numbered references to ReferenceTargets;
// every target knows its dependents and tells them about changes with NotifyDependents. A
// target that is deleted first sends REFMSG_TARGET_DELETED to its dependents, then every slot
// still naming it is emptied, so nothing is left pointing at it.
#pragma once

#include <cstdint>
#include <vector>

#include "host/animatable.h"
#include "host/interval.h"

class ReferenceTarget;
class RemapDir;
class ISave;
class ILoad;
using RefTargetHandle = ReferenceTarget*;

using RefResult = int;
inline constexpr RefResult REF_FAIL = 0;
inline constexpr RefResult REF_SUCCEED = 1;
inline constexpr RefResult REF_DONTCARE = 2;
inline constexpr RefResult REF_STOP = 3;

using RefMessage = uint32_t;
inline constexpr RefMessage REFMSG_TARGET_DELETED = 0x20;
inline constexpr RefMessage REFMSG_CHANGE = 0x50;

using PartID = uint32_t;
inline constexpr PartID PART_TOPO = 1 << 0;
inline constexpr PartID PART_GEOM = 1 << 1;
inline constexpr PartID PART_SELECT = 1 << 3;
inline constexpr PartID PART_DISPLAY = 1 << 7;
inline constexpr PartID PART_ALL = 0xFFFFFFFF;

// Class filter meaning every dependent, whatever its super class.
inline constexpr SClass_ID NOTIFY_ALL = 0xFFFFFFF0;

using IOResult = int;
inline constexpr IOResult IO_OK = 0;
inline constexpr IOResult IO_END = 1;
inline constexpr IOResult IO_ERROR = 2;

class ReferenceMaker : public Animatable {
 public:
  ~ReferenceMaker() override;

  virtual int NumRefs() { return 0; }
  virtual RefTargetHandle GetReference(int) { return nullptr; }
  // The host stores a reference through this; the maker keeps the target in its own slot.
  virtual void SetReference(int, RefTargetHandle) {}
  virtual RefResult NotifyRefChanged(Interval changeInt, RefTargetHandle hTarget, PartID& partID,
                                     RefMessage message) = 0;
  virtual IOResult Save(ISave*) { return IO_OK; }
  virtual IOResult Load(ILoad*) { return IO_OK; }

  // Makes reference number which to target (none empties it), dropping what it held before.
  // A maker cannot refer to itself (REF_FAIL). Loops through other makers are allowed: a
  // space warp's modifier refers to the node that holds it, and notifications end at the
  // first target they reach twice.
  RefResult MakeRefByID(Interval refInterval, int which, RefTargetHandle target);
  // Empties reference number which.
  RefResult DeleteReference(int which);
  // Drops every reference this maker holds.
  void DeleteAllRefsFromMe();
  // True when this maker holds target, directly or through the targets it refers to.
  bool DependsOn(RefTargetHandle target);

  virtual ReferenceTarget* AsTarget() { return nullptr; }

 private:
  friend class ReferenceTarget;
  void Unlink(ReferenceTarget* target);
  // One entry per reference made, so one target held twice is listed twice.
  std::vector<ReferenceTarget*> links;
};

class ReferenceTarget : public ReferenceMaker {
 public:
  // A target still referred to tells its dependents it is going, as DeleteMe does.
  ~ReferenceTarget() override;

  // Tells every dependent whose super class passes sclass (NOTIFY_ALL passes all) through its
  // NotifyRefChanged; with propagate, a dependent that does not answer REF_STOP passes the
  // message on to its own dependents. A message already travelling through this target is not
  // sent through it again, so cycles end.
  RefResult NotifyDependents(Interval changeInt, PartID partID, RefMessage message,
                             SClass_ID sclass = NOTIFY_ALL, BOOL propagate = TRUE,
                             RefTargetHandle hTarg = nullptr);
  int NumDependents() const { return static_cast<int>(dependents.size()); }
  std::vector<ReferenceMaker*> Dependents() const { return dependents; }

  // Deletes this target: REFMSG_TARGET_DELETED to the dependents, every slot naming it emptied,
  // its own references dropped, then DeleteThis.
  void DeleteMe();

  // A copy of this target whose references are mapped through remap, owned by the caller; none
  // when the class makes no copies.
  virtual RefTargetHandle Clone(RemapDir& /*remap*/) { return nullptr; }

  // Whether the host deletes this target once its last dependent lets go of it. Scene nodes
  // are deleted only on request.
  virtual bool AutoDelete() { return true; }

  ReferenceTarget* AsTarget() override { return this; }

 private:
  friend class ReferenceMaker;
  void AnnounceDeletion();
  std::vector<ReferenceMaker*> dependents;
  bool notifying = false;
  bool deleting = false;
  // Lost its last holder while telling its dependents: deleted once the telling is done.
  bool deleteWhenDone = false;
};

// While a clone is made, maps the targets the original refers to onto their copies. This host
// makes no copies of whole scenes, so it maps every target to itself.
class RemapDir {
 public:
  virtual ~RemapDir() = default;
  virtual RefTargetHandle FindMapping(RefTargetHandle from) { return from; }
};
