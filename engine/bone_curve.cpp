#include "engine/bone_curve.h"

#include <cmath>

namespace {

// Smooth value at the fraction a of the range x0..x3: the baseline from point
// 0 to point 3 lifted towards the top line by a half sine. Evaluate and
// SampleForDisplay share it so the drawn curve is the one the assignment uses.
// Every intermediate stays float; only the sine is taken in double. The
// constant is 3.1415f rather than pi, which leaves about 0.0000927 of the bump
// at a = 1; stored scenes depend on that.
float SmoothValue(const BoneCurve& curve, float a) {
  const CurvePoint& p0 = curve.points[0];
  const CurvePoint& p3 = curve.points[3];
  const float s = static_cast<float>(std::sin(static_cast<double>(a * 3.1415f)));
  const float base = p0.y + a * (p3.y - p0.y);
  const float top = curve.topY0 + a * (curve.topY3 - curve.topY0);
  return base + (top - base) * s;
}

}  // namespace

BoneCurve::BoneCurve() { SetDefaults(); }

void BoneCurve::SetDefaults() {
  type = Linear;
  points[0] = {-0.1f, 0.0f};
  points[1] = {0.0f, 1.0f};
  points[2] = {1.0f, 1.0f};
  points[3] = {1.1f, 0.0f};
}

void BoneCurve::UpdateTopLine() {
  if (type != Smooth) return;
  const CurvePoint& p0 = points[0];
  const CurvePoint& p1 = points[1];
  const CurvePoint& p2 = points[2];
  const CurvePoint& p3 = points[3];
  const float dx = p2.x - p1.x;
  // Near-vertical (or NaN) spans would give a useless slope: use a flat line.
  if (!(static_cast<double>(dx) >= 0.001)) {
    topY0 = topY3 = (p1.y + p2.y) * 0.5f;
    return;
  }
  const float slope = (p2.y - p1.y) / dx;
  topY0 = p1.y + (p0.x - p1.x) * slope;
  topY3 = p1.y + (p3.x - p1.x) * slope;
}

bool BoneCurve::Evaluate(float t, float& influence) const {
  if (type == Linear) {
    // Strict on both sides: control points themselves and zero-width
    // segments have no value.
    for (int i = 0; i < 3; ++i) {
      const CurvePoint& a = points[i];
      const CurvePoint& b = points[i + 1];
      if (a.x < t && t < b.x) {
        influence = a.y + (t - a.x) * (b.y - a.y) / (b.x - a.x);
        return true;
      }
    }
    return false;
  }
  if (type == Smooth) {
    const float x0 = points[0].x;
    const float x3 = points[3].x;
    if (t < x0 || t > x3) return false;
    const float span = x3 - x0;
    // A range of one position (x0 == x3) has no fraction; take its start, so
    // the value there is y0 rather than NaN.
    const float u = span == 0.0f ? 0.0f : (t - x0) / span;
    influence = SmoothValue(*this, u);
    return true;
  }
  return false;  // unknown type, only from a damaged file
}

int BoneCurve::SampleForDisplay(CurvePoint* out, int count) {
  if (out == nullptr) return 0;
  if (type == Linear) {
    for (int i = 0; i < 4; ++i) out[i] = points[i];
    return 4;
  }
  if (type != Smooth) return 0;
  if (count <= 0) return 0;
  const int n = count > 50 ? 50 : count;
  UpdateTopLine();
  const float x0 = points[0].x;
  const float x3 = points[3].x;
  for (int i = 0; i < n; ++i) {
    // A single sample has no spacing (n - 1 == 0): put it at the start,
    // which is point 0 itself.
    const float a = n == 1 ? 0.0f : static_cast<float>(i) / static_cast<float>(n - 1);
    out[i] = {x0 + a * (x3 - x0), SmoothValue(*this, a)};
  }
  return n;
}

CStr BoneCurve::Describe() const {
  CStr text;
  text.printf("%s, %.2g, %.2g, %.2g, %.2g", type == Linear ? "LINR" : "SMTH",
              static_cast<double>(points[0].x), static_cast<double>(points[1].x),
              static_cast<double>(points[2].x), static_cast<double>(points[3].x));
  return text;
}

void BoneCurve::CopyFrom(const BoneCurve& other) {
  type = other.type;
  for (int i = 0; i < 4; ++i) points[i] = other.points[i];
  topY0 = other.topY0;
  topY3 = other.topY3;
}

void BoneCurve::GetParams(CurveParams& params) const {
  params.type = type;
  params.x0 = points[0].x;
  params.y0 = points[0].y;
  params.x1 = points[1].x;
  params.y1 = points[1].y;
  params.x2 = points[2].x;
  params.y2 = points[2].y;
  params.x3 = points[3].x;
  params.y3 = points[3].y;
}

void BoneCurve::SetParams(const CurveParams& params) {
  type = static_cast<CurveType>(params.type);
  points[0] = {params.x0, params.y0};
  points[1] = {params.x1, params.y1};
  points[2] = {params.x2, params.y2};
  points[3] = {params.x3, params.y3};
}
