// Undo records for the two kinds of user edit: one vertex's assignment entry, and the whole
// bone set's parameters with the table. Each restores by exchanging what it keeps with the
// modifier's current state, so one operation serves undo and redo.
#pragma once

#include <memory>
#include <optional>

#include "engine/assignment_table.h"
#include "engine/bone_record.h"
#include "host/hold.h"

class BonesModifier;

// Called after a VertexRestore has put an entry back, so the rollup can unbind its weight
// spinner and show the vertex again. None until the rollup sets it.
extern void (*vertexRestoreRefresh)(BonesModifier* modifier, int vertex);

// VertexRestore records put since vertex edits were last accepted, for all modifiers together.
extern int pendingVertexRecords;

// One vertex's entry, in index form so that it outlives rebuilds of the table and of the bone
// array.
class VertexRestore : public RestoreObj {
 public:
  BonesModifier* modifier;  // not owned
  int vertex;
  // Nothing when the vertex was outside the table, or there was no table, at the hold.
  std::optional<StoredAssignment> saved;

  VertexRestore(BonesModifier* mod, int v);
  // Exchanges the entry with the saved one, then refreshes the rollup and notifies. Nothing
  // when the record holds nothing or the vertex is outside the current table.
  void Restore(int isUndo) override;
  void Redo() override { Restore(1); }
  int Size() override { return 36; }
};

// A table's entries in index form, or no table at all.
struct SavedTableBody {
  bool present = false;
  int count = 0;
  std::unique_ptr<StoredAssignment[]> entries;
  // The stamp of the table the body came from. Given to a table only when it has to be made
  // anew from this body; an existing table keeps its own.
  int stamp = 0;
};

// Every bone's parameter image and the table, as the Bone Editor found them.
class BonesRestore : public RestoreObj {
 public:
  BonesModifier* modifier;  // not owned
  int boneCount;
  std::unique_ptr<BoneParams[]> images;
  SavedTableBody savedEntries;

  explicit BonesRestore(BonesModifier* mod);
  // Exchanges the bone images and the table with the modifier's, then notifies; nothing at
  // all when the bone count is no longer boneCount. With a table on one side only, the table
  // moves: the record takes the modifier's table (which the next evaluation then rebuilds), or
  // gives the modifier a table made from its body, with the stamp that body was taken with.
  void Restore(int isUndo) override;
  void Redo() override { Restore(1); }
  // 80 per bone, 16 per table entry, 32 for the record itself.
  int Size() override;
};

// Opens a hold unless one is open and puts a VertexRestore for vertex into it. Nothing when the
// hold cannot take records (the host is running an undo).
void HoldVertex(BonesModifier* modifier, int vertex);
// Closes the hold as one step named "Edit Vertex" when vertex records were put since the last
// accept; otherwise leaves the hold alone.
void AcceptVertexEdits();
// Opens a hold unless one is open and puts a BonesRestore into it. Answers the record, which
// the hold owns, or none when the hold cannot take records.
BonesRestore* HoldBones(BonesModifier* modifier);

// Deletes every VertexRestore and BonesRestore of modifier from the hold and its stacks, and
// steps left with no records; the modifier's destructor calls it, so no undo writes to a
// modifier that is gone.
void PurgeUndoRecordsOf(BonesModifier* modifier);
