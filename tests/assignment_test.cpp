// The automatic vertex assignment and the table's records.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "engine/assignment_table.h"
#include "engine/build_assignment.h"
#include "engine/kernel_level.h"
#include "host/parallel.h"
#include "host/scene.h"
#include "tests/support/bones.h"

namespace {

// A bone parallel to Z from z = 0 to z = 10, at distance d from the vertex (0, 0, 5) in one of
// four directions, so that distances are exact.
BoneRecord BoneAt(float d, int direction, INode* node = nullptr) {
  const Point3 offsets[4] = {{d, 0.0f, 0.0f}, {-d, 0.0f, 0.0f}, {0.0f, d, 0.0f}, {0.0f, -d, 0.0f}};
  Point3 o = offsets[direction & 3];
  return Bone(o, o + Point3(0, 0, 10), node);
}

// Linear, with the value y all over the open range 0..1 and falling to 0 just outside it.
void FlatCurve(BoneCurve& c, float y) {
  c.points[0] = {-0.1f, 0.0f};
  c.points[1] = {0.0f, y};
  c.points[2] = {1.0f, y};
  c.points[3] = {1.1f, 0.0f};
}

using Build = AssignmentTable* (*)(BoneRecord*, int, const Point3*, int, int);
struct Builder {
  const char* name;
  Build build;
};
const Builder kBuilders[] = {{"fast", BuildAssignmentTable},
                             {"reference", BuildAssignmentTableReference}};

constexpr int kStamp = 7;

// Runs check on the table each build makes of verts.
template <class Check>
void ForEachBuild(std::vector<BoneRecord>& bones, const std::vector<Point3>& verts, Check check) {
  for (const Builder& b : kBuilders) {
    SCOPED_TRACE(b.name);
    std::unique_ptr<AssignmentTable> table(b.build(bones.data(), static_cast<int>(bones.size()),
                                                   verts.data(), static_cast<int>(verts.size()),
                                                   kStamp));
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->count, static_cast<int>(verts.size()));
    EXPECT_EQ(table->stamp, kStamp);
    check(*table);
  }
}

// The position of an entry's bone in bones, -1 for none.
int IndexOf(const BoneRecord* b, const std::vector<BoneRecord>& bones) {
  return BoneIndexOf(b, bones.data(), static_cast<int>(bones.size()));
}

// Runs the SSE2 kernels, or the processor's best, until the end of the scope.
struct BaselineKernels {
  explicit BaselineKernels(bool on) { UseBaselineKernelsOnly(on); }
  ~BaselineKernels() { UseBaselineKernelsOnly(false); }
};

// Restores the default worker count however the test ends.
struct ThreadCount {
  explicit ThreadCount(int n) { SetWorkerThreads(n); }
  ~ThreadCount() { SetWorkerThreads(0); }
};

}  // namespace

TEST(Assignment, MeshWithoutVerticesGivesAnEmptyStampedTable) {
  std::vector<BoneRecord> bones = {Bone({0, 0, 0}, {0, 0, 10})};
  ForEachBuild(bones, {}, [](const AssignmentTable& t) { EXPECT_EQ(t.Entry(0), nullptr); });
}

TEST(Assignment, VertexWithNoQualifyingBoneHoldsNeither) {
  struct Case {
    const char* name;
    uint8_t valid;
    int32_t curveType;
    Point3 vertex;
  } cases[] = {
      {"bone invalid", 0, Linear, {1, 0, 5}},
      {"before the curve", 1, Linear, {1, 0, -5}},
      {"past the curve", 1, Linear, {1, 0, 15}},
      {"past a smooth curve", 1, Smooth, {1.0f, 0.0f, 11.5f}},
      {"unknown curve type", 1, 7, {1, 0, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<BoneRecord> bones = {Bone({0, 0, 0}, {0, 0, 10})};
    bones[0].valid = c.valid;
    bones[0].curve.type = static_cast<CurveType>(c.curveType);
    ForEachBuild(bones, {c.vertex}, [](const AssignmentTable& t) {
      EXPECT_EQ(t.entries[0].bone0, nullptr);
      EXPECT_EQ(t.entries[0].bone1, nullptr);
      EXPECT_EQ(t.entries[0].weight0, 0.0f);
      EXPECT_EQ(t.entries[0].weight1, 0.0f);
    });
  }
}

TEST(Assignment, BoneEndsQualifyOnlyUnderASmoothCurve) {
  // t = 0, t = 1, the middle, and the middle a long way off: there is no distance limit.
  const std::vector<Point3> verts = {{3, 0, 0}, {3, 0, 10}, {3, 0, 5}, {1e6f, 0.0f, 5.0f}};
  struct Case {
    CurveType type;
    bool endsQualify;
  } cases[] = {{Linear, false}, {Smooth, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type == Linear ? "linear" : "smooth");
    std::vector<BoneRecord> bones = {Bone({0, 0, 0}, {0, 0, 10})};
    bones[0].curve.type = c.type;
    ForEachBuild(bones, verts, [&](const AssignmentTable& t) {
      for (int k = 0; k < t.count; ++k) {
        SCOPED_TRACE(k);
        bool expected = k >= 2 || c.endsQualify;
        EXPECT_EQ(t.entries[k].bone0, expected ? &bones[0] : nullptr);
        EXPECT_EQ(t.entries[k].bone1, nullptr);
        EXPECT_EQ(t.entries[k].weight0, expected ? 1.0f : 0.0f);
        EXPECT_EQ(t.entries[k].weight1, 0.0f);
      }
      // The build refreshed the smooth curve's top line: flat at 1 for the default points.
      if (c.type == Smooth) {
        EXPECT_EQ(bones[0].curve.topY0, 1.0f);
        EXPECT_EQ(bones[0].curve.topY3, 1.0f);
      }
    });
  }
}

TEST(Assignment, DistanceIsToTheBoneLineNotItsSegment) {
  // The vertex lies past the end of the first bone (t = 1.05, still on its curve), 1 from its
  // line but about 1.118 from its end; the second bone is 1.1 away, level with the vertex.
  std::vector<BoneRecord> bones = {Bone({0, 0, 0}, {0, 0, 10}),
                                   Bone({2.1f, 0.0f, 0.0f}, {2.1f, 0.0f, 20.0f})};
  ForEachBuild(bones, {{1.0f, 0.0f, 10.5f}}, [&](const AssignmentTable& t) {
    EXPECT_EQ(t.entries[0].bone0, &bones[0]);
    EXPECT_EQ(t.entries[0].bone1, nullptr) << "not neighbours";
  });
}

TEST(Assignment, TieGoesToTheEarlierBoneAndOnlyParentAndChildPair) {
  Scene scene;
  INode* grand = scene.CreateNode("Grand");
  INode* parent = scene.CreateNode("Parent", nullptr, grand);
  INode* child = scene.CreateNode("Child", nullptr, parent);
  INode* sibling = scene.CreateNode("Sibling", nullptr, parent);
  struct Case {
    const char* name;
    INode* first;
    INode* second;
    bool paired;
  } cases[] = {
      {"parent then child", parent, child, true}, {"child then parent", child, parent, true},
      {"siblings", child, sibling, false},        {"grandparent", grand, child, false},
      {"no nodes", nullptr, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<BoneRecord> bones = {BoneAt(2, 0, c.first), BoneAt(2, 1, c.second)};
    ForEachBuild(bones, {{0, 0, 5}}, [&](const AssignmentTable& t) {
      const VertexAssignment& e = t.entries[0];
      EXPECT_EQ(e.bone0, &bones[0]);
      EXPECT_EQ(e.bone1, c.paired ? &bones[1] : nullptr);
      EXPECT_EQ(e.weight0, c.paired ? 0.5f : 1.0f);
      EXPECT_EQ(e.weight1, c.paired ? 0.5f : 0.0f);
    });
  }
}

TEST(Assignment, OnlyTheTwoNearestAreCandidatesForAPair) {
  Scene scene;
  INode* near = scene.CreateNode("Near");
  INode* neighbour = scene.CreateNode("Neighbour", nullptr, near);
  INode* stranger = scene.CreateNode("Stranger");
  struct Placed {
    float distance;
    INode* node;
    uint8_t valid;
  };
  struct Case {
    const char* name;
    std::vector<Placed> bones;
    int bone0, bone1;  // positions in the array, -1 for none
  } cases[] = {
      {"third nearest is the neighbour",
       {{1, near, 1}, {2, stranger, 1}, {3, neighbour, 1}},
       0,
       -1},
      {"neighbour seen first, displaced later",
       {{3, neighbour, 1}, {1, near, 1}, {2, stranger, 1}},
       1,
       -1},
      {"stranger at the second's distance does not displace it",
       {{1, near, 1}, {2, neighbour, 1}, {2, stranger, 1}},
       0,
       1},
      {"neighbour at the second's distance does not displace it",
       {{1, near, 1}, {2, stranger, 1}, {2, neighbour, 1}},
       0,
       -1},
      {"stranger invalid, the neighbour becomes second",
       {{1, near, 1}, {2, stranger, 0}, {3, neighbour, 1}},
       0,
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<BoneRecord> bones;
    for (size_t i = 0; i < c.bones.size(); ++i) {
      bones.push_back(BoneAt(c.bones[i].distance, static_cast<int>(i), c.bones[i].node));
      bones.back().valid = c.bones[i].valid;
    }
    ForEachBuild(bones, {{0, 0, 5}}, [&](const AssignmentTable& t) {
      EXPECT_EQ(IndexOf(t.entries[0].bone0, bones), c.bone0);
      EXPECT_EQ(IndexOf(t.entries[0].bone1, bones), c.bone1);
    });
  }
}

TEST(Assignment, WeightsAreTheInfluencesScaledToSumToOne) {
  Scene scene;
  INode* parentNode = scene.CreateNode("Parent");
  INode* childNode = scene.CreateNode("Child", nullptr, parentNode);
  // The parent's influence is 1, the child's 0.5; distance picks the order, not the weights.
  struct Case {
    const char* name;
    float parentDistance, childDistance;
  } cases[] = {{"parent nearer", 1, 2}, {"child nearer", 2, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<BoneRecord> bones = {BoneAt(c.parentDistance, 0, parentNode),
                                     BoneAt(c.childDistance, 1, childNode)};
    FlatCurve(bones[1].curve, 0.5f);
    const BoneRecord* nearer = c.parentDistance < c.childDistance ? &bones[0] : &bones[1];
    ForEachBuild(bones, {{0, 0, 5}}, [&](const AssignmentTable& t) {
      const VertexAssignment& e = t.entries[0];
      ASSERT_EQ(e.bone0, nearer);
      ASSERT_NE(e.bone1, nullptr);
      float parentWeight = e.bone0 == &bones[0] ? e.weight0 : e.weight1;
      float childWeight = e.bone0 == &bones[1] ? e.weight0 : e.weight1;
      EXPECT_FLOAT_EQ(parentWeight, 2.0f / 3.0f);
      EXPECT_FLOAT_EQ(childWeight, 1.0f / 3.0f);
    });
  }
}

TEST(Assignment, InfluencesSummingToZeroGiveEvenWeights) {
  struct Case {
    const char* name;
    bool hasA, hasB;
    float iA, iB;
    float w0, w1;
  } cases[] = {
      {"no bone", false, false, 0, 0, 0, 0},
      {"one bone of no influence", true, false, 0, 0, 1, 0},
      {"two bones of no influence", true, true, 0, 0, 0.5f, 0.5f},
      {"two bones cancelling", true, true, 1, -1, 0.5f, 0.5f},
      {"one bone", true, false, 0.25f, 0, 1, 0},
      {"two bones", true, true, 3, 1, 0.75f, 0.25f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    float w0 = -1, w1 = -1;
    SlotWeights(c.hasA, c.hasB, c.iA, c.iB, w0, w1);
    EXPECT_EQ(w0, c.w0);
    EXPECT_EQ(w1, c.w1);
  }

  // The builds use the same rule: a neighbour pair whose curves give 1 and -1.
  Scene scene;
  INode* parentNode = scene.CreateNode("Parent");
  INode* childNode = scene.CreateNode("Child", nullptr, parentNode);
  std::vector<BoneRecord> bones = {BoneAt(1, 0, parentNode), BoneAt(2, 1, childNode)};
  FlatCurve(bones[1].curve, -1.0f);
  ForEachBuild(bones, {{0, 0, 5}}, [&](const AssignmentTable& t) {
    EXPECT_EQ(t.entries[0].bone1, &bones[1]);
    EXPECT_EQ(t.entries[0].weight0, 0.5f);
    EXPECT_EQ(t.entries[0].weight1, 0.5f);
  });
}

TEST(Assignment, ZeroLengthBoneNeverTakesASlot) {
  // Right on the vertex and with a smooth curve, which would take a NaN position.
  std::vector<BoneRecord> bones = {Bone({0, 0, 5}, {0, 0, 5}), BoneAt(3, 0)};
  bones[0].curve.type = Smooth;
  ASSERT_EQ(bones[0].restLength, 0.0f);
  ForEachBuild(bones, {{0, 0, 5}, {0, 0, 50}}, [&](const AssignmentTable& t) {
    EXPECT_EQ(t.entries[0].bone0, &bones[1]);
    EXPECT_EQ(t.entries[0].bone1, nullptr);
    EXPECT_EQ(t.entries[1].bone0, nullptr) << "out of the other bone's reach";
  });
}

// Makes every smooth curve's top line wrong, so that a build that failed to refresh it shows.
void SpoilTopLines(std::vector<BoneRecord>& bones) {
  for (BoneRecord& b : bones) b.curve.topY0 = b.curve.topY3 = -9.0f;
}

// A scene of many bones, close together so that most vertices have several candidates: linear
// and smooth curves, unknown curve types, invalid and zero-length bones, exact duplicates that
// tie, and parent links so that pairs form. Vertices include the bones' ends (t = 0 and 1).
TEST(Assignment, FastBuildMatchesTheReferenceBitForBit) {
  std::mt19937 rng(20240611);
  std::uniform_real_distribution<float> coord(-10.0f, 10.0f);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  Scene scene;
  std::vector<INode*> nodes;
  const int numBones = 60;
  for (int i = 0; i < numBones; ++i) {
    INode* parent = i > 0 && unit(rng) < 0.8f ? nodes[rng() % nodes.size()] : nullptr;
    nodes.push_back(scene.CreateNode("B", nullptr, parent));
  }
  std::vector<BoneRecord> bones;
  for (int i = 0; i < numBones; ++i) {
    if (i % 10 == 9) {  // an exact copy of the previous bone, on its own node
      bones.push_back(bones.back());
      bones.back().node = nodes[i];
      continue;
    }
    Point3 start(coord(rng), coord(rng), coord(rng));
    Point3 end = i % 17 == 5 ? start : Point3(coord(rng), coord(rng), coord(rng));
    bones.push_back(Bone(start, end, nodes[i]));
    if (unit(rng) < 0.15f) bones.back().valid = 0;
    BoneCurve& c = bones.back().curve;
    float r = unit(rng);
    if (r < 0.3f) continue;  // default linear
    float xs[4] = {unit(rng) * 1.6f - 0.3f, unit(rng) * 1.6f - 0.3f, unit(rng) * 1.6f - 0.3f,
                   unit(rng) * 1.6f - 0.3f};
    std::sort(xs, xs + 4);
    for (int p = 0; p < 4; ++p) c.points[p] = {xs[p], unit(rng)};
    c.type = r < 0.55f ? Linear : (r < 0.95f ? Smooth : static_cast<CurveType>(3));
  }
  std::vector<Point3> verts;
  for (const BoneRecord& b : bones) {
    verts.push_back(b.restStart);
    verts.push_back(b.restEnd);
  }
  while (verts.size() < 4099) verts.push_back(Point3(coord(rng), coord(rng), coord(rng)) * 1.2f);

  SpoilTopLines(bones);
  std::unique_ptr<AssignmentTable> expected(BuildAssignmentTableReference(
      bones.data(), numBones, verts.data(), static_cast<int>(verts.size()), kStamp));
  int pairs = 0, singles = 0;
  for (int k = 0; k < expected->count; ++k) {
    const VertexAssignment& e = expected->entries[k];
    int i0 = IndexOf(e.bone0, bones), i1 = IndexOf(e.bone1, bones);
    if (i1 >= 0) {
      ++pairs;
      ASSERT_GE(i0, 0);
      ASSERT_NE(i0, i1);
      EXPECT_TRUE(e.bone0->IsParentOf(*e.bone1) || e.bone1->IsParentOf(*e.bone0));
      EXPECT_NEAR(e.weight0 + e.weight1, 1.0f, 1e-5f * (std::fabs(e.weight0) + 1));
    } else if (i0 >= 0) {
      ++singles;
      EXPECT_EQ(e.weight0, 1.0f);
      EXPECT_EQ(e.weight1, 0.0f);
    } else {
      EXPECT_EQ(e.weight0, 0.0f);
    }
    if (i0 >= 0) {
      EXPECT_TRUE(e.bone0->valid);
    }
  }
  ASSERT_GT(pairs, 50) << "the scene should exercise the pair rule";
  ASSERT_GT(singles, 50);

  // Counts off the four- and eight-wide blocks, and one large enough to be split over the
  // workers; the processor's own kernels and the SSE2 ones.
  for (bool baseline : {false, true}) {
    BaselineKernels kernels(baseline);
    for (int threads : {1, 4}) {
      ThreadCount workers(threads);
      for (int n : {1, 7, 9, 203, 4099}) {
        SCOPED_TRACE(testing::Message() << (baseline ? "SSE2" : "best") << " kernels, " << threads
                                        << " threads, " << n << " vertices");
        SpoilTopLines(bones);
        std::unique_ptr<AssignmentTable> want(
            BuildAssignmentTableReference(bones.data(), numBones, verts.data(), n, kStamp));
        SpoilTopLines(bones);
        std::unique_ptr<AssignmentTable> got(
            BuildAssignmentTable(bones.data(), numBones, verts.data(), n, kStamp));
        ASSERT_EQ(got->count, n);
        EXPECT_EQ(got->stamp, kStamp);
        if (std::memcmp(got->entries, want->entries, n * sizeof(VertexAssignment)) == 0) continue;
        for (int k = 0; k < n; ++k) {
          if (std::memcmp(&got->entries[k], &want->entries[k], sizeof(VertexAssignment)) != 0) {
            ADD_FAILURE() << "first difference at entry " << k;
            break;
          }
        }
      }
    }
  }
}

TEST(AssignmentRecords, StoredFormNamesBonesByPosition) {
  BoneRecord bones[3];
  BoneRecord other;
  VertexAssignment e{&bones[2], nullptr, 0.25f, 0.75f};
  StoredAssignment s = e.ToStored(bones, 3);
  EXPECT_EQ(s.boneIndex0, 2);
  EXPECT_EQ(s.boneIndex1, -1);
  EXPECT_EQ(s.weight0, 0.25f);
  EXPECT_EQ(s.weight1, 0.75f);
  EXPECT_EQ((VertexAssignment{&other, &bones[0], 0, 0}.ToStored(bones, 3).boneIndex0), -1)
      << "a record of another array";

  struct Case {
    int32_t index;
    int expected;
  } cases[] = {{0, 0}, {2, 2}, {3, -1}, {-1, -1}, {-2, -1}, {INT_MIN, -1}, {INT_MAX, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    VertexAssignment back{&other, &other, 0, 0};
    back.FromStored(StoredAssignment{c.index, 1, 0.5f, -0.5f}, bones, 3);
    EXPECT_EQ(BoneIndexOf(back.bone0, bones, 3), c.expected);
    EXPECT_EQ(c.expected < 0, back.bone0 == nullptr);
    EXPECT_EQ(back.bone1, &bones[1]);
    EXPECT_EQ(back.weight0, 0.5f);
    EXPECT_EQ(back.weight1, -0.5f);
  }
}

TEST(AssignmentRecords, CopyKeepsItsOwnStampAndEntries) {
  BoneRecord bones[2];
  AssignmentTable source;
  source.Allocate(2);
  source.stamp = 5;
  source.entries[0] = {&bones[0], &bones[1], 0.5f, 0.5f};
  source.entries[1] = {nullptr, nullptr, 0, 0};
  AssignmentTable copy;
  copy.Allocate(9);
  copy.stamp = 11;
  copy.CopyFrom(source);
  EXPECT_EQ(copy.stamp, 11);
  ASSERT_EQ(copy.count, 2);
  ASSERT_NE(copy.entries, source.entries);
  EXPECT_EQ(std::memcmp(copy.entries, source.entries, 2 * sizeof(VertexAssignment)), 0);
  source.entries[0].weight0 = 1;
  EXPECT_EQ(copy.entries[0].weight0, 0.5f);
  EXPECT_EQ(copy.Entry(2), nullptr);

  copy.CopyFrom(AssignmentTable());
  EXPECT_EQ(copy.count, 0);
  EXPECT_EQ(copy.entries, nullptr);
}

TEST(AssignmentRecords, IndexCopyIsKeptOnlyWhileNothingChanged) {
  BoneRecord bones[3];
  BoneRecord other;
  AssignmentTable table;
  table.Allocate(4);
  table.entries[0] = {&bones[0], &bones[2], 0.25f, 0.75f};
  table.entries[1] = {nullptr, &bones[1], 0.5f, 0.5f};
  table.entries[2] = {&other, nullptr, 1.0f, 0.0f};
  table.entries[3] = {nullptr, nullptr, 0.0f, 0.0f};
  table.MarkChanged();
  auto matches = [&](const IndexedAssignments* copy) {
    if (copy->count != table.count) return false;
    for (int k = 0; k < table.count; ++k) {
      StoredAssignment want = table.entries[k].ToStored(bones, 3), got = copy->Stored(k);
      // Two bones, lower index first, each with its weight.
      if (want.boneIndex0 >= 0 && want.boneIndex1 >= 0 && want.boneIndex1 < want.boneIndex0) {
        std::swap(want.boneIndex0, want.boneIndex1);
        std::swap(want.weight0, want.weight1);
      }
      if (std::memcmp(&got, &want, sizeof want) != 0) return false;
      const uint16_t slot =
          copy->pairSlots != nullptr ? copy->pairSlots[k] : IndexedAssignments::kNoPair;
      if (want.boneIndex0 < 0 || want.boneIndex1 < 0) {
        if (slot != IndexedAssignments::kNoPair) return false;
      } else if (slot >= copy->pairList.size() || copy->pairList[slot] != copy->pairs[k]) {
        return false;
      }
    }
    return true;
  };
  const IndexedAssignments* copy = table.Indexed(bones, 3);
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(matches(copy));
  EXPECT_EQ(table.IndexedIfCurrent(bones, 3), copy);
  EXPECT_EQ(table.Indexed(bones, 3), copy) << "kept, not made again";
  EXPECT_EQ(table.IndexedIfCurrent(bones, 2), nullptr) << "another bone count";
  EXPECT_EQ(table.IndexedIfCurrent(&other, 1), nullptr) << "another bone array";
  // More bones than the halves of a word tell apart from none: no copy (the mapping then goes
  // point by point), rather than one that names the wrong bones.
  std::vector<BoneRecord> many(IndexedAssignments::kMostBones + 1);
  EXPECT_NE(table.Indexed(many.data(), IndexedAssignments::kMostBones), nullptr);
  EXPECT_EQ(table.Indexed(many.data(), IndexedAssignments::kMostBones + 1), nullptr);
  EXPECT_EQ(table.IndexedIfCurrent(many.data(), IndexedAssignments::kMostBones), nullptr);
  ASSERT_NE(table.Indexed(bones, 3), nullptr);
  EXPECT_TRUE(matches(table.IndexedIfCurrent(bones, 3)));

  // Every kind of change moves the revision on and drops the copy.
  AssignmentTable source;
  source.Allocate(4);
  for (int k = 0; k < 4; ++k) source.entries[k] = {&bones[1], nullptr, 1.0f, 0.0f};
  struct Change {
    const char* name;
    void (*apply)(AssignmentTable& t, AssignmentTable& source);
  } changes[] = {
      {"edit in place",
       [](AssignmentTable& t, AssignmentTable&) {
         std::swap(t.entries[0].bone0, t.entries[0].bone1);
         t.MarkChanged();
       }},
      {"copy", [](AssignmentTable& t, AssignmentTable& source) { t.CopyFrom(source); }},
      {"allocate",
       [](AssignmentTable& t, AssignmentTable&) {
         t.Allocate(2);
         t.entries[0] = t.entries[1] = {nullptr, nullptr, 0.0f, 0.0f};
         t.MarkChanged();
       }},
      {"release", [](AssignmentTable& t, AssignmentTable&) { t.Release(); }},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    table.Indexed(bones, 3);
    const uint64_t before = table.Revision();
    c.apply(table, source);
    EXPECT_NE(table.Revision(), before);
    EXPECT_EQ(table.IndexedIfCurrent(bones, 3), nullptr);
    const IndexedAssignments* again = table.Indexed(bones, 3);
    ASSERT_NE(again, nullptr) << "even an empty table has a copy to hand out";
    EXPECT_TRUE(matches(again));
  }
  AssignmentTable fresh;
  EXPECT_NE(fresh.Revision(), table.Revision()) << "no two tables share a revision";
}

// Each pair of bones gets one place, whichever bone comes first; a table of more pairs than the
// mapping holds side by side, or of more bones than it looks pairs up among, gets none.
TEST(AssignmentRecords, IndexCopyNumbersEachPairOnce) {
  std::vector<BoneRecord> bones(IndexedAssignments::kMostPairBones + 1);
  AssignmentTable table;
  auto fillPairs = [&](int pairs) {
    table.Allocate(2 * pairs + 1);
    int k = 0;
    for (int a = 0; k < 2 * pairs; ++a) {
      for (int b = a + 1; b < 100 && k < 2 * pairs; ++b, k += 2) {
        table.entries[k] = {&bones[a], &bones[b], 0.25f, 0.75f};
        table.entries[k + 1] = {&bones[b], &bones[a], 0.75f, 0.25f};
      }
    }
    table.entries[k] = {&bones[3], nullptr, 1.0f, 0.0f};
    table.MarkChanged();
  };
  fillPairs(IndexedAssignments::kMostPairs);
  const IndexedAssignments* copy = table.Indexed(bones.data(), 100);
  ASSERT_NE(copy->pairSlots, nullptr);
  EXPECT_EQ(copy->pairList.size(), size_t{IndexedAssignments::kMostPairs});
  for (int k = 0; k < table.count - 1; k += 2) {
    ASSERT_EQ(copy->pairSlots[k], copy->pairSlots[k + 1]) << k;
    ASSERT_EQ(copy->Stored(k).weight0, 0.25f) << k;
    ASSERT_EQ(copy->Stored(k + 1).weight0, 0.25f) << k;
  }
  EXPECT_EQ(copy->pairSlots[table.count - 1], IndexedAssignments::kNoPair);

  // Over several of the ranges the numbering splits a large table into, pairs are still
  // numbered in the order first met, once each.
  const int many = 3 * (1 << 16) + 5;
  table.Allocate(many);
  for (int k = 0; k < many; ++k) {
    // A new pair every 500 entries, some across a range's end, and now and then the first.
    const int q = k % 1000 == 999 ? 0 : k / 500;
    table.entries[k] = {&bones[50 + q / 50], &bones[q % 50], 0.5f, 0.5f};
  }
  table.MarkChanged();
  copy = table.Indexed(bones.data(), 100);
  ASSERT_NE(copy->pairSlots, nullptr);
  std::vector<uint32_t> firstMet;
  for (int k = 0; k < many; ++k) {
    ASSERT_EQ(copy->pairList[copy->pairSlots[k]], copy->pairs[k]) << k;
    if (std::find(firstMet.begin(), firstMet.end(), copy->pairs[k]) == firstMet.end())
      firstMet.push_back(copy->pairs[k]);
  }
  EXPECT_EQ(copy->pairList, firstMet);

  // No two-bone entry: nothing numbered.
  table.Allocate(3);
  for (int k = 0; k < 3; ++k) table.entries[k] = {&bones[k], nullptr, 1.0f, 0.0f};
  table.MarkChanged();
  EXPECT_EQ(table.Indexed(bones.data(), 100)->pairSlots, nullptr);

  fillPairs(IndexedAssignments::kMostPairs + 1);
  copy = table.Indexed(bones.data(), 100);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->pairSlots, nullptr);
  EXPECT_TRUE(copy->pairList.empty());

  fillPairs(3);
  copy = table.Indexed(bones.data(), IndexedAssignments::kMostPairBones + 1);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->pairSlots, nullptr);
  EXPECT_NE(table.Indexed(bones.data(), IndexedAssignments::kMostPairBones)->pairSlots, nullptr);
}
