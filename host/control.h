// Transform controllers: what places a node relative to its parent over time.
#pragma once

#include "host/ik.h"
#include "host/key_track.h"
#include "host/matrix3.h"
#include "host/quat.h"
#include "host/ref.h"

class Control : public ReferenceTarget {
 public:
  SClass_ID SuperClassID() override { return CTRL_MATRIX3_CLASS_ID; }
  RefResult NotifyRefChanged(Interval, RefTargetHandle, PartID&, RefMessage) override {
    return REF_SUCCEED;
  }
  // The node's transform relative to its parent at t; valid shrinks to where it stays the same.
  // Nodes cache world transforms: a controller whose answer can change other than through its
  // key tracks must tell its dependents (NotifyDependents) when it does.
  virtual Matrix3 GetLocalTM(TimeValue t, Interval& valid) = 0;
  // Sets keys at t so that the transform relative to the parent at t becomes local.
  virtual void SetLocalTM(TimeValue t, const Matrix3& local) = 0;

  // IK: calls callback once for each parameter a solver may turn. A plain controller has none.
  virtual void EnumIKParams(IKEnumCallback& /*callback*/) {}
  // IK: fills dof with the node's freedom at t, relative to its parent's world transform
  // parentTM. FALSE, dof untouched, for a controller that takes no part in IK.
  virtual BOOL GetIKDofParams(TimeValue /*t*/, const Matrix3& /*parentTM*/, IKDofParams& /*dof*/,
                              BOOL /*nodeSelected*/) {
    return FALSE;
  }
};

struct LerpPoint3 {
  Point3 operator()(const Point3& a, const Point3& b, float u) const { return a + (b - a) * u; }
};
struct SamePoint3 {
  bool operator()(const Point3& a, const Point3& b) const { return a == b; }
};
struct SlerpQuat {
  Quat operator()(const Quat& a, const Quat& b, float u) const { return Slerp(a, b, u); }
};
struct SameQuat {
  bool operator()(const Quat& a, const Quat& b) const { return SameRotation(a, b); }
};

// The cubic Hermite curve between p0 and p1 at u in [0, 1], the tangents m0 (leaving p0) and m1
// (reaching p1) given per second over a segment of seconds.
Point3 KeyHermite(const Point3& p0, const Point3& m0, const Point3& p1, const Point3& m1, float u,
                  float seconds);
Quat KeyHermite(const Quat& p0, const Quat& m0, const Quat& p1, const Quat& m1, float u,
                float seconds);
inline Point3 KeyZero(const Point3*) { return Point3(0.0f, 0.0f, 0.0f); }
inline Quat KeyZero(const Quat*) { return Quat(0.0f, 0.0f, 0.0f, 0.0f); }

using PositionTrack = KeyTrack<Point3, LerpPoint3, SamePoint3>;
using RotationTrack = KeyTrack<Quat, SlerpQuat, SameQuat>;
using ScaleTrack = KeyTrack<Point3, LerpPoint3, SamePoint3>;

// Position, rotation and scale keys: linear between position and scale keys, spherical-linear
// between rotation keys, constant outside the keys. The local transform is S * R * T.
class PRSControl : public Control {
 public:
  Class_ID ClassID() override { return PRS_CONTROL_CLASS_ID; }
  void GetClassName(CStr& s) override { s = CStr("Position/Rotation/Scale"); }

  Matrix3 GetLocalTM(TimeValue t, Interval& valid) override;
  void SetLocalTM(TimeValue t, const Matrix3& local) override;

  // Each key setter tells the dependents that the transform changed.
  void SetPositionKey(TimeValue t, const Point3& p);
  void SetRotationKey(TimeValue t, const Quat& q);
  void SetScaleKey(TimeValue t, const Point3& s);
  // Replaces the three tracks whole, as undo puts a controller back.
  void SetTracks(const PositionTrack& p, const RotationTrack& r, const ScaleTrack& s);

  // The three key tracks; Load refuses a track whose key times do not rise.
  IOResult Save(ISave* isave) override;
  IOResult Load(ILoad* iload) override;

  PositionTrack position{Point3(0.0f, 0.0f, 0.0f)};
  RotationTrack rotation{Quat()};
  ScaleTrack scale{Point3(1.0f, 1.0f, 1.0f)};

 private:
  void Changed();
};
