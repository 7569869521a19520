// Hit regions, the graphics window's projection through the stage's camera, and hit lists.
#include "host/viewport.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

void MakeHitRegion(HitRegion& hr, int type, int crossing, int epsilon, IPoint2* p) {
  hr = HitRegion{};
  hr.crossing = crossing;
  hr.epsilon = std::max(epsilon, 0);
  if (p && type == static_cast<int>(POINT_RGN)) {
    hr.type = POINT_RGN;
    hr.pt = p[0];
    return;
  }
  hr.type = RECT_RGN;
  if (p && type == static_cast<int>(RECT_RGN)) {
    hr.rect = RECT{std::min(p[0].x, p[1].x), std::min(p[0].y, p[1].y), std::max(p[0].x, p[1].x),
                   std::max(p[0].y, p[1].y)};
  } else {
    hr.rect = RECT{0, 0, -1, -1};  // holds nothing
  }
}

void GraphicsWindow::setHitRegion(HitRegion* region) {
  if (region) hitRegion = *region;
}

bool GraphicsWindow::TransformToPixel(const Point3& objectPoint, float* x, float* y,
                                      float* depth) const {
  if (camera.width <= 0 || camera.height <= 0) return false;
  const Point3 w = objectPoint * transform;
  const double world[4] = {w.x, w.y, w.z, 1.0};
  // Column-major, column vectors: element (row r, column c) is at [c * 4 + r].
  double view[4], clip[4];
  for (int r = 0; r < 4; ++r) {
    view[r] = 0;
    for (int c = 0; c < 4; ++c) view[r] += camera.view[static_cast<size_t>(c * 4 + r)] * world[c];
  }
  for (int r = 0; r < 4; ++r) {
    clip[r] = 0;
    for (int c = 0; c < 4; ++c)
      clip[r] += camera.projection[static_cast<size_t>(c * 4 + r)] * view[c];
  }
  if (!(clip[3] > 1e-12)) return false;  // at or behind the eye
  const double nx = clip[0] / clip[3], ny = clip[1] / clip[3], nz = clip[2] / clip[3];
  if (nz < -1.0 || nz > 1.0) return false;  // before the near or past the far plane
  if (x) *x = static_cast<float>((nx + 1.0) * 0.5 * camera.width);
  if (y) *y = static_cast<float>((1.0 - ny) * 0.5 * camera.height);
  if (depth) *depth = static_cast<float>(-view[2]);
  return true;
}

PixelProjector::PixelProjector(const GraphicsWindow& gw)
    : transform(gw.getTransform()), identity(gw.getTransform().IsIdentity()) {
  const ViewProjection& c = gw.GetViewProjection();
  sized = c.width > 0 && c.height > 0;
  halfWidth = 0.5 * c.width;
  halfHeight = 0.5 * c.height;
  // Element (row r, column k) is at [k * 4 + r].
  for (int r = 0; r < 4; ++r) {
    for (int k = 0; k < 4; ++k) {
      double sum = 0;
      for (int j = 0; j < 4; ++j)
        sum +=
            c.projection[static_cast<size_t>(j * 4 + r)] * c.view[static_cast<size_t>(k * 4 + j)];
      m[k * 4 + r] = sum;
    }
  }
}

void SubObjHitList::AddHit(DWORD dist, int index) {
  records.emplace_back(dist, index);
  if (records.size() > 1) records[records.size() - 2].next = &records.back();
}
