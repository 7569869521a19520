/*
 * Reads a bone's current segment from the scene nodes, and copies its rest pose and curve to and
 * from the parameter image.
 */
#include "engine/bone_record.h"

bool IsBoneObject(Object* obj) {
  return obj != nullptr && obj->SuperClassID() == HELPER_CLASS_ID &&
         obj->ClassID() == BONE_OBJ_CLASSID;
}

bool BoneRecord::Sample(TimeValue t, Point3& start, Point3& end) const {
  if (node == nullptr) return false;  // a record whose node was never restored
  INode* parent = node->GetParentNode();
  if (parent == nullptr) return false;
  // The parent's evaluated object is what makes this a bone; the node's own is not looked at.
  if (!IsBoneObject(parent->EvalWorldState(t, 1).obj)) return false;
  end = node->GetNodeTM(t).GetTrans();
  start = parent->GetNodeTM(t).GetTrans();
  return true;
}

const char* BoneRecord::DisplayName() const { return node != nullptr ? node->GetName() : ""; }

// Without the test of node, a record that has none would pass as the parent of a node whose own
// parent is null.
bool BoneRecord::IsParentOf(const BoneRecord& other) const {
  return node != nullptr && other.node != nullptr && other.node->GetParentNode() == node;
}

void BoneRecord::GetParams(BoneParams& params) const {
  params.restStart = restStart;
  params.restEnd = restEnd;
  params.restAxis = restAxis;
  params.restLength = restLength;
  params.valid = valid;
  curve.GetParams(params.curve);
}

void BoneRecord::SetParams(const BoneParams& params) {
  restStart = params.restStart;
  restEnd = params.restEnd;
  restAxis = params.restAxis;
  restLength = params.restLength;
  valid = params.valid;
  // The curve's top line keeps its old values here, so a smooth curve needs UpdateTopLine before
  // its next Evaluate.
  curve.SetParams(params.curve);
}
