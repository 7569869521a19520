#include "host/inode.h"

#include <algorithm>

#include "host/deformer.h"
#include "host/ioapi.h"
#include "host/modifier.h"
#include "host/transform_epoch.h"
#include "host/triobj.h"
#include "host/utf8.h"
#include "host/wsm.h"

namespace {

// Carries an object's points into world space.
class TransformDeformer : public Deformer {
 public:
  explicit TransformDeformer(const Matrix3& m) : tm(m) {}
  Point3 Map(int, Point3 p) override { return p * tm; }

 private:
  Matrix3 tm;
};

// A triangle-mesh copy of obj that the caller owns and may change, or none when obj does not
// convert to a triangle mesh. A triangle mesh is copied into spare when there is one (its
// storage reused, its faces kept when they are obj's already), which is then the copy; a
// conversion's result is new anyway and is the copy itself.
Object* NewTriCopy(Object* obj, TimeValue t, TriObject*& spare) {
  if (!obj->CanConvertToType(triObjectClassID)) return nullptr;
  Object* converted = obj->ConvertToType(t, triObjectClassID);
  if (converted != obj) return converted;  // already new, or none
  auto* src = dynamic_cast<TriObject*>(obj);
  if (src == nullptr) return nullptr;
  if (spare == nullptr) return CopyTriObject(src);
  TriObject* copy = spare;
  spare = nullptr;
  copy->mesh.CopyFrom(src->mesh);
  for (int c = 0; c < NUM_OBJ_CHANS; ++c) copy->SetChannelValidity(c, src->ChannelValidity(t, c));
  return copy;
}

}  // namespace

INode::INode(const char* n) : name(n ? n : "") {}

INode::~INode() {
  if (worldCopy != nullptr) worldCopy->DeleteThis();
  if (spareCopy != nullptr) spareCopy->DeleteThis();
  // Children are handed to this node's parent so none drops out of the scene unowned.
  INode* heir = parent;
  Detach();
  for (INode* c : children) {
    c->parent = heir;
    if (heir != nullptr) heir->children.push_back(c);
  }
  BumpTransformEpoch();  // the children now hang from another parent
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
  BumpTransformEpoch();
}

bool INode::AttachChild(INode* child, int keepTM) {
  if (child == nullptr || child == this || child->isRoot) return false;
  for (INode* a = this; a != nullptr; a = a->parent) {
    if (a == child) return false;  // would make a loop
  }
  Matrix3 world = keepTM ? child->GetNodeTM(0) : Matrix3(true);
  child->Detach();
  child->parent = this;
  children.push_back(child);
  BumpTransformEpoch();
  // The child's subtree now belongs to this node's scene.
  std::vector<INode*> work{child};
  while (!work.empty()) {
    INode* n = work.back();
    work.pop_back();
    n->scene = scene;
    work.insert(work.end(), n->children.begin(), n->children.end());
  }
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
  // Taken before composing: a change made meanwhile leaves the entry stale, never wrong.
  const uint64_t epoch = TransformEpoch();
  {
    std::lock_guard<std::mutex> g(worldTMMutex);
    if (worldTM.epoch == epoch && worldTM.t == t) {
      if (valid != nullptr) *valid &= worldTM.valid;
      return worldTM.tm;
    }
  }
  Interval iv = FOREVER;
  Matrix3 local = GetLocalTM(t, &iv);
  Matrix3 world = parent != nullptr ? local * parent->GetNodeTM(t, &iv) : local;
  {
    std::lock_guard<std::mutex> g(worldTMMutex);
    worldTM = WorldTMCache{epoch, t, iv, world};
  }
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
  // A modifier that asks for this node while it runs gets the node's own object: the world
  // copy in the making must not be replaced under it.
  if (evaluating) {
    plainState = object != nullptr ? object->Eval(t) : ObjectState();
    return plainState;
  }
  DropEmptyBindings();
  if (wsmMods.empty()) {
    worldState = object != nullptr ? object->Eval(t) : ObjectState();
    if (worldCopy != nullptr) worldCopy->DeleteThis();
    if (spareCopy != nullptr) spareCopy->DeleteThis();
    worldCopy = nullptr;
    spareCopy = nullptr;
    return worldState;
  }
  evaluating = true;
  // The last copy goes only once the new state stands, as callers may still read it until then.
  Object* previous = worldCopy;
  worldCopy = nullptr;
  ObjectState os = object != nullptr ? object->Eval(t) : ObjectState();
  if (os.obj != nullptr) {
    Interval tmValid = FOREVER;
    Matrix3 tm = GetNodeTM(t, &tmValid);
    if (Object* copy = NewTriCopy(os.obj, t, spareCopy)) {
      worldCopy = copy;
      if (!tm.IsIdentity()) {
        TransformDeformer toWorld(tm);
        copy->Deform(&toWorld);
      }
      copy->UpdateValidity(GEOM_CHAN_NUM, tmValid);
      os = ObjectState(copy);
    } else {
      os.tm = tm;
      os.tmIsIdentity = tm.IsIdentity();
    }
    // By index: a modifier may bind or unbind while it runs.
    for (size_t k = 0; k < wsmMods.size(); ++k) {
      if (Modifier* mod = wsmMods[k]) {
        ModContext mc;
        mod->ModifyObject(t, mc, &os, this);
      }
    }
  }
  worldState = os;
  // The last copy becomes the spare the next evaluation copies into, so that a mesh evaluated
  // frame after frame is not allocated, and its faces not copied, every frame.
  if (previous != nullptr) {
    if (spareCopy != nullptr) spareCopy->DeleteThis();
    spareCopy = dynamic_cast<TriObject*>(previous);
    if (spareCopy == nullptr) previous->DeleteThis();
  }
  evaluating = false;
  return worldState;
}

Modifier* INode::BindToWSM(WSMObject* wsm) {
  if (wsm == nullptr) return nullptr;
  Modifier* mod = wsm->CreateWSMMod(this);
  if (mod == nullptr) return nullptr;
  if (!RebindWSM(mod)) {
    // Nobody else holds it, so it would leak.
    if (mod->NumDependents() == 0) mod->DeleteMe();
    return nullptr;
  }
  return mod;
}

bool INode::RebindWSM(Modifier* mod) {
  if (mod == nullptr) return false;
  DropEmptyBindings();
  // References go only into slots the node has: open one for the binding.
  wsmMods.push_back(nullptr);
  if (MakeRefByID(FOREVER, kRefFirstWSM + NumWSMBindings() - 1, mod) != REF_SUCCEED) {
    wsmMods.pop_back();
    return false;
  }
  NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
  return true;
}

Modifier* INode::GetWSMModifier(int k) const {
  if (k < 0 || k >= NumWSMBindings()) return nullptr;
  return wsmMods[static_cast<size_t>(k)];
}

bool INode::UnbindWSM(int k) {
  if (k < 0 || k >= NumWSMBindings()) return false;
  DeleteReference(kRefFirstWSM + k);
  DropEmptyBindings();
  NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
  return true;
}

void INode::DropEmptyBindings() {
  wsmMods.erase(std::remove(wsmMods.begin(), wsmMods.end(), nullptr), wsmMods.end());
}

RefTargetHandle INode::GetReference(int i) {
  if (i == kRefController) return controller;
  if (i == kRefObject) return object;
  if (i >= kRefFirstWSM) return GetWSMModifier(i - kRefFirstWSM);
  return nullptr;
}

void INode::SetReference(int i, RefTargetHandle target) {
  if (i == kRefController) {
    controller = dynamic_cast<Control*>(target);
    BumpTransformEpoch();
  } else if (i == kRefObject) {
    object = dynamic_cast<Object*>(target);
  } else if (i >= kRefFirstWSM) {
    SetWSMReference(static_cast<size_t>(i - kRefFirstWSM), dynamic_cast<Modifier*>(target));
  }
}

void INode::SetWSMReference(size_t k, Modifier* mod) {
  // An emptied slot stays until DropEmptyBindings, so reference numbers hold while the
  // reference system walks them.
  if (k < wsmMods.size()) wsmMods[k] = mod;
}

RefResult INode::NotifyRefChanged(Interval, RefTargetHandle hTarget, PartID&, RefMessage message) {
  if (message == REFMSG_TARGET_DELETED) {
    // A bound modifier is going, and so is its binding. No change is sent on from here: the
    // modifier may be half destroyed and still among this node's dependents.
    wsmMods.erase(std::remove(wsmMods.begin(), wsmMods.end(), hTarget), wsmMods.end());
    return REF_SUCCEED;
  }
  // A controller may change in ways no key track sees; whatever it did, cached world
  // transforms of this node and those below it must go.
  if (hTarget != nullptr && hTarget == controller) BumpTransformEpoch();
  // A change of the object, the transform or a bound modifier is a change of this node: pass
  // it on.
  return REF_SUCCEED;
}

namespace {

constexpr USHORT kNodeNameChunk = 0x0100;
constexpr USHORT kNodeParentChunk = 0x0110;
constexpr USHORT kNodeBindingsChunk = 0x0120;

}  // namespace

IOResult INode::Save(ISave* isave) {
  const int32_t parentIndex =
      parent != nullptr && !parent->isRoot ? isave->InstanceIndex(parent) : -1;
  const uint32_t bindings = static_cast<uint32_t>(NumWSMBindings());
  bool ok = WriteChunk(isave, kNodeNameChunk, name.data(), static_cast<ULONG>(name.size())) ==
            IO_OK;
  ok = ok && WriteChunk(isave, kNodeParentChunk, &parentIndex, sizeof parentIndex) == IO_OK;
  ok = ok && WriteChunk(isave, kNodeBindingsChunk, &bindings, sizeof bindings) == IO_OK;
  return ok ? IO_OK : IO_ERROR;
}

IOResult INode::Load(ILoad* iload) {
  bool placed = false;
  IOResult r;
  while ((r = iload->OpenChunk()) == IO_OK) {
    switch (iload->CurChunkID()) {
      case kNodeNameChunk: {
        std::string text(iload->CurChunkLength(), '\0');
        if (iload->Read(text.data(), static_cast<ULONG>(text.size()), nullptr) != IO_OK) {
          return IO_ERROR;
        }
        // A damaged or foreign file may hold any bytes; every name we keep is text.
        name = CleanUtf8(text);
        break;
      }
      case kNodeParentChunk: {
        int32_t parentIndex = -1;
        if (!ReadValue(iload, parentIndex)) {
          iload->SetError("node parent is cut short");
          return IO_ERROR;
        }
        if (placed) {
          iload->SetError("node has a second parent");
          return IO_ERROR;
        }
        if (!JoinParent(iload, parentIndex)) return IO_ERROR;
        placed = true;
        break;
      }
      case kNodeBindingsChunk: {
        uint32_t bindings = 0;
        if (!ReadValue(iload, bindings)) {
          iload->SetError("node binding count is cut short");
          return IO_ERROR;
        }
        // Each binding is a modifier instance of the file.
        if (bindings > static_cast<uint32_t>(iload->NumInstances())) {
          iload->SetError("node binding count " + std::to_string(bindings) + " exceeds the " +
                          std::to_string(iload->NumInstances()) + " instances of the file");
          return IO_ERROR;
        }
        wsmMods.assign(bindings, nullptr);
        break;
      }
      default:
        break;
    }
    iload->CloseChunk();
  }
  if (r == IO_ERROR) return IO_ERROR;
  // A node that names no parent hangs under the root.
  return placed || JoinParent(iload, -1) ? IO_OK : IO_ERROR;
}

bool INode::JoinParent(ILoad* iload, int parentIndex) {
  INode* p = parentIndex == -1 ? iload->RootNode()
                               : dynamic_cast<INode*>(iload->Instance(parentIndex));
  if (p == nullptr || p == this) {
    iload->SetError("node parent " + std::to_string(parentIndex) +
                    " is not another node of the file");
    return false;
  }
  // Parents are saved before their children, so the parent already hangs in the scene; that
  // also rules out loops.
  INode* root = iload->RootNode();
  if (p->scene == nullptr || root == nullptr || p->scene != root->scene) {
    iload->SetError("node parent " + std::to_string(parentIndex) + " is not in the scene yet");
    return false;
  }
  int depth = 1;
  for (INode* a = p; a != nullptr && !a->isRoot; a = a->parent) ++depth;
  if (depth > kMaxNodeDepth) {
    iload->SetError("node tree deeper than " + std::to_string(kMaxNodeDepth));
    return false;
  }
  if (!p->AttachChild(this, 0)) {
    iload->SetError("node cannot go under parent " + std::to_string(parentIndex));
    return false;
  }
  return true;
}
