// The per-vertex assignment: for every vertex, at most two bones and their weights.
#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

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

// The entries as the batch mapping reads them, against one bone array: each entry's two bone
// indices in one word (kNoBone for none and for a record outside the array) and its two weights
// side by side, so that a point with one bone reads four bytes of entry and a point with two
// twelve (ten when its pair is numbered: its weights and its pair's place). An entry with two bones
// lists the lower index first, in the low half, with its weight first: the blend of both is the
// same sum either way round, and each pair of bones then has one form. Made only for arrays of at
// most kMostBones records: the top bit of each half tells a bone from none.
//
// For arrays of at most kMostPairBones records the pairs are numbered too: pairList holds each
// distinct pair once, in the order first met, and pairSlots gives each entry with two bones the
// place of its pair in the list (kNoPair for the others), so that the mapping can hold both
// bones of each pair side by side. A table of more than kMostPairs pairs gets no numbering:
// beyond that the rows (128 bytes a pair) no longer stay near the core, and a point's two lines
// of rows cost more than the arithmetic they save (with 2016 pairs, 258 KB, the mapping on all
// cores fell from 0.92 to 0.77 of its memory floor).
struct IndexedAssignments {
  static constexpr uint32_t kNoBone = 0xffff;
  static constexpr int kMostBones = 0x7fff;
  static constexpr int kMostPairBones = 256;
  static constexpr int kMostPairs = 512;
  static constexpr uint16_t kNoPair = 0xffff;
  int count = 0;
  std::unique_ptr<uint32_t[]> pairs;
  std::unique_ptr<float[]> weights;       // entry k's at 2k and 2k + 1
  std::unique_ptr<uint16_t[]> pairSlots;  // none when no pairs are numbered
  std::vector<uint32_t> pairList;
  // No two copies share one, wherever they were made.
  uint64_t serial = 0;

  // Entry k as ToStored gives it, two bones lower index first.
  StoredAssignment Stored(int k) const;
};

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

// Writing entries: Allocate, CopyFrom, Release and Clear count as changes of their own. Whoever
// else writes entries[k] (a build filling a new table, an edit, an undo) calls MarkChanged()
// once done and before the table is evaluated again: the batch mapping reads an index copy of
// the entries (Indexed), which is made again only when the revision has moved. An edit left
// unmarked would have MapPoints move its vertex by the old entry while Map reads the new one.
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

  // Entries were written in place: the revision moves on and the index copy is dropped.
  void MarkChanged();
  // Moves on with every change; no two states of any tables share one.
  uint64_t Revision() const { return revision; }

  // The entries in index form against bones[0 .. numBones - 1], as ToStored gives them: made
  // now when the last copy is for another revision, array or count, else the one kept; none for
  // an array of more than IndexedAssignments::kMostBones records. Not to be called while others
  // read the table.
  const IndexedAssignments* Indexed(const BoneRecord* bones, int numBones);
  // The kept index copy when it is for this revision and this array, else none; only reads,
  // so any number of threads may ask at once.
  const IndexedAssignments* IndexedIfCurrent(const BoneRecord* bones, int numBones) const;

 private:
  uint64_t revision = NextRevision();
  std::unique_ptr<IndexedAssignments> indexed;
  // What the index copy was made from.
  uint64_t indexedRevision = 0;
  const VertexAssignment* indexedEntries = nullptr;
  int indexedCount = 0;
  const BoneRecord* indexedBones = nullptr;
  int indexedNumBones = 0;

  static uint64_t NextRevision();
};
