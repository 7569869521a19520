// BonesObject: the space warp the user creates and binds scene objects to. It shows as a
// 10 by 10 square and makes a BonesModifier for every binding; the modifier does all the work.
#pragma once

#include "host/createmouse.h"
#include "host/wsm.h"

inline constexpr Class_ID kBonesObjectClassID(0x671B5FD2, 0x9303C5B5);

class BonesObject : public SimpleWSMObject {
 public:
  // Makes the parameter block (one animatable float) and holds it as reference 0.
  BonesObject();
  // Lets go of the creation callback when the object being created goes (an aborted creation
  // is discarded by the host), so no later mouse message reaches a freed object.
  ~BonesObject() override;

  // The host's operations, in the order of its interfaces.
  void GetClassName(CStr& s) override { s = CStr(GetObjectName()); }
  Class_ID ClassID() override { return kBonesObjectClassID; }
  SClass_ID SuperClassID() override { return WSM_OBJECT_CLASS_ID; }
  void DeleteThis() override { delete this; }
  // The object shows no panel.
  void BeginEditParams(IObjParam*, ULONG, Animatable*) override {}
  void EndEditParams(IObjParam*, ULONG, Animatable*) override {}
  // The parameter block, whatever i.
  int NumSubs() override { return 1; }
  Animatable* SubAnim(int) override;
  int NumRefs() override { return 1; }
  RefTargetHandle GetReference(int) override;
  void SetReference(int, RefTargetHandle target) override;
  // The module-wide creation callback, now aimed at this object.
  CreateMouseCallBack* GetCreateMouseCallBack() override;
  // GetObjectName is the host's "Object"; IsRenderable the base's 0.
  void InitNodeName(CStr& s) override { s = CStr(GetObjectName()); }
  int DrawsOwnSelection() override { return 1; }
  // A new BonesModifier made with this object and node; the host owns it. None without memory.
  Modifier* CreateWSMMod(INode* node) override;
  // The icon: a 10 by 10 square in the XY plane, one corner at the origin, the same at every
  // time.
  void BuildMesh(TimeValue t) override;
};

// Places a new BonesObject with two clicks: the first puts it at the construction-plane point
// under the mouse, moves drag it along, the second click leaves it there. Only the position
// comes from the mouse; the icon keeps its size.
class BonesObjectCreateCallback : public CreateMouseCallBack {
 public:
  // The object being created: set when the host asks an object for its callback, none before
  // and once that object is gone.
  BonesObject* targetObject = nullptr;

  int proc(ViewExp* vpt, int msg, int point, int flags, IPoint2 m, Matrix3& mat) override;
};

// One instance serves every BonesObject, so only one can be in creation at a time.
extern BonesObjectCreateCallback bonesObjectCreateCallback;
