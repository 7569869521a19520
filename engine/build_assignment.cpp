#include "engine/build_assignment.h"

#include <immintrin.h>

#include <cstdint>
#include <cstring>
#include <vector>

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
  return table;
}

namespace {

// The fast build works on eight vertices at a time. Every lane does exactly the float
// operations of AssignVertex, in the same order, so the results agree bit for bit.
constexpr int kLanes = 8;
using F8 = float __attribute__((vector_size(kLanes * 4)));
using I8 = int32_t __attribute__((vector_size(kLanes * 4)));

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

F8 Splat(float f) { return F8{} + f; }

// Square root in every lane; the instruction is exact, as the scalar one is.
F8 Sqrt(F8 v) {
  __m128 halves[2];
  std::memcpy(halves, &v, sizeof v);
  halves[0] = _mm_sqrt_ps(halves[0]);
  halves[1] = _mm_sqrt_ps(halves[1]);
  std::memcpy(&v, halves, sizeof v);
  return v;
}

// The linear curve in every lane: the first open segment that holds t gives the value.
void EvaluateLinear(const BoneCurve& c, F8 t, I8& has, F8& influence) {
  has = I8{};
  influence = F8{};
  for (int i = 0; i < 3; ++i) {
    const CurvePoint& a = c.points[i];
    const CurvePoint& b = c.points[i + 1];
    I8 in = (Splat(a.x) < t) & (t < Splat(b.x)) & ~has;
    F8 value = Splat(a.y) + (t - Splat(a.x)) * Splat(b.y - a.y) / Splat(b.x - a.x);
    influence = in ? value : influence;
    has |= in;
  }
}

void AssignBlock(const Prepared& p, const Point3* verts, int count, VertexAssignment* out) {
  F8 vx, vy, vz;
  for (int l = 0; l < kLanes; ++l) {
    const Point3& v = verts[l < count ? l : count - 1];  // spare lanes repeat the last vertex
    vx[l] = v.x;
    vy[l] = v.y;
    vz[l] = v.z;
  }
  F8 distA = Splat(kFarAway), distB = Splat(kFarAway);
  F8 inflA = F8{}, inflB = F8{};
  I8 boneA = I8{} - 1, boneB = I8{} - 1;
  const int n = static_cast<int>(p.bones.size());
  for (int j = 0; j < n; ++j) {
    const PreparedBone& b = p.bones[j];
    F8 dx = vx - Splat(b.sx), dy = vy - Splat(b.sy), dz = vz - Splat(b.sz);
    F8 t = (Splat(b.ax) * dx + Splat(b.ay) * dy + Splat(b.az) * dz) / Splat(b.lengthSquared);
    I8 has;
    F8 influence;
    const BoneCurve& curve = b.record->curve;
    if (curve.type == Linear) {
      EvaluateLinear(curve, t, has, influence);
    } else {
      has = I8{};
      influence = F8{};
      for (int l = 0; l < kLanes; ++l) {
        float value;
        if (curve.Evaluate(t[l], value)) {
          has[l] = -1;
          influence[l] = value;
        }
      }
    }
    F8 ex = (Splat(b.sx) + t * Splat(b.ax)) - vx;
    F8 ey = (Splat(b.sy) + t * Splat(b.ay)) - vy;
    F8 ez = (Splat(b.sz) + t * Splat(b.az)) - vz;
    F8 d = Sqrt(ex * ex + ey * ey + ez * ez);
    I8 takeA = has & (d < distA);
    I8 takeB = has & ~takeA & (d < distB);
    I8 index = I8{} + j;
    distB = takeA ? distA : (takeB ? d : distB);
    inflB = takeA ? inflA : (takeB ? influence : inflB);
    boneB = takeA ? boneA : (takeB ? index : boneB);
    distA = takeA ? d : distA;
    inflA = takeA ? influence : inflA;
    boneA = takeA ? index : boneA;
  }
  for (int l = 0; l < count; ++l) {
    int a = boneA[l], bi = boneB[l];
    float iA = inflA[l], iB = inflB[l];
    if (a >= 0 && bi >= 0 && !p.neighbours[static_cast<size_t>(a) * n + bi]) {
      bi = -1;
      iB = 0.0f;
    }
    VertexAssignment& e = out[l];
    e.bone0 = a >= 0 ? p.bones[a].record : nullptr;
    e.bone1 = bi >= 0 ? p.bones[bi].record : nullptr;
    SlotWeights(a >= 0, bi >= 0, iA, iB, e.weight0, e.weight1);
  }
}

}  // namespace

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
  const int blocks = (numVerts + kLanes - 1) / kLanes;
  // Enough work per task that waking a worker pays for itself.
  const int minBlocks = 2048 / (static_cast<int>(prepared.bones.size()) + 1) + 1;
  ParallelFor(blocks, minBlocks, [&](int begin, int end) {
    for (int k = begin; k < end; ++k) {
      int first = k * kLanes;
      int count = numVerts - first < kLanes ? numVerts - first : kLanes;
      AssignBlock(prepared, verts + first, count, entries + first);
    }
  });
  return table;
}
