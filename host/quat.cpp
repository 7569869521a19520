/*
 * Converts between unit quaternions and row-vector rotation matrices, and blends rotations. The
 * signs in MakeMatrix mirror the differences taken in the matrix constructor, so the two must
 * change together. The constructor and Slerp end with Normalize, which takes out rounding error.
 */
#include "host/quat.h"

#include <cmath>

#include "host/matrix3.h"

Quat::Quat(const Matrix3& m) {
  // Shepperd's method on the transposed (column-vector) rotation, picking the largest
  // diagonal term so the square root never goes near zero.
  float trace = m[0].x + m[1].y + m[2].z;
  if (trace > 0.0f) {
    // For a unit quaternion the trace is 4w² - 1, so s is 4w; m[1].z - m[2].y is 4xw, and dividing
    // it by s gives x.
    float s = std::sqrt(trace + 1.0f) * 2.0f;
    w = 0.25f * s;
    x = (m[1].z - m[2].y) / s;
    y = (m[2].x - m[0].z) / s;
    z = (m[0].y - m[1].x) / s;
  } else if (m[0].x > m[1].y && m[0].x > m[2].z) {
    float s = std::sqrt(1.0f + m[0].x - m[1].y - m[2].z) * 2.0f;
    w = (m[1].z - m[2].y) / s;
    x = 0.25f * s;
    y = (m[1].x + m[0].y) / s;
    z = (m[2].x + m[0].z) / s;
  } else if (m[1].y > m[2].z) {
    float s = std::sqrt(1.0f + m[1].y - m[0].x - m[2].z) * 2.0f;
    w = (m[2].x - m[0].z) / s;
    x = (m[1].x + m[0].y) / s;
    y = 0.25f * s;
    z = (m[2].y + m[1].z) / s;
  } else {
    float s = std::sqrt(1.0f + m[2].z - m[0].x - m[1].y) * 2.0f;
    w = (m[0].y - m[1].x) / s;
    x = (m[2].x + m[0].z) / s;
    y = (m[2].y + m[1].z) / s;
    z = 0.25f * s;
  }
  Normalize();
}

void Quat::Normalize() {
  float len = std::sqrt(x * x + y * y + z * z + w * w);
  // guard for a zero quaternion, which names no rotation: take the identity
  if (len == 0.0f || !std::isfinite(len)) {
    Identity();
    return;
  }
  x /= len;
  y /= len;
  z /= len;
  w /= len;
}

void Quat::MakeMatrix(Matrix3& m) const {
  m.SetRow(0, Point3(1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w)));
  m.SetRow(1, Point3(2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w)));
  m.SetRow(2, Point3(2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y)));
  m.SetRow(3, Point3(0.0f, 0.0f, 0.0f));
}

Quat QFromAngAxis(float angle, const Point3& axis) {
  // Half the angle, because a quaternion acts twice on a vector: 90 degrees about z gives (0, 0,
  // 0.707, 0.707), whose matrix carries x to y.
  float s = std::sin(angle * 0.5f);
  Point3 n = ::Normalize(axis);
  return Quat(n.x * s, n.y * s, n.z * s, std::cos(angle * 0.5f));
}

Quat Slerp(const Quat& a, const Quat& b0, float u) {
  Quat b = b0;
  float cosom = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
  if (cosom < 0.0f) {  // take the shorter arc
    cosom = -cosom;
    b = Quat(-b.x, -b.y, -b.z, -b.w);
  }
  float ka = 1.0f - u, kb = u;
  // Nearly parallel inputs would divide by a sine close to zero, so they keep the linear weights.
  // This also keeps a cosine rounded above 1 away from acos.
  if (cosom < 0.9999f) {
    float omega = std::acos(cosom);
    float sinom = std::sin(omega);
    ka = std::sin((1.0f - u) * omega) / sinom;
    kb = std::sin(u * omega) / sinom;
  }
  Quat r(ka * a.x + kb * b.x, ka * a.y + kb * b.y, ka * a.z + kb * b.z, ka * a.w + kb * b.w);
  r.Normalize();
  return r;
}

bool SameRotation(const Quat& a, const Quat& b) {
  return a == b || (a.x == -b.x && a.y == -b.y && a.z == -b.z && a.w == -b.w);
}
