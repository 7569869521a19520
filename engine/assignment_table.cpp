#include "engine/assignment_table.h"

#include <cstdint>
#include <cstring>

int BoneIndexOf(const BoneRecord* record, const BoneRecord* bones, int numBones) {
  if (record == nullptr || bones == nullptr || numBones <= 0) return -1;
  // Compared as addresses: a record of some other array must not be measured against this one.
  auto at = reinterpret_cast<uintptr_t>(record);
  auto first = reinterpret_cast<uintptr_t>(bones);
  if (at < first) return -1;
  uintptr_t offset = at - first;
  if (offset % sizeof(BoneRecord) != 0) return -1;
  uintptr_t index = offset / sizeof(BoneRecord);
  return index < static_cast<uintptr_t>(numBones) ? static_cast<int>(index) : -1;
}

StoredAssignment VertexAssignment::ToStored(const BoneRecord* bones, int numBones) const {
  return StoredAssignment{BoneIndexOf(bone0, bones, numBones), BoneIndexOf(bone1, bones, numBones),
                          weight0, weight1};
}

void VertexAssignment::FromStored(const StoredAssignment& stored, BoneRecord* bones,
                                  int numBones) {
  auto pick = [&](int32_t index) -> BoneRecord* {
    return bones != nullptr && index >= 0 && index < numBones ? &bones[index] : nullptr;
  };
  bone0 = pick(stored.boneIndex0);
  bone1 = pick(stored.boneIndex1);
  weight0 = stored.weight0;
  weight1 = stored.weight1;
}

void AssignmentTable::Allocate(int n) {
  Release();
  if (n < 0) n = 0;
  count = n;
  entries = n > 0 ? new VertexAssignment[static_cast<size_t>(n)] : nullptr;
}

void AssignmentTable::Clear() { Release(); }

void AssignmentTable::Release() {
  delete[] entries;
  entries = nullptr;
  count = 0;
}

void AssignmentTable::CopyFrom(const AssignmentTable& other) {
  if (&other == this) return;
  Allocate(other.count);
  if (count > 0) std::memcpy(entries, other.entries, sizeof(VertexAssignment) * count);
}
