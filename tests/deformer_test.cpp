// The bone deformer: per-bone matrices, the point mapping and its validity.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <utility>
#include <vector>

#include "engine/bones_deformer.h"
#include "engine/kernel_level.h"
#include "host/parallel.h"
#include "host/paramblock.h"
#include "host/scene.h"
#include "host/triobj.h"
#include "plugin/bones_modifier.h"
#include "tests/support/bones.h"
#include "tests/support/listener.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr TimeValue kMoved = FrameToTime(10);

bool Finite(const Matrix3& m) {
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 3; ++c) {
      if (!std::isfinite(m[r][c])) return false;
    }
  }
  return true;
}

void ExpectNear(const Point3& got, const Point3& want, float tolerance) {
  EXPECT_NEAR(got.x, want.x, tolerance);
  EXPECT_NEAR(got.y, want.y, tolerance);
  EXPECT_NEAR(got.z, want.z, tolerance);
}

bool SameBits(const Point3& a, const Point3& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct Rig {
  Scene scene;
  Listener* holder = new Listener();
  BonesModifier* mod = new BonesModifier();
  Rig() { holder->MakeRefByID(FOREVER, 0, mod); }
  ~Rig() { holder->DeleteThis(); }

  // A bone node: a bone object whose node sits at position at time 0.
  INode* Node(const char* name, INode* parent, Point3 position) {
    INode* n = scene.CreateNode(name, new BoneObj(), parent);
    n->SetNodeTM(0, TransMatrix(position));
    return n;
  }
  void Pick(std::vector<INode*> nodes) {
    mod->SetBones(0, nodes.data(), static_cast<int>(nodes.size()));
  }
  BonesDeformer& Deformer(TimeValue t) {
    ModContext mc;
    Matrix3 id(true);
    return static_cast<BonesDeformer&>(mod->GetDeformer(t, mc, id, id));
  }
};

struct ThreadCount {
  explicit ThreadCount(int n) { SetWorkerThreads(n); }
  ~ThreadCount() { SetWorkerThreads(0); }
};

}  // namespace

TEST(BoneMatrix, BoneAtRestMovesNothing) {
  const Point3 ends[][2] = {{{0, 0, 0}, {0, 0, 10}},
                            {{1.5f, -2.0f, 3.25f}, {-4.0f, 7.5f, 0.125f}},
                            {{100, 200, 300}, {100.1f, 200.0f, 299.7f}},
                            {{-3, 0, 0}, {-3, 0, -8}}};
  const Point3 points[] = {{0, 0, 0}, {1.5f, -2.0f, 3.25f}, {-7, 11, 13}, {1e3f, 0.0f, -2e3f}};
  for (const auto& e : ends) {
    SCOPED_TRACE(testing::Message() << e[0].x << " " << e[1].x);
    BoneRecord b = Bone(e[0], e[1]);
    Matrix3 m = BoneDeformMatrix(b, b.restStart, b.restEnd);
    EXPECT_TRUE(m.IsIdentity());
    for (const Point3& p : points) EXPECT_EQ(p * m, p);
  }
}

TEST(BoneMatrix, TurnsBelowAQuarterDegreeAreDropped) {
  // The bone stands up Z from (1, 2, 3) and tips towards +X by the angle, keeping its length.
  const Point3 start(1, 2, 3);
  BoneRecord b = Bone(start, start + Point3(0, 0, 10));
  struct Case {
    double degrees;
    bool turns;
  } cases[] = {{0.1, false}, {0.25, false}, {0.3, true}, {30, true}, {90, true}, {170, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.degrees);
    double a = c.degrees * std::numbers::pi / 180.0;
    Point3 end = start + Point3(10 * std::sin(a), 0.0, 10 * std::cos(a));
    Matrix3 m = BoneDeformMatrix(b, start, end);
    ASSERT_TRUE(Finite(m));
    ExpectNear(start * m, start, 1e-5f);
    if (c.turns) {
      ExpectNear(b.restEnd * m, end, 1e-4f);
      EXPECT_NEAR(m[2].x, std::sin(a), 1e-5);
    } else {
      // Only the stretch, along world Z: the end is not swung over.
      EXPECT_EQ(m[0], Point3(1, 0, 0));
      EXPECT_EQ(m[1], Point3(0, 1, 0));
      EXPECT_EQ(m[2].x, 0.0f);
      EXPECT_EQ(m[2].y, 0.0f);
      EXPECT_NEAR(m[2].z, 1.0f, 1e-6f);
      EXPECT_EQ((b.restEnd * m).x, start.x);
    }
  }
}

TEST(BoneMatrix, StretchScalesWorldZAboutTheGroundPlane) {
  // Twice its rest length, same start, no turn.
  BoneRecord b = Bone({0, 0, 10}, {0, 0, 20});
  Matrix3 m = BoneDeformMatrix(b, Point3(0, 0, 10), Point3(0, 0, 30));
  EXPECT_EQ(Point3(0, 0, 10) * m, Point3(0, 0, 20)) << "not about the bone's start";
  EXPECT_EQ(Point3(5, -3, 0) * m, Point3(5, -3, 0));
  EXPECT_EQ(Point3(2, 3, 15) * m, Point3(2, 3, 30));
}

TEST(BoneMatrix, DegenerateBonesGiveFiniteMatrices) {
  // An axis exactly opposite its rest axis whose cosine rounds to just below -1.
  const Point3 tilted(0.1f, 0.0f, 0.4f);
  {
    float rl = Length(tilted);
    float u = (-tilted % tilted) / (rl * rl);
    ASSERT_LT(u, -1.0f) << "the case needs a cosine past -1";
  }
  struct Moved {
    Point3 p, want;
  };
  struct Case {
    const char* name;
    Point3 restStart, restEnd, start, end;
    std::vector<Moved> moves;
    // Of the axis rows: 1 for a turn, never -1 (a mirror also carries an axis onto its opposite).
    float determinant;
    // The cosine is rounded to float before its arc cosine, which near a half turn costs up
    // to about 3e-4 radians.
    float tolerance = 1e-5f;
  } cases[] = {
      {"no rest length: follows the start",
       {1, 1, 1},
       {1, 1, 1},
       {4, 5, 6},
       {4, 5, 16},
       {{{1, 1, 1}, {4, 5, 6}}, {{1, 2, 3}, {4, 6, 8}}},
       1},
      {"no current length: squashed flat, no turn",
       {0, 0, 0},
       {0, 0, 10},
       {0, 0, 0},
       {0, 0, 0},
       {{{1, 2, 3}, {1, 2, 0}}, {{0, 0, 10}, {0, 0, 0}}},
       0},
      {"half turn along Z",
       {0, 0, 0},
       {0, 0, 10},
       {0, 0, 0},
       {0, 0, -10},
       {{{0, 0, 10}, {0, 0, -10}}, {{0, 0, 0}, {0, 0, 0}}},
       1},
      {"half turn of a slanted bone",
       {1, 2, 3},
       {2, 4, 6},
       {1, 2, 3},
       {0, 0, 0},
       {{{2, 4, 6}, {0, 0, 0}}, {{1, 2, 3}, {1, 2, 3}}},
       1,
       2e-3f},
      {"half turn, cosine past -1", {0, 0, 0}, tilted, {0, 0, 0}, -tilted, {{tilted, -tilted}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoneRecord b = Bone(c.restStart, c.restEnd);
    Matrix3 m = BoneDeformMatrix(b, c.start, c.end);
    ASSERT_TRUE(Finite(m));
    EXPECT_NEAR(Determinant3(m), c.determinant, 1e-5f);
    for (const Moved& mv : c.moves) ExpectNear(mv.p * m, mv.want, c.tolerance);
  }
}

TEST(BonesDeformer, SampledBonesGetTheirMatrixAndEveryOtherBoneTheIdentity) {
  Rig rig;
  INode* p = rig.Node("P", nullptr, {0, 0, 0});
  INode* c = rig.Node("C", p, {0, 0, 10});
  INode* q = rig.Node("Q", nullptr, {5, 0, 0});
  INode* lost = rig.Node("Lost", q, {5, 0, 10});
  rig.Pick({c, p, lost});
  ASSERT_EQ(rig.mod->bones[0].valid, 1);
  ASSERT_EQ(rig.mod->bones[1].valid, 0) << "its parent is the scene root";
  ASSERT_EQ(rig.mod->bones[2].valid, 1);
  p->SetNodeTM(kMoved, TransMatrix(Point3(10, 0, 0)));
  // The bone's parent is no longer a bone: it cannot be sampled, though still marked valid.
  rig.scene.GetRootNode()->AttachChild(lost);
  for (int i = 0; i < 3; ++i) rig.mod->bones[i].deformTM = ScaleMatrix(Point3(3, 3, 3));

  AssignmentTable table;
  BonesDeformer& d = rig.Deformer(kMoved);  // the modifier has no table yet
  EXPECT_EQ(d.BoundBones(), rig.mod->bones.get());
  EXPECT_EQ(d.table, nullptr);
  EXPECT_EQ(rig.mod->bones[0].deformTM, TransMatrix(Point3(10, 0, 0)));
  EXPECT_TRUE(rig.mod->bones[1].deformTM.IsIdentity());
  EXPECT_TRUE(rig.mod->bones[2].deformTM.IsIdentity());
  EXPECT_EQ(rig.mod->bones[2].valid, 1);

  // One deformer for the module, bound anew by every request.
  Rig other;
  other.mod->table.reset(new AssignmentTable());
  BonesDeformer& again = other.Deformer(0);
  EXPECT_EQ(&again, &d);
  EXPECT_EQ(again.BoundBones(), other.mod->bones.get());
  EXPECT_EQ(again.table, other.mod->table.get());
}

// Two bones that only translate at kMoved: bone 0 by (10, 0, 0), bone 1 by (0, 20, 0); bone 2
// is invalid.
struct TwoBones : Rig {
  BoneRecord* bones;
  TwoBones() {
    INode* p0 = Node("P0", nullptr, {0, 0, 0});
    INode* c0 = Node("C0", p0, {0, 0, 10});
    INode* p1 = Node("P1", nullptr, {5, 0, 0});
    INode* c1 = Node("C1", p1, {5, 0, 10});
    Pick({c0, c1, p0});
    p0->SetNodeTM(kMoved, TransMatrix(Point3(10, 0, 0)));
    p1->SetNodeTM(kMoved, TransMatrix(Point3(5, 20, 0)));
    bones = mod->bones.get();
  }
};

TEST(BonesDeformer, PointFollowsTheBonesOfItsEntry) {
  TwoBones rig;
  BoneRecord* b = rig.bones;
  BoneRecord foreign;
  const Point3 p(1, 2, 3);
  struct Case {
    const char* name;
    VertexAssignment entry;
    Point3 want;
  } cases[] = {
      {"no bone", {nullptr, nullptr, 0.5f, 0.5f}, p},
      {"bone0 alone", {&b[0], nullptr, 0.3f, 0.7f}, {11, 2, 3}},
      {"bone0 alone, weight not a number", {&b[0], nullptr, kNaN, kNaN}, {11, 2, 3}},
      {"bone0 alone, weight 0", {&b[0], nullptr, 0, 0}, {11, 2, 3}},
      {"blend", {&b[0], &b[1], 0.25f, 0.75f}, {3.5f, 17.0f, 3.0f}},
      {"weights used as stored", {&b[0], &b[1], 0.5f, 0.25f}, {5.75f, 6.5f, 2.25f}},
      {"bone1 alone", {nullptr, &b[1], 0.25f, 0.75f}, {1, 22, 3}},
      {"invalid bone", {&b[2], nullptr, 1, 0}, p},
      {"bone0 of another array", {&foreign, nullptr, 1, 0}, p},
      {"bone0 of another array, bone1 set", {&foreign, &b[1], 0.25f, 0.75f}, {1, 22, 3}},
      {"bone1 of another array", {&b[0], &foreign, 0.25f, 0.75f}, {11, 2, 3}},
  };
  foreign.deformTM = TransMatrix(Point3(100, 100, 100));
  const int n = static_cast<int>(std::size(cases));
  rig.mod->table.reset(new AssignmentTable());
  rig.mod->table->Allocate(n);
  for (int i = 0; i < n; ++i) rig.mod->table->entries[i] = cases[i].entry;
  BonesDeformer& d = rig.Deformer(kMoved);
  for (int i = 0; i < n; ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(d.Map(i, p), cases[i].want);
    Point3 q = p;
    d.MapPoints(i, 1, &q);
    EXPECT_EQ(q, cases[i].want);
  }
  // Indices the table does not hold.
  for (int i : {-1, n, n + 100}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(d.Map(i, p), p);
  }

  // No table: nothing moves.
  rig.mod->table.reset();
  BonesDeformer& bare = rig.Deformer(kMoved);
  EXPECT_EQ(bare.Map(1, p), p);
  Point3 run[3] = {p, p, p};
  bare.MapPoints(0, 3, run);
  for (const Point3& q : run) EXPECT_EQ(q, p);
}

// A chain of bones thrown about at random, and entries of zero, one and two bones with every
// oddity the mapping must survive: entries drawn one by one, and runs of entries that share
// their bones as a skinned mesh numbers them, which the batch mapping takes eight at a time.
struct RandomRig : Rig {
  std::mt19937 rng{77};
  std::uniform_real_distribution<float> coord{-20.0f, 20.0f};
  std::uniform_real_distribution<float> unit{0.0f, 1.0f};
  BoneRecord foreign;

  explicit RandomRig(int bones = 8) {
    std::vector<INode*> nodes = {Node("Root", nullptr, {0, 0, 0})};
    for (int i = 1; i < bones; ++i) nodes.push_back(Node("N", nodes.back(), RandomPoint()));
    Pick(nodes);  // the first is invalid
    for (INode* n : nodes) n->SetNodeTM(kMoved, TransMatrix(RandomPoint()));
  }
  Point3 RandomPoint() { return Point3(coord(rng), coord(rng), coord(rng)); }

  // Bones of the entry: none, bone0 alone, both, or bone1 alone; now and then a record of
  // another array.
  VertexAssignment RandomBones() {
    auto bone = [&]() -> BoneRecord* {
      if (unit(rng) < 0.05f) return &foreign;
      return &mod->bones[rng() % mod->numBones];
    };
    VertexAssignment e{nullptr, nullptr, 0.0f, 0.0f};
    float kind = unit(rng);
    if (kind < 0.2f) return e;
    e.bone0 = bone();
    if (kind < 0.5f) return e;
    e.bone1 = bone();
    if (kind >= 0.95f) e.bone0 = nullptr;
    return e;
  }
  // The weights differ from entry to entry, whatever the bones; one bone alone ignores them,
  // not a number included.
  void RandomWeights(VertexAssignment& e) {
    e.weight0 = unit(rng) * 2 - 0.5f;
    e.weight1 = unit(rng) * 2 - 0.5f;
    if (e.bone1 == nullptr && unit(rng) < 0.3f) e.weight0 = kNaN;
  }
  void FillEach(AssignmentTable& table, int n) {
    table.Allocate(n);
    for (int i = 0; i < n; ++i) {
      table.entries[i] = RandomBones();
      RandomWeights(table.entries[i]);
    }
    table.MarkChanged();
  }
  // One entry in seven on other bones, so that runs of eight often start and end on the same
  // bones with a different one between.
  void FillSevens(AssignmentTable& table, int n) {
    table.Allocate(n);
    VertexAssignment bones[2] = {RandomBones(), RandomBones()};
    while (bones[1].bone0 == bones[0].bone0 && bones[1].bone1 == bones[0].bone1)
      bones[1] = RandomBones();
    for (int i = 0; i < n; ++i) {
      table.entries[i] = bones[i % 7 == 3 ? 1 : 0];
      RandomWeights(table.entries[i]);
    }
    table.MarkChanged();
  }
  // Every entry two bones (or one) drawn apart from its neighbours', as imported meshes number
  // them; now and then an entry of any kind among them.
  void FillScattered(AssignmentTable& table, int n, bool twoBones) {
    table.Allocate(n);
    for (int i = 0; i < n; ++i) {
      VertexAssignment e{&mod->bones[rng() % mod->numBones], nullptr, 0.0f, 0.0f};
      if (twoBones) e.bone1 = &mod->bones[rng() % mod->numBones];
      if (rng() % 29 == 0) e = RandomBones();
      RandomWeights(e);
      table.entries[i] = e;
    }
    table.MarkChanged();
  }
  void FillScatteredPairs(AssignmentTable& table, int n) { FillScattered(table, n, true); }
  void FillScatteredSingles(AssignmentTable& table, int n) { FillScattered(table, n, false); }
  void FillRuns(AssignmentTable& table, int n) {
    table.Allocate(n);
    for (int i = 0; i < n;) {
      const VertexAssignment bones = RandomBones();
      for (int end = std::min(n, i + 1 + static_cast<int>(rng() % 24)); i < end; ++i) {
        table.entries[i] = bones;
        RandomWeights(table.entries[i]);
      }
    }
    table.MarkChanged();
  }
};

// Runs the SSE2 kernels, or the processor's best, until the end of the scope.
struct BaselineKernels {
  explicit BaselineKernels(bool on) { UseBaselineKernelsOnly(on); }
  ~BaselineKernels() { UseBaselineKernelsOnly(false); }
};

// How many of points first .. first + count - 1, at original[first + offset ...], the batch
// mapping puts elsewhere than Map does.
int BatchMismatches(BonesDeformer& d, const std::vector<Point3>& original, int offset, int first,
                    int count) {
  std::vector<Point3> batch(original.begin() + (first + offset),
                            original.begin() + (first + offset + count));
  d.MapPoints(first, count, batch.data());
  int mismatches = 0;
  for (int k = 0; k < count; ++k) {
    Point3 want = d.Map(first + k, original[first + k + offset]);
    if (!SameBits(batch[k], want) && ++mismatches <= 5) ADD_FAILURE() << "point " << k;
  }
  return mismatches;
}

// A rig of more bones than the index copy numbers pairs for, so that two-bone points go bone
// by bone rather than through their pair's rows.
constexpr int kUnpairedBones = IndexedAssignments::kMostPairBones + 2;

void ExpectBatchMappingEqualsPointMapping(int bones) {
  SCOPED_TRACE(testing::Message() << bones << " bones");
  RandomRig rig(bones);
  const int n = 600;
  std::vector<Point3> original;  // point i at original[i + 10]
  for (int i = -10; i < n + 20; ++i) original.push_back(rig.RandomPoint());
  // Every lane must round, overflow and carry NaNs as Map does: a few coordinates that are
  // not plain numbers.
  const float odd[] = {kNaN, std::numeric_limits<float>::infinity(), -0.0f, 3e38f, 1e-40f};
  for (int i = 0; i < static_cast<int>(original.size()); i += 37)
    original[i].y = odd[(i / 37) % std::size(odd)];
  struct Range {
    int first, count;
  } ranges[] = {{0, n},     {0, n + 20}, {n - 3, 10}, {-10, 25}, {-10, n + 30},
                {n + 2, 5}, {7, 0},      {5, 203},    {1, 8},    {3, 17}};
  struct Fill {
    const char* name;
    void (RandomRig::*fill)(AssignmentTable&, int);
  } fills[] = {{"entries", &RandomRig::FillEach},
               {"runs", &RandomRig::FillRuns},
               {"sevens", &RandomRig::FillSevens},
               {"scattered pairs", &RandomRig::FillScatteredPairs},
               {"scattered single bones", &RandomRig::FillScatteredSingles}};
  for (bool baseline : {false, true}) {
    BaselineKernels kernels(baseline);
    for (const Fill& fill : fills) {
      rig.mod->table.reset(new AssignmentTable());
      (rig.*fill.fill)(*rig.mod->table, n);
      BonesDeformer& d = rig.Deformer(kMoved);
      for (const Range& r : ranges) {
        SCOPED_TRACE(testing::Message() << (baseline ? "SSE2" : "best") << " kernels, " << fill.name
                                        << " from " << r.first << ", " << r.count << " points");
        EXPECT_EQ(BatchMismatches(d, original, 10, r.first, r.count), 0);
      }
    }
  }

  // An object large enough that the host splits it over several threads, whose ranges meet
  // between points of unrelated bones as often as between points of one run.
  ThreadCount threads(4);
  const int big = kParallelDeformPoints + 4099;
  for (bool runs : {false, true}) {
    SCOPED_TRACE(runs ? "runs" : "entries");
    rig.mod->table.reset(new AssignmentTable());
    if (runs)
      rig.FillRuns(*rig.mod->table, big);
    else
      rig.FillEach(*rig.mod->table, big);
    BonesDeformer& bd = rig.Deformer(kMoved);
    std::unique_ptr<TriObject> tri(CreateNewTriObject());
    tri->mesh.setNumVerts(big);
    for (int i = 0; i < big; ++i) tri->mesh.verts[i] = rig.RandomPoint();
    std::vector<Point3> want(big);
    for (int i = 0; i < big; ++i) want[i] = bd.Map(i, tri->mesh.verts[i]);
    tri->Deform(&bd);
    EXPECT_EQ(std::memcmp(want.data(), tri->mesh.verts.data(), big * sizeof(Point3)), 0);
  }
}

TEST(BonesDeformer, BatchMappingEqualsPointMappingBitForBit) {
  for (int bones : {8, kUnpairedBones}) ExpectBatchMappingEqualsPointMapping(bones);
}

// The batch mapping reads an index copy of the table; whatever happens to the table, the bone
// array or the binding, it must never answer from a copy of something that is no longer so.
TEST(BonesDeformer, BatchMappingFollowsTheTableAndTheBoneArray) {
  RandomRig rig;
  const int n = 200;
  std::vector<Point3> points;
  for (int i = 0; i < n; ++i) points.push_back(rig.RandomPoint());
  auto agrees = [&](BonesDeformer& d) { return BatchMismatches(d, points, 0, 0, n) == 0; };
  // Every entry on bone b alone, so that a stale copy would move the points elsewhere.
  auto allOn = [&](AssignmentTable& t, int b) {
    for (int i = 0; i < t.count; ++i) t.entries[i] = {&rig.mod->bones[b], nullptr, 1.0f, 0.0f};
  };
  rig.mod->table.reset(new AssignmentTable());
  rig.FillRuns(*rig.mod->table, n);
  AssignmentTable& table = *rig.mod->table;
  BonesDeformer& d = rig.Deformer(kMoved);
  EXPECT_TRUE(agrees(d));

  {
    SCOPED_TRACE("edited in place after the deformer was bound");
    allOn(table, 3);
    table.MarkChanged();
    EXPECT_TRUE(agrees(d));
  }
  {
    SCOPED_TRACE("edited in place, then bound again");
    allOn(table, 5);
    table.MarkChanged();
    EXPECT_TRUE(agrees(rig.Deformer(kMoved)));
  }
  {
    SCOPED_TRACE("copied over");
    AssignmentTable other;
    rig.FillRuns(other, n);
    table.CopyFrom(other);
    EXPECT_TRUE(agrees(rig.Deformer(kMoved)));
  }
  {
    SCOPED_TRACE("a new table, where the old one may have lain");
    rig.mod->table.reset();
    rig.mod->table.reset(new AssignmentTable());
    rig.mod->table->Allocate(n);
    allOn(*rig.mod->table, 2);
    rig.mod->table->MarkChanged();
    EXPECT_TRUE(agrees(rig.Deformer(kMoved)));
  }
  {
    SCOPED_TRACE("a new bone array under the same table");
    // The old records stay alive, so the entries that name them are only foreign now.
    std::unique_ptr<BoneRecord[]> old = std::move(rig.mod->bones);
    rig.mod->bones.reset(new BoneRecord[static_cast<size_t>(rig.mod->numBones)]);
    for (int i = 0; i < rig.mod->numBones; ++i) rig.mod->bones[i] = old[i];
    BonesDeformer& rebound = rig.Deformer(kMoved);
    EXPECT_TRUE(agrees(rebound));
    EXPECT_EQ(rebound.Map(0, points[0]), points[0]) << "an entry of the old array moves nothing";
    rig.mod->bones = std::move(old);
  }
  {
    SCOPED_TRACE("two modifiers taking turns with the one deformer");
    RandomRig other;
    other.mod->table.reset(new AssignmentTable());
    other.FillRuns(*other.mod->table, n);
    rig.mod->table.reset(new AssignmentTable());
    rig.FillRuns(*rig.mod->table, n);
    for (int turn = 0; turn < 2; ++turn) {
      EXPECT_TRUE(agrees(rig.Deformer(kMoved)));
      EXPECT_TRUE(agrees(other.Deformer(kMoved)));
    }
  }
}

TEST(BonesDeformer, ValidityIsTheParameterAndTheValidBonesTransforms) {
  const TimeValue between = FrameToTime(5), after = FrameToTime(20);
  struct Case {
    const char* name;
    void (*setup)(Rig&, INode* p, INode* c);
    Interval between, after;
  } cases[] = {
      {"no bones, still parameter", [](Rig&, INode*, INode*) {}, FOREVER, FOREVER},
      {"no bones, animated parameter",
       [](Rig& r, INode*, INode*) {
         r.mod->pblock->SetValue(0, 0, 1.0f);
         r.mod->pblock->SetValue(0, kMoved, 2.0f);
       },
       Interval(between, between), Interval(kMoved, TIME_PosInfinity)},
      {"still bone", [](Rig& r, INode*, INode* c) { r.Pick({c}); }, FOREVER, FOREVER},
      {"animated bone",
       [](Rig& r, INode*, INode* c) {
         r.Pick({c});
         c->SetNodeTM(kMoved, TransMatrix(Point3(0, 5, 10)));
       },
       Interval(between, between), Interval(kMoved, TIME_PosInfinity)},
      {"animated parent of a bone",
       [](Rig& r, INode* p, INode* c) {
         r.Pick({c});
         p->SetNodeTM(kMoved, TransMatrix(Point3(0, 5, 0)));
       },
       Interval(between, between), Interval(kMoved, TIME_PosInfinity)},
      {"animated invalid bone",
       [](Rig& r, INode* p, INode*) {
         r.Pick({p});
         p->SetNodeTM(kMoved, TransMatrix(Point3(0, 5, 0)));
       },
       FOREVER, FOREVER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    INode* p = rig.Node("P", nullptr, {0, 0, 0});
    INode* child = rig.Node("C", p, {0, 0, 10});
    c.setup(rig, p, child);
    EXPECT_EQ(rig.mod->GetValidity(between), c.between);
    EXPECT_EQ(rig.mod->GetValidity(after), c.after);
  }
}
