// The Show Bone selection of a mesh: the vertices whose table entry holds the shown bone. It
// depends only on the table's entries, the bone and the vertex count, so it is made again only
// when one of those changed, and then over the worker threads.
#pragma once

#include <cstdint>

#include "engine/assignment_table.h"
#include "host/bitarray.h"

class ShownSelection {
 public:
  // numVerts bits, bit i set when entry i of table has bone as its bone0 or bone1; a vertex
  // past the table's count, and every vertex when there is no table or no bone, is clear.
  // Relies on every writer of entries calling the table's MarkChanged, as the mapping does.
  const BitArray& For(const AssignmentTable* table, const BoneRecord* bone, int numVerts);

 private:
  BitArray bits;
  bool made = false;
  uint64_t revision = 0;
  const AssignmentTable* madeTable = nullptr;
  const BoneRecord* madeBone = nullptr;
  int madeVerts = 0;
};
