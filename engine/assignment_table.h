// The per-vertex assignment: for every vertex, at most two bones and their weights.
#pragma once

#include <cstdint>
#include <type_traits>

#include "engine/bone_record.h"

// The index form of an entry, used wherever it must outlive the bone array it names (scene
// file, undo): bones as positions in the array, -1 for none.
struct StoredAssignment {
  int32_t boneIndex0;
  int32_t boneIndex1;
  float weight0;
  float weight1;
};
static_assert(sizeof(StoredAssignment) == 16 && std::is_standard_layout_v<StoredAssignment>);

// One vertex's bones, pointing straight at records of the modifier's bone array; valid only for
// the array the table was built against. As built, bone1 is set only when bone0 is.
struct VertexAssignment {
  BoneRecord* bone0;
  BoneRecord* bone1;
  float weight0;
  float weight1;

  // Each bone becomes its position in bones[0 .. numBones - 1]; none, and a record outside
  // that array, become -1. The weights are copied.
  StoredAssignment ToStored(const BoneRecord* bones, int numBones) const;
  // Each index in 0 .. numBones - 1 becomes that record of bones; -1 and every other index
  // become none. The weights are copied.
  void FromStored(const StoredAssignment& stored, BoneRecord* bones, int numBones);
};

// The position of record in bones[0 .. numBones - 1], or -1 when it is none or not in there.
int BoneIndexOf(const BoneRecord* record, const BoneRecord* bones, int numBones);

class AssignmentTable {
 public:
  // Entry k belongs to vertex k; count is the vertex count of the mesh it was built for.
  int count = 0;
  VertexAssignment* entries = nullptr;  // owned
  // The boneSetVersion the table was built for; 0 for a table read from a scene file.
  int stamp = 0;

  AssignmentTable() = default;
  AssignmentTable(const AssignmentTable&) = delete;
  AssignmentTable& operator=(const AssignmentTable&) = delete;
  ~AssignmentTable() { Release(); }

  // count = n and a new array of n entries, contents undefined; stamp is the caller's. A
  // negative n is taken as 0. Releases any array held before.
  void Allocate(int n);
  // count = 0 and no entries array. Meant for fresh and working tables; an array still held is
  // released rather than lost.
  void Clear();
  // Releases the entries array; count becomes 0.
  void Release();
  // Takes other's count and a copy of its entries; each table keeps its own stamp.
  void CopyFrom(const AssignmentTable& other);
  // Entry i, or none when i is not below count.
  VertexAssignment* Entry(int i) const {
    return i >= 0 && i < count && entries != nullptr ? &entries[i] : nullptr;
  }
};
