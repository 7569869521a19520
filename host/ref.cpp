#include "host/ref.h"

#include <algorithm>
#include <unordered_set>

namespace {

template <class T>
bool EraseOne(std::vector<T*>& v, T* item) {
  auto it = std::find(v.begin(), v.end(), item);
  if (it == v.end()) return false;
  v.erase(it);
  return true;
}

bool Contains(const std::vector<ReferenceMaker*>& v, ReferenceMaker* item) {
  return std::find(v.begin(), v.end(), item) != v.end();
}

}  // namespace

ReferenceMaker::~ReferenceMaker() { DeleteAllRefsFromMe(); }

void ReferenceMaker::Unlink(ReferenceTarget* target) {
  if (!EraseOne(links, target)) return;
  EraseOne(target->dependents, static_cast<ReferenceMaker*>(this));
  // The last holder let go: the target has no owner left.
  if (target->dependents.empty() && !target->deleting && target->AutoDelete()) {
    // Deleting it inside its own notification loop would pull the loop from under itself.
    if (target->notifying) {
      target->deleteWhenDone = true;
      return;
    }
    target->DeleteMe();
  }
}

bool ReferenceMaker::DependsOn(RefTargetHandle target) {
  if (target == nullptr) return false;
  std::unordered_set<ReferenceMaker*> seen;
  std::vector<ReferenceMaker*> work{this};
  while (!work.empty()) {
    ReferenceMaker* m = work.back();
    work.pop_back();
    if (!seen.insert(m).second) continue;
    for (ReferenceTarget* t : m->links) {
      if (t == target) return true;
      work.push_back(t);
    }
  }
  return false;
}

RefResult ReferenceMaker::MakeRefByID(Interval, int which, RefTargetHandle target) {
  // A slot the maker does not have would record a dependency that no slot names.
  if (which < 0 || which >= NumRefs()) return REF_FAIL;
  if (target != nullptr && target == AsTarget()) return REF_FAIL;
  ReferenceTarget* old = GetReference(which);
  if (old == target) {
    SetReference(which, target);
    return REF_SUCCEED;
  }
  // Link the new target before letting go of the old one, so a shared owner is never dropped.
  if (target != nullptr) {
    links.push_back(target);
    target->dependents.push_back(this);
  }
  SetReference(which, target);
  if (old != nullptr) Unlink(old);
  return REF_SUCCEED;
}

RefResult ReferenceMaker::DeleteReference(int which) {
  if (which < 0 || which >= NumRefs()) return REF_FAIL;
  ReferenceTarget* old = GetReference(which);
  SetReference(which, nullptr);
  if (old != nullptr) Unlink(old);
  return REF_SUCCEED;
}

void ReferenceMaker::DeleteAllRefsFromMe() {
  for (int i = 0; i < NumRefs(); ++i) {
    if (GetReference(i) != nullptr) SetReference(i, nullptr);
  }
  while (!links.empty()) Unlink(links.back());
}

ReferenceTarget::~ReferenceTarget() {
  deleting = true;
  if (!dependents.empty()) AnnounceDeletion();
}

RefResult ReferenceTarget::NotifyDependents(Interval changeInt, PartID partID, RefMessage message,
                                            SClass_ID sclass, BOOL propagate, RefTargetHandle) {
  if (notifying) return REF_SUCCEED;
  notifying = true;
  // Dependents may come and go while they hear the message; each is asked only while it
  // still depends on this target.
  std::vector<ReferenceMaker*> snapshot = dependents;
  for (ReferenceMaker* d : snapshot) {
    if (!Contains(dependents, d)) continue;
    if (sclass != NOTIFY_ALL && d->SuperClassID() != sclass) continue;
    PartID part = partID;
    RefResult r = d->NotifyRefChanged(changeInt, this, part, message);
    if (propagate && r != REF_STOP && Contains(dependents, d)) {
      if (ReferenceTarget* t = d->AsTarget()) t->NotifyDependents(changeInt, part, message, sclass);
    }
  }
  notifying = false;
  if (deleteWhenDone && dependents.empty() && !deleting) DeleteMe();  // the last use of this
  return REF_SUCCEED;
}

void ReferenceTarget::AnnounceDeletion() {
  // A maker holding this target in several slots is listed once per slot but hears it once.
  std::vector<ReferenceMaker*> snapshot;
  for (ReferenceMaker* d : dependents) {
    if (!Contains(snapshot, d)) snapshot.push_back(d);
  }
  for (ReferenceMaker* d : snapshot) {
    if (!Contains(dependents, d)) continue;
    PartID part = PART_ALL;
    d->NotifyRefChanged(FOREVER, this, part, REFMSG_TARGET_DELETED);
  }
  // Whatever a dependent kept, no slot may go on naming this target.
  snapshot = dependents;
  for (ReferenceMaker* d : snapshot) {
    for (int i = 0; i < d->NumRefs(); ++i) {
      if (d->GetReference(i) == this) d->SetReference(i, nullptr);
    }
    while (EraseOne(d->links, this)) {
    }
  }
  dependents.clear();
}

void ReferenceTarget::DeleteMe() {
  if (deleting) return;
  deleting = true;
  AnnounceDeletion();
  DeleteAllRefsFromMe();
  DeleteThis();
}
