// BoneCurve: a bone's influence on a vertex as a function of the position t
// along the bone's rest segment (0 at restStart, 1 at restEnd).
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "host/cstr.h"

// The underlying type is fixed so that any 32-bit value read from a damaged
// scene file is representable; values other than Linear and Smooth give a
// curve with no value anywhere.
enum CurveType : int32_t { Linear = 0, Smooth = 1 };

// A control point or a display sample: x is the position along the bone as a
// fraction of the rest length, y the influence (not limited to 0..1).
struct CurvePoint {
  float x;
  float y;
};

// The stored image of a curve, as kept by undo and written to the scene file.
// The top line is a cache and is never part of it.
struct CurveParams {
  int32_t type;
  float x0, y0, x1, y1, x2, y2, x3, y3;
};
static_assert(std::is_standard_layout_v<CurveParams>);
static_assert(sizeof(CurveParams) == 36, "the scene file stores these 36 bytes as they are");
static_assert(offsetof(CurveParams, x0) == 4 && offsetof(CurveParams, y3) == 32);

// Plain data held by value in every bone record; owns no memory. The curve
// editor keeps x0 <= x1 <= x2 <= x3; the curve itself enforces no order.
class BoneCurve {
 public:
  CurveType type;
  CurvePoint points[4];
  // The line through points 1 and 2, taken at x0 and at x3. Used by smooth
  // curves only and stale after any change of type or points until
  // UpdateTopLine runs. Zero on construction so that copying a curve never
  // reads an indeterminate value.
  float topY0 = 0.0f;
  float topY3 = 0.0f;

  // Runs SetDefaults.
  BoneCurve();

  // Linear through (-0.1, 0), (0, 1), (1, 1), (1.1, 0). Leaves topY0 and
  // topY3 untouched.
  void SetDefaults();

  // Smooth curves only: recomputes topY0 and topY3 from the points. Points 1
  // and 2 less than 0.001 apart in x give a flat line at their mean y.
  void UpdateTopLine();

  // True with influence set when the curve has a value at t; false with
  // influence untouched otherwise. Linear: open segments only, so t at any
  // control point has no value. Smooth: the closed range x0..x3, using the
  // top line as last computed; it is not refreshed here.
  bool Evaluate(float t, float& influence) const;

  // Writes display samples into out and returns how many were written.
  // Linear: the four control points whatever count is, so out must hold 4.
  // Smooth: runs UpdateTopLine, then min(count, 50) samples evenly spaced
  // from x0 to x3; count <= 0 gives none. Unknown type or a null out: none.
  int SampleForDisplay(CurvePoint* out, int count);

  // The one-line form for the bone list, e.g. "LINR, -0.1, 0, 1, 1.1":
  // "LINR" for Linear, "SMTH" for any other type, then x0..x3.
  CStr Describe() const;

  // Copies every field, the top line included.
  void CopyFrom(const BoneCurve& other);

  // Copy type and points out of and into the stored image; neither touches
  // topY0 or topY3.
  void GetParams(CurveParams& params) const;
  void SetParams(const CurveParams& params);
};
