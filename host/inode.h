// INode: a scene node. It has a name, a parent and children, an object reference and a
// transform controller; its world transform is its local transform times its parent's.
#pragma once

#include <string>
#include <vector>

#include "host/control.h"
#include "host/object.h"

class Scene;

class INode : public ReferenceTarget {
 public:
  enum { kRefController = 0, kRefObject = 1, kNumRefs = 2 };

  explicit INode(const char* name = "");
  ~INode() override;

  SClass_ID SuperClassID() override { return BASENODE_CLASS_ID; }
  Class_ID ClassID() override { return Class_ID(BASENODE_CLASS_ID, 0); }
  void GetClassName(CStr& s) override { s = CStr("Node"); }
  // Nodes live until they are deleted on purpose, not when their last holder lets go.
  bool AutoDelete() override { return false; }

  // The host keeps the name; the text stays valid until the name changes.
  const char* GetName() const { return name.c_str(); }
  void SetName(const char* n) { name = n ? n : ""; }

  // The root of a scene has no parent; every other node has one.
  INode* GetParentNode() const { return parent; }
  bool IsRootNode() const { return isRoot; }
  int NumberOfChildren() const { return static_cast<int>(children.size()); }
  // None for an index out of range.
  INode* GetChildNode(int i) const;
  // Makes child a child of this node. With keepTM the child's world transform at time 0 stays
  // where it was. A node cannot become a child of itself or of its own descendants.
  bool AttachChild(INode* child, int keepTM = 1);

  Object* GetObjectRef() const { return object; }
  void SetObjectRef(Object* o);
  Control* GetTMController() const { return controller; }
  void SetTMController(Control* c);

  // The world transform at t; valid, when given, shrinks to where it stays the same.
  Matrix3 GetNodeTM(TimeValue t, Interval* valid = nullptr);
  // Sets keys at t so that the world transform at t becomes tm, whatever the parent does.
  void SetNodeTM(TimeValue t, const Matrix3& tm);
  Matrix3 GetParentTM(TimeValue t);
  // Local transform relative to the parent.
  Matrix3 GetLocalTM(TimeValue t, Interval* valid = nullptr);

  // The node's object evaluated at t. The state's object is none when the node holds none.
  const ObjectState& EvalWorldState(TimeValue t, BOOL evalHidden = TRUE);

  int NumRefs() override { return kNumRefs; }
  RefTargetHandle GetReference(int i) override;
  void SetReference(int i, RefTargetHandle target) override;
  RefResult NotifyRefChanged(Interval changeInt, RefTargetHandle hTarget, PartID& partID,
                             RefMessage message) override;

  Scene* GetScene() const { return scene; }

 private:
  friend class Scene;
  void Detach();

  std::string name;
  INode* parent = nullptr;
  std::vector<INode*> children;
  Object* object = nullptr;
  Control* controller = nullptr;
  bool isRoot = false;
  Scene* scene = nullptr;
  ObjectState worldState;
};
