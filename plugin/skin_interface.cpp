/*
 * Reads and edits a BonesModifier's bones and table on behalf of callers, turning down bone
 * indices out of range. Table entries cross in index form, converted against the current bone
 * array. SetEntries completes its own undo step and notification, whereas SetCurve changes only
 * the curve and leaves table and version alone.
 */
#include "plugin/skin_interface.h"

#include "plugin/bones_modifier.h"
#include "plugin/undo_records.h"

int SkinInterface::NumBones() { return mod->numBones; }

bool SkinInterface::GetBone(int i, SkinBoneInfo& out) {
  if (i < 0 || i >= mod->numBones) return false;
  const BoneRecord& b = mod->bones[i];
  out.node = b.node;
  out.valid = b.valid != 0;
  out.restStart = b.restStart;
  out.restEnd = b.restEnd;
  out.restAxis = b.restAxis;
  out.restLength = b.restLength;
  b.curve.GetParams(out.curve);
  return true;
}

bool SkinInterface::SampleBone(int i, TimeValue t, Point3& start, Point3& end) {
  if (i < 0 || i >= mod->numBones) return false;
  return mod->bones[i].Sample(t, start, end);
}

void SkinInterface::SetBones(TimeValue t, INode* const* nodes, int n) {
  mod->SetBones(t, nodes, n);
}

bool SkinInterface::SetCurve(int i, const CurveParams& curve) {
  if (i < 0 || i >= mod->numBones) return false;
  mod->bones[i].curve.SetParams(curve);
  return true;
}

void SkinInterface::InvalidateBoneSet() { mod->InvalidateBoneSet(); }

int SkinInterface::BoneSetVersion() { return mod->boneSetVersion; }

bool SkinInterface::HasTable() { return mod->table != nullptr; }

int SkinInterface::TableCount() { return mod->table != nullptr ? mod->table->count : 0; }

// A table fresh from Load also has stamp 0, so only HasTable tells it from no table.
int SkinInterface::TableStamp() { return mod->table != nullptr ? mod->table->stamp : 0; }

bool SkinInterface::GetEntry(int k, StoredAssignment& out) {
  const VertexAssignment* e = mod->table != nullptr ? mod->table->Entry(k) : nullptr;
  if (e == nullptr) return false;
  out = e->ToStored(mod->bones.get(), mod->numBones);
  return true;
}

bool SkinInterface::SetEntries(const StoredAssignment* entries, int count) {
  AssignmentTable* table = mod->table.get();
  if (table == nullptr || entries == nullptr || count != table->count) return false;
  for (int k = 0; k < count; ++k) {
    // The record copies the entry as it is built, so it must precede the write, or undo would
    // bring back the new value.
    HoldVertex(mod, k);
    table->entries[k].FromStored(entries[k], mod->bones.get(), mod->numBones);
  }
  table->MarkChanged();
  AcceptVertexEdits();
  mod->NotifyChanged();
  return true;
}

void* BonesModifier::GetInterface(ULONG id) {
  // GetSkinInterface casts the void* straight back to ISkin*, so it has to be made from exactly
  // that type.
  if (id == kSkinInterfaceID) return static_cast<ISkin*>(&skinInterface);
  return SimpleWSMMod::GetInterface(id);
}

int SkinInterface::ShownBone() {
  // With 5 bones, a shownBone of 7 gives -1, just as ModifyObject selects nothing for it.
  return mod->shownBone >= 0 && mod->shownBone < mod->numBones ? mod->shownBone : -1;
}
