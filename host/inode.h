// INode: a scene node. It has a name, a parent and children, an object reference and a
// transform controller; its world transform is its local transform times its parent's.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "host/control.h"
#include "host/object.h"

class Scene;
class Modifier;

// Transforms are composed recursively up the tree, so a scene file holds no node deeper than this
// (a node under the root lies at depth 1): the loader refuses it and the writer never makes it.
inline constexpr int kMaxNodeDepth = 1000;
class WSMObject;
class TriObject;

class INode : public ReferenceTarget {
 public:
  // References 0 and 1 are the controller and the object; binding k to a space warp is
  // reference kRefFirstWSM + k, the modifier the space warp made for this node.
  enum { kRefController = 0, kRefObject = 1, kNumRefs = 2, kRefFirstWSM = 2 };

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

  // The world transform at t; valid, when given, shrinks to where it stays the same. The last
  // answer is kept and given again, bit for bit, while the time and the transform epoch stay
  // the same; safe to call from several threads at once while nothing changes the scene.
  Matrix3 GetNodeTM(TimeValue t, Interval* valid = nullptr);
  // Sets keys at t so that the world transform at t becomes tm, whatever the parent does.
  void SetNodeTM(TimeValue t, const Matrix3& tm);
  Matrix3 GetParentTM(TimeValue t);
  // Local transform relative to the parent.
  Matrix3 GetLocalTM(TimeValue t, Interval* valid = nullptr);

  // The node's object evaluated at t. The state's object is none when the node holds none.
  // With space-warp bindings the object is carried into world space first: an object that
  // converts to a triangle mesh becomes a world-space TriObject owned by the node (the node's
  // own object is never changed), its geometry validity narrowed by the transform's; an object
  // that does not is passed as it is, with the node's transform in the state. Then each bound
  // modifier runs, in binding order. The state stays valid until the next evaluation.
  const ObjectState& EvalWorldState(TimeValue t, BOOL evalHidden = TRUE);

  // Binds this node to a space warp: the modifier wsm->CreateWSMMod(this) makes becomes the
  // node's last binding, held by the node and deleted when the node lets go of it. None, and
  // nothing changes, when wsm is none, makes no modifier, or the modifier cannot be held.
  Modifier* BindToWSM(WSMObject* wsm);
  // Binds mod, a modifier a space warp made for this node before (a binding that was undone),
  // again as the last binding. False, and nothing changes, when it cannot be held.
  bool RebindWSM(Modifier* mod);
  int NumWSMBindings() const { return static_cast<int>(wsmMods.size()); }
  // None for an index out of range.
  Modifier* GetWSMModifier(int k) const;
  // Drops binding k (the later ones move down one); false for an index out of range.
  bool UnbindWSM(int k);

  int NumRefs() override { return kNumRefs + NumWSMBindings(); }
  RefTargetHandle GetReference(int i) override;
  void SetReference(int i, RefTargetHandle target) override;
  RefResult NotifyRefChanged(Interval changeInt, RefTargetHandle hTarget, PartID& partID,
                             RefMessage message) override;
  // The name, the parent (its instance index, -1 for the root) and the number of bindings; the
  // controller, object and bound modifiers are references, which the scene file keeps itself.
  // Load puts the node under its parent and opens that many binding slots, which the
  // references then fill.
  IOResult Save(ISave* isave) override;
  IOResult Load(ILoad* iload) override;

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
  // Bound modifiers in binding order; an empty slot is removed at the next chance.
  std::vector<Modifier*> wsmMods;
  // The world-space copy the last evaluation made, kept until the next one ends; then the
  // spare, which the evaluation after copies into.
  Object* worldCopy = nullptr;
  TriObject* spareCopy = nullptr;
  // Set while the bound modifiers run; plainState answers a nested evaluation meanwhile.
  bool evaluating = false;
  ObjectState plainState;
  // The last world transform composed: at time t, under transform epoch epoch (0: none yet).
  // An evaluation asks for every bone's and its parent's, so without it each ask would walk to
  // the root again.
  struct WorldTMCache {
    uint64_t epoch = 0;
    TimeValue t = 0;
    Interval valid;
    Matrix3 tm;
  };
  WorldTMCache worldTM;
  std::mutex worldTMMutex;
  void SetWSMReference(size_t k, Modifier* mod);
  // Load's step that puts the node under instance parentIndex of the file (-1: the root).
  bool JoinParent(ILoad* iload, int parentIndex);
  void DropEmptyBindings();
};
