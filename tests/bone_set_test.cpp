// The bone set: picking, rest pose, version counter and the change notification.
#include <gtest/gtest.h>

#include <vector>

#include "host/scene.h"
#include "plugin/bones_modifier.h"
#include "tests/support/listener.h"

namespace {

// Root (bone, parent is the scene root) - A - B, each a bone object, one segment of 10 up Z
// apart; Loose is a bone whose parent is a point helper.
struct Chain {
  Scene scene;
  INode* root;
  INode* a;
  INode* b;
  INode* helper;
  INode* loose;
  Chain() {
    root = scene.CreateNode("Root", new BoneObj());
    a = scene.CreateNode("A", new BoneObj(), root);
    b = scene.CreateNode("B", new BoneObj(), a);
    // SetNodeTM takes world positions, so B gets 20 rather than 10 more than A. The parent goes
    // first: B hangs below A, and moving A afterwards would carry B along.
    a->SetNodeTM(0, TransMatrix(Point3(0.0f, 0.0f, 10.0f)));
    b->SetNodeTM(0, TransMatrix(Point3(0.0f, 0.0f, 20.0f)));
    helper = scene.CreateNode("Helper", new PointHelpObj());
    loose = scene.CreateNode("Loose", new BoneObj(), helper);
  }
};

// The modifier is held by a listener, as a bound node holds it, so it lives with the test.
struct Rig {
  Chain chain;
  Listener* listener = new Listener();
  BonesModifier* mod = new BonesModifier();
  Rig() { listener->MakeRefByID(FOREVER, 0, mod); }
  // The destructor body runs before the members are destroyed, so the chain's nodes still exist
  // while the listener lets go of the modifier and the modifier of its bones.
  ~Rig() { listener->DeleteThis(); }
  void Pick(std::vector<INode*> nodes) {
    // The array belongs to the by-value parameter and lasts only for this call. The pose is taken
    // at time 0; a test that needs another time calls SetBones itself.
    mod->SetBones(0, nodes.data(), static_cast<int>(nodes.size()));
  }
};

// Validity depends on the parent's object, not the bone's own: Root and Loose are both bone
// objects, yet neither has a bone as its parent.
TEST(BoneSet, ChainRootIsInvalidAndChildrenSpanFromTheirParents) {
  Rig rig;
  rig.Pick({rig.chain.root, rig.chain.a, rig.chain.b, rig.chain.loose});
  ASSERT_EQ(rig.mod->numBones, 4);
  const BoneRecord* bones = rig.mod->bones.get();
  EXPECT_EQ(bones[0].valid, 0) << "the root's parent is the scene root, not a bone";
  EXPECT_EQ(bones[3].valid, 0) << "a point helper parent is not a bone";
  ASSERT_EQ(bones[1].valid, 1);
  // A bone runs from its parent's position to its own. For A that is Root at 0 to A at 10, so the
  // axis is end minus start, (0, 0, 10), with length 10.
  EXPECT_EQ(bones[1].restStart, Point3(0.0f, 0.0f, 0.0f));
  EXPECT_EQ(bones[1].restEnd, Point3(0.0f, 0.0f, 10.0f));
  EXPECT_EQ(bones[1].restAxis, Point3(0.0f, 0.0f, 10.0f));
  EXPECT_FLOAT_EQ(bones[1].restLength, 10.0f);
  ASSERT_EQ(bones[2].valid, 1);
  EXPECT_EQ(bones[2].restStart, Point3(0.0f, 0.0f, 10.0f));
  EXPECT_EQ(bones[2].restEnd, Point3(0.0f, 0.0f, 20.0f));
  EXPECT_TRUE(bones[1].IsParentOf(bones[2]));
  EXPECT_FALSE(bones[2].IsParentOf(bones[1]));
  EXPECT_FALSE(bones[0].IsParentOf(bones[2])) << "a grandparent is not a parent";
  EXPECT_STREQ(bones[2].DisplayName(), "B");
  // Each bone is held as reference 4 + i.
  EXPECT_EQ(rig.mod->NumRefs(), 8);
  // Slots 0 to 3 lie below the bones. With four bones the last one sits at 4 + 3 = 7, so index 8
  // is the first past the end.
  EXPECT_EQ(rig.mod->GetReference(3), nullptr);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(rig.mod->GetReference(4 + i), bones[i].node);
  EXPECT_EQ(rig.mod->GetReference(8), nullptr);
}

TEST(BoneSet, ResetPosTwiceKeepsTheRestPoseAndBumpsTheVersionEachTime) {
  Rig rig;
  rig.Pick({rig.chain.a, rig.chain.b});
  // Read after the pick, because SetBones itself goes through ResetPos and so moves the version
  // too.
  int version = rig.mod->boneSetVersion;
  BoneParams before;
  rig.mod->bones[1].GetParams(before);
  rig.mod->ResetPos(0);
  rig.mod->ResetPos(0);
  EXPECT_EQ(rig.mod->boneSetVersion, version + 2);
  BoneParams after;
  rig.mod->bones[1].GetParams(after);
  EXPECT_EQ(after.restStart, before.restStart);
  EXPECT_EQ(after.restEnd, before.restEnd);
  // Exact comparison works because both resets read the same unmoved nodes at the same time, so
  // the arithmetic repeats bit for bit.
  EXPECT_EQ(after.restLength, before.restLength);
}

TEST(BoneSet, RestPoseIsTakenAtTheGivenTimeAndLaterMotionLeavesIt) {
  Rig rig;
  auto* prs = static_cast<PRSControl*>(rig.chain.b->GetTMController());
  // Keys are relative to the parent: with A at z = 10, the local (0, 5, 10) puts B at (0, 5, 20)
  // in the world at frame 10.
  prs->SetPositionKey(FrameToTime(10), Point3(0.0f, 5.0f, 10.0f));
  prs->SetPositionKey(FrameToTime(20), Point3(0.0f, 0.0f, 10.0f));
  rig.mod->SetBones(FrameToTime(10), &rig.chain.b, 1);
  EXPECT_EQ(rig.mod->bones[0].restEnd, Point3(0.0f, 5.0f, 20.0f));
  Point3 s, e;
  // Sample follows the node as it is at the given time, here local z 10 on top of A's 10, while
  // the stored rest pose keeps the y = 5 of frame 10.
  ASSERT_TRUE(rig.mod->bones[0].Sample(FrameToTime(20), s, e));
  EXPECT_EQ(e, Point3(0.0f, 0.0f, 20.0f));
  EXPECT_EQ(rig.mod->bones[0].restEnd, Point3(0.0f, 5.0f, 20.0f));
}

TEST(BoneSet, ZeroLengthBoneIsValid) {
  Rig rig;
  INode* tip = rig.chain.scene.CreateNode("Tip", new BoneObj(), rig.chain.b);
  // Giving Tip the world transform of its parent B makes start and end coincide. The length is
  // then 0, but the parent is still a bone, which is what validity asks for.
  tip->SetNodeTM(0, rig.chain.b->GetNodeTM(0));
  rig.Pick({tip});
  EXPECT_EQ(rig.mod->bones[0].valid, 1);
  EXPECT_EQ(rig.mod->bones[0].restLength, 0.0f);
}

TEST(BoneSet, PickingNothingEmptiesTheSetAndLetsGoOfTheOldNodes) {
  Rig rig;
  rig.Pick({rig.chain.a, rig.chain.b});
  // The one dependent is the modifier. B being a child of A adds none, so the count can drop to 0
  // once the set is emptied.
  ASSERT_EQ(rig.chain.a->NumDependents(), 1);
  rig.mod->SetBones(0, nullptr, 0);
  EXPECT_EQ(rig.mod->numBones, 0);
  // Only the four slots ahead of the bones remain.
  EXPECT_EQ(rig.mod->NumRefs(), 4);
  EXPECT_EQ(rig.chain.a->NumDependents(), 0);
  EXPECT_EQ(rig.chain.b->NumDependents(), 0);
}

TEST(BoneSet, EveryChangeNotifiesDependentsWithTheSkinChannelsAndTheChangeMessage) {
  Rig rig;
  rig.Pick({rig.chain.a});
  rig.mod->NotifyChanged();
  int version = rig.mod->boneSetVersion;
  // Two in total: one from the pick and one from the explicit NotifyChanged.
  ASSERT_EQ(rig.listener->heard.size(), 2u) << "SetBones notifies once, through ResetPos";
  for (const Listener::Heard& h : rig.listener->heard) {
    EXPECT_EQ(h.part, 131u);
    EXPECT_EQ(h.message, 0x50u);
    EXPECT_EQ(h.interval, FOREVER);
  }
  EXPECT_EQ(rig.mod->boneSetVersion, version) << "NotifyChanged leaves the version alone";
}

TEST(BoneSet, TheShownBoneAlwaysNamesABoneOfTheSet) {
  // Show Bone, the vertex edit mode and the evaluation index the bone array with shownBone.
  Rig rig;
  ISkin* skin = GetSkinInterface(rig.mod);
  ASSERT_NE(skin, nullptr);
  struct Case {
    const char* name;
    int shownBefore;
    std::vector<INode*> picked;
    // -1 stands for no bone shown.
    int shownAfter;
  };
  // What is kept is the index, not the node. In the second case index 1 means A before the change
  // and B after it; it stays because 1 is below the new count of 2. In the first case index 2 is
  // not below 1, so it becomes -1.
  const Case cases[] = {
      {"a smaller set drops a shown bone past its end", 2, {rig.chain.a}, -1},
      {"a bone still inside the set stays shown", 1, {rig.chain.a, rig.chain.b}, 1},
      {"an empty set shows nothing", 0, {}, -1},
      {"nothing shown stays so", -1, {rig.chain.a}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rig.Pick({rig.chain.root, rig.chain.a, rig.chain.b});
    // Set after the three-bone pick, since a pick may itself reset the index, and 0 to 2 are in
    // range only once three bones are there.
    rig.mod->shownBone = c.shownBefore;
    skin->SetBones(0, c.picked.empty() ? nullptr : c.picked.data(),
                   static_cast<int>(c.picked.size()));
    EXPECT_EQ(rig.mod->shownBone, c.shownAfter);
  }
}

TEST(BoneSet, BoneParamsSnapshotRoundTripsTheRestPoseAndCurve) {
  BoneRecord a;
  a.restStart = Point3(1.0f, 2.0f, 3.0f);
  a.restEnd = Point3(4.0f, 5.0f, 6.0f);
  a.restAxis = a.restEnd - a.restStart;
  a.restLength = Length(a.restAxis);
  a.valid = 1;
  a.curve.type = Smooth;
  a.curve.points[2].x = 0.7f;
  BoneParams p;
  a.GetParams(p);
  BoneRecord b;
  // A marker on the target only: if SetParams wrote the top line, 42 would be overwritten.
  b.curve.topY0 = 42.0f;
  b.SetParams(p);
  EXPECT_EQ(b.restStart, a.restStart);
  EXPECT_EQ(b.restEnd, a.restEnd);
  EXPECT_EQ(b.restAxis, a.restAxis);
  EXPECT_EQ(b.restLength, a.restLength);
  EXPECT_EQ(b.valid, 1);
  EXPECT_EQ(b.curve.type, Smooth);
  EXPECT_EQ(b.curve.points[2].x, 0.7f);
  EXPECT_EQ(b.curve.topY0, 42.0f) << "the top line is not part of the image";
  EXPECT_EQ(b.node, nullptr);
}

TEST(BoneSet, OddInputAnswersNeutralValues) {
  Rig rig;
  // A count with no array, a negative count, and holes in the array.
  rig.mod->SetBones(0, nullptr, 3);
  EXPECT_EQ(rig.mod->numBones, 0);
  INode* a = rig.chain.a;
  rig.mod->SetBones(0, &a, -2);
  EXPECT_EQ(rig.mod->numBones, 0);
  std::vector<INode*> holes = {nullptr, rig.chain.a, nullptr};
  rig.Pick(holes);
  // Holes keep their places, so record i still matches entry i of the picked array, and A stays at
  // index 1.
  ASSERT_EQ(rig.mod->numBones, 3);
  EXPECT_EQ(rig.mod->bones[0].valid, 0);
  EXPECT_EQ(rig.mod->bones[1].valid, 1);
  EXPECT_STREQ(rig.mod->bones[0].DisplayName(), "");
  EXPECT_FALSE(rig.mod->bones[0].IsParentOf(rig.mod->bones[1]));
  // References out of range read as none and are not stored.
  EXPECT_EQ(rig.mod->GetReference(-1), nullptr);
  EXPECT_EQ(rig.mod->GetReference(99), nullptr);
  rig.mod->SetReference(99, rig.chain.b);
  rig.mod->SetReference(-5, rig.chain.b);
  // Four slots plus three bones; the two out-of-range calls above have not enlarged the set.
  EXPECT_EQ(rig.mod->NumRefs(), 7);
  // A bone whose parent lost its object can no longer be sampled.
  rig.chain.a->SetObjectRef(nullptr);
  BoneRecord& bb = rig.mod->bones[1];
  // Writes the field directly, without a new pick, so the record that held A now samples B, whose
  // parent A has just lost its object.
  bb.node = rig.chain.b;
  // The nines match no position in the chain, so any write to the start point would show.
  Point3 s(9.0f, 9.0f, 9.0f), e = s;
  EXPECT_FALSE(bb.Sample(0, s, e));
  EXPECT_EQ(s, Point3(9.0f, 9.0f, 9.0f)) << "nothing is written on failure";
}

}  // namespace
