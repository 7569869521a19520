/*
 * Gives the space warp its parameter block, its square icon and a modifier for each binding. All
 * objects share one creation callback, so asking an object for it redirects the callback's target
 * to that object.
 */
#include "plugin/bones_object.h"

#include <new>

#include "plugin/bones_modifier.h"
#include "host/paramblock.h"

namespace {

const ParamBlockDescID kParamDesc[] = {{TYPE_FLOAT, nullptr, TRUE, 0}};
constexpr DWORD kParamBlockVersion = 1;
constexpr float kIconSize = 10.0f;

}  // namespace

BonesObject::BonesObject() {
  MakeRefByID(FOREVER, 0, CreateParameterBlock(kParamDesc, 1, kParamBlockVersion));
}

BonesObject::~BonesObject() {
  // Another object may have taken over the shared callback since; its target must survive this
  // deletion.
  if (bonesObjectCreateCallback.targetObject == this)
    bonesObjectCreateCallback.targetObject = nullptr;
}

Animatable* BonesObject::SubAnim(int) { return pblock; }

RefTargetHandle BonesObject::GetReference(int) { return pblock; }

void BonesObject::SetReference(int, RefTargetHandle target) {
  // Every index lands on slot 0, since the base ignores any other.
  SimpleWSMObject::SetReference(0, target);
}

CreateMouseCallBack* BonesObject::GetCreateMouseCallBack() {
  bonesObjectCreateCallback.targetObject = this;
  return &bonesObjectCreateCallback;
}

Modifier* BonesObject::CreateWSMMod(INode* node) {
  return new (std::nothrow) BonesModifier(this, node);
}

void BonesObject::BuildMesh(TimeValue) {
  // Nothing here depends on time or parameters, so one build serves until the base empties ivalid
  // again.
  ivalid = FOREVER;
  mesh.setNumVerts(4, 0, 1);
  mesh.setNumFaces(2, 0, 1);
  const float s = kIconSize;
  mesh.setVert(0, Point3(0.0f, 0.0f, 0.0f));
  mesh.setVert(1, Point3(0.0f, s, 0.0f));
  mesh.setVert(2, Point3(s, s, 0.0f));
  mesh.setVert(3, Point3(s, 0.0f, 0.0f));
  // Both counter-clockwise seen from +Z; the shared edge 3-1 is visible, so the square shows its
  // diagonal.
  mesh.faces[0].setVerts(0, 3, 1);
  mesh.faces[1].setVerts(1, 3, 2);
  for (Face& f : mesh.faces) {
    f.setSmGroup(0);
    f.setEdgeVisFlags(1, 1, 1);
  }
  mesh.InvalidateGeomCache();
  mesh.InvalidateTopologyCache();
}
