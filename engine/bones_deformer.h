// BonesDeformer: turns a bone set into a mapping of points. One deformer serves the whole
// module; every request binds it anew to the asking modifier's bone array and table.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/assignment_table.h"
#include "host/deformer.h"
#include "host/interval.h"

class BonesDeformer : public Deformer {
 public:
  AssignmentTable* table = nullptr;  // not owned; may be none

  // Binds the deformer to the n records at boneArray (not owned) and to table, then recomputes
  // deformTM of every valid bone from its rest segment and its segment at t. A bone that cannot
  // be sampled at t, and every invalid bone, gets the identity, so nothing that names it moves.
  void UpdateBoneMatrices(TimeValue t, BoneRecord* boneArray, int n, AssignmentTable* tab);
  // The bound array, where the table's entries must point.
  const BoneRecord* BoundBones() const { return bones; }

  // Point i, at p, moved by at most two bones of its entry and their weights. Reads only the
  // table and the matrices of the bones it names; an index outside the table, an entry with no
  // bone and a bone outside the modifier's array leave p where it is.
  Point3 Map(int i, Point3 p) override;
  // The same mapping for a run of points; every point gets exactly what Map gives it. Reads
  // the table's index copy, made current by UpdateBoneMatrices; a table changed since (and
  // marked so), or one bound to more bones than an index copy holds, is mapped point by point
  // through Map instead.
  void MapPoints(int first, int count, Point3* points) override;

  // While a mirror is set, MapPoints also copies every point of its run, moved or left where it
  // was, to out[i] for i below n, and counts the copies: an evaluation keeps a copy of its
  // result that way, from the cache, without a pass of its own. Out none stops it.
  void MirrorTo(Point3* out, int n);
  // How many points were copied to the mirror since it was set.
  int64_t Mirrored() const { return mirrored.load(std::memory_order_relaxed); }

 private:
  // deformTM of every bone, padded to four floats a row for the batch mapping.
  struct Rows {
    alignas(32) float r[4][4];
  };
  std::vector<Rows> rows;
  // The same matrices with every element splat eight wide, m[row * 3 + column], for the AVX2
  // mapping of eight points at once.
  struct Splats {
    alignas(32) float m[12][8];
  };
  std::vector<Splats> splats;
  // For each numbered pair of the table's index copy, both bones' padded rows side by side:
  // m[row] holds the pair's first bone's row in its lower half and the second's in its upper.
  struct PairRows {
    alignas(64) float m[4][8];
  };
  std::vector<PairRows> pairRows;
  // The serial of the index copy pairRows were made for; 0 for none.
  uint64_t pairRowsSerial = 0;
  BoneRecord* bones = nullptr;
  int numBones = 0;

  Point3* mirror = nullptr;
  int mirrorCount = 0;
  std::atomic<int64_t> mirrored{0};

  const BoneRecord* Checked(const BoneRecord* b) const;
  // MapPoints without the mirror.
  void MapRun(int first, int count, Point3* points);
};

// The module's one deformer, made on the first request; its destruction is registered then.
BonesDeformer& SharedBonesDeformer();

// The deformation matrix of one bone from its rest fields and its current segment S -> E:
// it carries a point from its rest position to its position now.
Matrix3 BoneDeformMatrix(const BoneRecord& bone, const Point3& S, const Point3& E);

// How long the deformation computed at t holds: iv narrowed by every valid bone's world
// transform.
Interval BonesValidity(const BoneRecord* bones, int numBones, TimeValue t, Interval iv);
