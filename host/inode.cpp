#include "host/inode.h"

#include <algorithm>

INode::INode(const char* n) : name(n ? n : "") {}

INode::~INode() {
  Detach();
  for (INode* c : children) c->parent = nullptr;
}

INode* INode::GetChildNode(int i) const {
  if (i < 0 || i >= NumberOfChildren()) return nullptr;
  return children[static_cast<size_t>(i)];
}

void INode::Detach() {
  if (parent == nullptr) return;
  auto& siblings = parent->children;
  siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  parent = nullptr;
}

bool INode::AttachChild(INode* child, int keepTM) {
  if (child == nullptr || child == this || child->isRoot) return false;
  for (INode* a = this; a != nullptr; a = a->parent) {
    if (a == child) return false;  // would make a loop
  }
  Matrix3 world = child->GetNodeTM(0);
  child->Detach();
  child->parent = this;
  children.push_back(child);
  if (keepTM) child->SetNodeTM(0, world);
  return true;
}

void INode::SetObjectRef(Object* o) { MakeRefByID(FOREVER, kRefObject, o); }

void INode::SetTMController(Control* c) { MakeRefByID(FOREVER, kRefController, c); }

Matrix3 INode::GetLocalTM(TimeValue t, Interval* valid) {
  Interval iv = FOREVER;
  Matrix3 local(true);
  if (controller != nullptr) local = controller->GetLocalTM(t, iv);
  if (valid != nullptr) *valid &= iv;
  return local;
}

Matrix3 INode::GetNodeTM(TimeValue t, Interval* valid) {
  if (isRoot) return Matrix3(true);
  Interval iv = FOREVER;
  Matrix3 local = GetLocalTM(t, &iv);
  Matrix3 world = parent != nullptr ? local * parent->GetNodeTM(t, &iv) : local;
  if (valid != nullptr) *valid &= iv;
  return world;
}

Matrix3 INode::GetParentTM(TimeValue t) {
  return parent != nullptr ? parent->GetNodeTM(t) : Matrix3(true);
}

void INode::SetNodeTM(TimeValue t, const Matrix3& tm) {
  if (isRoot) return;  // the root stays at the origin
  if (controller == nullptr) SetTMController(new PRSControl());
  Matrix3 local = tm * Inverse(GetParentTM(t));
  controller->SetLocalTM(t, local);
}

const ObjectState& INode::EvalWorldState(TimeValue t, BOOL) {
  worldState = object != nullptr ? object->Eval(t) : ObjectState();
  return worldState;
}

RefTargetHandle INode::GetReference(int i) {
  if (i == kRefController) return controller;
  if (i == kRefObject) return object;
  return nullptr;
}

void INode::SetReference(int i, RefTargetHandle target) {
  if (i == kRefController)
    controller = dynamic_cast<Control*>(target);
  else if (i == kRefObject)
    object = dynamic_cast<Object*>(target);
}

RefResult INode::NotifyRefChanged(Interval, RefTargetHandle, PartID&, RefMessage) {
  // A change of the object or the transform is a change of this node: pass it on.
  return REF_SUCCEED;
}
