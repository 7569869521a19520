#include "engine/build_assignment.h"

#include <immintrin.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/kernel_level.h"
#include "host/parallel.h"

namespace {

// Where the search starts: farther than any vertex of a real scene.
constexpr float kFarAway = 1e25f;

}  // namespace

void RefreshTopLines(BoneRecord* bones, int numBones) {
  for (int i = 0; i < numBones; ++i) {
    if (bones[i].valid) bones[i].curve.UpdateTopLine();
  }
}

void SlotWeights(bool hasA, bool hasB, float iA, float iB, float& weight0, float& weight1) {
  float sum = iA + iB;
  if (sum == 0.0f) {
    weight0 = hasA ? (hasB ? 0.5f : 1.0f) : 0.0f;
    weight1 = hasB ? 0.5f : 0.0f;
    return;
  }
  weight0 = iA / sum;
  weight1 = iB / sum;
}

VertexAssignment AssignVertex(BoneRecord* bones, int numBones, const Point3& v) {
  struct Slot {
    BoneRecord* bone = nullptr;
    float distance = kFarAway;
    float influence = 0.0f;
  } a, b;
  for (int i = 0; i < numBones; ++i) {
    BoneRecord& bone = bones[i];
    if (!bone.valid) continue;
    float t = DotProd(bone.restAxis, v - bone.restStart) / (bone.restLength * bone.restLength);
    float influence;
    if (!bone.curve.Evaluate(t, influence)) continue;
    // Distance to the bone's line, not its segment: the curve alone says how far a bone reaches.
    Point3 foot = bone.restStart + t * bone.restAxis;
    float d = Length(foot - v);
    if (d < a.distance) {
      b = a;
      a = Slot{&bone, d, influence};
    } else if (d < b.distance) {
      b = Slot{&bone, d, influence};
    }
  }
  // Only a parent and its child share a vertex; the test waits until every bone was seen.
  if (a.bone != nullptr && b.bone != nullptr && !a.bone->IsParentOf(*b.bone) &&
      !b.bone->IsParentOf(*a.bone)) {
    b.bone = nullptr;
    b.influence = 0.0f;
  }
  VertexAssignment e{a.bone, b.bone, 0.0f, 0.0f};
  SlotWeights(a.bone != nullptr, b.bone != nullptr, a.influence, b.influence, e.weight0,
              e.weight1);
  return e;
}

AssignmentTable* BuildAssignmentTableReference(BoneRecord* bones, int numBones,
                                               const Point3* verts, int numVerts, int stamp) {
  if (bones == nullptr || numBones < 0) numBones = 0;
  if (verts == nullptr || numVerts < 0) numVerts = 0;
  auto* table = new AssignmentTable();
  table->Allocate(numVerts);
  table->stamp = stamp;
  RefreshTopLines(bones, numBones);
  for (int k = 0; k < numVerts; ++k) table->entries[k] = AssignVertex(bones, numBones, verts[k]);
  table->MarkChanged();
  return table;
}

namespace {

bool baselineOnly = false;

// A valid bone as the kernel reads it.
struct PreparedBone {
  float sx, sy, sz;  // restStart
  float ax, ay, az;  // restAxis
  float lengthSquared;
  BoneRecord* record;
};

struct Prepared {
  std::vector<PreparedBone> bones;
  // neighbours[i * n + j]: prepared bones i and j are parent and child, either way round.
  std::vector<uint8_t> neighbours;
};

Prepared Prepare(BoneRecord* bones, int numBones) {
  Prepared p;
  for (int i = 0; i < numBones; ++i) {
    BoneRecord& b = bones[i];
    if (!b.valid) continue;
    p.bones.push_back(PreparedBone{b.restStart.x, b.restStart.y, b.restStart.z, b.restAxis.x,
                                   b.restAxis.y, b.restAxis.z, b.restLength * b.restLength, &b});
  }
  size_t n = p.bones.size();
  p.neighbours.assign(n * n, 0);
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = 0; j < n; ++j) {
      const BoneRecord& a = *p.bones[i].record;
      const BoneRecord& b = *p.bones[j].record;
      p.neighbours[i * n + j] = a.IsParentOf(b) || b.IsParentOf(a);
    }
  }
  return p;
}

// The fast build works on several vertices at a time: eight in AVX2 registers, four in SSE2
// ones. The kernel is compiled once for each (assign_kernel.inc), each copy for its own
// instruction set, so that neither is lowered to scalar code.
namespace sse2 {

constexpr int kLanes = 4;
typedef float F __attribute__((vector_size(16)));
typedef int32_t I __attribute__((vector_size(16)));

inline F Splat(float f) { return F{} + f; }
// The instruction is exact, as the scalar square root is.
inline F Sqrt(F v) { return reinterpret_cast<F>(_mm_sqrt_ps(reinterpret_cast<__m128>(v))); }
inline bool Any(I mask) { return _mm_movemask_ps(reinterpret_cast<__m128>(mask)) != 0; }

#include "engine/assign_kernel.inc"

}  // namespace sse2

// Only the instruction set differs; no FMA, which would round once where AssignVertex rounds
// twice. Clang has no target pragma; it takes the same target as an attribute on every function.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
namespace avx2 {

constexpr int kLanes = 8;
typedef float F __attribute__((vector_size(32)));
typedef int32_t I __attribute__((vector_size(32)));

inline F Splat(float f) { return F{} + f; }
inline F Sqrt(F v) { return reinterpret_cast<F>(_mm256_sqrt_ps(reinterpret_cast<__m256>(v))); }
inline bool Any(I mask) { return _mm256_movemask_ps(reinterpret_cast<__m256>(mask)) != 0; }

#include "engine/assign_kernel.inc"

}  // namespace avx2
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

}  // namespace

bool Avx2KernelsActive() {
  static const bool hasAvx2 = __builtin_cpu_supports("avx2");
  return hasAvx2 && !baselineOnly;
}

void UseBaselineKernelsOnly(bool on) { baselineOnly = on; }

AssignmentTable* BuildAssignmentTable(BoneRecord* bones, int numBones, const Point3* verts,
                                      int numVerts, int stamp) {
  if (bones == nullptr || numBones < 0) numBones = 0;
  if (verts == nullptr || numVerts < 0) numVerts = 0;
  auto* table = new AssignmentTable();
  table->Allocate(numVerts);
  table->stamp = stamp;
  RefreshTopLines(bones, numBones);
  Prepared prepared = Prepare(bones, numBones);
  VertexAssignment* entries = table->entries;
  const bool avx2 = Avx2KernelsActive();
  const int lanes = avx2 ? avx2::kLanes : sse2::kLanes;
  const int blocks = (numVerts + lanes - 1) / lanes;
  // Enough work per task that waking a worker pays for itself.
  const int minBlocks = 16384 / lanes / (static_cast<int>(prepared.bones.size()) + 1) + 1;
  ParallelFor(blocks, minBlocks, [&](int begin, int end) {
    if (avx2)
      avx2::AssignBlocks(prepared, verts, numVerts, entries, begin, end);
    else
      sse2::AssignBlocks(prepared, verts, numVerts, entries, begin, end);
  });
  table->MarkChanged();
  return table;
}
