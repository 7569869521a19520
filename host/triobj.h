// The triangle-mesh object: a Mesh, deformable point by point.
#pragma once

#include <memory>

#include "host/mesh.h"
#include "host/mesh_skin.h"
#include "host/object.h"

class TriObject : public Object {
 public:
  Mesh mesh;
  // The skin the mesh came with from a model file, or none. Copies of the object share it.
  std::shared_ptr<const MeshSkin> skin;

  Class_ID ClassID() override { return triObjectClassID; }
  void GetClassName(CStr& s) override { s = CStr("Editable Mesh"); }
  int IsDeformable() override { return 1; }
  int NumPoints() override { return mesh.getNumVerts(); }
  Point3 GetPoint(int i) override { return mesh.getVert(i); }
  void SetPoint(int i, const Point3& p) override { mesh.setVert(i, p); }
  Point3* Points() override { return mesh.verts.data(); }
  void PointsWereChanged() override { mesh.InvalidateGeomCache(); }
  // Vertices and faces (corners, smoothing group, flags, material), and the skin when there is
  // one, in chunks of its own that readers without skins pass over. Load refuses counts the
  // chunk cannot hold, faces that name a vertex the mesh does not have, and a skin that is not
  // whole or not sound (CheckMeshSkin).
  IOResult Save(ISave* isave) override;
  IOResult Load(ILoad* iload) override;
};

// A new, empty triangle-mesh object; the caller owns it.
TriObject* CreateNewTriObject();
// A new triangle-mesh object holding a copy of src's mesh and channel validities; the caller
// owns it. None when src is none.
TriObject* CopyTriObject(TriObject* src);
