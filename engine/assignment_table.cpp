#include "engine/assignment_table.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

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
  return StoredAssignment{index(pairs[k] & 0xffff), index(pairs[k] >> 16), weights[2 * k],
                          weights[2 * k + 1]};
}

namespace {

// Entries a range of the pair numbering takes on one worker.
constexpr int kPairRange = 1 << 16;

// Numbers the distinct pairs of copy's entries in the order first met, or leaves them
// unnumbered when there are too many bones to look pairs up by index or too many pairs. The
// ranges find their pairs on the worker threads, the places are given in range order, and the
// entries then take their places on the workers again: a table edited by hand is indexed again
// after every edit, and one pass over a million entries on one thread took longer than the
// rest of the copy.
void NumberPairs(IndexedAssignments& copy, int numBones) {
  if (numBones > IndexedAssignments::kMostPairBones) return;
  const int n = copy.count;
  const uint32_t* pairs = copy.pairs.get();
  // Pair (a, b), a <= b, is cell a * numBones + b; none for an entry without two bones.
  const size_t cells = static_cast<size_t>(numBones) * numBones;
  auto cellOf = [numBones](uint32_t pair) {
    const uint32_t a = pair & 0xffff, b = pair >> 16;
    if (a == IndexedAssignments::kNoBone || b == IndexedAssignments::kNoBone) return -1;
    return static_cast<int>(a * static_cast<uint32_t>(numBones) + b);
  };
  const int ranges = (n + kPairRange - 1) / kPairRange;
  std::vector<std::vector<uint32_t>> met(static_cast<size_t>(ranges));
  ParallelFor(ranges, 1, [&](int first, int last) {
    std::vector<uint8_t> seen(cells);
    for (int r = first; r < last; ++r) {
      std::fill(seen.begin(), seen.end(), uint8_t{0});
      const int end = std::min(n, (r + 1) * kPairRange);
      for (int i = r * kPairRange; i < end; ++i) {
        const int cell = cellOf(pairs[i]);
        if (cell < 0 || seen[cell] != 0) continue;
        seen[cell] = 1;
        met[r].push_back(pairs[i]);
      }
    }
  });
  std::vector<uint16_t> placeOf(cells, IndexedAssignments::kNoPair);
  for (const std::vector<uint32_t>& inRange : met) {
    for (uint32_t pair : inRange) {
      uint16_t& place = placeOf[cellOf(pair)];
      if (place != IndexedAssignments::kNoPair) continue;
      if (copy.pairList.size() == IndexedAssignments::kMostPairs) {
        copy.pairList.clear();
        return;
      }
      place = static_cast<uint16_t>(copy.pairList.size());
      copy.pairList.push_back(pair);
    }
  }
  // A table without two-bone entries has nothing to number.
  if (copy.pairList.empty()) return;
  auto slots = std::make_unique<uint16_t[]>(static_cast<size_t>(n) + 1);
  uint16_t* out = slots.get();
  const uint16_t* places = placeOf.data();
  ParallelFor(n, kPairRange, [=](int begin, int end) {
    for (int i = begin; i < end; ++i) {
      const int cell = cellOf(pairs[i]);
      out[i] = cell < 0 ? IndexedAssignments::kNoPair : places[cell];
    }
  });
  out[n] = IndexedAssignments::kNoPair;
  copy.pairSlots = std::move(slots);
}

}  // namespace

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
  copy->serial = NextRevision();
  copy->pairs.reset(new uint32_t[size]);
  copy->weights.reset(new float[2 * size]);
  uint32_t* pairs = copy->pairs.get();
  float* weights = copy->weights.get();
  const VertexAssignment* in = entries;
  ParallelFor(n, 1 << 16, [=](int begin, int end) {
    auto half = [](int32_t index) {
      return index < 0 ? IndexedAssignments::kNoBone : static_cast<uint32_t>(index);
    };
    for (int i = begin; i < end; ++i) {
      StoredAssignment s = in[i].ToStored(bones, numBones);
      if (s.boneIndex0 >= 0 && s.boneIndex1 >= 0 && s.boneIndex1 < s.boneIndex0) {
        std::swap(s.boneIndex0, s.boneIndex1);
        std::swap(s.weight0, s.weight1);
      }
      pairs[i] = half(s.boneIndex0) | half(s.boneIndex1) << 16;
      weights[2 * i] = s.weight0;
      weights[2 * i + 1] = s.weight1;
    }
  });
  NumberPairs(*copy, numBones);
  indexed = std::move(copy);
  indexedRevision = revision;
  indexedEntries = entries;
  indexedCount = count;
  indexedBones = bones;
  indexedNumBones = numBones;
  return indexed.get();
}
