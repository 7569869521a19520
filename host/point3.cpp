#include "host/point3.h"

#include <cmath>

float DotProd(const Point3& a, const Point3& b) { return a % b; }

float LengthSquared(const Point3& p) { return p.x * p.x + p.y * p.y + p.z * p.z; }

float Length(const Point3& p) { return std::sqrt(LengthSquared(p)); }

Point3 Normalize(const Point3& p) {
  float len = Length(p);
  // guard for the zero vector: it has no direction, and NaN would spread through every caller
  if (len == 0.0f) return Point3(0.0f, 0.0f, 0.0f);
  return Point3(p.x / len, p.y / len, p.z / len);
}

Point3 CrossProd(const Point3& a, const Point3& b) {
  return Point3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
