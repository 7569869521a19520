// Point3: three floats, the host's vector and point type.
#pragma once

namespace host {}

class Point3 {
 public:
  float x = 0.0f, y = 0.0f, z = 0.0f;

  Point3() = default;
  constexpr Point3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
  Point3(double x_, double y_, double z_)
      : x(static_cast<float>(x_)), y(static_cast<float>(y_)), z(static_cast<float>(z_)) {}
  Point3(int x_, int y_, int z_)
      : x(static_cast<float>(x_)), y(static_cast<float>(y_)), z(static_cast<float>(z_)) {}

  // Component access by index: 0 x, 1 y, 2 z.
  float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
  float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }

  Point3 operator-() const { return Point3(-x, -y, -z); }
  Point3 operator+(const Point3& b) const { return Point3(x + b.x, y + b.y, z + b.z); }
  Point3 operator-(const Point3& b) const { return Point3(x - b.x, y - b.y, z - b.z); }
  Point3 operator*(float f) const { return Point3(x * f, y * f, z * f); }
  Point3 operator/(float f) const { return Point3(x / f, y / f, z / f); }
  // Dot product: the sum of the three products.
  float operator%(const Point3& b) const { return x * b.x + y * b.y + z * b.z; }
  Point3& operator+=(const Point3& b) {
    x += b.x;
    y += b.y;
    z += b.z;
    return *this;
  }
  Point3& operator-=(const Point3& b) {
    x -= b.x;
    y -= b.y;
    z -= b.z;
    return *this;
  }
  Point3& operator*=(float f) {
    x *= f;
    y *= f;
    z *= f;
    return *this;
  }
  bool operator==(const Point3& b) const { return x == b.x && y == b.y && z == b.z; }
  bool operator!=(const Point3& b) const { return !(*this == b); }
};

inline Point3 operator*(float f, const Point3& p) { return Point3(f * p.x, f * p.y, f * p.z); }

float DotProd(const Point3& a, const Point3& b);
float Length(const Point3& p);
float LengthSquared(const Point3& p);
// p divided by its length. The zero vector has no direction and comes back as zero, not NaN.
Point3 Normalize(const Point3& p);
// Right-handed cross product a x b.
Point3 CrossProd(const Point3& a, const Point3& b);
