#include "engine/bones_deformer.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/bones_modifier.h"
#include "host/paramblock.h"

namespace {

// Below this cosine the bone has turned (about 0.2564 degrees); compared in single precision.
constexpr float kNoTurnCosine = 0.99999f;

// A unit vector at right angles to axis, for a turn of half a circle where the cross product of
// the two axes has no direction.
Point3 AnyPerpendicular(const Point3& axis) {
  Point3 other = std::fabs(axis.x) < std::fabs(axis.y) ? Point3(1.0f, 0.0f, 0.0f)
                                                       : Point3(0.0f, 1.0f, 0.0f);
  return Normalize(CrossProd(axis, other));
}

BonesDeformer* sharedDeformer = nullptr;

}  // namespace

BonesDeformer& SharedBonesDeformer() {
  if (sharedDeformer == nullptr) {
    sharedDeformer = new BonesDeformer();
    // Runs when the module is unloaded, in reverse order of registration.
    std::atexit([] {
      delete sharedDeformer;
      sharedDeformer = nullptr;
    });
  }
  return *sharedDeformer;
}

Matrix3 BoneDeformMatrix(const BoneRecord& b, const Point3& S, const Point3& E) {
  Point3 A = E - S;
  float L = Length(A);
  Matrix3 M(true);
  M.Translate(-b.restStart);
  // A bone without rest length has no direction to turn from or length to stretch: it only
  // carries its points along with its start.
  if (b.restLength == 0.0f) {
    M.Translate(S);
    return M;
  }
  float k = L / b.restLength;
  Point3 s(1.0f, 1.0f, k);
  // A bone shrunk to a point has no current direction either: no turn, only the squash.
  if (L != 0.0f) {
    float u = (A % b.restAxis) / (L * b.restLength);
    if (!(u >= kNoTurnCosine) && std::isfinite(u)) {
      Point3 n = Normalize(CrossProd(b.restAxis, A));
      if (n == Point3(0.0f, 0.0f, 0.0f)) n = AnyPerpendicular(b.restAxis);  // turned right round
      // Rounding can put the cosine a hair outside [-1, 1], where the arc cosine has no value.
      double c = u < -1.0f ? -1.0 : static_cast<double>(u);
      float theta = static_cast<float>(std::acos(c));
      M *= RotAngleAxisMatrix(n, theta);
    }
  }
  M.Scale(s, 0);
  M.Translate(S);
  return M;
}

void BonesDeformer::UpdateBoneMatrices(TimeValue t, BonesModifier* mod, AssignmentTable* tab) {
  modifier = mod;
  table = tab;
  bones = mod != nullptr ? mod->bones.get() : nullptr;
  numBones = mod != nullptr && bones != nullptr ? mod->numBones : 0;
  rows.resize(static_cast<size_t>(numBones));
  for (int i = 0; i < numBones; ++i) {
    BoneRecord& b = bones[i];
    Point3 S, E;
    if (b.valid && b.Sample(t, S, E)) b.deformTM = BoneDeformMatrix(b, S, E);
    else b.deformTM.IdentityMatrix();
    for (int r = 0; r < 4; ++r) {
      Point3 row = b.deformTM.GetRow(r);
      rows[i].r[r][0] = row.x;
      rows[i].r[r][1] = row.y;
      rows[i].r[r][2] = row.z;
      rows[i].r[r][3] = 0.0f;
    }
  }
}

const BoneRecord* BonesDeformer::Checked(const BoneRecord* b) const {
  return BoneIndexOf(b, bones, numBones) >= 0 ? b : nullptr;
}

Point3 BonesDeformer::Map(int i, Point3 p) {
  if (table == nullptr || i < 0 || i >= table->count) return p;
  const VertexAssignment& e = table->entries[i];
  const BoneRecord* b0 = Checked(e.bone0);
  const BoneRecord* b1 = Checked(e.bone1);
  if (b1 != nullptr) {
    // Only a damaged file holds a second bone without a first; that bone alone moves it.
    if (b0 == nullptr) return p * b1->deformTM;
    return e.weight0 * (p * b0->deformTM) + e.weight1 * (p * b1->deformTM);
  }
  if (b0 != nullptr) return p * b0->deformTM;
  return p;
}

namespace {

using F4 = float __attribute__((vector_size(16)));

inline F4 Load(const float* f) {
  F4 r;
  std::memcpy(&r, f, sizeof r);
  return r;
}

// p * M with M's rows padded to four floats: the same products and sums, in the same order,
// as the Point3 by Matrix3 product.
inline F4 Transform(F4 px, F4 py, F4 pz, const float (*m)[4]) {
  return px * Load(m[0]) + py * Load(m[1]) + pz * Load(m[2]) + Load(m[3]);
}

}  // namespace

void BonesDeformer::MapPoints(int first, int count, Point3* points) {
  if (table == nullptr || points == nullptr || count <= 0) return;
  const VertexAssignment* entries = table->entries;
  const auto base = reinterpret_cast<uintptr_t>(bones);
  const auto span = static_cast<uintptr_t>(numBones);
  const Rows* matrices = rows.data();
  // The bone's padded matrix, or none when the pointer is not into the bound array.
  auto matrixOf = [&](const BoneRecord* b) -> const float(*)[4] {
    uintptr_t offset = reinterpret_cast<uintptr_t>(b) - base;
    uintptr_t index = offset / sizeof(BoneRecord);
    if (b == nullptr || index >= span || offset % sizeof(BoneRecord) != 0) return nullptr;
    return matrices[index].r;
  };
  // Points outside the table stay where they are.
  int begin = first < 0 ? 0 : first;
  int end = first + count < table->count ? first + count : table->count;
  for (int i = begin; i < end; ++i) {
    const VertexAssignment& e = entries[i];
    const float(*m0)[4] = matrixOf(e.bone0);
    const float(*m1)[4] = matrixOf(e.bone1);
    if (m0 == nullptr && m1 == nullptr) continue;
    Point3& p = points[i - first];
    F4 px = F4{} + p.x, py = F4{} + p.y, pz = F4{} + p.z;
    F4 r;
    if (m0 != nullptr && m1 != nullptr) {
      r = (F4{} + e.weight0) * Transform(px, py, pz, m0) +
          (F4{} + e.weight1) * Transform(px, py, pz, m1);
    } else {
      r = Transform(px, py, pz, m0 != nullptr ? m0 : m1);
    }
    p = Point3(r[0], r[1], r[2]);
  }
}

Interval BonesValidity(BonesModifier& mod, TimeValue t) {
  Interval iv = FOREVER;
  float value;
  if (mod.pblock != nullptr) mod.pblock->GetValue(0, t, value, iv);
  for (int i = 0; i < mod.numBones; ++i) {
    const BoneRecord& b = mod.bones[i];
    if (b.valid && b.node != nullptr) b.node->GetNodeTM(t, &iv);
  }
  return iv;
}
