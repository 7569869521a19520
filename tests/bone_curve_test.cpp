/*
 * Checks how a curve of four points turns a position into an influence, in its linear and smooth
 * forms, and how it is sampled, described and copied. The smooth form leans on a cached top line:
 * topY0 and topY3 are the heights, at the first and last point's x, of the line through points 1
 * and 2. Changing points or type leaves that cache stale until UpdateTopLine or a smooth
 * SampleForDisplay renews it, so a smooth curve needs one of them before Evaluate. Refused calls
 * must leave their outputs alone, which the tests see by filling them with a sentinel first.
 */
#include "engine/bone_curve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// A value that no case expects, so an output that still holds it was not written.
constexpr float kUntouched = -777.0f;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Sets type and points only. A smooth curve made here still has the top line it was constructed
// with until UpdateTopLine or a smooth sampling runs.
BoneCurve MakeCurve(CurveType type, CurvePoint p0, CurvePoint p1, CurvePoint p2, CurvePoint p3) {
  BoneCurve c;
  c.type = type;
  c.points[0] = p0;
  c.points[1] = p1;
  c.points[2] = p2;
  c.points[3] = p3;
  return c;
}

// Points 1 and 2 both lie at y = 1, so the top line is flat and both cached ends become 1.
BoneCurve DefaultSmooth() {
  BoneCurve c;
  c.type = Smooth;
  c.UpdateTopLine();
  return c;
}

void FillSentinel(CurvePoint* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = {kUntouched, kUntouched};
}

}  // namespace

TEST(BoneCurveDefaults, ConstructionAndResetGiveTheDefaultLinearCurve) {
  BoneCurve c;
  EXPECT_EQ(c.type, Linear);
  const CurvePoint expected[4] = {{-0.1f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}, {1.1f, 0.0f}};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(c.points[i].x, expected[i].x);
    EXPECT_EQ(c.points[i].y, expected[i].y);
  }

  // Reset restores type and points but leaves the top line cache alone.
  c = MakeCurve(Smooth, {0, 5}, {1, 5}, {2, 5}, {3, 5});
  // The default points would give 1 and 1, so 3 and 4 show that nothing recomputed the cache.
  c.topY0 = 3.0f;
  c.topY3 = 4.0f;
  c.SetDefaults();
  EXPECT_EQ(c.type, Linear);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(c.points[i].x, expected[i].x);
    EXPECT_EQ(c.points[i].y, expected[i].y);
  }
  EXPECT_EQ(c.topY0, 3.0f);
  EXPECT_EQ(c.topY3, 4.0f);
}

// Both ends of a segment are excluded, so even the inner points, where two segments meet, give no
// value. On the rising ramp t = -0.05 is 0.05 / 0.1 = half way from 0 to 1, hence 0.5. NaN fails
// every ordered comparison and so falls in no segment.
TEST(BoneCurveLinear, EvaluatesOnlyInsideOpenSegments) {
  struct Case {
    const char* name;
    float t;
    bool found;
    float value;
  };
  const Case cases[] = {
      {"middle of the flat top", 0.5f, true, 1.0f},
      {"rising ramp", -0.05f, true, 0.5f},
      {"falling ramp", 1.05f, true, 0.5f},
      {"inner point 1", 0.0f, false, 0},
      {"inner point 2", 1.0f, false, 0},
      {"start point", -0.1f, false, 0},
      {"end point", 1.1f, false, 0},
      {"before the start", -0.2f, false, 0},
      {"beyond the end", 2.0f, false, 0},
      {"NaN", kNaN, false, 0},
  };
  const BoneCurve c;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    float influence = kUntouched;
    ASSERT_EQ(c.Evaluate(k.t, influence), k.found);
    if (k.found) {
      EXPECT_NEAR(influence, k.value, 1e-5f);
    } else {
      EXPECT_EQ(influence, kUntouched);
    }
  }
}

TEST(BoneCurveLinear, ZeroWidthSegmentIsNeverUsed) {
  // A step at x = 0.5: neither side may claim the shared position.
  const BoneCurve c = MakeCurve(Linear, {0, 0}, {0.5f, 2}, {0.5f, 8}, {1, 0});
  float influence = kUntouched;
  EXPECT_FALSE(c.Evaluate(0.5f, influence));
  EXPECT_EQ(influence, kUntouched);
  // Half way from 0 to 2 gives 1, and half way from 8 down to 0 gives 4: each side of the step
  // works with its own height.
  ASSERT_TRUE(c.Evaluate(0.25f, influence));
  EXPECT_FLOAT_EQ(influence, 1.0f);
  ASSERT_TRUE(c.Evaluate(0.75f, influence));
  EXPECT_FLOAT_EQ(influence, 4.0f);
}

// The flat height is the mean of the two points, (0.2 + 0.8) / 2 = 0.5. The gap x2 - x1 is taken
// with its sign, so points in reverse order count as too close. A NaN gap must also end up flat,
// though it compares false with the threshold either way. For the tilted case, slope 1 gives 0.5 -
// 0.25 = 0.25 at x = 0 and 0.5 + 0.75 = 1.25 at x = 1.
TEST(BoneCurveTopLine, IsTheLineThroughPointsOneAndTwoOrFlatWhenTheyAreTooClose) {
  struct Case {
    const char* name;
    CurvePoint p1, p2;
    float topY0, topY3;
  };
  const Case cases[] = {
      {"same x", {0.5f, 0.2f}, {0.5f, 0.8f}, 0.5f, 0.5f},
      {"0.0005 apart", {0.5f, 0.2f}, {0.5005f, 0.8f}, 0.5f, 0.5f},
      {"x1 NaN", {kNaN, 0.2f}, {0.5f, 0.8f}, 0.5f, 0.5f},
      {"x2 before x1", {0.6f, 0.2f}, {0.4f, 0.8f}, 0.5f, 0.5f},
      // x0 = 0 and x3 = 1: slope 1 from (0.25, 0.5).
      {"tilted", {0.25f, 0.5f}, {0.75f, 1.0f}, 0.25f, 1.25f},
      // Exactly 0.001f apart is not below the threshold: slope 1000 from (0, 0).
      {"threshold", {0.0f, 0.0f}, {0.001f, 1.0f}, 0.0f, 1000.0f},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    BoneCurve c = MakeCurve(Smooth, {0, 0}, k.p1, k.p2, {1, 0});
    c.UpdateTopLine();
    // A NaN that got into the line would fail here, as it is not near anything.
    EXPECT_NEAR(c.topY0, k.topY0, 1e-3f);
    EXPECT_NEAR(c.topY3, k.topY3, 1e-3f);
  }
}

TEST(BoneCurveTopLine, LeftAloneForLinearCurves) {
  BoneCurve c;
  c.topY0 = 3.0f;
  c.topY3 = 4.0f;
  c.UpdateTopLine();
  EXPECT_EQ(c.topY0, 3.0f);
  EXPECT_EQ(c.topY3, 4.0f);
}

// Position maps to u = (t - x0) / (x3 - x0), here over a width of 1.2: t = 0 gives 0.1 / 1.2 =
// 1/12 and t = 0.5 gives 1/2. Unlike the linear form, both end points have a value. The tolerance
// at 1/12 is tight enough to tell 3.1415 from pi, which would differ there by about 7e-6.
TEST(BoneCurveSmooth, DefaultPointsGiveAHalfSineBumpOverTheClosedRange) {
  struct Case {
    const char* name;
    float t;
    bool found;
    float value;
    float tolerance;
  };
  const Case cases[] = {
      {"start", -0.1f, true, 0.0f, 0.0f},
      {"u = 1/12", 0.0f, true, 0.2588116f, 1e-6f},
      {"middle", 0.5f, true, 1.0f, 1e-6f},
      // sin(3.1415f) rather than sin(pi), which would be ~0.
      {"end", 1.1f, true, 9.26574e-5f, 1e-8f},
      {"beyond the end", 1.2f, false, 0, 0},
      {"before the start", -0.2f, false, 0, 0},
  };
  const BoneCurve c = DefaultSmooth();
  EXPECT_EQ(c.topY0, 1.0f);
  EXPECT_EQ(c.topY3, 1.0f);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    float influence = kUntouched;
    ASSERT_EQ(c.Evaluate(k.t, influence), k.found);
    if (k.found) {
      EXPECT_NEAR(influence, k.value, k.tolerance);
    } else {
      EXPECT_EQ(influence, kUntouched);
    }
  }
}

TEST(BoneCurveSmooth, MiddleMeetsTheTiltedTopLineAndEvaluateUsesTheCachedLine) {
  BoneCurve c = MakeCurve(Smooth, {0, 0}, {0.25f, 0.5f}, {0.75f, 1.0f}, {1, 0});
  c.UpdateTopLine();
  float influence = 0;
  ASSERT_TRUE(c.Evaluate(0.5f, influence));
  EXPECT_NEAR(influence, 0.75f, 1e-5f);  // the line through points 1 and 2 at x = 0.5

  // Moving a point does not refresh the cache; only UpdateTopLine does.
  c.points[2].y = 3.0f;
  ASSERT_TRUE(c.Evaluate(0.5f, influence));
  EXPECT_NEAR(influence, 0.75f, 1e-5f);
  // With point 2 at y = 3 the slope is 2.5 / 0.5 = 5, so the line at x = 0.5 is 0.5 + 5 * 0.25 =
  // 1.75.
  c.UpdateTopLine();
  ASSERT_TRUE(c.Evaluate(0.5f, influence));
  EXPECT_NEAR(influence, 1.75f, 1e-5f);
}

// All four x are equal, so x3 - x0 is 0 and u would be 0 / 0. The one position left must give the
// first point's 0.3, not the last point's 0.9, and its neighbours nothing.
TEST(BoneCurveSmooth, SinglePositionRangeGivesTheStartValue) {
  BoneCurve c = MakeCurve(Smooth, {0.5f, 0.3f}, {0.5f, 1}, {0.5f, 1}, {0.5f, 0.9f});
  c.UpdateTopLine();
  float influence = kUntouched;
  ASSERT_TRUE(c.Evaluate(0.5f, influence));
  EXPECT_EQ(influence, 0.3f);
  EXPECT_FALSE(c.Evaluate(0.5001f, influence));
  EXPECT_FALSE(c.Evaluate(0.4999f, influence));
}

TEST(BoneCurveSampling, SmoothCountIsCappedAtFiftyAndNeverDividesByZero) {
  struct Case {
    int count;
    int written;
  };
  const Case cases[] = {{100, 50}, {51, 50}, {50, 50}, {2, 2}, {1, 1}, {0, 0}, {-5, 0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.count);
    BoneCurve c = DefaultSmooth();
    // Larger than the highest count asked for, so samples beyond the cap would still land inside
    // the array and be noticed.
    CurvePoint out[101];
    FillSentinel(out, 101);
    ASSERT_EQ(c.SampleForDisplay(out, k.count), k.written);
    for (int i = 0; i < k.written; ++i) {
      // With a count of 1 there are no gaps to divide the width by; a step of width / (count - 1)
      // would spoil the sample with an infinity or NaN.
      EXPECT_TRUE(std::isfinite(out[i].x) && std::isfinite(out[i].y)) << i;
    }
    EXPECT_EQ(out[k.written].x, kUntouched);
    if (k.written >= 1) {
      EXPECT_EQ(out[0].x, c.points[0].x);
      EXPECT_EQ(out[0].y, c.points[0].y);
    }
    if (k.written >= 2) {
      EXPECT_FLOAT_EQ(out[k.written - 1].x, c.points[3].x);
    }
  }
}

TEST(BoneCurveSampling, SmoothSamplesAreEvenlySpacedOnTheEvaluatedCurve) {
  // The top line is not computed here. SampleForDisplay renews it, and the Evaluate calls below
  // rely on that.
  BoneCurve c = MakeCurve(Smooth, {0, 0.1f}, {0.2f, 0.4f}, {0.9f, 1.2f}, {1.4f, -0.2f});
  CurvePoint out[50];
  ASSERT_EQ(c.SampleForDisplay(out, 100), 50);
  // Fifty samples have 49 gaps, so the last one, 49 * step, falls on x3 = 1.4.
  const float step = 1.4f / 49.0f;
  for (int i = 0; i < 50; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(out[i].x, static_cast<float>(i) * step, 1e-5f);
    float influence = kUntouched;
    // Also fails if rounding pushes the last sample past x3, where Evaluate has no value.
    ASSERT_TRUE(c.Evaluate(out[i].x, influence));
    EXPECT_NEAR(out[i].y, influence, 1e-5f);
  }
}

TEST(BoneCurveSampling, SmoothRefreshesTheStaleTopLine) {
  BoneCurve c;
  c.type = Smooth;
  c.topY0 = c.topY3 = -4.0f;
  CurvePoint out[50];
  ASSERT_EQ(c.SampleForDisplay(out, 50), 50);
  EXPECT_EQ(c.topY0, 1.0f);
  EXPECT_EQ(c.topY3, 1.0f);
  // An even count has no sample at the exact middle: u = 24/49 is about 0.49, whose sine is about
  // 0.9995, hence the wider tolerance.
  EXPECT_NEAR(out[24].y, 1.0f, 1e-3f);  // near the middle of the bump
}

// The count neither limits nor extends a linear curve, so the caller's buffer needs room for four
// points even when it asks for 2 or 0. The fifth element here catches a write beyond them.
TEST(BoneCurveSampling, LinearWritesTheFourControlPointsWhateverTheCount) {
  for (int count : {2, 100, 0}) {
    SCOPED_TRACE(count);
    BoneCurve c;
    CurvePoint out[5];
    FillSentinel(out, 5);
    ASSERT_EQ(c.SampleForDisplay(out, count), 4);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(out[i].x, c.points[i].x);
      EXPECT_EQ(out[i].y, c.points[i].y);
    }
    EXPECT_EQ(out[4].x, kUntouched);
  }
}

TEST(BoneCurveSampling, NullBufferGetsNothing) {
  BoneCurve linear;
  BoneCurve smooth = DefaultSmooth();
  EXPECT_EQ(linear.SampleForDisplay(nullptr, 100), 0);
  EXPECT_EQ(smooth.SampleForDisplay(nullptr, 100), 0);
}

// A type that is neither Linear nor Smooth gets no value, no samples and no new top line.
// Describe, however, treats whatever is not Linear as SMTH.
TEST(BoneCurveDamagedType, HasNoValueNoSamplesAndShowsAsSmooth) {
  BoneCurve c;
  c.type = static_cast<CurveType>(7);
  c.topY0 = 3.0f;
  c.topY3 = 4.0f;
  // Three of these lie inside linear segments and 0 lies within the smooth range, so falling back
  // to either form would give a value.
  for (float t : {-0.05f, 0.0f, 0.5f, 1.05f}) {
    SCOPED_TRACE(t);
    float influence = kUntouched;
    EXPECT_FALSE(c.Evaluate(t, influence));
    EXPECT_EQ(influence, kUntouched);
  }
  CurvePoint out[4];
  FillSentinel(out, 4);
  EXPECT_EQ(c.SampleForDisplay(out, 100), 0);
  EXPECT_EQ(out[0].x, kUntouched);
  c.UpdateTopLine();
  EXPECT_EQ(c.topY0, 3.0f);
  EXPECT_EQ(c.topY3, 4.0f);
  EXPECT_STREQ(c.Describe().data(), "SMTH, -0.1, 0, 1, 1.1");
}

// The y values don't appear, which is why the last case can set them all to 9. Two significant
// digits turn 0.456 into 0.46 and push 1234 into exponent form.
TEST(BoneCurveDescribe, ShowsTypeAndTheXCoordinates) {
  struct Case {
    const char* name;
    BoneCurve curve;
    const char* text;
  };
  const Case cases[] = {
      {"default", BoneCurve(), "LINR, -0.1, 0, 1, 1.1"},
      {"default smooth", DefaultSmooth(), "SMTH, -0.1, 0, 1, 1.1"},
      {"two significant digits",
       MakeCurve(Linear, {-0.123f, 9}, {0.456f, 9}, {2.5f, 9}, {1234.0f, 9}),
       "LINR, -0.12, 0.46, 2.5, 1.2e+03"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_STREQ(k.curve.Describe().data(), k.text);
  }
}

TEST(BoneCurveCopies, ParamsRoundTripTypeAndPointsButNotTheTopLine) {
  BoneCurve src = MakeCurve(Smooth, {-0.3f, 0.1f}, {0.2f, 0.9f}, {0.7f, 1.3f}, {1.5f, -0.4f});
  src.UpdateTopLine();
  CurveParams params;
  // A field that GetParams forgot would keep this pattern and not pass for a plausible zero.
  std::memset(&params, 0xAB, sizeof params);
  src.GetParams(params);
  EXPECT_EQ(params.type, 1);
  EXPECT_EQ(params.x0, -0.3f);
  EXPECT_EQ(params.y3, -0.4f);

  BoneCurve dst;
  dst.topY0 = 3.0f;
  dst.topY3 = 4.0f;
  // SetParams brings no top line and computes none, so the smooth curve it yields needs
  // UpdateTopLine before it is evaluated.
  dst.SetParams(params);
  EXPECT_EQ(dst.type, Smooth);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(dst.points[i].x, src.points[i].x);
    EXPECT_EQ(dst.points[i].y, src.points[i].y);
  }
  EXPECT_EQ(dst.topY0, 3.0f);
  EXPECT_EQ(dst.topY3, 4.0f);

  // A damaged type survives the trip so that it stays visible as such.
  params.type = 7;
  dst.SetParams(params);
  CurveParams back;
  dst.GetParams(back);
  EXPECT_EQ(back.type, 7);
}

// The copy can be evaluated at once, as the cache comes along. Slope 0.4 / 0.5 = 0.8 puts the
// source's line near 0.5 and 1.94 at its ends, unlike the flat 1 of the default points.
TEST(BoneCurveCopies, CopyFromTakesEveryFieldIncludingTheTopLine) {
  BoneCurve src = MakeCurve(Smooth, {-0.3f, 0.1f}, {0.2f, 0.9f}, {0.7f, 1.3f}, {1.5f, -0.4f});
  src.UpdateTopLine();
  BoneCurve dst;
  dst.CopyFrom(src);
  EXPECT_EQ(dst.type, Smooth);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(dst.points[i].x, src.points[i].x);
    EXPECT_EQ(dst.points[i].y, src.points[i].y);
  }
  EXPECT_EQ(dst.topY0, src.topY0);
  EXPECT_EQ(dst.topY3, src.topY3);
}
