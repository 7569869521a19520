// ViewExp::GetPointOnCP: a viewport pixel unprojected onto the construction plane.
#include <array>
#include <cmath>

#include "host/viewport.h"

namespace {

using Mat4 = std::array<double, 16>;  // column-major, element [col * 4 + row]

Mat4 Multiply(const Mat4& a, const Mat4& b) {
  Mat4 r{};
  for (int c = 0; c < 4; ++c)
    for (int row = 0; row < 4; ++row) {
      double sum = 0.0;
      for (int k = 0; k < 4; ++k) sum += a[k * 4 + row] * b[c * 4 + k];
      r[c * 4 + row] = sum;
    }
  return r;
}

// Gauss-Jordan with partial pivoting; false for a singular matrix.
bool Invert(const Mat4& m, Mat4& out) {
  double a[4][8];
  for (int row = 0; row < 4; ++row)
    for (int c = 0; c < 4; ++c) {
      a[row][c] = m[c * 4 + row];
      a[row][c + 4] = row == c ? 1.0 : 0.0;
    }
  for (int c = 0; c < 4; ++c) {
    int pivot = c;
    for (int row = c + 1; row < 4; ++row)
      if (std::fabs(a[row][c]) > std::fabs(a[pivot][c])) pivot = row;
    if (std::fabs(a[pivot][c]) < 1e-300) return false;
    if (pivot != c)
      for (int k = 0; k < 8; ++k) std::swap(a[c][k], a[pivot][k]);
    const double inv = 1.0 / a[c][c];
    for (int k = 0; k < 8; ++k) a[c][k] *= inv;
    for (int row = 0; row < 4; ++row) {
      if (row == c) continue;
      const double f = a[row][c];
      if (f == 0.0) continue;
      for (int k = 0; k < 8; ++k) a[row][k] -= f * a[c][k];
    }
  }
  for (int row = 0; row < 4; ++row)
    for (int c = 0; c < 4; ++c) out[c * 4 + row] = a[row][c + 4];
  return true;
}

// The world point at normalised device coordinates (x, y, z); false when it lies at infinity.
bool Unproject(const Mat4& inverse, double x, double y, double z, double out[3]) {
  double h[4];
  for (int row = 0; row < 4; ++row)
    h[row] = inverse[row] * x + inverse[4 + row] * y + inverse[8 + row] * z + inverse[12 + row];
  if (std::fabs(h[3]) < 1e-300) return false;
  for (int k = 0; k < 3; ++k) out[k] = h[k] / h[3];
  return true;
}

}  // namespace

Point3 ViewExp::GetPointOnCP(const IPoint2& m) {
  const ViewProjection& camera = gw.GetViewProjection();
  if (camera.width <= 0 || camera.height <= 0) return Point3(0.0f, 0.0f, 0.0f);
  Mat4 inverse;
  if (!Invert(Multiply(camera.projection, camera.view), inverse)) return Point3(0.0f, 0.0f, 0.0f);
  const double ndcX = (m.x + 0.5) / camera.width * 2.0 - 1.0;
  const double ndcY = 1.0 - (m.y + 0.5) / camera.height * 2.0;
  double nearPoint[3], farPoint[3];
  if (!Unproject(inverse, ndcX, ndcY, -1.0, nearPoint) ||
      !Unproject(inverse, ndcX, ndcY, 1.0, farPoint))
    return Point3(0.0f, 0.0f, 0.0f);
  const double dz = farPoint[2] - nearPoint[2];
  // s runs from the near point (0) towards the far point (1); the plane must lie ahead.
  const double s = std::fabs(dz) > 1e-12 ? -nearPoint[2] / dz : -1.0;
  if (s < 0.0) return Point3(nearPoint[0], nearPoint[1], 0.0);
  return Point3(nearPoint[0] + s * (farPoint[0] - nearPoint[0]),
                nearPoint[1] + s * (farPoint[1] - nearPoint[1]), 0.0);
}
