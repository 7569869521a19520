/*
 * Deletes nodes inside one hold step, built from a selection record, a record for each child that
 * moves and a record for each node taken out. DeleteNodes does the work first and puts records
 * that can repeat it both ways. Deleted nodes are parked in the session rather than destroyed, so
 * the pointers in the records stay usable while the step exists.
 */
#include "stage/serve/delete_nodes.h"

#include <algorithm>

#include "host/hold.h"
#include "host/inode.h"
#include "stage/serve/scene_undo.h"
#include "stage/serve/session.h"
#include "stage/serve/transform_edit.h"

namespace {

// The node out of the scene while the step stands; the record owns it then.
class DeleteRestore : public RestoreObj {
 public:
  DeleteRestore(ServeSession* s, INode* n, INode* p) : session(s), node(n), parent(p) {}
  ~DeleteRestore() override {
    // A record dropped while its node is out is the last owner, so the parked node goes with it;
    // after an undo the scene has the node and nothing is dropped.
    if (out) session->DropParked(node);
  }
  void Restore(int) override {
    if (out) out = !session->Unpark(node, parent);
  }
  void Redo() override {
    if (!out) out = session->Park(node);
  }
  CStr Description() override { return CStr("Delete"); }
  void Take() { out = session->Park(node); }

 private:
  ServeSession* session;
  INode* node;
  INode* parent;
  bool out = false;
};

// A child moved from one parent to another, with its keys as they were and became.
class ParentRestore : public RestoreObj {
 public:
  ParentRestore(INode* c, INode* from, INode* to, PRSTracks b, PRSTracks a)
      : child(c), from(from), to(to), before(std::move(b)), after(std::move(a)) {}
  void Restore(int) override { Put(from, before); }
  void Redo() override { Put(to, after); }
  CStr Description() override { return CStr("Delete"); }

 private:
  void Put(INode* parent, const PRSTracks& tracks) {
    parent->AttachChild(child, 0);
    // Attaching alone would leave the keys written for the other parent, so they are swapped along
    // with it. A child without a PRSControl is only attached.
    if (PRSControl* c = PRSOf(child)) c->SetTracks(tracks.position, tracks.rotation, tracks.scale);
  }
  INode* child;
  INode* from;
  INode* to;
  PRSTracks before, after;
};

}  // namespace

bool DeleteNodes(ServeSession& session, const std::vector<INode*>& nodes, std::string& error) {
  if (nodes.empty()) {
    error = "nothing to delete";
    return false;
  }
  Scene& scene = session.GetScene();
  std::vector<INode*> doomed;
  // Children before their parents: a parent goes once what stays of its children has moved.
  std::vector<INode*> order = scene.Nodes();
  // Collecting from the scene's list drops duplicates in nodes and ignores any node the scene does
  // not hold.
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    if (std::find(nodes.begin(), nodes.end(), *it) != nodes.end()) doomed.push_back(*it);
  }
  if (doomed.empty()) {
    error = "nothing to delete";
    return false;
  }
  auto goes = [&](INode* n) { return std::find(doomed.begin(), doomed.end(), n) != doomed.end(); };
  const TimeValue t = session.Time();
  std::vector<int> selectedBefore;
  for (INode* n : session.Selection()) selectedBefore.push_back(session.IdOf(n));
  theHold.Begin();
  theHold.Put(NewSelectRestore(&session, selectedBefore, {}));
  for (INode* node : doomed) {
    INode* parent = node->GetParentNode();
    // With A over B over C and both A and B deleted, C goes straight to A's parent while B is
    // handled, so it moves once.
    INode* stays = parent;
    while (stays != nullptr && !stays->IsRootNode() && goes(stays)) stays = stays->GetParentNode();
    if (stays == nullptr) stays = scene.GetRootNode();
    // Copied first, because AttachChild changes the child list being walked.
    std::vector<INode*> children;
    for (int k = 0; k < node->NumberOfChildren(); ++k) children.push_back(node->GetChildNode(k));
    for (INode* child : children) {
      PRSControl* c = PRSOf(child);
      PRSTracks before = c != nullptr ? TracksOf(*c) : PRSTracks{};
      // Read before the move; SetNodeTM then rewrites the child's keys against the new parent,
      // which is why the tracks are taken on both sides of it.
      const Matrix3 world = child->GetNodeTM(t);
      stays->AttachChild(child, 0);
      child->SetNodeTM(t, world);
      PRSTracks after = c != nullptr ? TracksOf(*c) : PRSTracks{};
      theHold.Put(new ParentRestore(child, node, stays, std::move(before), std::move(after)));
    }
    // Put after the children's records, so undoing last to first brings the node back before its
    // children return to it.
    auto* rec = new DeleteRestore(&session, node, parent);
    rec->Take();
    theHold.Put(rec);
  }
  session.SetSelectionIds({});
  theHold.Accept("Delete");
  session.Changed();
  return true;
}
