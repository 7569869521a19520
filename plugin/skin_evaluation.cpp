// The modifier's evaluation: keep the table in step with the bone set, show the chosen bone's
// vertices, deform, and keep a copy for picking.
#include "plugin/bones_modifier.h"

#include "engine/bones_deformer.h"
#include "engine/build_assignment.h"
#include "host/inode.h"
#include "host/paramblock.h"
#include "host/triobj.h"

TriObject* ConvertToTri(Object* obj, TimeValue t, bool& madeTemporary) {
  madeTemporary = false;
  if (obj == nullptr || !obj->CanConvertToType(triObjectClassID)) return nullptr;
  Object* r = obj->ConvertToType(t, triObjectClassID);
  auto* tri = dynamic_cast<TriObject*>(r);
  if (tri == nullptr) {
    // A conversion that gave something other than a triangle mesh is of no use, but a copy it
    // made is still ours to free.
    if (r != nullptr && r != obj) r->DeleteThis();
    return nullptr;
  }
  madeTemporary = r != obj;
  return tri;
}

AssignmentTable* BonesModifier::BuildAssignmentTable(const Mesh& mesh) {
  return ::BuildAssignmentTable(bones.get(), numBones, mesh.verts.data(), mesh.getNumVerts(),
                                boneSetVersion);
}

void BonesModifier::ModifyObject(TimeValue t, ModContext& mc, ObjectState* os, INode* node) {
  if (os == nullptr) return;
  if (table != nullptr && table->stamp != boneSetVersion) table.reset();
  if (table == nullptr) {
    bool madeTemporary = false;
    TriObject* tri = ConvertToTri(os->obj, t, madeTemporary);
    if (tri != nullptr) table.reset(BuildAssignmentTable(tri->mesh));
    if (madeTemporary && tri != nullptr) tri->DeleteThis();
  }
  auto* tri = dynamic_cast<TriObject*>(os->obj);
  if (tri == nullptr || !tri->IsSubClassOf(triObjectClassID)) return;
  Mesh& mesh = tri->mesh;
  if (shownBone == -1) {
    mesh.vertSel.SetSize(0, 0);
    mesh.ClearDispFlag(DISP_VERTTICKS | DISP_SELVERTS);
  } else {
    // A shown bone past the end of the set names no record: nothing is selected.
    const BoneRecord* bone = shownBone >= 0 && shownBone < numBones ? &bones[shownBone] : nullptr;
    mesh.vertSel = shownSelection.For(table.get(), bone, mesh.getNumVerts());
    mesh.SetDispFlag(DISP_VERTTICKS | DISP_SELVERTS);
  }
  if (!keepHitMesh) {
    SimpleWSMMod::ModifyObject(t, mc, os, node);
    return;
  }
  // hitMesh is a full copy of the result in effect, made cheaply: the deformer copies each
  // point as it maps it, and the faces are copied only when the topology changed. Should the
  // base have mapped fewer points than the mesh has, the vertices are copied whole.
  const int n = mesh.getNumVerts();
  hitMesh.verts.resize(static_cast<size_t>(n));
  BonesDeformer& deformer = SharedBonesDeformer();
  deformer.MirrorTo(hitMesh.verts.data(), n);
  SimpleWSMMod::ModifyObject(t, mc, os, node);
  const bool mirrored = deformer.Mirrored() == n && mesh.getNumVerts() == n;
  deformer.MirrorTo(nullptr, 0);
  hitMesh.CopyFrom(mesh, !mirrored);
}

Mesh& BonesModifier::HitMesh(TimeValue t) {
  if (!keepHitMesh) {
    keepHitMesh = true;
    // The node's evaluation runs ModifyObject, which now makes the copy.
    if (nodeRef != nullptr) nodeRef->EvalWorldState(t);
  }
  return hitMesh;
}

void BonesModifier::ReleaseHitMesh() {
  keepHitMesh = false;
  hitMesh = Mesh();
}

Deformer& BonesModifier::GetDeformer(TimeValue t, ModContext&, Matrix3&, Matrix3&) {
  BonesDeformer& deformer = SharedBonesDeformer();
  deformer.UpdateBoneMatrices(t, bones.get(), numBones, table.get());
  return deformer;
}

Interval BonesModifier::GetValidity(TimeValue t) {
  // The parameter's validity, then every valid bone's world transform.
  Interval iv = FOREVER;
  float value;
  if (pblock != nullptr) pblock->GetValue(0, t, value, iv);
  return BonesValidity(bones.get(), numBones, t, iv);
}
