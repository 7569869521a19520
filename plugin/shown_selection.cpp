/*
 * Computes the vertices tied to one bone in parallel and keeps the result, with the inputs that
 * produced it, for repeated calls.
 */
#include "plugin/shown_selection.h"

#include "host/parallel.h"

const BitArray& ShownSelection::For(const AssignmentTable* table, const BoneRecord* bone,
                                    int numVerts) {
  const uint64_t now = table != nullptr ? table->Revision() : 0;
  // The revision catches entries edited in place, which leave the table's address unchanged.
  if (made && madeTable == table && revision == now && madeBone == bone && madeVerts == numVerts)
    return bits;
  bits.SetSize(numVerts, 0);
  if (table != nullptr && bone != nullptr && table->entries != nullptr) {
    // With 100 vertices and 70 entries, held is 70 and words is 2; the last range stops at 70,
    // leaving bits 70 to 99 clear.
    const int held = numVerts < table->count ? numVerts : table->count;
    const VertexAssignment* entries = table->entries;
    BitArray* out = &bits;
    // Ranges of whole 64-bit words, so no two threads write one word.
    const int words = (held + 63) / 64;
    ParallelFor(words, 1024, [=](int begin, int end) {
      const int last = end * 64 < held ? end * 64 : held;
      for (int i = begin * 64; i < last; ++i) {
        if (entries[i].bone0 == bone || entries[i].bone1 == bone) out->Set(i);
      }
    });
  }
  made = true;
  madeTable = table;
  revision = now;
  madeBone = bone;
  madeVerts = numVerts;
  return bits;
}
