// The host scene: transform controllers, the node tree, references and notifications.
#include "host/scene.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <iterator>
#include <numbers>
#include <ostream>
#include <vector>

#include "host/parallel.h"

// Readable failure messages; gtest finds these by argument-dependent lookup.
void PrintTo(const Point3& p, std::ostream* os) {
  *os << "(" << p.x << ", " << p.y << ", " << p.z << ")";
}
// The ends print as raw tick counts, so frame 10 shows as 1600, and an infinite end shows as the
// number that stands for it.
void PrintTo(const Interval& iv, std::ostream* os) {
  *os << "[" << iv.Start() << ", " << iv.End() << "]";
}

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr TimeValue kNegInf = TIME_NegInfinity;
constexpr TimeValue kPosInf = TIME_PosInfinity;
// Points are row vectors: a test writes point * matrix, and the leftmost matrix of a product acts
// first.
const Point3 kX(1.0f, 0.0f, 0.0f), kY(0.0f, 1.0f, 0.0f), kZ(0.0f, 0.0f, 1.0f);

// Times are in ticks, 160 to a frame. A quarter of the way from frame 10 to frame 20 is therefore
// F(10) + 400.
constexpr TimeValue F(int frame) { return FrameToTime(frame); }

::testing::AssertionResult Near(const Point3& a, const Point3& b, float tol = 1e-4f) {
  // The tolerance is absolute and applies to each component on its own. A NaN component makes its
  // comparison false, so it counts as a mismatch.
  if (std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol && std::fabs(a.z - b.z) <= tol)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs ("
                                       << b.x << ", " << b.y << ", " << b.z << ")";
}

::testing::AssertionResult Near(const Matrix3& a, const Matrix3& b, float tol = 1e-4f) {
  // Four rows: the three axes, then the translation in the last. The first row that differs ends
  // the comparison.
  for (int i = 0; i < 4; ++i) {
    ::testing::AssertionResult r = Near(a[i], b[i], tol);
    // Streaming into the failed result keeps the two points it already names and adds the row, so
    // the message tells an axis from a translation.
    if (!r) return r << " in row " << i;
  }
  return ::testing::AssertionSuccess();
}

Matrix3 RotZ(float angle) { return RotAngleAxisMatrix(kZ, angle); }
Matrix3 Trans(float x, float y, float z) { return TransMatrix(Point3(x, y, z)); }
// The cast is unchecked, so this may only be used on a node whose controller is a PRSControl. A
// node given another controller, such as OffsetControl further down, must be cast to that type
// instead.
PRSControl* Prs(INode* node) { return static_cast<PRSControl*>(node->GetTMController()); }

// Holds targets in numbered slots and records every message that reaches it. It can answer
// REF_STOP, let go of a target that announces its deletion, and report its own destruction.
template <class Base>
class Recorder : public Base {
 public:
  // One message as it arrived. The part is copied at that moment, though the handler receives it
  // by reference. The sender may be deleted afterwards, so its pointer is good for comparing but
  // not for following.
  struct Heard {
    ReferenceTarget* from;
    Interval interval;
    PartID part;
    RefMessage message;
  };

  // The number of slots is fixed here. The super class is what the class filter of
  // NotifyDependents is tested against, and a null flag means that nobody wants to know about the
  // destruction.
  explicit Recorder(int numRefs = 1, SClass_ID sclass = 0x1234, bool* destroyed = nullptr)
      : slots(static_cast<size_t>(numRefs), nullptr), sclass_(sclass), destroyed_(destroyed) {}
  // The flag belongs to the test and must outlive the recorder, which may be deleted by whoever
  // drops the last reference to it.
  ~Recorder() override {
    if (destroyed_ != nullptr) *destroyed_ = true;
  }

  SClass_ID SuperClassID() override { return sclass_; }
  int NumRefs() override { return static_cast<int>(slots.size()); }
  RefTargetHandle GetReference(int i) override {
    return i >= 0 && i < NumRefs() ? slots[static_cast<size_t>(i)] : nullptr;
  }
  // Only stores the pointer. The target's list of dependents is kept by MakeRefByID and
  // DeleteReference, so tests make and drop references through those and never call this directly.
  void SetReference(int i, RefTargetHandle t) override {
    if (i >= 0 && i < NumRefs()) slots[static_cast<size_t>(i)] = t;
  }
  RefResult NotifyRefChanged(Interval iv, RefTargetHandle from, PartID& part,
                             RefMessage message) override {
    // Recording comes first, so a message counts as heard whatever the recorder then does or
    // answers.
    heard.push_back({from, iv, part, message});
    // Letting go here changes the target's dependents while it is still telling them about its
    // deletion, which is the case this switch exists to exercise.
    if (message == REFMSG_TARGET_DELETED && dropOnDelete) {
      // The same target may sit in several slots, so the scan goes through all of them and does
      // not stop at the first match.
      for (int i = 0; i < NumRefs(); ++i) {
        // The explicit this is needed because the base class is a template parameter; without it
        // the compiler would not look for DeleteReference there.
        if (GetReference(i) == from) this->DeleteReference(i);
      }
    }
    return answer;
  }

  // Matches the sender by address only, so it can still be asked about a target that has since
  // been deleted.
  int Count(RefMessage message, const ReferenceTarget* from) const {
    int n = 0;
    for (const Heard& h : heard) n += h.message == message && h.from == from ? 1 : 0;
    return n;
  }
  // Compares addresses without following them, so a test can check that no slot still names a
  // target that is gone.
  bool Names(const ReferenceTarget* t) const {
    for (const ReferenceTarget* s : slots) {
      if (s == t) return true;
    }
    return false;
  }

  // Plain pointers that the vector does not delete. A target goes when its last reference is
  // dropped through the base class.
  std::vector<ReferenceTarget*> slots;
  std::vector<Heard> heard;
  // Returned for each message. Setting it to REF_STOP keeps a change from travelling on to this
  // recorder's own dependents.
  RefResult answer = REF_SUCCEED;
  bool dropOnDelete = false;

 private:
  SClass_ID sclass_;
  bool* destroyed_;
};

using Holder = Recorder<ReferenceMaker>;
using Probe = Recorder<ReferenceTarget>;

// A scene object that reports its destruction. Unlike in Recorder the flag is required, as the
// destructor writes through it without a check.
class TrackedObject : public HelperObject {
 public:
  explicit TrackedObject(bool* destroyed) : destroyed_(destroyed) {}
  ~TrackedObject() override { *destroyed_ = true; }

 private:
  bool* destroyed_;
};

}  // namespace

// Keys at frames 10 and 20: position (0,0,0) to (10,-20,30), rotation none to a quarter turn
// about z, scale (1,1,1) to (3,1,1).
TEST(Controller, KeysInterpolateBetweenAndHoldOutside) {
  Scene scene;
  INode* node = scene.CreateNode("N");
  PRSControl* prs = Prs(node);
  prs->SetPositionKey(F(10), Point3(0, 0, 0));
  prs->SetPositionKey(F(20), Point3(10, -20, 30));
  prs->SetRotationKey(F(10), Quat());
  prs->SetRotationKey(F(20), QFromAngAxis(kPi / 2, kZ));
  prs->SetScaleKey(F(10), Point3(1, 1, 1));
  prs->SetScaleKey(F(20), Point3(3, 1, 1));

  struct Case {
    const char* name;
    TimeValue t;
    Point3 pos;
    float angle;
    Point3 scale;
  };
  const Point3 one(1, 1, 1);
  const Case cases[] = {
      {"long before", kNegInf, Point3(0, 0, 0), 0.0f, one},
      {"before the first key", F(0), Point3(0, 0, 0), 0.0f, one},
      {"on the first key", F(10), Point3(0, 0, 0), 0.0f, one},
      // A quarter of the way the slerp is at 22.5 degrees; a normalised lerp would not be.
      {"quarter way", F(10) + 400, Point3(2.5f, -5.0f, 7.5f), kPi / 8, Point3(1.5f, 1.0f, 1.0f)},
      {"halfway", F(15), Point3(5, -10, 15), kPi / 4, Point3(2, 1, 1)},
      {"on the last key", F(20), Point3(10, -20, 30), kPi / 2, Point3(3, 1, 1)},
      {"after the last key", F(90), Point3(10, -20, 30), kPi / 2, Point3(3, 1, 1)},
      {"long after", kPosInf, Point3(10, -20, 30), kPi / 2, Point3(3, 1, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Scale, then rotation, then translation. Halfway, (1,0,0) is scaled to (2,0,0), turned 45
    // degrees to about (1.414,1.414,0) and moved to about (6.414,-8.586,15).
    const Matrix3 expected = ScaleMatrix(c.scale) * RotZ(c.angle) * TransMatrix(c.pos);
    EXPECT_TRUE(Near(node->GetNodeTM(c.t), expected));
    // The node sits directly under the root, whose transform is the identity, so its local and
    // world transforms are the same.
    EXPECT_TRUE(Near(node->GetLocalTM(c.t), expected));
  }
  EXPECT_TRUE(Near(kX * node->GetNodeTM(F(20)), Point3(10, -17, 30)))
      << "scaled to (3,0,0), turned to (0,3,0), then moved";
}

TEST(Controller, ValidityIsTheRunOverWhichTheTransformHolds) {
  Scene scene;
  // Position keys: 10 at 0, 20 and 30 both at 1 (a hold), 40 at 2, 50 at 3, all along x.
  INode* moving = scene.CreateNode("Moving");
  // The keys at 20 and 30 share a value, so the track is at rest between them and moving in the
  // segments on either side.
  const int frames[] = {10, 20, 30, 40, 50};
  const float xs[] = {0, 1, 1, 2, 3};
  for (int i = 0; i < 5; ++i) Prs(moving)->SetPositionKey(F(frames[i]), Point3(xs[i], 0.0f, 0.0f));
  INode* turning = scene.CreateNode("Turning");
  Prs(turning)->SetRotationKey(F(10), Quat());
  Prs(turning)->SetRotationKey(F(20), QFromAngAxis(kPi / 2, kZ));
  INode* growing = scene.CreateNode("Growing");
  Prs(growing)->SetScaleKey(F(10), Point3(1, 1, 1));
  Prs(growing)->SetScaleKey(F(20), Point3(2, 2, 2));
  INode* still = scene.CreateNode("Still");

  struct Case {
    const char* name;
    INode* node;
    TimeValue t;
    Interval expected;
  };
  // A moving value holds only for the tick asked about. A resting one reports its whole run, which
  // starts or ends on a key: at frame 25 that is 20 to 30. Frame 50 is the last key, so its run
  // goes on for ever, but it does not reach back into the segment from 40, which moves.
  const Case cases[] = {
      {"before the first key", moving, F(0), Interval(kNegInf, F(10))},
      {"on the first key", moving, F(10), Interval(kNegInf, F(10))},
      {"between different keys", moving, F(15), Interval(F(15), F(15))},
      {"on the key that starts a hold", moving, F(20), Interval(F(20), F(30))},
      {"between equal keys", moving, F(25), Interval(F(20), F(30))},
      {"on a key between moving segments", moving, F(40), Interval(F(40), F(40))},
      {"on the last key", moving, F(50), Interval(F(50), kPosInf)},
      {"after the last key", moving, F(60), Interval(F(50), kPosInf)},
      {"no keys", still, F(25), FOREVER},
      {"rotation between keys", turning, F(15), Interval(F(15), F(15))},
      {"rotation after its keys", turning, F(30), Interval(F(20), kPosInf)},
      {"scale between keys", growing, F(12), Interval(F(12), F(12))},
      {"scale before its keys", growing, F(5), Interval(kNegInf, F(10))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // GetNodeTM narrows the interval it is given, so it has to start at FOREVER for the result to
    // be the transform's own validity.
    Interval valid = FOREVER;
    c.node->GetNodeTM(c.t, &valid);
    EXPECT_EQ(valid, c.expected);
  }

  // The track holds from 20 to 30 and the caller asks for 22 to 100; what is left is the overlap,
  // 22 to 30.
  Interval narrowed(F(22), F(100));
  moving->GetNodeTM(F(25), &narrowed);
  EXPECT_EQ(narrowed, Interval(F(22), F(30))) << "the interval given is narrowed, not replaced";
}

// Step keys hold each value until the tick before the next key; a Hermite track moves inside
// its segments (tangents per second: 3 leaving 0 and none reaching 1, so 0.875 half way) and
// holds outside them. Keys added to a Hermite track get flat tangents, as does the key after.
TEST(Controller, StepAndHermiteTracksHoldAndMoveAsTheirKeysSay) {
  PositionTrack step(Point3(0.0f, 0.0f, 0.0f));
  step.SetKey(F(10), Point3(1, 0, 0));
  step.SetKey(F(40), Point3(2, 0, 0));
  step.SetInterpolation(KeyInterp::kStep);
  PositionTrack cubic(Point3(0.0f, 0.0f, 0.0f));
  // The segment lasts 30 frames, which is one second, so the tangents apply unscaled. Half way,
  // the leaving tangent adds 0.125 * 3 = 0.375 and the end value adds 0.5 * 1, giving 0.875.
  cubic.SetKey(0, Point3(0, 0, 0));
  cubic.SetKey(F(30), Point3(1, 0, 0));
  ASSERT_TRUE(
      cubic.SetHermite({Point3(0, 0, 0), Point3(0, 0, 0)}, {Point3(3, 0, 0), Point3(0, 0, 0)}));
  struct Case {
    const char* name;
    const PositionTrack* track;
    TimeValue t;
    float x;
    Interval valid;
  };
  // Before its first key a step track already has that key's value, so the run covers both the
  // time before frame 10 and the stretch up to one tick short of frame 40. The default of 0 given
  // to the constructor does not show once there are keys.
  const Case cases[] = {
      {"step before its keys", &step, F(0), 1, Interval(kNegInf, F(40) - 1)},
      {"step between keys", &step, F(39), 1, Interval(kNegInf, F(40) - 1)},
      {"step on its last key", &step, F(40), 2, Interval(F(40), kPosInf)},
      {"hermite half way", &cubic, F(15), 0.875f, Interval(F(15), F(15))},
      {"hermite after its keys", &cubic, F(45), 1, Interval(F(30), kPosInf)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Interval valid = FOREVER;
    EXPECT_NEAR(c.track->Value(c.t, valid).x, c.x, 1e-6f);
    EXPECT_EQ(valid, c.valid);
  }
  // The tangent lists must match the keys in number, one incoming and one outgoing each; otherwise
  // the call reports failure.
  EXPECT_FALSE(cubic.SetHermite({Point3(0, 0, 0)}, {Point3(0, 0, 0)})) << "one pair, two keys";
  // The new key goes in front of the others, so the tangent lists have to grow at the front as
  // well or they would pair with the wrong keys.
  cubic.SetKey(-F(30), Point3(0, 0, 0));
  ASSERT_EQ(cubic.InTangents().size(), 3u);
  Interval valid = FOREVER;
  // Both ends of the new segment are 0, so only a tangent could move the middle. A slope of 3 left
  // at either end would show as 0.375 or -0.375.
  EXPECT_NEAR(cubic.Value(-F(15), valid).x, 0.0f, 1e-6f) << "flat between the new key and 0";
}

// A node's world validity is the overlap of its own with those of all its ancestors, since a
// change in any of them moves it. Descendants do not count.
TEST(Controller, ChildValidityShrinksToItsAnimatedAncestors) {
  Scene scene;
  // Parent moves between frames 10 and 20, child turns between 30 and 40, grandchild is still.
  INode* parent = scene.CreateNode("Parent");
  INode* child = scene.CreateNode("Child", nullptr, parent);
  INode* grandchild = scene.CreateNode("Grandchild", nullptr, child);
  Prs(parent)->SetPositionKey(F(10), Point3(0, 0, 0));
  Prs(parent)->SetPositionKey(F(20), Point3(6, 0, 0));
  Prs(child)->SetRotationKey(F(30), Quat());
  Prs(child)->SetRotationKey(F(40), QFromAngAxis(kPi / 2, kZ));

  struct Case {
    const char* name;
    INode* node;
    TimeValue t;
    Interval expected;
  };
  // At frame 25 the parent is at rest from 20 on and the child until 30, so the overlap is 20 to
  // 30. The grandchild has no keys and takes nothing away.
  const Case cases[] = {
      {"all at rest before", grandchild, F(5), Interval(kNegInf, F(10))},
      {"parent moving", grandchild, F(15), Interval(F(15), F(15))},
      {"between the two animations", grandchild, F(25), Interval(F(20), F(30))},
      {"child turning", grandchild, F(35), Interval(F(35), F(35))},
      {"all at rest after", grandchild, F(50), Interval(F(40), kPosInf)},
      {"child, parent moving", child, F(12), Interval(F(12), F(12))},
      {"parent unaffected by its child", parent, F(35), Interval(F(20), kPosInf)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Interval valid = FOREVER;
    c.node->GetNodeTM(c.t, &valid);
    EXPECT_EQ(valid, c.expected);
  }
  // Half way through the parent's move from 0 to 6. The child has not begun to turn, so the
  // parent's 3 arrives unchanged.
  EXPECT_TRUE(Near(grandchild->GetNodeTM(F(15)).GetTrans(), Point3(3, 0, 0)));
}

TEST(SetNodeTM, HoldsAtThatTimeUnderAnAnimatedParentAndFollowsItElsewhere) {
  Scene scene;
  // The parent turns a quarter about z and moves 10 along x between frames 0 and 30.
  INode* parent = scene.CreateNode("Parent");
  Prs(parent)->SetPositionKey(F(0), Point3(0, 0, 0));
  Prs(parent)->SetPositionKey(F(30), Point3(10, 0, 0));
  Prs(parent)->SetRotationKey(F(0), Quat());
  Prs(parent)->SetRotationKey(F(30), QFromAngAxis(kPi / 2, kZ));
  INode* child = scene.CreateNode("Child", nullptr, parent);

  // Tilted about x, two units along the parent's y.
  const Matrix3 offset = RotAngleAxisMatrix(kX, 0.5f) * Trans(0, 2, 0);
  // A child's world transform is its local one times its parent's, so giving it this one at frame
  // 15 should leave it with a local transform equal to the offset.
  const Matrix3 tm = offset * parent->GetNodeTM(F(15));
  child->SetNodeTM(F(15), tm);

  // The child's local transform is the same at all times, so it agrees with the matrix given at
  // frame 15 and is carried along by the parent at the other frames checked below.
  EXPECT_TRUE(Near(child->GetNodeTM(F(15)), tm));
  // At frame 15 the parent is turned 45 degrees at (5,0,0).
  const float h = std::sqrt(2.0f);
  // The offset's (0,2,0) turns by 45 degrees to (-h, h, 0), and the parent's (5,0,0) is added to
  // it.
  EXPECT_TRUE(Near(child->GetNodeTM(F(15)).GetTrans(), Point3(5.0f - h, h, 0.0f)));
  // At frame 30, a quarter turn at (10,0,0): (0,2,0) turns to (-2,0,0).
  EXPECT_TRUE(Near(child->GetNodeTM(F(30)), offset * RotZ(kPi / 2) * Trans(10, 0, 0)));
  EXPECT_TRUE(Near(child->GetNodeTM(F(30)).GetTrans(), Point3(8, 0, 0)));
  EXPECT_TRUE(Near(child->GetNodeTM(F(0)), offset)) << "the parent is at rest at frame 0";
}

// Setting a transform splits it into position, rotation and scale. Reading it back must give the
// same matrix, including where the scale is uneven or mirrors.
TEST(SetNodeTM, RoundTripsScaledAndMirroredTransforms) {
  Scene scene;
  // Uniform scale, a turn about y and a move: the child's local transform carries no shear.
  INode* parent = scene.CreateNode("Parent");
  // The parent's scale must be uniform. Undoing an uneven one under a turned child would need
  // shear, which a position, a rotation and a scale cannot express, and the round trip would not
  // close.
  Prs(parent)->SetScaleKey(F(0), Point3(2, 2, 2));
  Prs(parent)->SetRotationKey(F(0), QFromAngAxis(0.6f, kY));
  Prs(parent)->SetPositionKey(F(0), Point3(1, 2, 3));
  INode* top = scene.CreateNode("Top");
  // This key stands at the very frame that is set below, so setting the transform has to replace
  // it and not blend with it or add a second one.
  Prs(top)->SetScaleKey(F(10), Point3(5, 5, 5));
  INode* below = scene.CreateNode("Below", nullptr, parent);

  struct Case {
    const char* name;
    INode* node;
    Matrix3 tm;
  };
  const Matrix3 scaled =
      ScaleMatrix(Point3(1, 2, 3)) * RotAngleAxisMatrix(kX, 0.4f) * Trans(1, 2, 3);
  // One negative factor makes the determinant negative: 1 * -2 * 0.5 = -1. No rotation can do
  // that, so the sign has to survive in the scale.
  const Matrix3 mirrored = ScaleMatrix(Point3(1.0f, -2.0f, 0.5f)) *
                           RotAngleAxisMatrix(Normalize(Point3(1, 1, -1)), 1.0f) * Trans(-4, 0, 2);
  const Case cases[] = {
      {"scaled, under the root, over a scale key", top, scaled},
      {"scaled, under a scaled parent", below, scaled},
      {"mirrored, under the root", top, mirrored},
      {"mirrored, under a scaled parent", below, mirrored},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each node is set twice at the same frame, so the mirrored transform also has to overwrite
    // what the scaled one left behind.
    c.node->SetNodeTM(F(10), c.tm);
    EXPECT_TRUE(Near(c.node->GetNodeTM(F(10)), c.tm));
  }
  ASSERT_EQ(Prs(top)->scale.Keys().size(), 1u) << "the key at frame 10 is replaced";
}

namespace {

// Root - A - B - E
//          \ C
//      \ D
struct Tree {
  // Members are initialised in the order they are declared, and this order matters: the scene
  // comes before its nodes and each parent before its children. It also settles the order of
  // siblings.
  Scene scene;
  INode* root = scene.GetRootNode();
  INode* a = scene.CreateNode("A");
  INode* b = scene.CreateNode("B", nullptr, a);
  INode* c = scene.CreateNode("C", nullptr, a);
  INode* d = scene.CreateNode("D");
  INode* e = scene.CreateNode("E", nullptr, b);
  // A controller a test may hand to a node; the test deletes it when it does not.
  PRSControl* spare = nullptr;
};

}  // namespace

TEST(Hierarchy, CreateNodeParentsAndNodesListsParentsFirst) {
  Tree t;
  EXPECT_TRUE(t.root->IsRootNode());
  EXPECT_EQ(t.root->GetParentNode(), nullptr);
  EXPECT_EQ(t.a->GetParentNode(), t.root);
  EXPECT_EQ(t.b->GetParentNode(), t.a);
  EXPECT_EQ(t.e->GetParentNode(), t.b);
  EXPECT_FALSE(t.a->IsRootNode());
  ASSERT_EQ(t.root->NumberOfChildren(), 2);
  EXPECT_EQ(t.root->GetChildNode(0), t.a);
  EXPECT_EQ(t.root->GetChildNode(1), t.d);
  EXPECT_EQ(t.a->GetChildNode(1), t.c);
  // Each node is followed by its whole subtree before its next sibling. E was created last but is
  // listed right after B. The root is not listed.
  EXPECT_EQ(t.scene.Nodes(), (std::vector<INode*>{t.a, t.b, t.e, t.c, t.d}));

  EXPECT_EQ(t.a->GetScene(), &t.scene);
  EXPECT_STREQ(t.a->GetName(), "A");
  EXPECT_NE(t.a->GetTMController(), nullptr);
  EXPECT_TRUE(t.e->GetNodeTM(0).IsIdentity()) << "a fresh controller sits at the identity";
  EXPECT_EQ(t.a->GetObjectRef(), nullptr);

  // A parent from another scene is not taken: the node goes under this scene's root.
  Scene other;
  INode* stray = other.CreateNode(nullptr, nullptr, t.a);
  EXPECT_EQ(stray->GetParentNode(), other.GetRootNode());
  EXPECT_STREQ(stray->GetName(), "");
  EXPECT_EQ(t.a->NumberOfChildren(), 2);
}

TEST(Hierarchy, AttachChildRefusesLoopsAndTheRoot) {
  Tree t;
  struct Case {
    const char* name;
    INode* parent;
    INode* child;
  };
  // Accepting a node's own ancestor as its child would close a loop, and a walk up through the
  // parents would never reach the root. The parent and grandparent cases show that the check goes
  // further than one level.
  const Case refused[] = {
      {"no child", t.a, nullptr},      {"itself", t.a, t.a},
      {"its own parent", t.b, t.a},    {"its own grandparent", t.e, t.a},
      {"the scene root", t.a, t.root},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(c.parent->AttachChild(c.child));
    // A refusal must leave the tree as it was; a node detached before the check would be missing
    // from this list.
    EXPECT_EQ(t.scene.Nodes(), (std::vector<INode*>{t.a, t.b, t.e, t.c, t.d}));
    EXPECT_EQ(t.a->GetParentNode(), t.root);
    EXPECT_EQ(t.root->GetParentNode(), nullptr);
  }

  // A move takes the whole subtree and appends it to the new parent's children.
  EXPECT_TRUE(t.d->AttachChild(t.b));
  EXPECT_EQ(t.b->GetParentNode(), t.d);
  EXPECT_EQ(t.a->NumberOfChildren(), 1);
  EXPECT_EQ(t.scene.Nodes(), (std::vector<INode*>{t.a, t.c, t.d, t.b, t.e}));
  // B is already under D, which counts as success and not as a refusal.
  EXPECT_TRUE(t.d->AttachChild(t.b));
  EXPECT_EQ(t.d->NumberOfChildren(), 1) << "attaching again does not list it twice";
  // E leaves B and becomes the root's last child. It was last in the listing before, so the order
  // stays the same and the parent is what shows the move.
  EXPECT_TRUE(t.root->AttachChild(t.e));
  EXPECT_EQ(t.scene.Nodes(), (std::vector<INode*>{t.a, t.c, t.d, t.b, t.e}));
  EXPECT_EQ(t.e->GetParentNode(), t.root);
}

TEST(Hierarchy, AttachChildKeepsTheWorldTransformOrTheLocalOne) {
  Scene scene;
  INode* parent = scene.CreateNode("Parent");
  // The parent is both turned and moved, so keeping the world transform and keeping the local one
  // give clearly different results.
  parent->SetNodeTM(0, RotZ(kPi / 2) * Trans(10, 0, 0));
  INode* kept = scene.CreateNode("Kept");
  kept->SetNodeTM(0, Trans(1, 2, 3));
  INode* carried = scene.CreateNode("Carried");
  carried->SetNodeTM(0, Trans(1, 2, 3));

  // Keeping the world transform is the default, and it means a new local one: (1,2,3) less
  // (10,0,0) is (-9,2,3), which turned back a quarter gives a local position of (2,9,3).
  ASSERT_TRUE(parent->AttachChild(kept));
  EXPECT_TRUE(Near(kept->GetNodeTM(0), Trans(1, 2, 3)));
  ASSERT_TRUE(parent->AttachChild(carried, 0));
  // The local (1,2,3) is turned to (-2,1,3) and moved by (10,0,0).
  EXPECT_TRUE(Near(carried->GetNodeTM(0), RotZ(kPi / 2) * Trans(8, 1, 3)));
}

TEST(Hierarchy, DeleteNodeHandsChildrenToItsParentKeepingTheirPlace) {
  Tree t;
  // Parents are set before their children, because moving A later would carry B and C along with
  // it.
  t.a->SetNodeTM(0, RotZ(kPi / 2) * Trans(10, 0, 0));
  t.b->SetNodeTM(0, RotAngleAxisMatrix(kX, 0.3f) * Trans(4, 5, 6));
  t.c->SetNodeTM(0, Trans(-1, -2, -3));
  // Taken before the deletion: afterwards the nodes hang from another parent, and their local
  // transforms must have been rewritten to give these same matrices.
  const Matrix3 b0 = t.b->GetNodeTM(0), c0 = t.c->GetNodeTM(0), e0 = t.e->GetNodeTM(0);

  EXPECT_TRUE(t.scene.DeleteNode(t.a));
  EXPECT_EQ(t.b->GetParentNode(), t.root);
  EXPECT_EQ(t.c->GetParentNode(), t.root);
  EXPECT_EQ(t.e->GetParentNode(), t.b);
  EXPECT_TRUE(Near(t.b->GetNodeTM(0), b0));
  EXPECT_TRUE(Near(t.c->GetNodeTM(0), c0));
  EXPECT_TRUE(Near(t.e->GetNodeTM(0), e0));
  // The root's children were A and D. With A gone, B and C join after D in their old order, and E
  // comes along under B.
  EXPECT_EQ(t.scene.Nodes(), (std::vector<INode*>{t.d, t.b, t.e, t.c}));
  EXPECT_EQ(t.scene.FindNode("A"), nullptr);

  // Deleting under a node other than the root hands the children to that node.
  EXPECT_TRUE(t.scene.DeleteNode(t.b));
  EXPECT_EQ(t.e->GetParentNode(), t.root);
  EXPECT_TRUE(Near(t.e->GetNodeTM(0), e0));
  // E joins the end of the root's children, behind C.
  EXPECT_EQ(t.scene.Nodes(), (std::vector<INode*>{t.d, t.c, t.e}));
}

TEST(Hierarchy, FindNodeTakesTheFirstInSceneOrder) {
  Tree t;
  // The twin goes under D, which follows the whole of A's subtree, so it comes after the first B
  // in scene order.
  INode* twin = t.scene.CreateNode("B", nullptr, t.d);
  EXPECT_EQ(t.scene.FindNode("B"), t.b);
  EXPECT_EQ(t.scene.FindNode("E"), t.e);
  EXPECT_EQ(t.scene.FindNode("Z"), nullptr);
  EXPECT_EQ(t.scene.FindNode(nullptr), nullptr);
  t.scene.DeleteNode(t.b);
  EXPECT_EQ(t.scene.FindNode("B"), twin);
}

TEST(Hierarchy, BadInputsAreRefusedQuietly) {
  Tree t;
  Scene other;
  INode* foreign = other.CreateNode("Foreign");

  EXPECT_FALSE(t.scene.DeleteNode(nullptr));
  EXPECT_FALSE(t.scene.DeleteNode(t.root));
  EXPECT_FALSE(t.scene.DeleteNode(foreign));
  // A refused deletion must not harm the node: it still belongs to the scene that made it.
  EXPECT_TRUE(other.Contains(foreign));
  EXPECT_FALSE(t.scene.Contains(foreign));
  EXPECT_FALSE(t.scene.Contains(nullptr));
  EXPECT_EQ(t.scene.Nodes().size(), 5u);

  EXPECT_EQ(t.a->GetChildNode(-1), nullptr);
  // A has two children, at 0 and 1, so 2 is the first index past the end.
  EXPECT_EQ(t.a->GetChildNode(2), nullptr);
  EXPECT_EQ(t.e->GetChildNode(0), nullptr);
  EXPECT_FALSE(t.a->AttachChild(nullptr, 0));

  t.root->SetNodeTM(0, Trans(5, 5, 5));
  EXPECT_TRUE(t.root->GetNodeTM(0).IsIdentity()) << "the root stays at the origin";
  EXPECT_TRUE(t.a->GetNodeTM(0).IsIdentity());
  // Reading from the children too shows that the ignored move did not reach them through their
  // parent.
  EXPECT_TRUE(t.a->GetParentTM(0).IsIdentity());
}

TEST(References, MakeGetAndDeleteReference) {
  // Probes write these flags from their destructors, so the flags are declared before the holder
  // and outlive whatever it still holds when the test ends.
  bool gone1 = false, gone2 = false;
  Holder h(2);
  // Targets are made with new because dropping the last reference deletes them; one on the stack
  // would be destroyed twice.
  auto* t1 = new Probe(0, 0x1234, &gone1);
  auto* t2 = new Probe(0, 0x1234, &gone2);

  EXPECT_EQ(h.MakeRefByID(FOREVER, 0, t1), REF_SUCCEED);
  EXPECT_EQ(h.GetReference(0), t1);
  ASSERT_EQ(t1->NumDependents(), 1);
  EXPECT_EQ(t1->Dependents()[0], &h);
  EXPECT_TRUE(h.DependsOn(t1));
  EXPECT_EQ(h.MakeRefByID(FOREVER, 1, t1), REF_SUCCEED);
  EXPECT_EQ(t1->NumDependents(), 2) << "one entry per slot";
  EXPECT_EQ(h.MakeRefByID(FOREVER, 1, t1), REF_SUCCEED);
  EXPECT_EQ(t1->NumDependents(), 2) << "remaking the same reference adds nothing";

  EXPECT_EQ(h.DeleteReference(1), REF_SUCCEED);
  EXPECT_EQ(h.GetReference(1), nullptr);
  EXPECT_EQ(t1->NumDependents(), 1);
  EXPECT_FALSE(gone1) << "slot 0 still holds it";

  // The new target takes over slot 0, which was the first target's only remaining hold.
  EXPECT_EQ(h.MakeRefByID(FOREVER, 0, t2), REF_SUCCEED);
  EXPECT_TRUE(gone1) << "replacing the last hold deletes the old target";
  EXPECT_EQ(h.GetReference(0), t2);
  EXPECT_EQ(h.MakeRefByID(FOREVER, 0, nullptr), REF_SUCCEED);
  EXPECT_TRUE(gone2);
  EXPECT_EQ(h.GetReference(0), nullptr);

  // Slots the maker does not have.
  auto* t3 = new Probe(0);
  // Holding the target first gives it a count of one, so a refusal that still recorded a dependent
  // would show. The indices tried, -1 and 2, lie just outside the two slots.
  ASSERT_EQ(h.MakeRefByID(FOREVER, 1, t3), REF_SUCCEED);
  EXPECT_EQ(h.MakeRefByID(FOREVER, -1, t3), REF_FAIL);
  EXPECT_EQ(h.MakeRefByID(FOREVER, 2, t3), REF_FAIL);
  EXPECT_EQ(t3->NumDependents(), 1) << "a refused reference records nothing";
  EXPECT_EQ(h.DeleteReference(-1), REF_FAIL);
  EXPECT_EQ(h.DeleteReference(2), REF_FAIL);
  EXPECT_EQ(h.GetReference(1), t3);
  EXPECT_FALSE(h.DependsOn(nullptr));
}

TEST(References, LastHolderLettingGoDeletesTargetsButNotNodes) {
  bool goneA = false, goneB = false;
  Holder first(1), second(1);
  auto* a = new Probe(1, 0x1234, &goneA);
  auto* b = new Probe(0, 0x1234, &goneB);
  // Both holders refer to a, and a alone refers to b, so deleting a has to release b as well.
  a->MakeRefByID(FOREVER, 0, b);
  first.MakeRefByID(FOREVER, 0, a);
  second.MakeRefByID(FOREVER, 0, a);

  first.DeleteReference(0);
  EXPECT_FALSE(goneA) << "still held by the second";
  second.DeleteReference(0);
  EXPECT_TRUE(goneA);
  EXPECT_TRUE(goneB) << "a's own references go with it";

  Scene scene;
  INode* node = scene.CreateNode("N");
  // A node belongs to its scene, so the rule about the last holder does not apply: it stays in the
  // scene with its controller when nobody refers to it.
  first.MakeRefByID(FOREVER, 0, node);
  first.DeleteReference(0);
  EXPECT_EQ(scene.FindNode("N"), node);
  EXPECT_NE(node->GetTMController(), nullptr);
  EXPECT_EQ(node->NumDependents(), 0);
}

TEST(References, NotifyDependentsReachesTheDependentsItsClassFilterPasses) {
  auto* target = new Probe(0);
  Holder geom(1, GEOMOBJECT_CLASS_ID), wsm(1, WSM_CLASS_ID);
  geom.MakeRefByID(FOREVER, 0, target);
  wsm.MakeRefByID(FOREVER, 0, target);

  // With no class given, dependents of either super class are reached, and both get the interval
  // and the parts unchanged.
  target->NotifyDependents(Interval(0, 10), PART_GEOM | PART_TOPO, REFMSG_CHANGE);
  for (Holder* h : {&geom, &wsm}) {
    // This has to be an assertion that ends the test, because the lines after it index the first
    // entry.
    ASSERT_EQ(h->heard.size(), 1u);
    EXPECT_EQ(h->heard[0].from, target);
    EXPECT_EQ(h->heard[0].interval, Interval(0, 10));
    EXPECT_EQ(h->heard[0].part, PART_GEOM | PART_TOPO);
    EXPECT_EQ(h->heard[0].message, REFMSG_CHANGE);
  }

  // The filter compares the super class each holder reports, so this reaches the space warp holder
  // alone.
  target->NotifyDependents(FOREVER, PART_DISPLAY, REFMSG_CHANGE, WSM_CLASS_ID);
  EXPECT_EQ(geom.heard.size(), 1u) << "another super class is skipped";
  ASSERT_EQ(wsm.heard.size(), 2u);
  EXPECT_EQ(wsm.heard[1].part, PART_DISPLAY);

  target->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE, NOTIFY_ALL);
  EXPECT_EQ(geom.heard.size(), 2u);
  EXPECT_EQ(wsm.heard.size(), 3u);
}

TEST(References, PropagationReachesDependentsOfDependentsUnlessStopped) {
  struct Case {
    const char* name;
    BOOL propagate;
    RefResult middleAnswers;
    size_t farHears;
  };
  const Case cases[] = {
      {"propagated", TRUE, REF_SUCCEED, 1},
      {"not propagated", FALSE, REF_SUCCEED, 0},
      {"stopped by the middle", TRUE, REF_STOP, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // source <- middle <- far
    auto* source = new Probe(0);
    auto* middle = new Probe(1);
    Holder far(1);
    middle->MakeRefByID(FOREVER, 0, source);
    far.MakeRefByID(FOREVER, 0, middle);
    middle->answer = c.middleAnswers;

    source->NotifyDependents(FOREVER, PART_GEOM, REFMSG_CHANGE, NOTIFY_ALL, c.propagate);
    // The middle hears the message in all three cases. Neither switching propagation off nor
    // answering REF_STOP affects the first step, only the one after it.
    EXPECT_EQ(middle->Count(REFMSG_CHANGE, source), 1);
    ASSERT_EQ(far.heard.size(), c.farHears);
    if (c.farHears > 0) {
      // Each step names the target directly below as the sender, so the far holder hears from the
      // middle and not from the source.
      EXPECT_EQ(far.heard[0].from, middle);
      EXPECT_EQ(far.heard[0].part, PART_GEOM);
    }
  }
}

TEST(References, KeyChangesReachTheNodesDependents) {
  Scene scene;
  INode* node = scene.CreateNode("N");
  Holder h(1, WSM_CLASS_ID);
  h.MakeRefByID(FOREVER, 0, node);
  // The change climbs from the track to its controller, to the node and then to the holder, which
  // hears it as coming from the node.
  Prs(node)->SetPositionKey(F(5), Point3(1, 0, 0));
  EXPECT_EQ(h.Count(REFMSG_CHANGE, node), 1);
  // This sets the whole local transform, yet the holder hears one message more and not one for
  // each track.
  node->SetNodeTM(F(5), Trans(2, 0, 0));
  EXPECT_EQ(h.Count(REFMSG_CHANGE, node), 2);
}

// A maker may not refer to itself, but a loop through another maker is allowed (a space warp's
// modifier refers to the node that holds it); a message stops at the first target it reaches
// twice.
TEST(References, SelfReferenceIsRefusedAndLoopsEndNotifications) {
  Holder h(1);
  bool goneA = false, goneB = false;
  auto* a = new Probe(2, 0x1234, &goneA);
  auto* b = new Probe(1, 0x1234, &goneB);
  h.MakeRefByID(FOREVER, 0, a);
  ASSERT_EQ(a->MakeRefByID(FOREVER, 0, b), REF_SUCCEED);

  EXPECT_EQ(a->MakeRefByID(FOREVER, 1, a), REF_FAIL);
  EXPECT_EQ(a->GetReference(1), nullptr);
  // Only the holder counts here, as b does not refer back yet. The refused self reference left
  // neither a filled slot nor a dependent.
  EXPECT_EQ(a->NumDependents(), 1);

  ASSERT_EQ(b->MakeRefByID(FOREVER, 0, a), REF_SUCCEED);
  // The message goes from a to the holder and to b, and b passes it on to its own dependent, which
  // is a again. There it must stop, or it would go round for ever.
  a->NotifyDependents(FOREVER, PART_GEOM, REFMSG_CHANGE);
  EXPECT_EQ(h.Count(REFMSG_CHANGE, a), 1);
  EXPECT_EQ(b->Count(REFMSG_CHANGE, a), 1);
  EXPECT_EQ(a->Count(REFMSG_CHANGE, b), 1) << "heard once on the way round, then stopped";

  // Deleting one end of the loop takes the other with it, leaving nothing held.
  a->DeleteMe();
  EXPECT_TRUE(goneA);
  EXPECT_TRUE(goneB);
  EXPECT_EQ(h.GetReference(0), nullptr);
}

TEST(References, DeletedTargetTellsEachDependentOnceAndLeavesNoSlotNamingIt) {
  struct Case {
    const char* name;
    bool throughDeleteMe;
  };
  // A held target can go by either call, and its dependents must be told and their slots emptied
  // in the same way.
  for (const Case& c : {Case{"DeleteMe", true}, Case{"destroyed while held", false}}) {
    SCOPED_TRACE(c.name);
    bool gone = false, ownedGone = false;
    auto* target = new Probe(1, 0x1234, &gone);
    // The inner probe has no other holder, so its flag shows whether the target gave up its own
    // reference on the way out.
    target->MakeRefByID(FOREVER, 0, new Probe(0, 0x1234, &ownedGone));
    Holder keeper(2);  // ignores the message, holds the target twice
    Holder dropper(1);
    dropper.dropOnDelete = true;
    keeper.MakeRefByID(FOREVER, 0, target);
    keeper.MakeRefByID(FOREVER, 1, target);
    dropper.MakeRefByID(FOREVER, 0, target);

    // Keeps the address for the checks after the deletion, where it is compared but never
    // followed.
    const ReferenceTarget* id = target;
    if (c.throughDeleteMe)
      target->DeleteMe();
    else
      target->DeleteThis();

    EXPECT_TRUE(gone);
    EXPECT_TRUE(ownedGone) << "its own references are dropped";
    // The keeper has two slots on the target and so two entries among its dependents, but it is
    // told once.
    EXPECT_EQ(keeper.Count(REFMSG_TARGET_DELETED, id), 1);
    EXPECT_EQ(dropper.Count(REFMSG_TARGET_DELETED, id), 1);
    EXPECT_EQ(keeper.heard.size(), 1u);
    // The keeper did nothing when told, so its slots must have been cleared for it, or they would
    // be left pointing at a deleted target.
    EXPECT_FALSE(keeper.Names(id));
    EXPECT_FALSE(dropper.Names(id));
  }
}

TEST(References, DeleteNodeTellsDependentsOnceAndKeepsSharedObjects) {
  bool objectGone = false;
  Scene scene;
  auto* object = new TrackedObject(&objectGone);
  INode* a = scene.CreateNode("A", object);
  INode* b = scene.CreateNode("B", object);  // an instance of the same object
  INode* child = scene.CreateNode("Child", nullptr, a);
  Holder h(2, WSM_CLASS_ID);
  // Holding the child as well shows that handing it to another parent is not mistaken for a
  // deletion.
  h.MakeRefByID(FOREVER, 0, a);
  h.MakeRefByID(FOREVER, 1, child);

  const ReferenceTarget* id = a;
  ASSERT_TRUE(scene.DeleteNode(a));
  EXPECT_EQ(h.Count(REFMSG_TARGET_DELETED, id), 1);
  EXPECT_EQ(h.GetReference(0), nullptr);
  EXPECT_EQ(h.GetReference(1), child) << "the moved child is still held";
  EXPECT_EQ(h.Count(REFMSG_TARGET_DELETED, child), 0);
  EXPECT_FALSE(objectGone);
  EXPECT_EQ(b->GetObjectRef(), object);
  // The remaining dependent is the second node. The object lives for as long as one node refers to
  // it.
  EXPECT_EQ(object->NumDependents(), 1);

  scene.DeleteNode(b);
  EXPECT_TRUE(objectGone) << "its last node took it along";
}

TEST(References, SceneGoingTellsTheDependentsOfItsNodes) {
  // Declared outside the block so that it outlives the scene and can be looked at afterwards.
  Holder h(2);
  {
    Scene scene;
    INode* parent = scene.CreateNode("Parent");
    h.MakeRefByID(FOREVER, 0, parent);
    h.MakeRefByID(FOREVER, 1, scene.CreateNode("Child", nullptr, parent));
  }
  // One message for each of the two nodes. Taking the scene down must not send change messages or
  // report a node twice.
  EXPECT_EQ(h.heard.size(), 2u);
  for (const Holder::Heard& heard : h.heard) EXPECT_EQ(heard.message, REFMSG_TARGET_DELETED);
  EXPECT_EQ(h.GetReference(0), nullptr);
  EXPECT_EQ(h.GetReference(1), nullptr);
}

TEST(Scene, EvalWorldStateGivesTheNodesObject) {
  bool gone = false;
  Scene scene;
  auto* object = new TrackedObject(&gone);
  INode* node = scene.CreateNode("Bone", object);
  INode* empty = scene.CreateNode("Empty");
  // The evaluated object is the very one the node was given, compared by address.
  EXPECT_EQ(node->EvalWorldState(0).obj, object);
  EXPECT_EQ(node->GetObjectRef(), object);
  EXPECT_EQ(empty->EvalWorldState(F(3)).obj, nullptr);

  auto* bone = new BoneObj();
  node->SetObjectRef(bone);
  EXPECT_TRUE(gone) << "the node was the object's only holder";
  EXPECT_EQ(node->EvalWorldState(0).obj, bone);
  node->SetObjectRef(nullptr);
  EXPECT_EQ(node->EvalWorldState(0).obj, nullptr);
}

// --- The world transform cache ---------------------------------------------------------------

namespace {

// The world transform composed afresh from the controllers, as GetNodeTM composes it.
Matrix3 Composed(INode* n, TimeValue t, Interval& valid) {
  if (n->IsRootNode()) return Matrix3(true);
  // Asks the controller for the local transform and does not use GetNodeTM, so a stale cached
  // world transform cannot slip into the expected value.
  Matrix3 local = n->GetLocalTM(t, &valid);
  INode* parent = n->GetParentNode();
  // The same interval goes up the chain by reference, so each ancestor narrows it further. The
  // grouping matters as well: floating point products depend on it, and the result is compared bit
  // for bit.
  return parent != nullptr ? local * Composed(parent, t, valid) : local;
}

// The keys in the cache tests lie at frames 0, 5 and 10, so these times fall on keys, between them
// and after the last.
constexpr TimeValue kAskedAt[] = {F(0), F(5), F(10), F(15)};

// Every node answers at t, bit for bit and with the same validity, what a fresh composition
// gives. Asking leaves each node's cache holding t.
::testing::AssertionResult AllAnswerAfresh(Scene& scene, TimeValue t) {
  for (INode* n : scene.Nodes()) {
    Interval got = FOREVER, want = FOREVER;
    Matrix3 cached = n->GetNodeTM(t, &got);
    Matrix3 fresh = Composed(n, t, want);
    // Compares bytes and allows no tolerance: a cached answer is meant to be the same computation,
    // not a close one.
    if (std::memcmp(&cached, &fresh, sizeof cached) != 0)
      return ::testing::AssertionFailure() << n->GetName() << " at " << t << ": transform";
    if (got != want)
      return ::testing::AssertionFailure() << n->GetName() << " at " << t << ": validity";
  }
  return ::testing::AssertionSuccess();
}

// Every node's world transform at every asked time, composed afresh, to tell whether a change
// moved any.
std::vector<Matrix3> Poses(Scene& scene) {
  // The node is the outer loop and the time the inner one, so the tree of five nodes gives 20
  // matrices.
  std::vector<Matrix3> poses;
  for (INode* n : scene.Nodes()) {
    for (TimeValue t : kAskedAt) {
      Interval iv = FOREVER;
      poses.push_back(Composed(n, t, iv));
    }
  }
  return poses;
}

// Places its node by an offset that changes without any key; it tells its dependents when it
// does, as a controller must.
class OffsetControl : public Control {
 public:
  Class_ID ClassID() override { return Class_ID(0x7E57C0, 1); }
  void GetClassName(CStr& s) override { s = CStr("Offset"); }
  // Leaves the interval alone, so the offset claims to hold for ever. A cache cannot tell from the
  // validity that it has moved; only the message from MoveTo says so.
  Matrix3 GetLocalTM(TimeValue, Interval&) override { return TransMatrix(offset); }
  void SetLocalTM(TimeValue, const Matrix3& local) override { offset = local.GetTrans(); }
  // The offset is stored before the message goes out, so a dependent that asks again on hearing it
  // gets the new place.
  void MoveTo(const Point3& p) {
    offset = p;
    NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
  }
  Point3 offset{0.0f, 0.0f, 0.0f};
};

}  // namespace

TEST(TransformCache, FollowsEveryChangeThatMovesANode) {
  // Each change is a plain function run on a tree of its own, once for each asked time, so no
  // change sees the effects of another.
  struct Change {
    const char* name;
    void (*apply)(Tree&);
  } changes[] = {
      {"rotation key set through the controller",
       [](Tree& t) { Prs(t.a)->SetRotationKey(F(5), QFromAngAxis(0.5f, kZ)); }},
      {"position key set on the track itself",
       [](Tree& t) { Prs(t.b)->position.SetKey(F(10), Point3(1, 2, 3)); }},
      {"track cleared", [](Tree& t) { Prs(t.a)->position.Clear(); }},
      {"track replaced whole", [](Tree& t) { Prs(t.a)->scale = ScaleTrack(Point3(2, 2, 2)); }},
      {"track copied over", [](Tree& t) { Prs(t.a)->position = Prs(t.d)->position; }},
      {"SetNodeTM", [](Tree& t) { t.b->SetNodeTM(F(5), Trans(4, 5, 6)); }},
      {"reparented keeping the world transform", [](Tree& t) { t.d->AttachChild(t.b, 1); }},
      {"reparented keeping the local transform", [](Tree& t) { t.d->AttachChild(t.b, 0); }},
      {"parent deleted", [](Tree& t) { t.scene.DeleteNode(t.a); }},
      {"controller replaced",
       [](Tree& t) {
         // Keyed beforehand: setting its keys must not be what empties the cache.
         t.e->SetTMController(t.spare);
         // The node has taken the controller over. Clearing the pointer keeps the end of the loop
         // from deleting it a second time.
         t.spare = nullptr;
       }},
      {"controller changed without keys",
       [](Tree& t) {
         // The cast holds because the loop below gives C an OffsetControl before the change is
         // applied.
         static_cast<OffsetControl*>(t.c->GetTMController())->MoveTo(Point3(0, 9, 0));
       }},
  };
  for (const Change& c : changes) {
    // The cache holds one time: it is filled at the time asked again after the change.
    for (TimeValue t : kAskedAt) {
      SCOPED_TRACE(testing::Message() << c.name << ", at " << t);
      Tree tree;
      tree.spare = new PRSControl();
      tree.spare->SetPositionKey(0, Point3(7, 0, 0));
      Prs(tree.a)->SetPositionKey(F(0), Point3(1, 0, 0));
      // A has to move over time. Reparenting B with its world transform kept can match the old
      // pose at one time, but B then stops following A at the others, and that is the difference
      // looked for.
      Prs(tree.a)->SetPositionKey(F(10), Point3(1, 8, 0));
      Prs(tree.a)->SetRotationKey(F(10), QFromAngAxis(1.0f, kX));
      Prs(tree.b)->SetPositionKey(F(0), Point3(0, 0, 3));
      Prs(tree.d)->SetPositionKey(F(0), Point3(-5, 0, 0));
      tree.c->SetTMController(new OffsetControl());
      // Checks the starting state and, more to the point, fills each node's cache at t, so a
      // change that fails to empty it is caught below.
      ASSERT_TRUE(AllAnswerAfresh(tree.scene, t));
      // Taken between filling the caches and the change. It composes from the controllers, so it
      // does not itself call GetNodeTM and refill them for another time.
      const std::vector<Matrix3> before = Poses(tree.scene);
      c.apply(tree);
      EXPECT_TRUE(AllAnswerAfresh(tree.scene, t));
      // Guards against a change that does nothing, for which the check above would pass even with
      // a stale cache. Where a node is deleted the lists already differ in length, 20 against 16.
      EXPECT_NE(Poses(tree.scene), before) << "the change should move some node";
      // Still set unless the change handed it to a node, in which case the node's side is
      // responsible for it.
      if (tree.spare != nullptr) tree.spare->DeleteThis();
    }
  }
}

TEST(TransformCache, ManyThreadsAskingAtOnceGetTheSameAnswers) {
  Scene scene;
  std::vector<INode*> chain;
  INode* parent = nullptr;
  for (int i = 0; i < 40; ++i) {
    // Each node becomes the parent of the next, so the last one's world transform is a product of
    // 40 local ones and many asks go through the same ancestors.
    parent = scene.CreateNode("J", nullptr, parent);
    Prs(parent)->SetPositionKey(F(0), Point3(0, 0, 1));
    Prs(parent)->SetRotationKey(F(10), QFromAngAxis(0.05f * i, kX));
    chain.push_back(parent);
  }
  const int n = static_cast<int>(chain.size()), times = static_cast<int>(std::size(kAskedAt));
  std::vector<Matrix3> want;
  std::vector<Interval> wantValid;
  // Filled time by time with the nodes inside, so the entry for a time and a node is at time * n +
  // node: time 2 and node 5 are at 85. The lookup in the threads relies on this layout.
  for (TimeValue t : kAskedAt) {
    for (INode* node : chain) {
      Interval iv = FOREVER;
      want.push_back(Composed(node, t, iv));
      wantValid.push_back(iv);
    }
  }
  SetWorkerThreads(8);
  // Counts mismatches from all threads, so it must be atomic; the result is checked once, after
  // the work is done.
  std::atomic<int> wrong{0};
  // Neighbouring asks name other times, so threads keep replacing each other's entries.
  ParallelFor(n * times * 50, 1, [&](int begin, int end) {
    for (int k = begin; k < end; ++k) {
      // The k / n term shifts the time on each pass over the chain. As 40 is a multiple of 4, k %
      // times alone would ask a node for the same time on every pass; with the shift node 0 gets
      // time 0 at k = 0, 1 at k = 40 and 2 at k = 80.
      const int node = k % n, time = (k / n + k) % times;
      Interval iv = FOREVER;
      Matrix3 m = chain[node]->GetNodeTM(kAskedAt[time], &iv);
      const size_t at = static_cast<size_t>(time * n + node);
      // The expected tables were filled before the threads started and are only read here, so they
      // need no lock.
      if (std::memcmp(&m, &want[at], sizeof m) != 0 || iv != wantValid[at]) ++wrong;
    }
  });
  SetWorkerThreads(0);
  EXPECT_EQ(wrong.load(), 0);
}
