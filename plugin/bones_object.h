// BonesObject: the space warp the user creates and binds scene objects to. It shows as a
// 10 by 10 square and makes a BonesModifier for every binding.
#pragma once

#include "host/wsm.h"

inline constexpr Class_ID kBonesObjectClassID(0x671B5FD2, 0x9303C5B5);

class BonesObject : public SimpleWSMObject {
 public:
  // Makes the parameter block (one animatable float) and holds it as reference 0.
  BonesObject();

  void GetClassName(CStr& s) override { s = CStr("Object"); }
  Class_ID ClassID() override { return kBonesObjectClassID; }
  SClass_ID SuperClassID() override { return WSM_OBJECT_CLASS_ID; }

  // A new BonesModifier made with this object and node; the host owns it.
  Modifier* CreateWSMMod(INode* node) override;
  // The icon: a 10 by 10 square in the XY plane, one corner at the origin, the same at every
  // time.
  void BuildMesh(TimeValue t) override;
};
