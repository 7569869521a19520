/*
 * Supplies the undo records for three edits, each a RestoreObj whose Restore undoes and whose Redo
 * repeats by calling back into the ServeSession. The session is held by raw pointer and must
 * outlive the records. The creation and binding records carry a flag for which side of the edit
 * they are on, so repeating a step that succeeded does nothing, and ownership of the node or
 * modifier follows that flag.
 */
#include "stage/serve/scene_undo.h"

#include "host/inode.h"
#include "host/modifier.h"
#include "stage/serve/session.h"

namespace {

class SelectRestore : public RestoreObj {
 public:
  SelectRestore(ServeSession* s, std::vector<int> b, std::vector<int> a)
      : session(s), before(std::move(b)), after(std::move(a)) {}
  void Restore(int) override { session->SetSelectionIds(before); }
  void Redo() override { session->SetSelectionIds(after); }
  CStr Description() override { return CStr("Select"); }

 private:
  ServeSession* session;
  std::vector<int> before, after;
};

class CreateRestore : public RestoreObj {
 public:
  CreateRestore(ServeSession* s, INode* n) : session(s), node(n) {}
  ~CreateRestore() override {
    // Only an undone creation leaves the node to this record; otherwise the scene has it and it
    // must stay.
    if (out) session->DropParked(node);
  }
  void Restore(int) override {
    if (!out) out = session->Park(node);
  }
  void Redo() override {
    if (out) out = !session->Unpark(node);
  }
  CStr Description() override { return CStr("Create"); }

 private:
  ServeSession* session;
  INode* node;
  bool out = false;  // the node is out of the scene, and this record owns it
};

// Holds a modifier while no node does, so that it outlives its undone binding.
class ModifierKeeper : public ReferenceMaker {
 public:
  SClass_ID SuperClassID() override { return 0; }
  int NumRefs() override { return 1; }
  RefTargetHandle GetReference(int) override { return held; }
  void SetReference(int, RefTargetHandle t) override { held = t; }
  RefResult NotifyRefChanged(Interval, RefTargetHandle, PartID&, RefMessage) override {
    return REF_SUCCEED;
  }

 private:
  RefTargetHandle held = nullptr;
};

class BindRestore : public RestoreObj {
 public:
  // Keeps the node's id, not a pointer, and looks it up on each step; a node the session no longer
  // finds makes the step do nothing.
  BindRestore(ServeSession* s, INode* n, Modifier* m)
      : session(s), nodeId(s->IdOf(n)), mod(m) {}
  void Restore(int) override {
    INode* node = session->NodeById(nodeId);
    if (unbound || node == nullptr) return;
    for (int k = 0; k < node->NumWSMBindings(); ++k) {
      if (node->GetWSMModifier(k) != mod) continue;
      session->BeforeUnbind(mod);
      // The keeper takes its reference before the node lets go, so the modifier is not left
      // without a holder. The loop ends right after, as UnbindWSM changes the list it walks.
      keeper.MakeRefByID(FOREVER, 0, mod);
      node->UnbindWSM(k);
      unbound = true;
      return;
    }
  }
  void Redo() override {
    INode* node = session->NodeById(nodeId);
    if (!unbound || node == nullptr || keeper.GetReference(0) != mod) return;
    // The reverse order: the node takes the modifier back first, and if that fails the keeper
    // holds on and the binding still counts as undone.
    if (!node->RebindWSM(mod)) return;
    keeper.DeleteReference(0);
    unbound = false;
  }
  CStr Description() override { return CStr("Bind to Space Warp"); }

 private:
  ServeSession* session;
  int nodeId;
  Modifier* mod;
  // While the binding is undone the keeper alone holds the modifier; when the record goes then,
  // the modifier goes with it.
  ModifierKeeper keeper;
  bool unbound = false;
};

}  // namespace

RestoreObj* NewSelectRestore(ServeSession* session, std::vector<int> before,
                             std::vector<int> after) {
  return new SelectRestore(session, std::move(before), std::move(after));
}

RestoreObj* NewCreateRestore(ServeSession* session, INode* node) {
  return new CreateRestore(session, node);
}

RestoreObj* NewBindRestore(ServeSession* session, INode* node, Modifier* mod) {
  return new BindRestore(session, node, mod);
}
