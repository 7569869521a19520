/*
 * Derives matrices, pixel rays and pixel positions from an orbit camera's target, distance, yaw
 * and pitch. Eye places the camera on a sphere about the target, View builds the axes from there,
 * and Pan and PixelRay read those axes back out of View's rows. Project sends a point through View
 * and Projection, the opposite way to PixelRay, so a change to either matrix has to be matched in
 * PixelRay. Results are worked out afresh on each call, so the fields can be set in any order.
 */
#include "stage/serve/camera.h"

#include <algorithm>
#include <cmath>

namespace {

struct V3 {
  double x, y, z;
};
V3 Of(const Point3& p) { return {p.x, p.y, p.z}; }
V3 Sub(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 Cross(V3 a, V3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 Unit(V3 a) {
  double l = std::sqrt(Dot(a, a));
  // A zero vector stays zero, so in View the squared length of the right side is about 1 or 0, and
  // the test against 0.5 tells the two apart.
  return l > 0 ? V3{a.x / l, a.y / l, a.z / l} : V3{0, 0, 0};
}

constexpr double kMaxPitch = 1.55;  // just short of straight up, where Z-up orbiting flips

}  // namespace

Point3 ViewCamera::Eye() const {
  double c = std::cos(pitch);
  return Point3(target.x + distance * c * std::cos(yaw), target.y + distance * c * std::sin(yaw),
                target.z + distance * std::sin(pitch));
}

Mat4 ViewCamera::View() const {
  V3 eye = Of(Eye());
  V3 f = Unit(Sub(Of(target), eye));  // forward
  V3 s = Unit(Cross(f, {0, 0, 1}));   // right
  // Straight down or up the right side comes from the yaw alone.
  if (Dot(s, s) < 0.5) s = {-std::sin(yaw), std::cos(yaw), 0};
  V3 u = Cross(s, f);                 // up
  Mat4 m{};
  m[0] = s.x, m[4] = s.y, m[8] = s.z, m[12] = -Dot(s, eye);
  m[1] = u.x, m[5] = u.y, m[9] = u.z, m[13] = -Dot(u, eye);
  m[2] = -f.x, m[6] = -f.y, m[10] = -f.z, m[14] = Dot(f, eye);
  m[15] = 1;
  return m;
}

Mat4 ViewCamera::Projection() const {
  double aspect = static_cast<double>(width) / height;
  double t = 1.0 / std::tan(fovY / 2);
  double n = nearClip, f = farClip;
  Mat4 m{};
  if (ortho) {
    // t is one over the tangent here, so this is distance * tan(fovY / 2): about 41.4 units for
    // distance 100 at 45 degrees.
    double half = distance / t;  // half the height shown
    m[0] = 1.0 / (half * aspect);
    m[5] = 1.0 / half;
    m[10] = -1.0 / f;  // depths from -f to f in front of the eye
    m[15] = 1;
    return m;
  }
  m[0] = t / aspect;
  m[5] = t;
  m[10] = -(f + n) / (f - n);
  // Makes w the depth ahead of the eye, which Project tests and divides by.
  m[11] = -1;
  m[14] = -2 * f * n / (f - n);
  return m;
}

void ViewCamera::Orbit(double dx, double dy) {
  if (ortho) name = "Orthographic";
  yaw -= dx * 0.01;
  // A drag of 100 pixels turns 1 radian. The Top view's pitch of about 1.571 lies past the limit,
  // so its first orbit brings it to 1.55 at most.
  pitch = std::clamp(pitch + dy * 0.01, -kMaxPitch, kMaxPitch);
}

bool ViewCamera::SetView(const std::string& which) {
  constexpr double kPi = 3.14159265358979323846;
  struct Named {
    const char* key;
    const char* name;
    double yaw, pitch;
    bool ortho;
  };
  static const Named views[] = {{"top", "Top", -kPi / 2, kPi / 2, true},
                                {"front", "Front", -kPi / 2, 0.0, true},
                                {"left", "Left", kPi, 0.0, true},
                                {"perspective", "Perspective", -1.0, 0.35, false}};
  for (const Named& v : views) {
    if (which != v.key) continue;
    name = v.name;
    yaw = v.yaw;
    pitch = v.pitch;
    ortho = v.ortho;
    return true;
  }
  return false;
}

void ViewCamera::Pan(double dx, double dy) {
  // World units per pixel at the target's depth: distance 100, 45 degrees and height 600 give
  // about 0.138. The target moves against dx but with dy, because pixel y grows downward.
  double perPixel = 2 * distance * std::tan(fovY / 2) / height;
  Mat4 v = View();
  V3 right{v[0], v[4], v[8]}, up{v[1], v[5], v[9]};
  target.x += static_cast<float>((-dx * right.x + dy * up.x) * perPixel);
  target.y += static_cast<float>((-dx * right.y + dy * up.y) * perPixel);
  target.z += static_cast<float>((-dx * right.z + dy * up.z) * perPixel);
}

void ViewCamera::Zoom(double steps) {
  // One step closer takes distance 100 to 90. With the default clip distances the result stays
  // between 1 and 2500.
  distance = std::clamp(distance * std::pow(0.9, steps), nearClip * 10, farClip / 4);
}

void ViewCamera::Frame(const Point3& lo, const Point3& hi) {
  target = (lo + hi) * 0.5f;
  double radius = std::max(0.5 * Length(hi - lo), 1.0);
  // A sphere of this radius touches the top and bottom of the view at radius / sin(fovY / 2); the
  // 1.1 leaves a margin. Radius 10 at 45 degrees gives about 28.7.
  distance = radius / std::sin(fovY / 2) * 1.1;
}

Ray ViewCamera::PixelRay(double x, double y) const {
  double aspect = static_cast<double>(width) / height;
  double t = std::tan(fovY / 2);
  double nx = (2 * x / width - 1) * t * aspect;
  double ny = (1 - 2 * y / height) * t;
  Mat4 v = View();
  V3 right{v[0], v[4], v[8]}, up{v[1], v[5], v[9]}, back{v[2], v[6], v[10]};
  if (ortho) {
    // Parallel rays, from far enough behind that everything shown lies ahead.
    double half = distance * t;
    V3 e = Of(Eye());
    // nx and ny already carry the factor t, the plain tangent here, so it is divided out before
    // scaling by half the height shown.
    double sx = nx / t * half, sy = ny / t * half, b = farClip;
    Point3 origin(e.x + sx * right.x + sy * up.x + b * back.x,
                  e.y + sx * right.y + sy * up.y + b * back.y,
                  e.z + sx * right.z + sy * up.z + b * back.z);
    return {origin, Point3(-back.x, -back.y, -back.z)};
  }
  V3 d = Unit({nx * right.x + ny * up.x - back.x, nx * right.y + ny * up.y - back.y,
               nx * right.z + ny * up.z - back.z});
  return {Eye(), Point3(d.x, d.y, d.z)};
}

bool ViewCamera::ConstructionPoint(double x, double y, Point3& out) const {
  Ray r = PixelRay(x, y);
  // Front and Left look level, so they end here for every pixel.
  if (std::fabs(r.dir.z) < 1e-6) return false;
  double s = -static_cast<double>(r.origin.z) / r.dir.z;
  if (s <= 0) return false;
  out = Point3(r.origin.x + s * r.dir.x, r.origin.y + s * r.dir.y, 0.0);
  return true;
}

bool ViewCamera::Project(const Point3& p, double& x, double& y) const {
  Mat4 v = View(), pr = Projection();
  double e[4];
  for (int row = 0; row < 4; ++row) {
    e[row] = v[row] * p.x + v[4 + row] * p.y + v[8 + row] * p.z + v[12 + row];
  }
  double c[4];
  for (int row = 0; row < 4; ++row) {
    c[row] = pr[row] * e[0] + pr[4 + row] * e[1] + pr[8 + row] * e[2] + pr[12 + row] * e[3];
  }
  // In an orthographic view c[3] is 1, so points behind the eye get a pixel there too.
  if (c[3] <= 1e-9) return false;
  x = (c[0] / c[3] + 1) * 0.5 * width;
  y = (1 - c[1] / c[3]) * 0.5 * height;
  return true;
}
