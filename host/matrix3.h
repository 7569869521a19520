// Matrix3: a 4x3 transform. Rows 0 to 2 are the axes, row 3 the translation; points are row
// vectors and transform as p' = p * M, translation included.
#pragma once

#include <cstdint>

#include "host/point3.h"

class Quat;

class Matrix3 {
 public:
  // The flags word; cleared on construction. Kept for callers that store it alongside the rows.
  uint32_t flags = 0;

  // Zero matrix with cleared flags, as the host constructs it.
  Matrix3() = default;
  // Identity when init is true, zero otherwise.
  explicit Matrix3(bool init);
  Matrix3(const Point3& row0, const Point3& row1, const Point3& row2, const Point3& row3);

  Point3& operator[](int i) { return m[i & 3]; }
  const Point3& operator[](int i) const { return m[i & 3]; }
  Point3 GetRow(int i) const { return m[i & 3]; }
  void SetRow(int i, const Point3& p) { m[i & 3] = p; }
  // Row 3: the position the transform places.
  Point3 GetTrans() const { return m[3]; }
  void SetTrans(const Point3& p) { m[3] = p; }
  void NoTrans() { m[3] = Point3(0.0f, 0.0f, 0.0f); }

  // M becomes the identity, row 3 zero.
  void IdentityMatrix();
  void Zero();
  bool IsIdentity() const;

  // M = M * T(p): p is added to row 3.
  void Translate(const Point3& p);
  // Rows 0 to 2 are multiplied column by column by s; row 3 is scaled too only when
  // scaleTranslation is not 0.
  void Scale(const Point3& s, int scaleTranslation = 0);
  // M = M * R, rotations about the world axes by an angle in radians.
  void RotateX(float angle);
  void RotateY(float angle);
  void RotateZ(float angle);

  // M = M * N.
  Matrix3& operator*=(const Matrix3& n);
  Matrix3 operator*(const Matrix3& n) const;
  bool operator==(const Matrix3& n) const;
  bool operator!=(const Matrix3& n) const { return !(*this == n); }

 private:
  Point3 m[4];
};

// The point transformed as p * M. Both spellings are the host's.
Point3 operator*(const Point3& p, const Matrix3& m);
Point3 operator*(const Matrix3& m, const Point3& p);
// The axis rows applied without translation.
Point3 VectorTransform(const Matrix3& m, const Point3& v);

// Rotation by angle radians about the unit axis n, no translation. For unit vectors u and v that
// are not parallel, u * RotAngleAxisMatrix(Normalize(u x v), acos(u . v)) = v.
Matrix3 RotAngleAxisMatrix(const Point3& axis, float angle);
Matrix3 TransMatrix(const Point3& p);
Matrix3 ScaleMatrix(const Point3& s);
// The inverse of an affine transform; a singular matrix gives the identity rather than infinities.
Matrix3 Inverse(const Matrix3& m);
float Determinant3(const Matrix3& m);

// Splits an affine transform into translation, rotation and per-axis scale, in the order
// M = S * R * T. A negative determinant is carried by a negative x scale. Shear is dropped.
void DecomposeMatrix(const Matrix3& m, Point3& trans, Quat& rot, Point3& scale);
// Builds M = S * R * T.
Matrix3 ComposeMatrix(const Point3& trans, const Quat& rot, const Point3& scale);
