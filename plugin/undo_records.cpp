#include "plugin/undo_records.h"

#include <utility>

#include "plugin/bones_modifier.h"

void (*vertexRestoreRefresh)(BonesModifier* modifier, int vertex) = nullptr;
int pendingVertexRecords = 0;

namespace {

constexpr int kBoneImageSize = 80;
constexpr int kEntrySize = 16;
constexpr int kRecordSize = 32;

// Bone pointers become positions in the current array, so a later replacement of the array
// cannot leave the body pointing at freed records.
SavedTableBody TakeBody(const AssignmentTable& table, const BoneRecord* bones, int numBones) {
  SavedTableBody body;
  body.present = true;
  body.stamp = table.stamp;
  body.count = table.entries != nullptr ? table.count : 0;
  if (body.count > 0) {
    body.entries = std::make_unique<StoredAssignment[]>(static_cast<size_t>(body.count));
    for (int i = 0; i < body.count; ++i)
      body.entries[i] = table.entries[i].ToStored(bones, numBones);
  }
  return body;
}

// The table's stamp is left as it is.
void PutBody(const SavedTableBody& body, AssignmentTable& table, BoneRecord* bones, int numBones) {
  table.Allocate(body.count);
  for (int i = 0; i < table.count; ++i)
    table.entries[i].FromStored(body.entries[i], bones, numBones);
  table.MarkChanged();
}

// Records go only into a hold that keeps them; during an undo the host would drop them at once.
bool OpenHold() {
  if (!theHold.Holding()) theHold.Begin();
  return theHold.Holding() != 0;
}

}  // namespace

VertexRestore::VertexRestore(BonesModifier* mod, int v) : modifier(mod), vertex(v) {
  if (const AssignmentTable* table = mod->table.get()) {
    if (const VertexAssignment* e = table->Entry(v))
      saved = e->ToStored(mod->bones.get(), mod->numBones);
  }
}

void VertexRestore::Restore(int) {
  if (!saved) return;
  AssignmentTable* table = modifier->table.get();
  VertexAssignment* e = table != nullptr ? table->Entry(vertex) : nullptr;
  if (e == nullptr) return;
  const StoredAssignment current = e->ToStored(modifier->bones.get(), modifier->numBones);
  e->FromStored(*saved, modifier->bones.get(), modifier->numBones);
  table->MarkChanged();
  saved = current;
  if (vertexRestoreRefresh != nullptr) vertexRestoreRefresh(modifier, vertex);
  // The table stays current: the version is left alone.
  modifier->NotifyChanged();
}

BonesRestore::BonesRestore(BonesModifier* mod) : modifier(mod), boneCount(mod->numBones) {
  if (boneCount > 0) {
    images = std::make_unique<BoneParams[]>(static_cast<size_t>(boneCount));
    for (int i = 0; i < boneCount; ++i) mod->bones[i].GetParams(images[i]);
  }
  if (const AssignmentTable* table = mod->table.get())
    savedEntries = TakeBody(*table, mod->bones.get(), mod->numBones);
}

void BonesRestore::Restore(int) {
  if (boneCount != modifier->numBones) return;
  BoneRecord* bones = modifier->bones.get();
  const int n = modifier->numBones;
  for (int i = 0; i < boneCount; ++i) {
    BoneParams current;
    bones[i].GetParams(current);
    bones[i].SetParams(images[i]);
    images[i] = current;
  }
  std::unique_ptr<AssignmentTable>& table = modifier->table;
  if (table != nullptr && savedEntries.present) {
    SavedTableBody current = TakeBody(*table, bones, n);
    PutBody(savedEntries, *table, bones, n);
    savedEntries = std::move(current);
  } else if (table != nullptr) {
    // The other side had no table: this one goes into the record, and the next evaluation
    // builds a fresh one.
    savedEntries = TakeBody(*table, bones, n);
    table.reset();
  } else if (savedEntries.present) {
    // With its original stamp, so undo and redo give back exactly what they took.
    table = std::make_unique<AssignmentTable>();
    PutBody(savedEntries, *table, bones, n);
    table->stamp = savedEntries.stamp;
    savedEntries = SavedTableBody();
  }
  modifier->NotifyChanged();
}

int BonesRestore::Size() {
  return kBoneImageSize * boneCount + kEntrySize * savedEntries.count + kRecordSize;
}

void HoldVertex(BonesModifier* modifier, int vertex) {
  if (modifier == nullptr || !OpenHold()) return;
  ++pendingVertexRecords;
  theHold.Put(new VertexRestore(modifier, vertex));
}

void AcceptVertexEdits() {
  if (pendingVertexRecords == 0) return;
  pendingVertexRecords = 0;
  theHold.Accept("Edit Vertex");
  theHold.End();
}

BonesRestore* HoldBones(BonesModifier* modifier) {
  if (modifier == nullptr || !OpenHold()) return nullptr;
  auto* record = new BonesRestore(modifier);
  theHold.Put(record);
  return record;
}

void PurgeUndoRecordsOf(BonesModifier* modifier) {
  if (modifier == nullptr) return;
  theHold.Purge([modifier](RestoreObj* r) {
    if (auto* v = dynamic_cast<VertexRestore*>(r)) return v->modifier == modifier;
    if (auto* b = dynamic_cast<BonesRestore*>(r)) return b->modifier == modifier;
    return false;
  });
}
