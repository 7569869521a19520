/*
 * Does affine transform arithmetic for row vectors: products, rotation and scale builders, the
 * inverse, and the split into translation, rotation and scale with its reverse. Points stand on
 * the left, so the left factor of a product acts first, and the in-place operations act after what
 * the matrix already holds. The fourth column is not stored but taken as 0, 0, 0, 1. A product
 * carries its left operand's flags, while comparisons look at the rows alone.
 */
#include "host/matrix3.h"

#include <cmath>

#include "host/quat.h"

Matrix3::Matrix3(bool init) {
  if (init) IdentityMatrix();
}

Matrix3::Matrix3(const Point3& row0, const Point3& row1, const Point3& row2, const Point3& row3)
    : m{row0, row1, row2, row3} {}

void Matrix3::IdentityMatrix() {
  m[0] = Point3(1.0f, 0.0f, 0.0f);
  m[1] = Point3(0.0f, 1.0f, 0.0f);
  m[2] = Point3(0.0f, 0.0f, 1.0f);
  m[3] = Point3(0.0f, 0.0f, 0.0f);
}

void Matrix3::Zero() {
  for (Point3& row : m) row = Point3(0.0f, 0.0f, 0.0f);
}

bool Matrix3::IsIdentity() const { return *this == Matrix3(true); }

void Matrix3::Translate(const Point3& p) { m[3] += p; }

void Matrix3::Scale(const Point3& s, int scaleTranslation) {
  int rows = scaleTranslation != 0 ? 4 : 3;
  for (int i = 0; i < rows; ++i) {
    m[i].x *= s.x;
    m[i].y *= s.y;
    m[i].z *= s.z;
  }
}

// Multiplying on the right turns row 3 as well, so a translated matrix swings around the world
// origin instead of spinning in place.
void Matrix3::RotateX(float angle) { *this *= RotAngleAxisMatrix(Point3(1.0f, 0.0f, 0.0f), angle); }
void Matrix3::RotateY(float angle) { *this *= RotAngleAxisMatrix(Point3(0.0f, 1.0f, 0.0f), angle); }
void Matrix3::RotateZ(float angle) { *this *= RotAngleAxisMatrix(Point3(0.0f, 0.0f, 1.0f), angle); }

Matrix3 Matrix3::operator*(const Matrix3& n) const {
  Matrix3 r;
  for (int i = 0; i < 4; ++i) {
    const Point3& a = m[i];
    Point3 row = a.x * n.m[0] + a.y * n.m[1] + a.z * n.m[2];
    // Rows 0 to 2 are directions, with an implied fourth element of 0; only row 3 has a 1 there
    // and picks up n's translation.
    if (i == 3) row += n.m[3];
    r.m[i] = row;
  }
  r.flags = flags;
  return r;
}

Matrix3& Matrix3::operator*=(const Matrix3& n) {
  *this = *this * n;
  return *this;
}

bool Matrix3::operator==(const Matrix3& n) const {
  return m[0] == n.m[0] && m[1] == n.m[1] && m[2] == n.m[2] && m[3] == n.m[3];
}

Point3 operator*(const Point3& p, const Matrix3& m) {
  return Point3(p.x * m[0].x + p.y * m[1].x + p.z * m[2].x + m[3].x,
                p.x * m[0].y + p.y * m[1].y + p.z * m[2].y + m[3].y,
                p.x * m[0].z + p.y * m[1].z + p.z * m[2].z + m[3].z);
}

Point3 operator*(const Matrix3& m, const Point3& p) { return p * m; }

Point3 VectorTransform(const Matrix3& m, const Point3& v) {
  return v.x * m[0] + v.y * m[1] + v.z * m[2];
}

Matrix3 RotAngleAxisMatrix(const Point3& n, float angle) {
  // Rodrigues' formula, transposed for row vectors.
  float c = std::cos(angle), s = std::sin(angle), k = 1.0f - c;
  Matrix3 r;
  // n must have unit length, or the rows come out scaled and skewed. A quarter turn about x has c
  // = 0, s = 1, k = 1 and gives rows (1,0,0), (0,0,1), (0,-1,0), so y goes to z.
  r.SetRow(0, Point3(c + k * n.x * n.x, k * n.x * n.y + s * n.z, k * n.x * n.z - s * n.y));
  r.SetRow(1, Point3(k * n.x * n.y - s * n.z, c + k * n.y * n.y, k * n.y * n.z + s * n.x));
  r.SetRow(2, Point3(k * n.x * n.z + s * n.y, k * n.y * n.z - s * n.x, c + k * n.z * n.z));
  r.SetRow(3, Point3(0.0f, 0.0f, 0.0f));
  return r;
}

Matrix3 TransMatrix(const Point3& p) {
  Matrix3 r(true);
  r.SetTrans(p);
  return r;
}

Matrix3 ScaleMatrix(const Point3& s) {
  Matrix3 r(true);
  r.Scale(s);
  return r;
}

float Determinant3(const Matrix3& m) { return m[0] % CrossProd(m[1], m[2]); }

Matrix3 Inverse(const Matrix3& m) {
  float det = Determinant3(m);
  // guard for singular matrices: callers get a usable transform, not infinities
  if (det == 0.0f || !std::isfinite(det)) return Matrix3(true);
  // The inverse of the 3x3 part is the adjugate over the determinant; for row vectors its rows
  // are the cross products of the columns' complements.
  Point3 c0 = CrossProd(m[1], m[2]) / det;
  Point3 c1 = CrossProd(m[2], m[0]) / det;
  Point3 c2 = CrossProd(m[0], m[1]) / det;
  // c0 to c2 are the columns of the inverse, hence the transposed filling of the rows.
  Matrix3 r(Point3(c0.x, c1.x, c2.x), Point3(c0.y, c1.y, c2.y), Point3(c0.z, c1.z, c2.z),
            Point3(0.0f, 0.0f, 0.0f));
  // From q = p * A + t follows p = q * A^-1 - t * A^-1. With axes scaled by 2 and translation
  // (10,0,0), row 3 becomes (-5,0,0).
  r.SetTrans(-VectorTransform(r, m.GetTrans()));
  return r;
}

void DecomposeMatrix(const Matrix3& m, Point3& trans, Quat& rot, Point3& scale) {
  trans = m.GetTrans();
  Point3 r0 = m[0], r1 = m[1], r2 = m[2];
  scale = Point3(Length(r0), Length(r1), Length(r2));
  // A quaternion cannot hold a mirror, so the sign moves into x whichever axis was flipped. Axes
  // diag(2,-3,4) give scale (-2,3,4) and a half turn about z, which compose back to the same
  // matrix.
  if (Determinant3(m) < 0.0f) scale.x = -scale.x;
  // An axis of zero length has no direction left, so the matching world axis stands in and the
  // division by zero is avoided.
  Matrix3 pure(scale.x != 0.0f ? r0 / scale.x : Point3(1.0f, 0.0f, 0.0f),
               scale.y != 0.0f ? r1 / scale.y : Point3(0.0f, 1.0f, 0.0f),
               scale.z != 0.0f ? r2 / scale.z : Point3(0.0f, 0.0f, 1.0f), Point3(0.0f, 0.0f, 0.0f));
  rot = Quat(pure);
}

Matrix3 ComposeMatrix(const Point3& trans, const Quat& rot, const Point3& scale) {
  Matrix3 r;
  rot.MakeMatrix(r);
  Matrix3 s = ScaleMatrix(scale);
  // With the scale on the left, each axis row of the rotation is multiplied by its own factor,
  // matching the division by row in DecomposeMatrix.
  r = s * r;
  r.SetTrans(trans);
  return r;
}
