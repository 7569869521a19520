// Objects, deformation, parameter blocks and the world-space modifier stack of bound nodes.
#include <sched.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/cylinder.h"
#include "host/parallel.h"
#include "host/paramblock.h"
#include "host/scene.h"
#include "host/scene_file.h"
#include "host/shape.h"
#include "host/triobj.h"
#include "host/wsm.h"
#include "tests/support/listener.h"

// Checks the path from a node's own object to its world state. An object is converted to a
// triangle mesh or passed through, carried to world space, and then deformed by each bound
// modifier in binding order, with its validity narrowed on the way. The pieces are tested first on
// their own: mesh building, channel validity, deformation over the worker pool, and parameter
// blocks. The small test classes count requests, builds and live instances, so that tests can see
// work that was skipped and objects that were released.
void PrintTo(const Point3& p, std::ostream* os) {
  *os << "(" << p.x << ", " << p.y << ", " << p.z << ")";
}
// GoogleTest finds PrintTo by argument-dependent lookup, so these two stay outside the unnamed
// namespace, where that lookup would miss them.
void PrintTo(const Interval& iv, std::ostream* os) {
  *os << "[" << iv.Start() << ", " << iv.End() << "]";
}

namespace {

// p * scale + offset, whatever the index.
class AffineDeformer : public Deformer {
 public:
  float scale = 1.0f;
  Point3 offset;
  // Because the index plays no part, the result cannot depend on how the points are split into
  // ranges.
  Point3 Map(int, Point3 p) override { return p * scale + offset; }
};

// A result that depends on the index, and a record of the ranges MapPoints was given.
class IndexDeformer : public Deformer {
 public:
  // For i = 2 and p = (4, 1, 3) the result is (4, 0.5, 9). Since i enters the sum, a range mapped
  // from a wrong first index gives wrong points.
  Point3 Map(int i, Point3 p) override {
    return Point3(p.x * 0.5f + static_cast<float>(i), p.y - 0.25f * static_cast<float>(i),
                  p.z * p.z);
  }
  // points addresses the first point of the range, not of the mesh, so element k has the mesh
  // index first + k.
  void MapPoints(int first, int count, Point3* points) override {
    {
      // Several workers may get here at once, and neither container may be changed by two threads.
      // The lock ends before the mapping, so the ranges themselves can still run side by side.
      std::lock_guard<std::mutex> g(mutex);
      ranges.emplace_back(first, count);
      threads.insert(std::this_thread::get_id());
    }
    for (int k = 0; k < count; ++k) points[k] = Map(first + k, points[k]);
  }
  std::mutex mutex;
  std::vector<std::pair<int, int>> ranges;  // (first, count), sorted by first after Sorted()
  std::set<std::thread::id> threads;

  // Ranges are recorded in the order in which threads arrive, so they are sorted by first before
  // they are compared. It reads without the lock and must be called only after Deform has
  // returned.
  std::vector<std::pair<int, int>> Sorted() {
    std::vector<std::pair<int, int>> r = ranges;
    std::sort(r.begin(), r.end());
    return r;
  }
};

// A deformable object whose points can only be reached one at a time.
class ListObject : public Object {
 public:
  // The index is not checked on access; callers must stay below NumPoints.
  std::vector<Point3> pts;
  // Counts the notices that points were written, so a test can tell one notice per deformation
  // from one per point.
  int changes = 0;
  Class_ID ClassID() override { return Class_ID(0x7E570010, 0); }
  int IsDeformable() override { return 1; }
  int NumPoints() override { return static_cast<int>(pts.size()); }
  Point3 GetPoint(int i) override { return pts[static_cast<size_t>(i)]; }
  void SetPoint(int i, const Point3& p) override { pts[static_cast<size_t>(i)] = p; }
  void PointsWereChanged() override { ++changes; }
};

// A modifier with a fixed deformer and a fixed validity interval. GetDeformer hands out a
// reference to a member, so the deformer lives exactly as long as the modifier.
class TestMod : public SimpleWSMMod {
 public:
  // Shared by all tests in the process, so tests compare it with the value they read at their
  // start and not with zero.
  static inline int live = 0;
  AffineDeformer deformer;
  Interval validity = FOREVER;
  // Lets a test see that an object was passed by before a deformer was even asked for.
  int deformerRequests = 0;

  TestMod(float scale, Point3 offset, Interval v) : validity(v) {
    deformer.scale = scale;
    deformer.offset = offset;
    ++live;
  }
  ~TestMod() override { --live; }
  Class_ID ClassID() override { return Class_ID(0x7E570001, 0); }
  Deformer& GetDeformer(TimeValue, ModContext&, Matrix3&, Matrix3&) override {
    ++deformerRequests;
    return deformer;
  }
  Interval GetValidity(TimeValue) override { return validity; }
};

// A space warp whose modifiers scale and then offset along x by its two parameters. Its icon is
// a two-point box of half-size "scale".
class TestWarp : public SimpleWSMObject {
 public:
  // The values are positions in the descriptor array of the constructor, so the two must keep the
  // same order.
  enum { kScale = 0, kOffsetX = 1 };
  // This and the next two switches are read when a modifier is created, so a test must set them
  // before it binds.
  Interval modValidity = FOREVER;
  bool answerNone = false;
  bool modRefersToNode = false;
  int builds = 0;

  TestWarp(float scale, float offsetX) {
    ParamBlockDesc desc[] = {{TYPE_FLOAT, nullptr, TRUE}, {TYPE_FLOAT, nullptr, FALSE}};
    // The block must be in place as reference 0 before the two SetValue calls, which go through
    // pblock.
    MakeRefByID(FOREVER, 0, CreateParameterBlock(desc, 2, 1));
    pblock->SetValue(kScale, 0, scale);
    pblock->SetValue(kOffsetX, 0, offsetX);
  }
  Class_ID ClassID() override { return Class_ID(0x7E570002, 0); }
  // The parameters are read once at time 0 and stored in the new modifier, so a later change to
  // the block does not reach modifiers already bound.
  Modifier* CreateWSMMod(INode* node) override {
    if (answerNone) return nullptr;
    float scale = 0.0f, offsetX = 0.0f;
    Interval iv = FOREVER;
    pblock->GetValue(kScale, 0, scale, iv);
    pblock->GetValue(kOffsetX, 0, offsetX, iv);
    auto* mod = new TestMod(scale, Point3(offsetX, 0.0f, 0.0f), modValidity);
    mod->MakeRefByID(FOREVER, SimpleWSMMod::kRefObject, this);
    // Together with the node's own reference to its modifier this closes a loop, which the
    // deletion tests use.
    if (modRefersToNode) mod->MakeRefByID(FOREVER, SimpleWSMMod::kRefNode, node);
    return mod;
  }
  void BuildMesh(TimeValue t) override {
    ++builds;
    // GetValue narrows the interval it is given, so it has to start from FOREVER on each build;
    // otherwise the limits of the last build would stay in it.
    ivalid = FOREVER;
    float s = 0.0f;
    pblock->GetValue(kScale, t, s, ivalid);
    mesh.setNumVerts(2);
    // The two opposite corners alone fix the bounding box: s = 2 gives (-2, -2, -2) to (2, 2, 2).
    mesh.setVert(0, -s, -s, -s);
    mesh.setVert(1, s, s, s);
  }
};

// Makes points without faces, enough for deformation. The caller deletes the result or gives it to
// a node.
TriObject* MakeTri(std::vector<Point3> verts) {
  TriObject* tri = CreateNewTriObject();
  tri->mesh.setNumVerts(static_cast<int>(verts.size()));
  for (size_t i = 0; i < verts.size(); ++i) tri->mesh.setVert(static_cast<int>(i), verts[i]);
  return tri;
}

// ---------------------------------------------------------------------------------------------
// Cylinder and the object that cannot convert

TEST(Cylinder, CountsFollowSegmentsSidesAndCaps) {
  struct Case {
    const char* name;
    int segments, sides;
    bool capped;
    int verts, faces;
  };
  // Four segments have five rings: 5 * 8 + 2 cap centres = 42 vertices, and 4 * 8 * 2 side faces +
  // 2 * 8 cap faces = 80. In the last row 0 and 2 become 1 and 3: 2 * 3 + 2 = 8 vertices and 6 + 6
  // = 12 faces.
  const Case cases[] = {
      {"one segment, three sides, open", 1, 3, false, 6, 6},
      {"four segments, eight sides, capped", 4, 8, true, 42, 80},
      {"too few segments and sides are clamped", 0, 2, true, 8, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CylinderVertexCount(c.segments, c.sides, c.capped), c.verts);
    EXPECT_EQ(CylinderFaceCount(c.segments, c.sides, c.capped), c.faces);
    CylinderObject cyl(5.0f, 10.0f, c.segments, c.sides, c.capped);
    Mesh mesh;
    cyl.BuildMesh(mesh);
    // The counting functions and the mesh builder must clamp alike, or the counts would not fit
    // the mesh for the last row.
    EXPECT_EQ(mesh.getNumVerts(), c.verts);
    EXPECT_EQ(mesh.getNumFaces(), c.faces);
  }
}

TEST(Cylinder, SegmentsForVertexTargetComeClosest) {
  // 24 sides, capped: 208 rings give 4994 vertices, the nearest to 5000.
  EXPECT_EQ(CylinderSegmentsForVertices(5000, 24, true), 207);
  // One ring more gives 209 * 24 + 2 = 5018, which is 18 away where 4994 is 6 away.
  EXPECT_EQ(CylinderVertexCount(207, 24, true), 4994);
  // One segment already needs 2 * 24 + 2 = 50 vertices, so a target of 10 cannot be met.
  EXPECT_EQ(CylinderSegmentsForVertices(10, 24, true), 1);  // never fewer than one segment
}

TEST(Cylinder, ConvertsToNewClosedOutwardFacingTriObject) {
  const float radius = 10.0f, height = 50.0f;
  CylinderObject cyl(radius, height, 4, 12, true);
  ASSERT_NE(cyl.CanConvertToType(triObjectClassID), 0);
  // Asking for its own class gives the object itself, so a caller has to compare pointers before
  // deleting a result.
  EXPECT_EQ(cyl.ConvertToType(0, CYLINDER_CLASS_ID), &cyl);
  EXPECT_EQ(cyl.ConvertToType(0, BONE_OBJ_CLASSID), nullptr);

  Object* converted = cyl.ConvertToType(0, triObjectClassID);
  ASSERT_NE(converted, nullptr);
  ASSERT_NE(converted, &cyl);
  auto* tri = dynamic_cast<TriObject*>(converted);
  ASSERT_NE(tri, nullptr);
  Mesh& m = tri->mesh;
  ASSERT_EQ(m.getNumVerts(), CylinderVertexCount(4, 12, true));

  for (int i = 0; i < m.getNumVerts(); ++i) {
    Point3 p = m.getVert(i);
    ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << i;
    // The small factor allows for rounding in the ring coordinates; the heights are checked
    // without one.
    EXPECT_LE(p.x * p.x + p.y * p.y, radius * radius * 1.0001f) << i;
    EXPECT_GE(p.z, 0.0f) << i;
    EXPECT_LE(p.z, height) << i;
  }

  // Closed: every edge lies between exactly two faces, once in each direction.
  std::map<std::pair<DWORD, DWORD>, int> directed;
  for (int f = 0; f < m.getNumFaces(); ++f) {
    SCOPED_TRACE("face " + std::to_string(f));
    const Face& face = m.faces[static_cast<size_t>(f)];
    Point3 v[3];
    for (int k = 0; k < 3; ++k) {
      ASSERT_LT(face.v[k], static_cast<DWORD>(m.getNumVerts()));
      v[k] = m.getVert(static_cast<int>(face.v[k]));
      // The key keeps the direction: a face (7, 8, 9) adds (7, 8), (8, 9) and (9, 7). A neighbour
      // with the same orientation runs along the shared edge the other way.
      ++directed[{face.v[k], face.v[(k + 1) % 3]}];
    }
    // Outward: sides face away from the axis, the bottom cap down, the top cap up.
    Point3 n = CrossProd(v[1] - v[0], v[2] - v[0]);
    Point3 centre = (v[0] + v[1] + v[2]) / 3.0f;
    // The smoothing group tells the parts apart: 1 is the side, 2 the bottom cap, 4 the top cap.
    switch (face.smGroup) {
      case 1:
        // % is the dot product. The axis is x = y = 0, so the centre with its z dropped points
        // straight away from it.
        EXPECT_GT(n % Point3(centre.x, centre.y, 0.0f), 0.0f);
        break;
      case 2:
        EXPECT_LT(n.z, 0.0f);
        break;
      case 4:
        EXPECT_GT(n.z, 0.0f);
        break;
      default:
        ADD_FAILURE() << "smoothing group " << face.smGroup;
    }
    // Outer edges show; quad diagonals and cap spokes do not.
    for (int e = 0; e < 3; ++e) {
      Point3 a = v[e], b = v[(e + 1) % 3];
      // Only the cap centres lie on the axis, so an edge with an end there is a spoke.
      bool spoke = (a.x == 0.0f && a.y == 0.0f) || (b.x == 0.0f && b.y == 0.0f);
      // A diagonal changes its height and its place on the ring, while an upright edge changes
      // only its height. The exact comparison needs each ring to repeat the same x and y values.
      bool diagonal = a.z != b.z && (a.x != b.x || a.y != b.y);
      EXPECT_EQ(face.getEdgeVis(e), !spoke && !diagonal) << "edge " << e;
    }
  }
  // A count of two would mean faces of opposite orientation or a doubled face; a missing reverse
  // edge would mean a hole.
  for (const auto& [edge, count] : directed) {
    EXPECT_EQ(count, 1);
    EXPECT_EQ(directed.count({edge.second, edge.first}), 1u);
  }
  converted->DeleteThis();
}

TEST(Cylinder, CapsuleIsAClosedOutwardFacingRoundedTube) {
  const float radius = 2.0f, height = 12.0f;
  CylinderObject cyl(radius, height, 5, 10, false);
  // The cylinder is made without flat caps, yet the capsule is closed, because the round ends
  // replace them.
  cyl.SetCapsule(true, 4);
  // Five segments give six rings, each round end with four segments adds three more, and the two
  // poles come last: 12 * 10 + 2 = 122.
  EXPECT_EQ(CapsuleVertexCount(5, 10, 4), (6 + 2 * 3) * 10 + 2);
  EXPECT_EQ(CapsuleSegmentsForVertices(CapsuleVertexCount(30, 10, 4), 10, 4), 30);
  Mesh m;
  cyl.BuildMesh(m);
  ASSERT_EQ(m.getNumVerts(), CapsuleVertexCount(5, 10, 4));
  ASSERT_EQ(m.getNumFaces(), CapsuleFaceCount(5, 10, 4));
  EXPECT_EQ(m.getVert(m.getNumVerts() - 2), Point3(0.0f, 0.0f, 0.0f));
  EXPECT_EQ(m.getVert(m.getNumVerts() - 1), Point3(0.0f, 0.0f, height));
  // Every vertex lies on the capsule: radius from the axis segment between the caps' centres.
  for (int i = 0; i < m.getNumVerts(); ++i) {
    Point3 p = m.getVert(i);
    // Clamping z to [2, 10] gives the nearest point of the inner axis: z = 1 is measured from
    // height 2, z = 6 from 6, and z = 11.5 from 10. One distance check thus covers the tube and
    // both ends.
    Point3 axis(0.0f, 0.0f, std::clamp(p.z, radius, height - radius));
    EXPECT_NEAR(Length(p - axis), radius, 1e-5f) << i;
  }
  std::map<std::pair<DWORD, DWORD>, int> directed;
  for (const Face& face : m.faces) {
    Point3 v[3];
    for (int k = 0; k < 3; ++k) {
      ASSERT_LT(face.v[k], static_cast<DWORD>(m.getNumVerts()));
      v[k] = m.getVert(static_cast<int>(face.v[k]));
      ++directed[{face.v[k], face.v[(k + 1) % 3]}];
    }
    Point3 centre = (v[0] + v[1] + v[2]) / 3.0f;
    Point3 axis(0.0f, 0.0f, std::clamp(centre.z, radius, height - radius));
    // Measured from the clamped axis point, outward means the same on the round ends and on the
    // tube, so no smoothing group is needed to choose the test.
    EXPECT_GT(CrossProd(v[1] - v[0], v[2] - v[0]) % (centre - axis), 0.0f);
    EXPECT_EQ(face.smGroup, 1u);
  }
  for (const auto& [edge, count] : directed) {
    EXPECT_EQ(count, 1);
    EXPECT_EQ(directed.count({edge.second, edge.first}), 1u);
  }
}

TEST(Cylinder, CapsuleKeepsItsCapsThroughASceneFile) {
  Scene scene;
  auto* cyl = new CylinderObject(1.0f, 6.0f, 3, 6);
  cyl->SetCapsule(true, 5);
  scene.CreateNode("Capsule", cyl);
  // The second cylinder shows that the setting is saved for each object and does not leak from one
  // to the other.
  scene.CreateNode("Plain", new CylinderObject(1.0f, 6.0f, 3, 6));
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(SaveSceneToBytes(scene, bytes, error)) << error;
  std::unique_ptr<Scene> back = LoadSceneFromBytes(bytes.data(), bytes.size(), "capsule", error);
  ASSERT_NE(back, nullptr) << error;
  auto* capsule = dynamic_cast<CylinderObject*>(back->FindNode("Capsule")->GetObjectRef());
  auto* plain = dynamic_cast<CylinderObject*>(back->FindNode("Plain")->GetObjectRef());
  ASSERT_NE(capsule, nullptr);
  ASSERT_NE(plain, nullptr);
  EXPECT_TRUE(capsule->Capsule());
  EXPECT_EQ(capsule->CapSegments(), 5);
  EXPECT_FALSE(plain->Capsule());
}

TEST(PolyLineShape, CannotBecomeATriangleMesh) {
  PolyLineShape line({Point3(0, 0, 0), Point3(1, 0, 0), Point3(1, 1, 0)});
  // The modifier tests below lean on these answers: a shape that neither converts nor deforms has
  // to be passed through untouched.
  EXPECT_EQ(line.CanConvertToType(triObjectClassID), 0);
  EXPECT_EQ(line.ConvertToType(0, triObjectClassID), nullptr);
  EXPECT_EQ(line.ConvertToType(0, POLYLINE_SHAPE_CLASS_ID), &line);
  EXPECT_EQ(line.IsDeformable(), 0);
  EXPECT_EQ(line.NumSegments(), 2);
}

// ---------------------------------------------------------------------------------------------
// Channel validity and the base SimpleWSMMod

TEST(ObjectValidity, ChannelsNarrowAndIntersect) {
  TriObject* tri = CreateNewTriObject();
  EXPECT_EQ(tri->ObjectValidity(0), FOREVER);
  // SetChannelValidity replaces and UpdateValidity intersects: [0, 100] with [50, 200] gives [50,
  // 100]. Topology becomes [80, 300], and the object as a whole holds only where all channels do,
  // [80, 100].
  tri->SetChannelValidity(GEOM_CHAN_NUM, Interval(0, 100));
  tri->UpdateValidity(GEOM_CHAN_NUM, Interval(50, 200));
  tri->UpdateValidity(TOPO_CHAN_NUM, Interval(80, 300));
  EXPECT_EQ(tri->ChannelValidity(0, GEOM_CHAN_NUM), Interval(50, 100));
  EXPECT_EQ(tri->ChannelValidity(0, SELECT_CHAN_NUM), FOREVER);
  EXPECT_EQ(tri->ObjectValidity(0), Interval(80, 100));
  // NUM_OBJ_CHANS is one past the last channel, and asking for it gives an empty interval, not
  // FOREVER.
  EXPECT_TRUE(tri->ChannelValidity(0, NUM_OBJ_CHANS).Empty());
  tri->DeleteThis();
}

TEST(SimpleWSMMod, DeformsPointsAndNarrowsGeometryValidity) {
  TestMod mod(1.0f, Point3(1.0f, 0.0f, 0.0f), Interval(0, 80));
  TriObject* tri = MakeTri({Point3(0, 0, 0), Point3(2, 3, 4)});
  tri->SetChannelValidity(GEOM_CHAN_NUM, Interval(40, 200));
  ObjectState os(tri);
  ModContext mc;
  // The modifier holds over [0, 80] and the geometry over [40, 200], so the deformed points hold
  // over the overlap [40, 80]. Topology is not touched and keeps its own interval.
  mod.ModifyObject(50, mc, &os, nullptr);
  EXPECT_EQ(os.obj, tri);
  EXPECT_EQ(tri->mesh.getVert(0), Point3(1, 0, 0));
  EXPECT_EQ(tri->mesh.getVert(1), Point3(3, 3, 4));
  EXPECT_EQ(tri->ChannelValidity(50, GEOM_CHAN_NUM), Interval(40, 80));
  EXPECT_EQ(tri->ChannelValidity(50, TOPO_CHAN_NUM), FOREVER);
  tri->DeleteThis();
}

TEST(SimpleWSMMod, LetsOtherObjectsPass) {
  TestMod mod(2.0f, Point3(1.0f, 0.0f, 0.0f), Interval(0, 80));
  PolyLineShape line({Point3(1, 2, 3), Point3(4, 5, 6)});
  ObjectState os(&line);
  ObjectState none;
  ModContext mc;
  mod.ModifyObject(0, mc, &os, nullptr);
  // A state without an object must be accepted as well.
  mod.ModifyObject(0, mc, &none, nullptr);
  EXPECT_EQ(os.obj, &line);
  EXPECT_EQ(line.GetPoints()[0], Point3(1, 2, 3));
  EXPECT_EQ(line.ChannelValidity(0, GEOM_CHAN_NUM), FOREVER);
  EXPECT_EQ(mod.deformerRequests, 0);
}

// ---------------------------------------------------------------------------------------------
// Deform and the worker pool

class Parallel : public ::testing::Test {
 protected:
  // The number of threads is shared by the whole process, so each test gives the default back for
  // the ones after it.
  void TearDown() override { SetWorkerThreads(0); }
};

TEST_F(Parallel, DeformGivesWhatMapGivesOnAnyNumberOfThreads) {
  const int n = 40000;  // above the threading threshold
  TriObject* tri = CreateNewTriObject();
  tri->mesh.setNumVerts(n);
  for (int i = 0; i < n; ++i) {
    tri->mesh.setVert(i, 0.1f * static_cast<float>(i), std::sin(static_cast<float>(i)),
                      static_cast<float>(i % 7));
  }
  // The expected points come from calling Map one by one on this thread, with no part of Deform
  // involved.
  std::vector<Point3> expected(tri->mesh.verts);
  IndexDeformer reference;
  for (int i = 0; i < n; ++i)
    expected[static_cast<size_t>(i)] = reference.Map(i, expected[static_cast<size_t>(i)]);
  // Deform writes in place, so each thread count has to start from a copy of the untouched mesh.
  const Mesh start = tri->mesh;

  for (int threads : {1, 4}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    SetWorkerThreads(threads);
    ASSERT_EQ(WorkerThreads(), threads);
    tri->mesh = start;
    IndexDeformer d;
    tri->Deform(&d);
    // Exact equality is right here: each point goes through the same arithmetic whichever thread
    // maps it.
    EXPECT_TRUE(tri->mesh.verts == expected);
    // The ranges are disjoint and cover every point.
    std::vector<std::pair<int, int>> ranges = d.Sorted();
    // Walks the sorted ranges: each must begin where the one before ended, so a gap or an overlap
    // breaks the first check, and a missing tail breaks the last.
    int next = 0;
    for (auto [first, count] : ranges) {
      EXPECT_EQ(first, next);
      next = first + count;
    }
    EXPECT_EQ(next, n);
    if (threads == 1)
      EXPECT_EQ(ranges.size(), 1u);
    else
      EXPECT_GT(ranges.size(), 1u);
  }
  tri->DeleteThis();
}

TEST_F(Parallel, SmallMeshesStayOnTheCallingThread) {
  SetWorkerThreads(4);
  TriObject* tri = MakeTri(std::vector<Point3>(1000, Point3(1, 2, 3)));
  IndexDeformer d;
  tri->Deform(&d);
  ASSERT_EQ(d.ranges.size(), 1u);
  EXPECT_EQ(d.ranges[0], std::make_pair(0, 1000));
  // The work ran on the thread that called Deform, so a small mesh does not pay for handing ranges
  // to workers.
  EXPECT_EQ(*d.threads.begin(), std::this_thread::get_id());
  EXPECT_EQ(tri->mesh.getVert(999), d.Map(999, Point3(1, 2, 3)));
  tri->DeleteThis();
}

TEST_F(Parallel, ObjectsWithoutContiguousPointsAreMappedOneByOne) {
  ListObject obj;
  obj.pts = {Point3(1, 1, 1), Point3(2, 2, 2), Point3(3, 3, 3)};
  IndexDeformer d;
  obj.Deform(&d);
  // No range recorded means that MapPoints was not used; each point went through GetPoint, Map and
  // SetPoint.
  EXPECT_TRUE(d.ranges.empty());
  for (int i = 0; i < 3; ++i) {
    float v = static_cast<float>(i + 1);
    EXPECT_EQ(obj.pts[static_cast<size_t>(i)], d.Map(i, Point3(v, v, v))) << i;
  }
  EXPECT_EQ(obj.changes, 1);
}

TEST_F(Parallel, ParallelForCoversEveryIndexOnce) {
  struct Case {
    const char* name;
    int count, minPerTask, threads;
  };
  // The rows cover the edges of the split: more threads than items, a remainder, a minimum larger
  // than the whole count, and an empty loop.
  const Case cases[] = {
      {"one thread", 1000, 10, 1},    {"more threads than items", 5, 1, 8},
      {"uneven split", 1001, 100, 3}, {"minimum above the count", 50, 100, 4},
      {"nothing to do", 0, 1, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetWorkerThreads(c.threads);
    std::vector<std::atomic<int>> visits(static_cast<size_t>(c.count));
    std::atomic<int> tasks{0};
    ParallelFor(c.count, c.minPerTask, [&](int begin, int end) {
      ++tasks;
      // A range is never smaller than the minimum, unless the whole count is: 50 items with a
      // minimum of 100 have to run as one range of 50.
      EXPECT_GE(end - begin, std::min(c.minPerTask, c.count));
      for (int i = begin; i < end; ++i) ++visits[static_cast<size_t>(i)];
    });
    for (int i = 0; i < c.count; ++i) ASSERT_EQ(visits[static_cast<size_t>(i)].load(), 1) << i;
    // Work may be cut finer than one range per thread, up to kRangesPerThread each; a single
    // thread gets at most one range.
    EXPECT_LE(tasks.load(), c.threads == 1 ? 1 : c.threads * kRangesPerThread);
  }
}

TEST_F(Parallel, NestedCallsAndErrorsDoNotStallThePool) {
  SetWorkerThreads(3);
  std::atomic<int> sum{0};
  ParallelFor(8, 1, [&](int begin, int end) {
    // The inner loop starts from inside a range of the outer one, when every worker may be busy,
    // and still has to finish. Eight outer steps of 100 items add up to 800.
    for (int k = begin; k < end; ++k) ParallelFor(100, 10, [&](int b, int e) { sum += e - b; });
  });
  EXPECT_EQ(sum.load(), 800);

  // An exception thrown in a range comes out of ParallelFor on the calling thread. Some range
  // always begins at 0, so the throw is certain.
  EXPECT_THROW(ParallelFor(8, 1,
                           [](int begin, int) {
                             if (begin == 0) throw std::runtime_error("range failed");
                           }),
               std::runtime_error);
  // The pool has to be usable after the failure, with no range of the failed call left behind.
  std::atomic<int> after{0};
  ParallelFor(30, 10, [&](int b, int e) { after += e - b; });
  EXPECT_EQ(after.load(), 30);
}

TEST_F(Parallel, EnvironmentSetsTheDefault) {
  const char* old = std::getenv("SARKEL_THREADS");
  // The text is copied, because setenv may invalidate the pointer that getenv returned.
  std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  setenv("SARKEL_THREADS", "3", 1);
  // Zero stands for the default and reads the environment again at this call.
  SetWorkerThreads(0);
  EXPECT_EQ(WorkerThreads(), 3);
  setenv("SARKEL_THREADS", "none", 1);  // not a number: the processors we may use decide
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  SetWorkerThreads(0);
  EXPECT_EQ(WorkerThreads(), CPU_COUNT(&allowed));
  // Held to one processor (taskset, a container's cpuset), the pool does not start threads that
  // would only take turns on it.
  cpu_set_t one;
  CPU_ZERO(&one);
  // Takes the first processor of the allowed set, as number 0 may not be in it.
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  SetWorkerThreads(0);
  EXPECT_EQ(WorkerThreads(), 1);
  // The old set must come back before the pool is set up again: on Linux new threads inherit the
  // set of the thread that starts them.
  ASSERT_EQ(sched_setaffinity(0, sizeof allowed, &allowed), 0);
  SetWorkerThreads(0);
  // The variable is restored before TearDown, whose SetWorkerThreads(0) reads it once more. One
  // that was not set is removed, not left empty.
  if (saved)
    setenv("SARKEL_THREADS", saved->c_str(), 1);
  else
    unsetenv("SARKEL_THREADS");
}

// ---------------------------------------------------------------------------------------------
// Parameter blocks

TEST(ParamBlock, ValuesAndValidity) {
  ParamBlockDescID desc[] = {{TYPE_FLOAT, nullptr, TRUE, 10},
                             {TYPE_FLOAT, nullptr, FALSE, 11},
                             {TYPE_INT, nullptr, TRUE, 12}};
  // The listener holds the block through a reference, which keeps it alive and records its
  // messages.
  Listener holder(CreateParameterBlock(desc, 3, 2));
  auto* pb = static_cast<IParamBlock*>(holder.target);
  ASSERT_EQ(pb->NumParams(), 3);
  EXPECT_EQ(pb->Version(), 2u);
  EXPECT_EQ(pb->GetParameterType(2), TYPE_INT);

  pb->SetValue(0, 0, 0.0f);
  pb->SetValue(0, 100, 10.0f);
  pb->SetValue(1, 30, 2.5f);
  pb->SetValue(1, 60, 4.0f);  // a constant is replaced, not keyed
  pb->SetValue(2, 0, 0);
  pb->SetValue(2, 100, 3);
  // Each successful SetValue sends one change message, whether it sets a key or replaces a
  // constant.
  ASSERT_EQ(holder.heard.size(), 6u);
  EXPECT_EQ(holder.heard.back().message, REFMSG_CHANGE);
  EXPECT_EQ(holder.heard.back().part, PART_ALL);

  struct FloatCase {
    const char* name;
    int param;
    TimeValue t;
    float value;
    Interval valid;
  };
  // The keys of parameter 0 are 0.0 at time 0 and 10.0 at 100, so time 50 gives 5.0, valid only at
  // that instant. Past the last key the value stands still, so the interval is open towards later
  // times.
  const FloatCase floats[] = {
      {"constant holds forever", 1, 0, 4.0f, FOREVER},
      {"between keys holds an instant", 0, 50, 5.0f, Interval(50, 50)},
      {"after the last key holds from it on", 0, 200, 10.0f, Interval(100, TIME_PosInfinity)},
  };
  for (const FloatCase& c : floats) {
    SCOPED_TRACE(c.name);
    float v = -1.0f;
    // GetValue narrows this interval, so it starts as FOREVER in each case to show the parameter's
    // own validity.
    Interval iv = FOREVER;
    ASSERT_TRUE(pb->GetValue(c.param, c.t, v, iv));
    EXPECT_EQ(v, c.value);
    EXPECT_EQ(iv, c.valid);
  }
  int i = -1;
  Interval iv = FOREVER;
  ASSERT_TRUE(pb->GetValue(2, 50, i, iv));
  EXPECT_EQ(i, 2);  // 1.5 rounds to 2
  EXPECT_EQ(iv, Interval(50, 50));
}

TEST(ParamBlock, RefusesBadIndicesAndTypes) {
  ParamBlockDesc desc[] = {{TYPE_FLOAT, nullptr, TRUE}, {TYPE_INT, nullptr, FALSE}};
  Listener holder(CreateParameterBlock(desc, 2, 1));
  auto* pb = static_cast<IParamBlock*>(holder.target);
  float f = 7.0f;
  int i = 7;
  // An odd starting interval, so that the check below can tell an untouched interval from one
  // reset to FOREVER.
  Interval iv(3, 9);
  EXPECT_FALSE(pb->GetValue(-1, 0, f, iv));
  EXPECT_FALSE(pb->GetValue(2, 0, f, iv));
  EXPECT_FALSE(pb->GetValue(1, 0, f, iv));  // an int parameter read as a float
  EXPECT_FALSE(pb->GetValue(0, 0, i, iv));
  EXPECT_EQ(f, 7.0f);
  EXPECT_EQ(i, 7);
  EXPECT_EQ(iv, Interval(3, 9));
  EXPECT_FALSE(pb->SetValue(2, 0, 1.0f));
  EXPECT_FALSE(pb->SetValue(0, 0, 1));
  // A refused SetValue sends no message, so dependents do not evaluate again for nothing.
  EXPECT_TRUE(holder.heard.empty());
}

// ---------------------------------------------------------------------------------------------
// Space warps and bound nodes

TEST(SimpleWSMObject, BuildsItsMeshOnlyWhenStale) {
  TestWarp* warp = new TestWarp(2.0f, 0.0f);
  // The listener's reference owns the warp for the length of the test.
  Listener holder(warp);
  EXPECT_EQ(warp->GetMesh(0).getVert(1), Point3(2, 2, 2));
  // The value does not change over time, so the mesh built at 0 also serves time 10 and no second
  // build is needed.
  EXPECT_EQ(warp->ObjectValidity(10), FOREVER);
  EXPECT_EQ(warp->builds, 1);
  // The change makes the mesh stale, but it is rebuilt only at the next question, here for the
  // bounding box.
  warp->pblock->SetValue(TestWarp::kScale, 0, 3.0f);
  Box3 box = warp->GetLocalBoundBox(0);
  EXPECT_EQ(box.pmin, Point3(-3, -3, -3));
  EXPECT_EQ(box.pmax, Point3(3, 3, 3));
  EXPECT_EQ(warp->builds, 2);
  EXPECT_EQ(warp->SubAnim(0), warp->pblock);
}

// A scene with a space warp on its own node, as the host keeps one.
struct Bound : ::testing::Test {
  Scene scene;
  TestWarp* doubler = new TestWarp(2.0f, 0.0f);  // p * 2
  TestWarp* shifter = new TestWarp(1.0f, 1.0f);  // p + (1, 0, 0)
  TriObject* own = MakeTri({Point3(1, 2, 3), Point3(0, 0, 0)});
  INode* node = nullptr;

  // Once the nodes hold the warps and the mesh, they go with the scene and no test deletes them.
  Bound() {
    scene.CreateNode("Doubler", doubler);
    scene.CreateNode("Shifter", shifter);
    node = scene.CreateNode("Mesh", own);
    // A single key, so the node stands at (10, 0, 0) at all times until a test adds another.
    Prs(node)->SetPositionKey(0, Point3(10, 0, 0));
  }
  static PRSControl* Prs(INode* n) { return static_cast<PRSControl*>(n->GetTMController()); }
  // Holds only for states whose object is a TriObject; a line passed through must not come here.
  static Mesh& MeshOf(const ObjectState& os) { return static_cast<TriObject*>(os.obj)->mesh; }
};

TEST_F(Bound, CarriesToWorldSpaceThenRunsBindingsInOrder) {
  // Set before the binding, because CreateWSMMod copies it into the modifier.
  doubler->modValidity = Interval(0, 80);
  ASSERT_NE(node->BindToWSM(doubler), nullptr);
  ASSERT_NE(node->BindToWSM(shifter), nullptr);
  ASSERT_EQ(node->NumWSMBindings(), 2);

  for (int pass = 0; pass < 2; ++pass) {  // a second evaluation starts again from the object
    SCOPED_TRACE("pass " + std::to_string(pass));
    const ObjectState& os = node->EvalWorldState(40);
    ASSERT_NE(os.obj, nullptr);
    ASSERT_NE(os.obj, own);
    EXPECT_EQ(os.obj->ClassID(), triObjectClassID);
    EXPECT_TRUE(os.tmIsIdentity);
    // (1, 2, 3) moved by the node to (11, 2, 3), doubled, then shifted.
    EXPECT_EQ(MeshOf(os).getVert(0), Point3(23, 4, 6));
    // (0, 0, 0) goes to x = 10, then 20, then 21. With the bindings in the other order it would be
    // (10 + 1) * 2 = 22.
    EXPECT_EQ(MeshOf(os).getVert(1), Point3(21, 0, 0));
    EXPECT_EQ(os.obj->ChannelValidity(40, GEOM_CHAN_NUM), Interval(0, 80));
  }
  // The modifiers work on a copy; if they wrote to the node's own object, every evaluation would
  // deform it further.
  EXPECT_EQ(own->mesh.getVert(0), Point3(1, 2, 3));
  EXPECT_EQ(own->ChannelValidity(0, GEOM_CHAN_NUM), FOREVER);

  // A moving node: its transform holds for an instant, and so does the world copy.
  Prs(node)->SetPositionKey(100, Point3(20, 0, 0));
  const ObjectState& os = node->EvalWorldState(50);
  // Halfway between the keys the node stands at x = 15, so vertex 0 gets (1 + 15) * 2 + 1 = 33.
  EXPECT_EQ(MeshOf(os).getVert(0), Point3(33, 4, 6));
  EXPECT_EQ(os.obj->ChannelValidity(50, GEOM_CHAN_NUM), Interval(50, 50));
}

// Frame after frame the world copy goes into the storage of the one before last, so the last
// state stands while the next is made; whatever the node's object does meanwhile, each state
// is a fresh copy carried to world space and through the bindings.
TEST_F(Bound, WorldCopiesReuseTheirStorageAndFollowTheObject) {
  ASSERT_NE(node->BindToWSM(doubler), nullptr);
  Mesh& src = own->mesh;
  src.setNumFaces(1);
  src.faces[0].setVerts(0, 1, 1);
  // Faces edited in place have to be declared this way, or a reused copy could keep the old ones.
  src.InvalidateTopologyCache();
  std::vector<Object*> copies;
  // Frames 0, 1, 4 and 7 change nothing, so reuse is also checked between edits.
  for (int frame = 0; frame < 8; ++frame) {
    SCOPED_TRACE(frame);
    switch (frame) {
      case 2:  // moved vertices only
        src.setVert(0, Point3(4, 5, 6));
        break;
      case 3:  // new faces and more vertices
        // The second argument keeps the existing vertices while the array grows.
        src.setNumVerts(3, 1);
        src.setVert(2, Point3(7, 8, 9));
        src.setNumFaces(2);
        src.faces[1].setVerts(2, 1, 0);
        break;
      case 5:  // faces edited in place, and declared
        src.faces[0].setSmGroup(3);
        src.InvalidateTopologyCache();
        break;
      case 6:
        // The selection has to be as long as the vertex list before a bit in it is set.
        src.vertSel.SetSize(src.getNumVerts());
        src.vertSel.Set(1);
        src.SetDispFlag(DISP_SELVERTS);
        break;
      default:
        break;
    }
    const ObjectState& os = node->EvalWorldState(0);
    copies.push_back(os.obj);
    const Mesh& world = MeshOf(os);
    ASSERT_EQ(world.getNumVerts(), src.getNumVerts());
    for (int i = 0; i < src.getNumVerts(); ++i)
      EXPECT_EQ(world.getVert(i), (src.getVert(i) + Point3(10, 0, 0)) * 2.0f);
    EXPECT_EQ(world.faces, src.faces);
    EXPECT_EQ(world.vertSel, src.vertSel);
    EXPECT_EQ(world.dispFlags, src.dispFlags);
    if (frame >= 1) {
      EXPECT_NE(os.obj, copies[frame - 1]) << "the last state stands meanwhile";
    }
    // Two copies take turns: frames 0, 2, 4 and 6 give one object, frames 1, 3, 5 and 7 the other.
    // A state reference is therefore good for one further evaluation, not two.
    if (frame >= 2) {
      EXPECT_EQ(os.obj, copies[frame - 2]) << "the one before is reused";
    }
  }
}

TEST_F(Bound, ConvertsParametricObjectsAndPassesOthersThrough) {
  INode* cylNode = scene.CreateNode("Cylinder", new CylinderObject(1.0f, 2.0f, 1, 4, false));
  Prs(cylNode)->SetPositionKey(0, Point3(0, 0, 5));
  cylNode->BindToWSM(shifter);
  const ObjectState& cyl = cylNode->EvalWorldState(0);
  ASSERT_EQ(cyl.obj->ClassID(), triObjectClassID);
  EXPECT_EQ(MeshOf(cyl).getVert(0), Point3(2, 0, 5));  // (1, 0, 0) up 5, then shifted
  // With four sides, vertices 0 to 3 are the bottom ring, so number 4 is the one above vertex 0,
  // at 5 + 2 = 7.
  EXPECT_EQ(MeshOf(cyl).getVert(4), Point3(2, 0, 7));  // the top ring

  auto* line = new PolyLineShape({Point3(1, 2, 3), Point3(4, 5, 6)});
  INode* lineNode = scene.CreateNode("Line", line);
  Prs(lineNode)->SetPositionKey(0, Point3(10, 0, 0));
  lineNode->BindToWSM(doubler);
  const ObjectState& os = lineNode->EvalWorldState(0);
  // A line cannot become a mesh, so the state holds the object itself, undeformed, and the node's
  // transform stays in tm instead of being applied to the points.
  EXPECT_EQ(os.obj, line);
  EXPECT_EQ(line->GetPoints()[0], Point3(1, 2, 3));
  EXPECT_FALSE(os.tmIsIdentity);
  EXPECT_EQ(os.tm.GetTrans(), Point3(10, 0, 0));
}

TEST_F(Bound, RefusedBindingsChangeNothing) {
  const int liveBefore = TestMod::live;
  EXPECT_EQ(node->BindToWSM(nullptr), nullptr);
  // The warp now gives no modifier; the node must not keep an empty binding for it.
  doubler->answerNone = true;
  EXPECT_EQ(node->BindToWSM(doubler), nullptr);
  EXPECT_EQ(TestMod::live, liveBefore);
  EXPECT_EQ(node->NumWSMBindings(), 0);
  EXPECT_EQ(node->NumRefs(), INode::kNumRefs);
  EXPECT_EQ(node->EvalWorldState(0).obj, own);
}

TEST_F(Bound, UnbindingAndDeletingRestorePlainEvaluation) {
  const int liveBefore = TestMod::live;
  // Each modifier refers back to the node; that loop must keep neither alive.
  doubler->modRefersToNode = shifter->modRefersToNode = true;
  Modifier* first = node->BindToWSM(doubler);
  Modifier* second = node->BindToWSM(shifter);
  EXPECT_EQ(node->GetWSMModifier(0), first);
  // The modifiers follow the node's fixed references, so binding i is reference kRefFirstWSM + i.
  EXPECT_EQ(node->GetReference(INode::kRefFirstWSM + 1), second);
  EXPECT_EQ(TestMod::live, liveBefore + 2);

  EXPECT_FALSE(node->UnbindWSM(2));
  EXPECT_FALSE(node->UnbindWSM(-1));
  Listener watcher(node);
  EXPECT_TRUE(node->UnbindWSM(0));
  EXPECT_EQ(watcher.heard.size(), 1u);       // the node's world state changed
  EXPECT_EQ(TestMod::live, liveBefore + 1);  // the node was its only holder
  ASSERT_EQ(node->NumWSMBindings(), 1);
  // Removing a binding closes the gap: the second modifier moves from place 1 to 0.
  EXPECT_EQ(node->GetWSMModifier(0), second);
  EXPECT_EQ(node->GetWSMModifier(1), nullptr);
  // Only the shift is left: (1, 2, 3) moves to (11, 2, 3) and then to (12, 2, 3).
  EXPECT_EQ(MeshOf(node->EvalWorldState(0)).getVert(0), Point3(12, 2, 3));

  // This time the modifier is deleted directly, and the node has to drop the binding by itself;
  // with none left it gives out its own object again.
  second->DeleteMe();
  EXPECT_EQ(TestMod::live, liveBefore);
  EXPECT_EQ(node->NumWSMBindings(), 0);
  EXPECT_EQ(node->NumRefs(), INode::kNumRefs);
  EXPECT_EQ(node->EvalWorldState(0).obj, own);
}

TEST_F(Bound, ModifierChangesReachTheNodesDependents) {
  Modifier* mod = node->BindToWSM(doubler);
  Listener watcher(node);
  mod->NotifyDependents(FOREVER, PART_GEOM, REFMSG_CHANGE);
  ASSERT_EQ(watcher.heard.size(), 1u);
  // The node passes the message on in its own name with the part unchanged, so a dependent needs
  // to know only the node.
  EXPECT_EQ(watcher.heard[0].from, node);
  EXPECT_EQ(watcher.heard[0].message, REFMSG_CHANGE);
  EXPECT_EQ(watcher.heard[0].part, PART_GEOM);
}

TEST(BoundScene, ModifiersGoWithTheScene) {
  const int liveBefore = TestMod::live;
  {
    Scene scene;
    auto* warp = new TestWarp(2.0f, 0.0f);
    // The modifiers refer back to their nodes here too, so node deletion and scene teardown both
    // have to break such loops.
    warp->modRefersToNode = true;
    scene.CreateNode("Warp", warp);
    INode* a = scene.CreateNode("A", MakeTri({Point3(1, 0, 0)}));
    INode* b = scene.CreateNode("B", new CylinderObject());
    a->BindToWSM(warp);
    b->BindToWSM(warp);
    a->EvalWorldState(0);
    b->EvalWorldState(0);
    EXPECT_EQ(TestMod::live, liveBefore + 2);
    // Takes only the modifier of node a with it; the one on b lives until the scene ends at the
    // closing brace.
    scene.DeleteNode(a);
    EXPECT_EQ(TestMod::live, liveBefore + 1);
  }
  EXPECT_EQ(TestMod::live, liveBefore);
}

}  // namespace
