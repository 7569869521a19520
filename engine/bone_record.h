// BoneRecord: one bone of a modifier's bone set. The bone is the segment from its node's parent
// to its node; its rest pose is recorded by Reset Pos.
#pragma once

#include <cstdint>

#include "engine/bone_curve.h"
#include "host/inode.h"
#include "host/matrix3.h"
#include "host/point3.h"

// A bone's parameter image, kept by undo: everything but the node, the deformation matrix and
// the curve's top line.
struct BoneParams {
  Point3 restStart;
  Point3 restEnd;
  Point3 restAxis;
  float restLength;
  uint8_t valid;
  CurveParams curve;
};

// Plain data, copied by value. Destroying a record frees nothing: the modifier holds the node
// through its reference slots.
struct BoneRecord {
  INode* node = nullptr;
  Matrix3 deformTM;
  // The rest fields mean something only while valid is set.
  Point3 restStart;
  Point3 restEnd;
  Point3 restAxis;
  float restLength = 0.0f;
  uint8_t valid = 0;
  BoneCurve curve;

  // The bone's current segment at t: start is the parent's position, end the node's. Writes
  // start and end only when it answers true, which needs a node whose parent's evaluated
  // object is the host's bone object.
  bool Sample(TimeValue t, Point3& start, Point3& end) const;
  // The node's name as the host keeps it; empty when the record has no node.
  const char* DisplayName() const;
  // True when this record's node is the direct parent of other's node.
  bool IsParentOf(const BoneRecord& other) const;

  void GetParams(BoneParams& params) const;
  void SetParams(const BoneParams& params);
};

// True for the host's bone object: super class 0x50 with class (0x8A63C0, 0).
bool IsBoneObject(Object* obj);
