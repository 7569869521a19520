// Host geometry: points, transforms, quaternions, bit arrays, meshes and intervals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <ostream>
#include <random>

#include "host/bitarray.h"
#include "host/interval.h"
#include "host/matrix3.h"
#include "host/mesh.h"
#include "host/parallel.h"
#include "host/point3.h"
#include "host/quat.h"

// Readable failure messages; gtest finds these by argument-dependent lookup.
void PrintTo(const Point3& p, std::ostream* os) {
  *os << "(" << p.x << ", " << p.y << ", " << p.z << ")";
}
// Both overloads stay outside the unnamed namespace below: argument-dependent lookup searches the
// global namespace these types live in and ignores the implicit using-directive that makes
// unnamed-namespace members visible.
void PrintTo(const Interval& iv, std::ostream* os) {
  *os << "[" << iv.Start() << ", " << iv.End() << "]";
}

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

::testing::AssertionResult Near(const Point3& a, const Point3& b, float tol = 1e-5f) {
  // The tolerance is absolute and applies to each component separately. A NaN component makes its
  // comparison false, so NaN counts as a mismatch instead of slipping through.
  if (std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol && std::fabs(a.z - b.z) <= tol)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs ("
                                       << b.x << ", " << b.y << ", " << b.z << ")";
}

::testing::AssertionResult Near(const Matrix3& a, const Matrix3& b, float tol = 1e-5f) {
  // Rows 0 to 2 hold the linear part and row 3 the translation, so a[i] is a Point3 and the
  // overload above does the work. The first bad row ends the comparison.
  for (int i = 0; i < 4; ++i) {
    ::testing::AssertionResult r = Near(a[i], b[i], tol);
    if (!r) return r << " in row " << i;
  }
  return ::testing::AssertionSuccess();
}

const Point3 kX(1.0f, 0.0f, 0.0f), kY(0.0f, 1.0f, 0.0f), kZ(0.0f, 0.0f, 1.0f);

// Rows (1,2,3) (4,5,6) (7,8,9) (10,11,12): every entry distinct, so a mixed-up index shows.
Matrix3 Counting() {
  return Matrix3(Point3(1, 2, 3), Point3(4, 5, 6), Point3(7, 8, 9), Point3(10, 11, 12));
}

}  // namespace

TEST(Point3, ProductsLengthAndNormalize) {
  EXPECT_EQ(CrossProd(kX, kY), kZ) << "right-handed";
  EXPECT_EQ(CrossProd(kY, kZ), kX);
  EXPECT_EQ(CrossProd(kZ, kX), kY);
  EXPECT_EQ(CrossProd(kY, kX), -kZ);
  // (2*6 - 3*5, 3*4 - 1*6, 1*5 - 2*4) = (-3, 6, -3). Small integers are exact in float, so these
  // checks can use plain equality.
  EXPECT_EQ(CrossProd(Point3(1, 2, 3), Point3(4, 5, 6)), Point3(-3, 6, -3));
  EXPECT_EQ(Point3(1, 2, 3) % Point3(4, -5, 6), 12.0f);
  EXPECT_EQ(DotProd(Point3(1, 2, 3), Point3(4, -5, 6)), 12.0f);
  EXPECT_EQ(Length(Point3(3, 4, 12)), 13.0f);
  EXPECT_EQ(Point3(1, 2, 3)[0], 1.0f);
  EXPECT_EQ(Point3(1, 2, 3)[2], 3.0f);

  EXPECT_TRUE(Near(Normalize(Point3(3, 0, -4)), Point3(0.6f, 0.0f, -0.8f)));
  Point3 zero = Normalize(Point3(0, 0, 0));
  EXPECT_EQ(zero, Point3(0, 0, 0)) << "zero stays zero instead of becoming NaN";
}

// u * R(normalize(u x v), acos(u . v)) = v is how a bone's rest direction is turned onto its
// current one, so it has to hold for every pair that is not parallel.
TEST(Matrix3, AxisAngleFromCrossAndDotTurnsUOntoV) {
  struct Case {
    const char* name;
    Point3 u, v;
  };
  const Case cases[] = {
      {"x to y", kX, kY},
      {"y to x", kY, kX},
      {"z to x", kZ, kX},
      {"small angle", kX, Normalize(Point3(1.0f, 0.01f, 0.0f))},
      {"obtuse", kX, Normalize(Point3(-1.0f, 1.0f, 0.5f))},
      {"near opposite", kX, Normalize(Point3(-1.0f, 0.01f, 0.0f))},
      {"near opposite, skew", Normalize(Point3(1, 2, 3)), Normalize(Point3(-1.0f, -2.02f, -2.97f))},
      {"arbitrary", Normalize(Point3(1, 2, 3)), Normalize(Point3(-2.0f, 0.5f, 1.0f))},
      {"arbitrary, negative", Normalize(Point3(-0.3f, -0.9f, 0.1f)), Normalize(Point3(0, -1, -1))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // For unit vectors the dot product is the cosine of the angle between them. For x to y the
    // cross product is z and the dot product 0, giving a quarter turn about z. Parallel vectors
    // have a zero cross product and hence no axis, which is why no case uses them.
    Matrix3 r = RotAngleAxisMatrix(Normalize(CrossProd(c.u, c.v)), std::acos(c.u % c.v));
    // The tolerance is looser than the default because near-opposite vectors have a short cross
    // product and acos is steep near -1, so rounding in either one shifts the result more.
    EXPECT_TRUE(Near(c.u * r, c.v, 1e-4f));
    EXPECT_EQ(r.GetTrans(), Point3(0, 0, 0));
    EXPECT_NEAR(Determinant3(r), 1.0f, 1e-5f) << "a pure rotation";
  }
}

TEST(Matrix3, ScaleTranslateAndProductOrder) {
  Matrix3 m = Counting();
  // Without the second argument row 3 keeps its values; the nonzero argument further down scales
  // it too, giving (10*2, 11*3, 12*4) = (20, 33, 48). Only that second form equals multiplying by
  // ScaleMatrix on the right.
  m.Scale(Point3(2, 3, 4));
  EXPECT_EQ(m, Matrix3(Point3(2, 6, 12), Point3(8, 15, 24), Point3(14, 24, 36), Point3(10, 11, 12)))
      << "columns scaled, translation left alone";
  m = Counting();
  m.Scale(Point3(2, 3, 4), 1);
  EXPECT_EQ(m.GetTrans(), Point3(20, 33, 48));
  EXPECT_EQ(m, Counting() * ScaleMatrix(Point3(2, 3, 4)));

  m = Counting();
  // Only row 3 changes: (10+1, 11-2, 12+3) = (11, 9, 15).
  m.Translate(Point3(1, -2, 3));
  EXPECT_EQ(m, Matrix3(Point3(1, 2, 3), Point3(4, 5, 6), Point3(7, 8, 9), Point3(11, 9, 15)));
  EXPECT_EQ(m, Counting() * TransMatrix(Point3(1, -2, 3)));

  // a: a quarter turn about z placed at (1,2,3); b: scale (2,3,4) placed at (5,6,7).
  const Matrix3 a(Point3(0, 1, 0), Point3(-1, 0, 0), Point3(0, 0, 1), Point3(1, 2, 3));
  const Matrix3 b(Point3(2, 0, 0), Point3(0, 3, 0), Point3(0, 0, 4), Point3(5, 6, 7));
  // The translation of a product is the left matrix's translation taken through the right one. For
  // ab, (1,2,3) scaled is (2,6,12), plus (5,6,7) gives (7,12,19). For ba, (5,6,7) turned is
  // (-6,5,7), plus (1,2,3) gives (-5,7,10).
  const Matrix3 ab(Point3(0, 3, 0), Point3(-2, 0, 0), Point3(0, 0, 4), Point3(7, 12, 19));
  const Matrix3 ba(Point3(0, 2, 0), Point3(-3, 0, 0), Point3(0, 0, 4), Point3(-5, 7, 10));
  EXPECT_EQ(a * b, ab);
  EXPECT_EQ(b * a, ba);
  m = a;
  m *= b;
  EXPECT_EQ(m, ab) << "*= multiplies on the right";

  // p * (a * b) is p taken through a, then through b.
  const Point3 p(1, 2, 3);
  // 1*(0,1,0) + 2*(-1,0,0) + 3*(0,0,1) + (1,2,3) = (-1,3,6). Taking that through b gives (-2+5,
  // 9+6, 24+7) = (3,15,31), the same as one step through ab.
  EXPECT_EQ(p * a, Point3(-1, 3, 6));
  EXPECT_EQ((p * a) * b, Point3(3, 15, 31));
  EXPECT_EQ(p * ab, Point3(3, 15, 31));
  // Writing the matrix on the left does not transpose it: both spellings treat the point as a row
  // vector with the translation added.
  EXPECT_EQ(ab * p, p * ab);
  EXPECT_EQ(VectorTransform(ab, p), Point3(-4, 3, 12)) << "no translation";

  // Rotating about the world axes appends the rotation: x turns towards y about z.
  m = TransMatrix(Point3(1, 0, 0));
  // The translation turns along with the axes, from (1,0,0) to (0,1,0). Had the rotation been put
  // in front instead, row 3 would have stayed at (1,0,0).
  m.RotateZ(kPi / 2);
  EXPECT_TRUE(Near(m, Matrix3(kY, -kX, kZ, Point3(0, 1, 0))));
}

TEST(Matrix3, InverseUndoesAffineTransformsAndSingularGivesIdentity) {
  // The third case has a negative x scale, so its determinant is negative (-1.5 * 1 * 2 = -3).
  // Inverse must not mistake a mirrored matrix for a singular one.
  const Matrix3 cases[] = {
      TransMatrix(Point3(4, -5, 6)),
      ScaleMatrix(Point3(2.0f, 3.0f, 0.5f)) * RotAngleAxisMatrix(Normalize(Point3(1, 1, 1)), 0.7f) *
          TransMatrix(Point3(4, -5, 6)),
      ScaleMatrix(Point3(-1.5f, 1.0f, 2.0f)) * RotAngleAxisMatrix(kY, 2.5f) *
          TransMatrix(Point3(-3, 0, 8)),
  };
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const Matrix3& m = cases[i];
    EXPECT_TRUE(Near(m * Inverse(m), Matrix3(true)));
    EXPECT_TRUE(Near(Inverse(m) * m, Matrix3(true)));
    EXPECT_TRUE(Near(Point3(1, 2, 3) * m * Inverse(m), Point3(1, 2, 3), 1e-4f));
  }

  // In the second matrix row 1 is twice row 0, and the third flattens y, so both determinants are
  // zero. An identity result therefore does not tell a caller whether the input was singular or
  // really the identity.
  const Matrix3 singular[] = {
      Matrix3(),
      Matrix3(Point3(1, 2, 3), Point3(2, 4, 6), Point3(0, 0, 1), Point3(5, 5, 5)),
      ScaleMatrix(Point3(1, 0, 1)),
  };
  for (const Matrix3& m : singular) EXPECT_TRUE(Inverse(m).IsIdentity());
}

TEST(Matrix3, DecomposeAndComposeRoundTrip) {
  struct Case {
    const char* name;
    Point3 scale, axis;
    float angle;
    Point3 trans;
    Point3 expectedScale;  // a mirror is carried by the x scale, whatever axis it was on
  };
  // In the "mirrored in y" case, diag(1,-1,1) comes apart as x scale -1 followed by a half turn
  // about z, since diag(-1,1,1) * diag(-1,-1,1) = diag(1,-1,1). The rotation found there is not
  // the one the matrix was built from.
  const Case cases[] = {
      {"identity", Point3(1, 1, 1), kZ, 0.0f, Point3(0, 0, 0), Point3(1, 1, 1)},
      {"uniform", Point3(2, 2, 2), kZ, kPi / 2, Point3(1, 2, 3), Point3(2, 2, 2)},
      {"non-uniform", Point3(2.0f, 3.0f, 0.5f), Normalize(Point3(1, -2, 1)), 1.2f, Point3(-4, 0, 9),
       Point3(2.0f, 3.0f, 0.5f)},
      {"half turn", Point3(1, 2, 3), kX, kPi, Point3(0, 1, 0), Point3(1, 2, 3)},
      {"mirrored in x", Point3(-2, 3, 4), Normalize(Point3(0, 1, 1)), 0.4f, Point3(1, 1, 1),
       Point3(-2, 3, 4)},
      {"mirrored in y", Point3(1, -1, 1), kZ, 0.0f, Point3(0, 0, 5), Point3(-1, 1, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Scale has to come first. Each of the first three rows is then a rotated axis times its own
    // scale, so three scale values are enough to rebuild the matrix; a non-uniform scale after the
    // rotation could introduce shear.
    const Matrix3 m =
        ScaleMatrix(c.scale) * RotAngleAxisMatrix(c.axis, c.angle) * TransMatrix(c.trans);
    Point3 t, s;
    Quat q;
    DecomposeMatrix(m, t, q, s);
    EXPECT_EQ(t, c.trans);
    EXPECT_TRUE(Near(s, c.expectedScale));
    EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0f, 1e-5f);
    // The rebuilt matrix is compared, not the quaternion, because q and -q are the same rotation
    // and a mirror may be split differently from the inputs.
    EXPECT_TRUE(Near(ComposeMatrix(t, q, s), m));
  }
}

// Quat(m) must find the same rotation on each of its four branches (trace positive, or the
// largest diagonal term on x, y or z), and agree with the matrix form in sense.
TEST(Quat, MatchesTheAxisAngleMatrix) {
  struct Case {
    const char* name;
    Point3 axis;
    float angle;
  };
  // The trace is 1 + 2cos(angle): about 2.91 and 0.17 for the first two cases, so positive. The
  // half turns have trace -1 and their largest diagonal term on x, y and z in turn. The skew case
  // also has a negative trace, with x and y tied for largest.
  const Case cases[] = {
      {"small about z", kZ, 0.3f},    {"arbitrary", Normalize(Point3(1, 2, -2)), 2.0f},
      {"half turn about x", kX, kPi}, {"half turn about y", kY, kPi},
      {"half turn about z", kZ, kPi}, {"near half turn, skew", Normalize(Point3(1, 1, 0)), 3.1f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Matrix3 r = RotAngleAxisMatrix(c.axis, c.angle);
    Matrix3 fromQuat;
    // QFromAngAxis takes the angle first, while RotAngleAxisMatrix takes the axis first.
    QFromAngAxis(c.angle, c.axis).MakeMatrix(fromQuat);
    EXPECT_TRUE(Near(fromQuat, r));
    Matrix3 roundTrip;
    Quat(r).MakeMatrix(roundTrip);
    EXPECT_TRUE(Near(roundTrip, r, 1e-4f));
  }
}

TEST(Quat, SlerpFollowsTheShorterArcAtConstantSpeed) {
  const Quat identity;
  const Quat quarter = QFromAngAxis(kPi / 2, kZ);
  const Quat negQuarter(-quarter.x, -quarter.y, -quarter.z, -quarter.w);
  struct Case {
    const char* name;
    Quat to;
    float u;
    float expectedAngle;  // about z
  };
  // At u = 0.25 constant speed gives 22.5 degrees, where a normalised lerp would give about 21.6,
  // well outside the tolerance. Three quarters of a turn equals -90 degrees the short way, so its
  // halfway point is -45.
  const Case cases[] = {
      {"start", quarter, 0.0f, 0.0f},
      {"halfway", quarter, 0.5f, kPi / 4},
      {"quarter way, not a normalised lerp", quarter, 0.25f, kPi / 8},
      {"end", quarter, 1.0f, kPi / 2},
      {"same turn, negated quaternion", negQuarter, 0.5f, kPi / 4},
      {"three quarter turn goes back the short way", QFromAngAxis(3 * kPi / 2, kZ), 0.5f, -kPi / 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Matrix3 m;
    Slerp(identity, c.to, c.u).MakeMatrix(m);
    // Turning the x axis about z by an angle gives (cos, sin, 0), so the result can be checked
    // without caring about the quaternion's sign.
    EXPECT_TRUE(Near(kX * m, Point3(std::cos(c.expectedAngle), std::sin(c.expectedAngle), 0.0f)));
  }
  EXPECT_TRUE(SameRotation(quarter, negQuarter));
  EXPECT_FALSE(SameRotation(quarter, identity));
}

TEST(BitArray, SetSizeKeepsOrClearsAndOutOfRangeIsIgnored) {
  BitArray b(100);
  EXPECT_EQ(b.GetSize(), 100);
  EXPECT_EQ(b.NumberSet(), 0);
  // The indices cover both sides of 64 and the last valid one, 99. The calls after this use the
  // size itself and negative values, which must neither set nor clear a bit.
  for (int i : {3, 63, 64, 99}) b.Set(i);
  b.Set(100);
  b.Set(-1);
  b.Clear(1000);
  b.Clear(-5);
  EXPECT_EQ(b.NumberSet(), 4);
  EXPECT_FALSE(b[100]);
  EXPECT_FALSE(b[-1]);
  EXPECT_TRUE(b[63]);
  EXPECT_TRUE(b[64]);
  EXPECT_FALSE(b[65]);

  // A nonzero second argument keeps the contents. Bits 3, 63, 64 and 99 survive the growth;
  // cutting to 64 then leaves 3 and 63, and cutting to 60 leaves only 3.
  b.SetSize(130, 1);
  EXPECT_EQ(b.GetSize(), 130);
  EXPECT_EQ(b.NumberSet(), 4);
  EXPECT_TRUE(b[99]);

  // Shrinking drops the bits past the end for good: growing again does not bring them back.
  b.SetSize(64, 1);
  EXPECT_EQ(b.NumberSet(), 2);
  b.SetSize(70, 1);
  EXPECT_EQ(b.NumberSet(), 2);
  EXPECT_FALSE(b[64]);
  b.SetSize(60, 1);
  b.SetSize(64, 1);
  EXPECT_FALSE(b[63]);
  EXPECT_EQ(b.NumberSet(), 1);

  // The two-argument Set writes the given value, so Set(3, 0) clears bit 3.
  b.Set(7, 1);
  b.Set(3, 0);
  EXPECT_TRUE(b[7]);
  EXPECT_FALSE(b[3]);

  // A zero second argument clears the array even when it grows.
  b.SetSize(70, 0);
  EXPECT_EQ(b.GetSize(), 70);
  EXPECT_EQ(b.NumberSet(), 0);
  b.SetAll();
  EXPECT_EQ(b.NumberSet(), 70) << "no bits past the end";
  b.ClearAll();
  EXPECT_EQ(b.NumberSet(), 0);

  // A negative size is treated as zero, after which even index 0 is out of range and reads as
  // false.
  b.SetSize(-3);
  EXPECT_EQ(b.GetSize(), 0);
  EXPECT_FALSE(b[0]);
}

namespace {

// Three vertices, one face, vertex 1 selected, vertex ticks shown.
Mesh Triangle() {
  // The counts must be set before the contents: setVert and vertSel.Set ignore indices past the
  // current size, and faces[0] does not exist until setNumFaces has run.
  Mesh m;
  m.setNumVerts(3);
  m.setVert(0, Point3(0, 0, 0));
  m.setVert(1, 1.0f, 0.0f, 0.0f);
  m.setVert(2, Point3(0, 2, 0));
  m.setNumFaces(1);
  m.faces[0].setVerts(0, 1, 2);
  m.faces[0].setSmGroup(4);
  m.faces[0].setMatID(2);
  m.faces[0].setEdgeVisFlags(1, 1, 0);
  m.vertSel.Set(1);
  m.SetDispFlag(DISP_VERTTICKS | DISP_SELVERTS);
  return m;
}

}  // namespace

TEST(Mesh, ResizingKeepsOrDropsContentsAndResizesTheSelection) {
  Mesh m = Triangle();
  EXPECT_EQ(m.vertSel.GetSize(), 3);

  // With the keep argument old vertices stay, added ones start at the origin, and the selection
  // grows with them.
  m.setNumVerts(5, 1);
  EXPECT_EQ(m.getNumVerts(), 5);
  EXPECT_EQ(m.getVert(2), Point3(0, 2, 0));
  EXPECT_EQ(m.getVert(4), Point3(0, 0, 0));
  EXPECT_EQ(m.vertSel.GetSize(), 5);
  EXPECT_TRUE(m.vertSel[1]);

  // Without the keep argument nothing survives, not even at indices that still exist: vertex 1 was
  // (1,0,0) and is now zero, and its selection bit is gone.
  m.setNumVerts(2);
  EXPECT_EQ(m.getNumVerts(), 2);
  EXPECT_EQ(m.getVert(1), Point3(0, 0, 0));
  EXPECT_EQ(m.vertSel.GetSize(), 2);
  EXPECT_EQ(m.vertSel.NumberSet(), 0);

  // A zero third argument leaves vertSel at 2 bits beside 4 vertices, so code that uses it must
  // not assume the two sizes agree.
  m.setNumVerts(4, 0, 0);
  EXPECT_EQ(m.vertSel.GetSize(), 2) << "selection left alone without synchSel";

  m = Triangle();
  m.setNumFaces(3, 1);
  EXPECT_EQ(m.getNumFaces(), 3);
  EXPECT_EQ(m.faces[0].v[2], 2u);
  EXPECT_EQ(m.faces[0].smGroup, 4u);
  m.setNumFaces(1);
  EXPECT_EQ(m.getNumFaces(), 1);
  EXPECT_EQ(m.faces[0], Face());

  m.setNumVerts(-1);
  m.setNumFaces(-1);
  EXPECT_EQ(m.getNumVerts(), 0);
  EXPECT_EQ(m.getNumFaces(), 0);
}

TEST(Mesh, OutOfRangeVertexAccessIsSafeAndBoundsFollowEdits) {
  Mesh m = Triangle();
  m.setVert(-1, Point3(9, 9, 9));
  m.setVert(3, Point3(9, 9, 9));
  EXPECT_EQ(m.getVert(-1), Point3(0, 0, 0));
  EXPECT_EQ(m.getVert(3), Point3(0, 0, 0));
  // This call also fills the cached bounds, so the later setVert has something to invalidate. A
  // maximum of (1,2,0) shows that neither out-of-range write was stored.
  Box3 box = m.getBoundingBox();
  EXPECT_EQ(box.pmax, Point3(1, 2, 0));

  m.setVert(0, Point3(-1, 0, 5));
  box = m.getBoundingBox();
  EXPECT_EQ(box.pmin, Point3(-1, 0, 0));
  EXPECT_EQ(box.pmax, Point3(1, 2, 5)) << "setVert invalidates the cached bounds";
}

TEST(Mesh, EdgeVisibilityFlags) {
  Face f;
  f.flags = 0x40;  // a bit that is not an edge's
  f.setEdgeVisFlags(1, 1, 1);
  EXPECT_EQ(f.flags, 0x40u | EDGE_ALL);
  f.setEdgeVisFlags(5, 0, -1);
  EXPECT_EQ(f.flags, 0x40u | EDGE_A | EDGE_C) << "any nonzero argument shows its edge";
  EXPECT_TRUE(f.getEdgeVis(0));
  EXPECT_FALSE(f.getEdgeVis(1));
  EXPECT_TRUE(f.getEdgeVis(2));
  // 0x40 is bit 6, which is set here, so using the index as a shift without a range check would
  // wrongly report edge 6 as visible.
  EXPECT_FALSE(f.getEdgeVis(6)) << "only edges 0 to 2 exist";
  EXPECT_FALSE(f.getEdgeVis(-1));
  EXPECT_FALSE(f.getEdgeVis(40));
}

TEST(Mesh, AssignmentIsAFullIndependentCopy) {
  const Mesh original = Triangle();
  Mesh copy;
  // The target starts with a different vertex count, so assignment has to replace its old contents
  // and size.
  copy.setNumVerts(7);
  copy = original;
  Mesh constructed(original);
  for (Mesh* m : {&copy, &constructed}) {
    EXPECT_EQ(m->verts, original.verts);
    EXPECT_EQ(m->faces, original.faces);
    EXPECT_EQ(m->vertSel, original.vertSel);
    EXPECT_EQ(m->dispFlags, DISP_VERTTICKS | DISP_SELVERTS);
  }

  // Vertices, faces, selection and flags are each changed in the copy; storage shared with the
  // source would show up in the checks below.
  copy.setVert(1, Point3(5, 5, 5));
  copy.faces[0].setVerts(2, 1, 0);
  copy.vertSel.Clear(1);
  copy.ClearDispFlag(DISP_SELVERTS);
  EXPECT_EQ(original.getVert(1), Point3(1, 0, 0));
  EXPECT_EQ(original.faces[0].v[0], 0u);
  EXPECT_TRUE(original.vertSel[1]);
  EXPECT_EQ(original.GetDispFlag(DISP_SELVERTS), DISP_SELVERTS);
  EXPECT_EQ(constructed.getVert(1), Point3(1, 0, 0));
}

// CopyFrom must leave what assignment leaves, through every way a source changes: vertices
// only, faces rebuilt, faces edited in place and declared, selection and flags; and a copy
// that someone else changed. Large enough that the vertices go over several threads.
TEST(Mesh, CopyFromLeavesWhatAssignmentLeaves) {
  SetWorkerThreads(4);
  // The fixed seed gives the same generator sequence on every run, so a failing round can be
  // repeated.
  std::mt19937 rng(5);
  // Values run from -100 to 149.875 in steps of 1/8, which float holds exactly.
  auto number = [&] { return static_cast<float>(rng() % 2000) / 8.0f - 100.0f; };
  Mesh src;
  auto rebuild = [&](int verts, int faces) {
    src.setNumVerts(verts);
    src.setNumFaces(faces);
    for (Point3& p : src.verts) p = Point3(number(), number(), number());
    for (Face& f : src.faces) {
      f.setVerts(rng() % verts, rng() % verts, rng() % verts);
      f.setSmGroup(rng() % 4);
    }
  };
  rebuild(200000, 1000);
  Mesh copy;
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    // Values 4 and 5 both reach the default case, so moving only vertices is twice as likely as
    // any other single change.
    switch (rng() % 6) {
      case 0:
        // Adding 1 keeps at least one vertex and one face, so the remainders taken by the counts
        // here and in the other cases never divide by zero.
        rebuild(1 + static_cast<int>(rng() % 300000), 1 + static_cast<int>(rng() % 2000));
        break;
      case 1:  // the same face count, other corners
        src.faces[rng() % src.faces.size()].setVerts(0, 0, 0);
        // Writing to faces directly leaves the count unchanged, so the edit has to be declared for
        // CopyFrom to know the corners differ.
        src.InvalidateTopologyCache();
        break;
      case 2:
        src.vertSel.SetSize(src.getNumVerts());
        src.vertSel.Set(static_cast<int>(rng() % src.verts.size()));
        src.dispFlags ^= DISP_SELVERTS;
        break;
      case 3:  // the copy's owner changed its faces, and said so
        // The source is untouched here, so CopyFrom must notice that the copy itself no longer
        // holds the source's faces.
        copy.faces.assign(copy.faces.size(), Face());
        copy.InvalidateTopologyCache();
        break;
      default:
        for (Point3& p : src.verts) p.x = number();
        break;
    }
    copy.CopyFrom(src);
    const Mesh want = src;
    // This is an ASSERT because the memcmp below reads want.verts.size() elements from both
    // arrays, which is valid only if the sizes match.
    ASSERT_EQ(copy.verts.size(), want.verts.size());
    EXPECT_EQ(std::memcmp(copy.verts.data(), want.verts.data(), sizeof(Point3) * want.verts.size()),
              0);
    EXPECT_EQ(copy.faces, want.faces);
    EXPECT_EQ(copy.vertSel, want.vertSel);
    EXPECT_EQ(copy.dispFlags, want.dispFlags);
    EXPECT_EQ(copy.TopologyRevision(), want.TopologyRevision());
    EXPECT_EQ(copy.getBoundingBox().pmax, src.getBoundingBox().pmax);
  }
  SetWorkerThreads(0);

  // Meshes made apart never share a revision, even with equal face counts.
  Mesh a, b;
  a.faces.resize(1);
  b.faces.resize(1);
  b.faces[0].setVerts(1, 2, 3);
  EXPECT_NE(a.TopologyRevision(), b.TopologyRevision());
  // Both meshes have one face but different corners, so a copy that skipped faces on equal counts
  // would fail here.
  a.CopyFrom(b);
  EXPECT_EQ(a.faces, b.faces);
}

TEST(Interval, ValuesOfForeverNeverAndEmpty) {
  // The lowest int is written as a subtraction because 2147483648 does not fit in an int, so
  // negating that literal would give a wider type.
  EXPECT_EQ(FOREVER.Start(), -2147483647 - 1);
  EXPECT_EQ(FOREVER.End(), 2147483647);
  EXPECT_EQ(NEVER.Start(), -2147483647 - 1);
  EXPECT_EQ(NEVER.End(), -2147483647 - 1);
  EXPECT_EQ(Interval(), NEVER);
  EXPECT_TRUE(NEVER.Empty());
  EXPECT_FALSE(FOREVER.Empty());
  EXPECT_TRUE(FOREVER.InInterval(TIME_NegInfinity));
  EXPECT_TRUE(FOREVER.InInterval(TIME_PosInfinity));
  // Both ends of NEVER are the lowest int, so a bare start <= t <= end test would let that one
  // value in. Equal ends alone do not mean empty either: Interval(5, 5) below contains 5.
  EXPECT_FALSE(NEVER.InInterval(TIME_NegInfinity)) << "nothing is inside the empty interval";

  Interval iv(0, 10);
  iv.SetInfinite();
  EXPECT_EQ(iv, FOREVER);
  iv.SetEmpty();
  EXPECT_EQ(iv, NEVER);
  iv.SetInstant(5);
  EXPECT_EQ(iv, Interval(5, 5));
  EXPECT_TRUE(iv.InInterval(5));
  EXPECT_FALSE(iv.InInterval(6));
}

TEST(Interval, Intersection) {
  struct Case {
    const char* name;
    Interval a, b, expected;
  };
  // The result runs from the larger start to the smaller end: 0..10 with 5..20 gives 5..10. Ends
  // are inclusive, so touching intervals share one instant. For 0..4 and 5..9 that rule gives
  // 5..4, which must become exactly NEVER.
  const Case cases[] = {
      {"overlap", Interval(0, 10), Interval(5, 20), Interval(5, 10)},
      {"contained", Interval(0, 100), Interval(20, 30), Interval(20, 30)},
      {"touching ends", Interval(0, 5), Interval(5, 9), Interval(5, 5)},
      {"disjoint", Interval(0, 4), Interval(5, 9), NEVER},
      {"disjoint, reversed", Interval(5, 9), Interval(0, 4), NEVER},
      {"with forever", Interval(-3, 7), FOREVER, Interval(-3, 7)},
      {"half-open below", Interval(TIME_NegInfinity, 10), Interval(0, TIME_PosInfinity),
       Interval(0, 10)},
      {"with never", Interval(0, 10), NEVER, NEVER},
      {"never with forever", NEVER, FOREVER, NEVER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.a & c.b, c.expected);
    EXPECT_EQ(c.b & c.a, c.expected);
    Interval acc = c.a;
    acc &= c.b;
    EXPECT_EQ(acc, c.expected);
  }
}
