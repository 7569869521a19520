// Viewports: the window a view of the scene is shown in (ViewExp), its graphics window with
// the camera the stage owns, hit regions, and the list of sub-object hits that
// Mesh::SubObjectHitTest fills.
//
// The camera is given as the browser draws with it: view (world to camera, the camera looking
// down its -Z) and projection (camera to clip space) as 4x4 column-major matrices for column
// vectors, as WebGL and three.js take them, and the viewport's client size. A world point w
// lands at clip = projection * view * (w, 1); its pixel is x = (ndc.x + 1) / 2 * width,
// y = (1 - ndc.y) / 2 * height, so (0, 0) is the client area's top-left corner and y grows
// downwards. A pixel (px, py) covers [px, px + 1) x [py, py + 1).
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>

#include "host/ipoint2.h"
#include "host/matrix3.h"
#include "host/windows.h"

// Hit region kinds.
inline constexpr DWORD POINT_RGN = 0x0001;
inline constexpr DWORD RECT_RGN = 0x0002;
inline constexpr DWORD CIRCLE_RGN = 0x0004;
inline constexpr DWORD FENCE_RGN = 0x0008;

struct HitRegion {
  DWORD type = POINT_RGN;
  int crossing = 1;  // for rectangles: also what crosses the edge (a vertex never does)
  int epsilon = 0;   // a point region's pick box reaches this many pixels each way
  IPoint2 pt;        // POINT_RGN
  RECT rect;         // RECT_RGN, left <= right and top <= bottom, both edges inside
};

// A point region at p[0] (type POINT_RGN) or a rectangle with the corners p[0] and p[1] in any
// order (RECT_RGN), in the viewport's client pixels. Other types, or no points, make a region
// that holds nothing.
void MakeHitRegion(HitRegion& hr, int type, int crossing, int epsilon, IPoint2* p);

// Whether the pixel a point lands on ((x, y) floored) lies in region: within epsilon pixels of
// a point region's centre on both axes, or inside a rectangle. dist (when given) answers how
// far from a point region's centre it is, the larger of the two axis distances; 0 for
// rectangles. Inline: hit tests call it once a vertex.
inline bool PixelInHitRegion(const HitRegion& region, float x, float y, DWORD* dist) {
  // The pixel floor(x) lies in [a, b] exactly when x lies in [a, b + 1): no floor on the way
  // to a miss. NaN fails every comparison.
  const double fx = x, fy = y;
  if (region.type == RECT_RGN) {
    const RECT& r = region.rect;
    if (!(fx >= r.left && fx < r.right + 1.0 && fy >= r.top && fy < r.bottom + 1.0)) return false;
    if (dist) *dist = 0;
    return true;
  }
  if (region.type == POINT_RGN) {
    const double e = region.epsilon, cx = region.pt.x, cy = region.pt.y;
    if (!(fx >= cx - e && fx < cx + e + 1.0 && fy >= cy - e && fy < cy + e + 1.0)) return false;
    if (dist) {
      const double dx = std::fabs(std::floor(fx) - cx), dy = std::fabs(std::floor(fy) - cy);
      *dist = static_cast<DWORD>(std::max(dx, dy));
    }
    return true;
  }
  return false;
}

// The material the graphics window would draw with. Hit tests draw nothing, so it only stands
// in the calls.
class Material {};

struct ViewProjection {
  std::array<double, 16> view{};        // world to camera, column-major
  std::array<double, 16> projection{};  // camera to clip, column-major
  int width = 0;                        // client pixels
  int height = 0;
};

class GraphicsWindow {
 public:
  // The object's transform (object to world, row vectors as Matrix3 has them); identity until
  // set.
  void setTransform(const Matrix3& m) { transform = m; }
  Matrix3 getTransform() const { return transform; }
  // Copies the region; the hit test then looks inside it.
  void setHitRegion(HitRegion* region);
  const HitRegion& getHitRegion() const { return hitRegion; }
  void clearHitCode() { hitCode = FALSE; }
  void setHitCode(BOOL hit) { hitCode = hit; }
  BOOL checkHitCode() const { return hitCode; }
  Material* getMaterial() { return &material; }
  int getWinSizeX() const { return camera.width; }
  int getWinSizeY() const { return camera.height; }

  // The stage's camera for this viewport.
  void SetViewProjection(const ViewProjection& vp) { camera = vp; }
  const ViewProjection& GetViewProjection() const { return camera; }
  // The pixel (not yet floored) an object point lands on through the transform and the camera,
  // and its depth along the view (distance in front of the eye). False for a point the camera
  // does not show (behind the eye, before the near or past the far plane), or while the camera
  // has no size.
  bool TransformToPixel(const Point3& objectPoint, float* x, float* y, float* depth) const;

 private:
  Matrix3 transform{true};
  HitRegion hitRegion;
  BOOL hitCode = FALSE;
  Material material;
  ViewProjection camera;
};

// TransformToPixel for many points: the camera's two matrices are multiplied once, so a point
// costs one 4x4 product (and the object transform, unless it is the identity). Pixels agree with
// TransformToPixel's to rounding; TransformToPixel stays the plain reference.
class PixelProjector {
 public:
  explicit PixelProjector(const GraphicsWindow& gw);
  // As TransformToPixel, without the depth.
  bool operator()(const Point3& objectPoint, float* x, float* y) const {
    if (!sized) return false;
    const Point3 w = identity ? objectPoint : objectPoint * transform;
    const double wx = w.x, wy = w.y, wz = w.z;
    const double cx = m[0] * wx + m[4] * wy + m[8] * wz + m[12];
    const double cy = m[1] * wx + m[5] * wy + m[9] * wz + m[13];
    const double cz = m[2] * wx + m[6] * wy + m[10] * wz + m[14];
    const double cw = m[3] * wx + m[7] * wy + m[11] * wz + m[15];
    if (!(cw > 1e-12)) return false;        // at or behind the eye
    if (cz < -cw || cz > cw) return false;  // before the near or past the far plane
    const double inv = 1.0 / cw;
    *x = static_cast<float>((cx * inv + 1.0) * halfWidth);
    *y = static_cast<float>((1.0 - cy * inv) * halfHeight);
    return true;
  }

 private:
  double m[16];  // projection * view, column-major
  Matrix3 transform;
  bool identity;
  bool sized;
  double halfWidth, halfHeight;
};

// A view of the scene in a viewport window. The editing interface hands them out with
// GetViewport and takes them back with ReleaseViewport.
class ViewExp {
 public:
  explicit ViewExp(HWND hwnd) : window(hwnd) {}
  ViewExp(const ViewExp&) = delete;
  ViewExp& operator=(const ViewExp&) = delete;

  GraphicsWindow* getGW() { return &gw; }
  HWND GetHWnd() const { return window; }
  // The point of the construction plane, the world's XY plane (z = 0), under the centre of
  // pixel m, through the graphics window's camera; on that plane its coordinates are the
  // world's. A ray that runs parallel to the plane or meets it behind the eye gives the plane's
  // point straight below where the ray starts; a camera without size or with a singular matrix
  // gives the origin.
  Point3 GetPointOnCP(const IPoint2& m);

 private:
  HWND window;
  GraphicsWindow gw;
};

// Sub-object hit test flags.
inline constexpr DWORD SUBHIT_SELONLY = 1 << 0;
inline constexpr DWORD SUBHIT_UNSELONLY = 1 << 2;
inline constexpr DWORD SUBHIT_ABORTONHIT = 1 << 3;
inline constexpr DWORD SUBHIT_VERTS = 1 << 24;
inline constexpr DWORD SUBHIT_FACES = 1 << 25;
inline constexpr DWORD SUBHIT_EDGES = 1 << 26;

class MeshSubHitRec {
 public:
  MeshSubHitRec(DWORD dist_, int index_) : dist(dist_), index(index_) {}
  DWORD dist;  // see PixelInHitRegion
  int index;   // the vertex (face, edge) hit
  MeshSubHitRec* Next() { return next; }

 private:
  friend class SubObjHitList;
  MeshSubHitRec* next = nullptr;
};

// Hits in the order they were added; the list owns its records.
class SubObjHitList {
 public:
  SubObjHitList() = default;
  SubObjHitList(const SubObjHitList&) = delete;
  SubObjHitList& operator=(const SubObjHitList&) = delete;

  MeshSubHitRec* First() { return records.empty() ? nullptr : &records.front(); }
  void AddHit(DWORD dist, int index);
  int Count() const { return static_cast<int>(records.size()); }

 private:
  std::deque<MeshSubHitRec> records;  // a deque keeps each record where it is as more arrive
};
