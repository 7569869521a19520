#include "engine/bones_deformer.h"

#include <immintrin.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/kernel_level.h"
#include "host/module_trace.h"

namespace {

// Below this cosine the bone has turned (about 0.2564 degrees); compared in single precision.
constexpr float kNoTurnCosine = 0.99999f;

// A unit vector at right angles to axis, for a turn of half a circle where the cross product of
// the two axes has no direction.
Point3 AnyPerpendicular(const Point3& axis) {
  Point3 other =
      std::fabs(axis.x) < std::fabs(axis.y) ? Point3(1.0f, 0.0f, 0.0f) : Point3(0.0f, 1.0f, 0.0f);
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
      NoteModuleObject("~BonesDeformer");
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

void BonesDeformer::UpdateBoneMatrices(TimeValue t, BoneRecord* boneArray, int n,
                                       AssignmentTable* tab) {
  table = tab;
  bones = boneArray;
  numBones = bones != nullptr && n > 0 ? n : 0;
  rows.resize(static_cast<size_t>(numBones));
  splats.resize(static_cast<size_t>(numBones));
  for (int i = 0; i < numBones; ++i) {
    BoneRecord& b = bones[i];
    Point3 S, E;
    if (b.valid && b.Sample(t, S, E))
      b.deformTM = BoneDeformMatrix(b, S, E);
    else
      b.deformTM.IdentityMatrix();
    for (int r = 0; r < 4; ++r) {
      Point3 row = b.deformTM.GetRow(r);
      rows[i].r[r][0] = row.x;
      rows[i].r[r][1] = row.y;
      rows[i].r[r][2] = row.z;
      rows[i].r[r][3] = 0.0f;
      for (int c = 0; c < 3; ++c) {
        for (int l = 0; l < 8; ++l) splats[i].m[r * 3 + c][l] = row[c];
      }
    }
  }
  // Made here, on the evaluating thread, so that the mapping threads only read them.
  pairRowsSerial = 0;
  const IndexedAssignments* indexed = table != nullptr ? table->Indexed(bones, numBones) : nullptr;
  if (indexed == nullptr || indexed->pairSlots == nullptr) return;
  pairRows.resize(indexed->pairList.size());
  for (size_t s = 0; s < pairRows.size(); ++s) {
    const uint32_t pair = indexed->pairList[s];
    for (int r = 0; r < 4; ++r) {
      std::memcpy(pairRows[s].m[r], rows[pair & 0xffff].r[r], sizeof rows[0].r[r]);
      std::memcpy(pairRows[s].m[r] + 4, rows[pair >> 16].r[r], sizeof rows[0].r[r]);
    }
  }
  pairRowsSerial = indexed->serial;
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

static_assert(sizeof(Point3) == 12, "the batch kernels read points as packed float triples");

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

// Bone indices are below 0x8000 and none is 0xffff: the top bit of a half tells them apart.
inline bool HasBone(uint32_t half) { return (half & 0x8000u) == 0; }

// Point k by its index entry, as Map moves it: the blend of both bones, the one bone there
// is, or nothing.
template <class Rows>
inline void MapOne(const IndexedAssignments& ix, int k, const Rows* rows, Point3& p) {
  const uint32_t i0 = ix.pairs[k] & 0xffff, i1 = ix.pairs[k] >> 16;
  if (!HasBone(i0) && !HasBone(i1)) return;
  F4 px = F4{} + p.x, py = F4{} + p.y, pz = F4{} + p.z;
  F4 r;
  if (HasBone(i0) && HasBone(i1)) {
    r = (F4{} + ix.weights[2 * k]) * Transform(px, py, pz, rows[i0].r) +
        (F4{} + ix.weights[2 * k + 1]) * Transform(px, py, pz, rows[i1].r);
  } else {
    r = Transform(px, py, pz, rows[HasBone(i0) ? i0 : i1].r);
  }
  p = Point3(r[0], r[1], r[2]);
}

template <class Rows>
void MapRunBaseline(const IndexedAssignments& ix, int begin, int n, const Rows* rows, Point3* p) {
  for (int k = 0; k < n; ++k) MapOne(ix, begin + k, rows, p[k]);
}

// p * M for eight points at once, one coordinate per register, column c of M splat eight wide.
__attribute__((target("avx2"), always_inline)) inline __m256 Transform8(__m256 x, __m256 y,
                                                                        __m256 z,
                                                                        const float (*m)[8],
                                                                        int c) {
  __m256 r = _mm256_mul_ps(x, _mm256_load_ps(m[c]));
  r = _mm256_add_ps(r, _mm256_mul_ps(y, _mm256_load_ps(m[3 + c])));
  r = _mm256_add_ps(r, _mm256_mul_ps(z, _mm256_load_ps(m[6 + c])));
  return _mm256_add_ps(r, _mm256_load_ps(m[9 + c]));
}

// How many points ahead the AVX2 mapping asks for its entries and points.
constexpr size_t kPrefetchAhead = 256;

// Asks for the line bytes past at; the address is computed as a number, as it may lie beyond
// the array.
inline void Prefetch(const void* at, size_t bytes) {
  _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(at) + bytes), _MM_HINT_T0);
}

// p * M for one point: x and y in the lower and upper halves of xy against rows 0 and 1 read
// as one, then z against row 2 and row 3 added, four lanes wide: Transform's products and sums
// in its order. m is the bone's padded rows.
__attribute__((target("avx2"), always_inline)) inline __m128 TransformOne(__m256 xy, __m128 z,
                                                                          const float (*m)[4]) {
  const __m256 p = _mm256_mul_ps(xy, _mm256_loadu_ps(m[0]));
  __m128 r = _mm_add_ps(_mm256_castps256_ps128(p), _mm256_extractf128_ps(p, 1));
  r = _mm_add_ps(r, _mm_mul_ps(z, _mm_load_ps(m[2])));
  return _mm_add_ps(r, _mm_load_ps(m[3]));
}

// x and y of a point, four times over each in the lower and upper halves, and z four times:
// the point as TransformOne reads it.
struct SplatPoint {
  __m256 xy;
  __m128 z;
};

// f[0] four times over in the lower half and f[1] in the upper, read as one 8-byte value (f is
// only 4-byte aligned).
__attribute__((target("avx2"), always_inline)) inline __m256 SplatTwo(const float* f) {
  double bits;
  std::memcpy(&bits, f, sizeof bits);
  return _mm256_permutevar_ps(_mm256_castpd_ps(_mm256_set1_pd(bits)),
                              _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1));
}

__attribute__((target("avx2"), always_inline)) inline SplatPoint Splat(const float* f) {
  return {SplatTwo(f), _mm_broadcast_ss(f + 2)};
}

// The bone rows pair's half names (below 0x8000), found by byte offset.
template <class Rows>
__attribute__((always_inline)) inline const float (*RowsOf(const Rows* rows, uint32_t half))[4] {
  static_assert(sizeof(Rows) == 64, "rows are found by index * 64");
  return reinterpret_cast<const float(*)[4]>(reinterpret_cast<const char*>(rows) +
                                             (size_t{half} << 6));
}

// A point with both bones of pair, blended by its weights (w[0] and w[1]) as MapOne blends them.
template <class Rows>
__attribute__((target("avx2"), always_inline)) inline __m128 BlendTwo(const SplatPoint& s,
                                                                      uint32_t pair, const float* w,
                                                                      const Rows* rows) {
  return _mm_add_ps(
      _mm_mul_ps(_mm_broadcast_ss(w), TransformOne(s.xy, s.z, RowsOf(rows, pair & 0xffff))),
      _mm_mul_ps(_mm_broadcast_ss(w + 1), TransformOne(s.xy, s.z, RowsOf(rows, pair >> 16))));
}

// One point by its index entry, as MapOne moves it, for points whose neighbours have other
// bones; the moved point comes back in the lower three lanes (the point as it was when the
// entry holds no bone). Both bone indices come in one load and are tested together, so the
// common case costs one branch. Measured slower, on the machines we have: both bones widened
// into one register from each bone's own rows (by cross-lane permutes or by 128-bit inserts),
// two points to a register, rows 2 and 3 read as one as well, coordinates and weights through
// more permutes (the shuffles and inserts cost more than the loads they save); row offsets
// computed eight at a time; and points listed by first bone, or by bone pair, within blocks of
// up to 64k points so that a group's matrices stay in registers (the listed order misses the
// cache more than the loads it saves, and uniformly scattered pairs leave most groups too short
// for eight at a time).
template <class Rows>
__attribute__((target("avx2"), always_inline)) inline __m128 MapOneAvx2(uint32_t pair,
                                                                        const float* w,
                                                                        const Rows* rows,
                                                                        const float* f) {
  const SplatPoint s = Splat(f);
  // Neither half marked: two bones.
  if (__builtin_expect((pair & 0x80008000u) == 0, 1)) return BlendTwo(s, pair, w, rows);
  const uint32_t i = HasBone(pair & 0xffff) ? pair & 0xffff : pair >> 16;
  if (HasBone(i)) return TransformOne(s.xy, s.z, RowsOf(rows, i));
  return _mm_movelh_ps(
      _mm_unpacklo_ps(_mm256_castps256_ps128(s.xy), _mm256_extractf128_ps(s.xy, 1)), s.z);
}

// What a run of points is known to hold: anything, two bones on every point, or the first bone
// alone on every point. A run known to be one kind goes without a branch a point: three taken
// branches a point cost a one-bone mesh as much as its arithmetic.
enum class RunKind { kAny, kTwoBones, kFirstBoneOnly };

template <RunKind kind, class Rows>
__attribute__((target("avx2"), always_inline)) inline __m128 MapKnownAvx2(uint32_t pair,
                                                                          const float* w,
                                                                          const Rows* rows,
                                                                          const float* f) {
  if constexpr (kind == RunKind::kTwoBones) {
    return BlendTwo(Splat(f), pair, w, rows);
  } else if constexpr (kind == RunKind::kFirstBoneOnly) {
    const SplatPoint s = Splat(f);
    return TransformOne(s.xy, s.z, RowsOf(rows, pair & 0xffff));
  } else {
    return MapOneAvx2(pair, w, rows, f);
  }
}

// Stores the lower three lanes of r at f, twelve bytes (not sixteen: the next point may be
// another thread's).
__attribute__((target("avx2"), always_inline)) inline void StorePoint(float* f, __m128 r) {
  _mm_storel_pi(reinterpret_cast<__m64*>(f), r);
  _mm_store_ss(f + 2, _mm_movehl_ps(r, r));
}

// Four moved points, each in the lower three lanes of its register, stored at f in three
// sixteen-byte stores.
__attribute__((target("avx2"), always_inline)) inline void StoreFour(float* f, __m128 a, __m128 b,
                                                                     __m128 c, __m128 d) {
  // a0 a1 a2 b0 | b1 b2 c0 c1 | c2 d0 d1 d2
  const __m128 cd = _mm_shuffle_ps(c, d, _MM_SHUFFLE(0, 0, 2, 2));
  _mm_storeu_ps(f, _mm_blend_ps(a, _mm_shuffle_ps(b, b, 0), 8));
  _mm_storeu_ps(f + 4, _mm_shuffle_ps(b, c, _MM_SHUFFLE(1, 0, 2, 1)));
  _mm_storeu_ps(f + 8, _mm_shuffle_ps(cd, d, _MM_SHUFFLE(2, 1, 2, 0)));
}

// Four points in a row of the given kind mapped one by one; pairs and weights are the first
// point's.
template <RunKind kind, class Rows>
__attribute__((target("avx2"), always_inline)) inline void MapFourAvx2(const uint32_t* pairs,
                                                                       const float* w,
                                                                       const Rows* rows, float* f) {
  StoreFour(f, MapKnownAvx2<kind>(pairs[0], w, rows, f),
            MapKnownAvx2<kind>(pairs[1], w + 2, rows, f + 3),
            MapKnownAvx2<kind>(pairs[2], w + 4, rows, f + 6),
            MapKnownAvx2<kind>(pairs[3], w + 6, rows, f + 9));
}

// Eight points in a row of the given kind, one by one. Out of line: inlined, the three kinds
// crowd the registers of the loop around them and slow the runs that share their bones.
template <RunKind kind, class Rows>
__attribute__((target("avx2"), noinline)) void MapEightAvx2(const uint32_t* pairs, const float* w,
                                                            const Rows* rows, float* f) {
  MapFourAvx2<kind>(pairs, w, rows, f);
  MapFourAvx2<kind>(pairs + 4, w + 8, rows, f + 12);
}

// A point with two bones through its pair's rows, both bones at once: x, y and z each eight
// wide against rows that hold the first bone in the lower half and the second in the upper,
// then the weights (w[0] and w[1]) in the same halves, then the halves added. The same
// products and sums, in the same order, as BlendTwo.
template <class PairRows>
__attribute__((target("avx2"), always_inline)) inline __m128 BlendPair(const PairRows& pair,
                                                                       const float* w,
                                                                       const float* f) {
  static_assert(sizeof(PairRows) == 128, "pair rows are 4 rows of 8 floats");
  const float(*m)[8] = pair.m;
  __m256 r = _mm256_add_ps(_mm256_mul_ps(_mm256_broadcast_ss(f), _mm256_load_ps(m[0])),
                           _mm256_mul_ps(_mm256_broadcast_ss(f + 1), _mm256_load_ps(m[1])));
  r = _mm256_add_ps(r, _mm256_mul_ps(_mm256_broadcast_ss(f + 2), _mm256_load_ps(m[2])));
  r = _mm256_add_ps(r, _mm256_load_ps(m[3]));
  // The first weight in the lower half and the second in the upper.
  r = _mm256_mul_ps(r, SplatTwo(w));
  return _mm_add_ps(_mm256_castps256_ps128(r), _mm256_extractf128_ps(r, 1));
}

// Eight points in a row with two bones each, through their pairs' rows.
template <class PairRows>
__attribute__((target("avx2"), noinline)) void MapEightPairs(const uint16_t* slots, const float* w,
                                                             const PairRows* pairRows, float* f) {
  for (int j = 0; j < 8; j += 4, slots += 4, w += 8, f += 12) {
    StoreFour(f, BlendPair(pairRows[slots[0]], w, f), BlendPair(pairRows[slots[1]], w + 2, f + 3),
              BlendPair(pairRows[slots[2]], w + 4, f + 6),
              BlendPair(pairRows[slots[3]], w + 6, f + 9));
  }
}

// Eight points in a row that share their bones, eight at a time: the first bone alone (m1
// none) or both blended by the weights at w, two a point.
__attribute__((target("avx2"), always_inline)) inline void MapSharedEight(float* f,
                                                                          const float (*m0)[8],
                                                                          const float (*m1)[8],
                                                                          const float* w) {
  // x0 y0 z0 x1 | y1 z1 x2 y2 | z2 x3 y3 z3, then the same for points 4 to 7 in the upper
  // halves; three shuffles later x, y and z each hold eight points in order.
  __m256 m03 =
      _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(f)), _mm_loadu_ps(f + 12), 1);
  __m256 m14 =
      _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(f + 4)), _mm_loadu_ps(f + 16), 1);
  __m256 m25 =
      _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(f + 8)), _mm_loadu_ps(f + 20), 1);
  __m256 xy = _mm256_shuffle_ps(m14, m25, _MM_SHUFFLE(2, 1, 3, 2));
  __m256 yz = _mm256_shuffle_ps(m03, m14, _MM_SHUFFLE(1, 0, 2, 1));
  __m256 x = _mm256_shuffle_ps(m03, xy, _MM_SHUFFLE(2, 0, 3, 0));
  __m256 y = _mm256_shuffle_ps(yz, xy, _MM_SHUFFLE(3, 1, 2, 0));
  __m256 z = _mm256_shuffle_ps(yz, m25, _MM_SHUFFLE(3, 0, 3, 1));

  __m256 rx, ry, rz;
  if (m1 != nullptr) {
    // w00 w01 w10 w11 | w20 w21 w30 w31 and the same for points 4 to 7: the even lanes of
    // both, then the odd, put back in point order.
    const __m256 wa = _mm256_loadu_ps(w), wb = _mm256_loadu_ps(w + 8);
    const __m256 w0 = _mm256_castpd_ps(
        _mm256_permute4x64_pd(_mm256_castps_pd(_mm256_shuffle_ps(wa, wb, _MM_SHUFFLE(2, 0, 2, 0))),
                              _MM_SHUFFLE(3, 1, 2, 0)));
    const __m256 w1 = _mm256_castpd_ps(
        _mm256_permute4x64_pd(_mm256_castps_pd(_mm256_shuffle_ps(wa, wb, _MM_SHUFFLE(3, 1, 3, 1))),
                              _MM_SHUFFLE(3, 1, 2, 0)));
    rx = _mm256_add_ps(_mm256_mul_ps(w0, Transform8(x, y, z, m0, 0)),
                       _mm256_mul_ps(w1, Transform8(x, y, z, m1, 0)));
    ry = _mm256_add_ps(_mm256_mul_ps(w0, Transform8(x, y, z, m0, 1)),
                       _mm256_mul_ps(w1, Transform8(x, y, z, m1, 1)));
    rz = _mm256_add_ps(_mm256_mul_ps(w0, Transform8(x, y, z, m0, 2)),
                       _mm256_mul_ps(w1, Transform8(x, y, z, m1, 2)));
  } else {
    rx = Transform8(x, y, z, m0, 0);
    ry = Transform8(x, y, z, m0, 1);
    rz = Transform8(x, y, z, m0, 2);
  }

  // Back to x y z triples, the reverse of the shuffles above.
  __m256 rxy = _mm256_shuffle_ps(rx, ry, _MM_SHUFFLE(2, 0, 2, 0));
  __m256 ryz = _mm256_shuffle_ps(ry, rz, _MM_SHUFFLE(3, 1, 3, 1));
  __m256 rzx = _mm256_shuffle_ps(rz, rx, _MM_SHUFFLE(3, 1, 2, 0));
  __m256 r03 = _mm256_shuffle_ps(rxy, rzx, _MM_SHUFFLE(2, 0, 2, 0));
  __m256 r14 = _mm256_shuffle_ps(ryz, rxy, _MM_SHUFFLE(3, 1, 2, 0));
  __m256 r25 = _mm256_shuffle_ps(rzx, ryz, _MM_SHUFFLE(3, 1, 3, 1));
  _mm_storeu_ps(f, _mm256_castps256_ps128(r03));
  _mm_storeu_ps(f + 4, _mm256_castps256_ps128(r14));
  _mm_storeu_ps(f + 8, _mm256_castps256_ps128(r25));
  _mm_storeu_ps(f + 12, _mm256_extractf128_ps(r03, 1));
  _mm_storeu_ps(f + 16, _mm256_extractf128_ps(r14, 1));
  _mm_storeu_ps(f + 20, _mm256_extractf128_ps(r25, 1));
}

// Skinned meshes number their vertices in runs that share their bones, so eight points in a
// row mostly have the same pair: those go eight at a time. Imported meshes and the automatic
// assignment number them in no such order: those go one by one, those with two bones through
// their pair's rows (pairRows, when the table's pairs are numbered), the others without a
// branch a point when all eight have two bones or all eight one. No fused multiply-add: each
// product is rounded on its own, as in Map. A loop of its own for tables without pair rows,
// so that one-bone meshes run the loop they ran before pairs had rows.
template <bool withPairs, class Rows, class Splats, class PairRows>
__attribute__((target("avx2"))) void MapRunAvx2(const IndexedAssignments& ix, int begin, int n,
                                                const Rows* rows, const Splats* splats,
                                                const PairRows* pairRows, Point3* p) {
  const uint32_t* pairs = ix.pairs.get() + begin;
  const float* weights = ix.weights.get() + 2 * static_cast<size_t>(begin);
  const uint16_t* slots = withPairs ? ix.pairSlots.get() + begin : nullptr;
  const __m256i marks = _mm256_set1_epi32(0x80008000);
  // A first bone and no second: the low half unmarked, the high half kNoBone.
  const __m256i firstOnlyMask = _mm256_set1_epi32(static_cast<int>(0xffff8000u));
  const __m256i firstOnly = _mm256_set1_epi32(static_cast<int>(0xffff0000u));
  const __m128i noPair = _mm_set1_epi16(static_cast<short>(IndexedAssignments::kNoPair));
  int k = 0;
  for (; k + 8 <= n; k += 8) {
    // The loop does enough per byte that the hardware's own prefetch falls behind on one core.
    // Addresses past the end are only hints, never read, so they are not clamped.
    Prefetch(p + k, kPrefetchAhead * sizeof(Point3));
    Prefetch(p + k, (kPrefetchAhead + 5) * sizeof(Point3));
    float* f = reinterpret_cast<float*>(p + k);
    const float* w = weights + 2 * k;
    if constexpr (withPairs) {
      Prefetch(slots + k, kPrefetchAhead * sizeof(uint16_t));
      const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(slots + k));
      // All eight with two bones: the pair entries alone say where they go, and the bone
      // indices are not read.
      if (_mm_movemask_epi8(_mm_cmpeq_epi16(sv, noPair)) == 0) {
        Prefetch(w, kPrefetchAhead * 2 * sizeof(float));
        const uint16_t slot = slots[k];
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(sv, _mm_set1_epi16(static_cast<short>(slot)))) ==
            0xffff) {
          const uint32_t pair = ix.pairList[slot];
          MapSharedEight(f, splats[pair & 0xffff].m, splats[pair >> 16].m, w);
        } else {
          MapEightPairs(slots + k, w, pairRows, f);
        }
        continue;
      }
    }
    Prefetch(pairs + k, kPrefetchAhead * sizeof(uint32_t));
    const __m256i pv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pairs + k));
    // Lanes with two bones: neither half marked.
    const int twos = _mm256_movemask_epi8(
        _mm256_cmpeq_epi32(_mm256_and_si256(pv, marks), _mm256_setzero_si256()));
    // Weights are asked for only while points have two bones, so that runs of points with one
    // leave them unread.
    if (twos != 0) Prefetch(w, kPrefetchAhead * 2 * sizeof(float));
    // The first and last pairs tell most scattered runs apart before any vector work.
    const uint32_t pair = pairs[k];
    if (pair != pairs[k + 7] || _mm256_movemask_epi8(_mm256_cmpeq_epi32(
                                    pv, _mm256_set1_epi32(static_cast<int>(pair)))) != -1) {
      if (twos == -1) {
        MapEightAvx2<RunKind::kTwoBones>(pairs + k, w, rows, f);
      } else if (_mm256_movemask_epi8(
                     _mm256_cmpeq_epi32(_mm256_and_si256(pv, firstOnlyMask), firstOnly)) == -1) {
        MapEightAvx2<RunKind::kFirstBoneOnly>(pairs + k, w, rows, f);
      } else {
        MapEightAvx2<RunKind::kAny>(pairs + k, w, rows, f);
      }
      continue;
    }
    const uint32_t i0 = pair & 0xffff, i1 = pair >> 16;
    if (HasBone(i0) && HasBone(i1))
      MapSharedEight(f, splats[i0].m, splats[i1].m, w);
    else if (HasBone(i0) || HasBone(i1))
      MapSharedEight(f, splats[HasBone(i0) ? i0 : i1].m, nullptr, w);
  }
  for (; k < n; ++k) {
    float* f = reinterpret_cast<float*>(p + k);
    StorePoint(f, MapOneAvx2(pairs[k], weights + 2 * k, rows, f));
  }
}

}  // namespace

void BonesDeformer::MapRun(int first, int count, Point3* points) {
  if (table == nullptr) return;
  // Points outside the table stay where they are.
  int begin = first < 0 ? 0 : first;
  int end = first + count < table->count ? first + count : table->count;
  if (begin >= end) return;
  const IndexedAssignments* indexed = table->IndexedIfCurrent(bones, numBones);
  if (indexed == nullptr) {
    // The table changed after the deformer was bound, or the bone array is too large to index:
    // map it as it is now, the plain way.
    for (int i = begin; i < end; ++i) points[i - first] = Map(i, points[i - first]);
    return;
  }
  // The pair rows serve only the copy they were made from.
  const PairRows* currentPairRows =
      indexed->serial == pairRowsSerial && !pairRows.empty() ? pairRows.data() : nullptr;
  if (Avx2KernelsActive() && currentPairRows != nullptr)
    MapRunAvx2<true>(*indexed, begin, end - begin, rows.data(), splats.data(), currentPairRows,
                     points + (begin - first));
  else if (Avx2KernelsActive())
    MapRunAvx2<false>(*indexed, begin, end - begin, rows.data(), splats.data(), currentPairRows,
                      points + (begin - first));
  else
    MapRunBaseline(*indexed, begin, end - begin, rows.data(), points + (begin - first));
}

namespace {

// Mirrors this large are written past the caches: the copy is for later, and reading each
// line in just to overwrite it would cost as much again.
constexpr int kStreamedMirror = 1 << 16;

// memcpy, but the aligned middle in non-temporal stores; the caller fences.
void StreamCopy(void* to, const void* from, size_t bytes) {
  auto* d = static_cast<char*>(to);
  const auto* s = static_cast<const char*>(from);
  const size_t head = (16 - reinterpret_cast<uintptr_t>(d) % 16) % 16;
  if (bytes < head + 16) {
    std::memcpy(d, s, bytes);
    return;
  }
  std::memcpy(d, s, head);
  size_t k = head;
  for (; k + 16 <= bytes; k += 16)
    _mm_stream_ps(reinterpret_cast<float*>(d + k),
                  _mm_loadu_ps(reinterpret_cast<const float*>(s + k)));
  std::memcpy(d + k, s + k, bytes - k);
}

}  // namespace

void BonesDeformer::MapPoints(int first, int count, Point3* points) {
  if (points == nullptr || count <= 0) return;
  if (mirror == nullptr) {
    MapRun(first, count, points);
    return;
  }
  // Block by block, each copied while it is still in this core's cache.
  constexpr int kBlock = 4096;
  const bool stream = mirrorCount >= kStreamedMirror;
  for (int done = 0; done < count; done += kBlock) {
    const int n = count - done < kBlock ? count - done : kBlock;
    MapRun(first + done, n, points + done);
    const int begin = first + done < 0 ? 0 : first + done;
    const int end = first + done + n < mirrorCount ? first + done + n : mirrorCount;
    if (begin >= end) continue;
    const size_t bytes = sizeof(Point3) * static_cast<size_t>(end - begin);
    if (stream)
      StreamCopy(mirror + begin, points + (begin - first), bytes);
    else
      std::memcpy(mirror + begin, points + (begin - first), bytes);
    mirrored.fetch_add(end - begin, std::memory_order_relaxed);
  }
  // Whoever reads the mirror next, on whatever thread, sees the streamed stores.
  if (stream) _mm_sfence();
}

void BonesDeformer::MirrorTo(Point3* out, int n) {
  mirror = n > 0 ? out : nullptr;
  mirrorCount = mirror != nullptr ? n : 0;
  mirrored.store(0, std::memory_order_relaxed);
}

Interval BonesValidity(const BoneRecord* bones, int numBones, TimeValue t, Interval iv) {
  for (int i = 0; bones != nullptr && i < numBones; ++i) {
    const BoneRecord& b = bones[i];
    if (b.valid && b.node != nullptr) b.node->GetNodeTM(t, &iv);
  }
  return iv;
}
