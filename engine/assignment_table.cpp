#include "engine/assignment_table.h"

#include <atomic>
#include <cstdint>
#include <cstring>

#include "host/parallel.h"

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

void VertexAssignment::FromStored(const StoredAssignment& stored, BoneRecord* bones, int numBones) {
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
  MarkChanged();
}

void AssignmentTable::Clear() { Release(); }

void AssignmentTable::Release() {
  delete[] entries;
  entries = nullptr;
  count = 0;
  MarkChanged();
}

void AssignmentTable::CopyFrom(const AssignmentTable& other) {
  if (&other == this) return;
  Allocate(other.count);
  if (count > 0) std::memcpy(entries, other.entries, sizeof(VertexAssignment) * count);
  MarkChanged();
}

uint64_t AssignmentTable::NextRevision() {
  // One counter for all tables, so a table made where a freed one lay never takes over its
  // revision.
  static std::atomic<uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

void AssignmentTable::MarkChanged() {
  revision = NextRevision();
  indexed.reset();
  indexedRevision = 0;
}

StoredAssignment IndexedAssignments::Stored(int k) const {
  auto index = [](uint32_t half) { return half == kNoBone ? -1 : static_cast<int32_t>(half); };
  return StoredAssignment{index(pairs[k] & 0xffff), index(pairs[k] >> 16), weight0[k], weight1[k]};
}

const IndexedAssignments* AssignmentTable::IndexedIfCurrent(const BoneRecord* bones,
                                                            int numBones) const {
  if (indexed == nullptr || indexedRevision != revision || indexedEntries != entries ||
      indexedCount != count || indexedBones != bones || indexedNumBones != numBones)
    return nullptr;
  return indexed.get();
}

const IndexedAssignments* AssignmentTable::Indexed(const BoneRecord* bones, int numBones) {
  if (const IndexedAssignments* current = IndexedIfCurrent(bones, numBones)) return current;
  indexed.reset();
  if (numBones > IndexedAssignments::kMostBones) return nullptr;
  const int n = entries != nullptr ? count : 0;
  // One more than needed, so an empty table still has a copy to hand out.
  const size_t size = static_cast<size_t>(n) + 1;
  auto copy = std::make_unique<IndexedAssignments>();
  copy->count = n;
  copy->pairs.reset(new uint32_t[size]);
  copy->weight0.reset(new float[size]);
  copy->weight1.reset(new float[size]);
  uint32_t* pairs = copy->pairs.get();
  float* w0 = copy->weight0.get();
  float* w1 = copy->weight1.get();
  const VertexAssignment* in = entries;
  ParallelFor(n, 1 << 16, [=](int begin, int end) {
    auto half = [](int32_t index) {
      return index < 0 ? IndexedAssignments::kNoBone : static_cast<uint32_t>(index);
    };
    for (int i = begin; i < end; ++i) {
      const StoredAssignment s = in[i].ToStored(bones, numBones);
      pairs[i] = half(s.boneIndex0) | half(s.boneIndex1) << 16;
      w0[i] = s.weight0;
      w1[i] = s.weight1;
    }
  });
  indexed = std::move(copy);
  indexedRevision = revision;
  indexedEntries = entries;
  indexedCount = count;
  indexedBones = bones;
  indexedNumBones = numBones;
  return indexed.get();
}
