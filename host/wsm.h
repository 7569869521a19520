// Space-warp objects: world-space objects to which nodes are bound. For every binding the
// object makes a modifier that the bound node's evaluation runs in world space.
#pragma once

#include "host/mesh.h"
#include "host/modifier.h"
#include "host/object.h"

class IParamBlock;

class WSMObject : public Object {
 public:
  SClass_ID SuperClassID() override { return WSM_OBJECT_CLASS_ID; }
  int CanConvertToType(Class_ID) override { return 0; }
  bool IsWorldSpaceObject() override { return true; }
  // The modifier for a new binding of node; the host owns it. None when none can be made. The
  // modifier may refer back to node (its reference 1); the host allows that loop.
  virtual Modifier* CreateWSMMod(INode* node) = 0;
};

// A space warp whose look is a mesh it builds itself: the base keeps the parameter block
// (reference 0), a validity interval and the mesh, and draws and bounds the object through it.
class SimpleWSMObject : public WSMObject {
 public:
  IParamBlock* pblock = nullptr;
  Interval ivalid = NEVER;
  Mesh mesh;

  int NumRefs() override { return 1; }
  RefTargetHandle GetReference(int i) override;
  void SetReference(int i, RefTargetHandle target) override;
  int NumSubs() override { return 1; }
  Animatable* SubAnim(int) override;
  // A change of the parameter block empties ivalid, so the mesh is rebuilt.
  RefResult NotifyRefChanged(Interval changeInt, RefTargetHandle hTarget, PartID& partID,
                             RefMessage message) override;

  // Builds mesh for t and sets ivalid to where it holds; the base calls it whenever ivalid does
  // not hold t.
  virtual void BuildMesh(TimeValue t) = 0;
  // The icon mesh, built on demand.
  Mesh& GetMesh(TimeValue t);
  // ivalid, after building the mesh for t if it does not hold t.
  Interval ObjectValidity(TimeValue t) override;
  Box3 GetLocalBoundBox(TimeValue t);
  virtual IParamBlock* GetParamBlock() { return pblock; }
  virtual int GetParamBlockIndex(int id) { return id; }
};
