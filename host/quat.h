// Quat: a unit quaternion for rotations, as the transform controllers key them.
#pragma once

#include "host/point3.h"

class Matrix3;

class Quat {
 public:
  float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;

  Quat() = default;
  Quat(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
  // The rotation of the axis rows of m (which must be orthonormal).
  explicit Quat(const Matrix3& m);

  void Identity() {
    x = y = z = 0.0f;
    w = 1.0f;
  }
  void Normalize();
  // The rotation matrix that carries p to p * M, no translation.
  void MakeMatrix(Matrix3& m) const;
  bool operator==(const Quat& q) const { return x == q.x && y == q.y && z == q.z && w == q.w; }
  bool operator!=(const Quat& q) const { return !(*this == q); }
};

// Rotation by angle radians about the unit axis.
Quat QFromAngAxis(float angle, const Point3& axis);
// Spherical-linear interpolation along the shorter arc; u in [0, 1].
Quat Slerp(const Quat& a, const Quat& b, float u);
// True when a and b give the same rotation (q and -q included).
bool SameRotation(const Quat& a, const Quat& b);
