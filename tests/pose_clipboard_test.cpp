// Pose clipboard: Copy Pos and Paste Pos of the bone nodes' world transforms, and the IK
// diagnostics written while copying.
#include "plugin/pose_clipboard.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "plugin/bones_modifier.h"
#include "host/debug_output.h"
#include "host/ik_control.h"
#include "host/scene.h"
#include "tests/support/listener.h"

namespace {

// All four rows are compared with a tolerance, because a node placed under a turned parent comes
// back with rounding errors.
void ExpectNear(const Matrix3& got, const Matrix3& want) {
  for (int r = 0; r < 4; ++r) {
    SCOPED_TRACE(r);
    EXPECT_NEAR(got[r].x, want[r].x, 1e-4f);
    EXPECT_NEAR(got[r].y, want[r].y, 1e-4f);
    EXPECT_NEAR(got[r].z, want[r].z, 1e-4f);
  }
}

constexpr TimeValue kLater = FrameToTime(10);

// Root - A - B, bone objects 10 apart up Z at time 0. At frame 10 A is turned 90 degrees about
// X and moved to (5, 0, 10), then Root is moved to (0, 3, 0), so every world transform differs
// there. Root is an invalid bone (its parent is the scene root).
class PoseClipboardTest : public ::testing::Test {
 protected:
  // Members are built in this order, so the scene must stand before the nodes and each parent
  // before its child.
  Scene scene;
  INode* root = scene.CreateNode("Root", new BoneObj());
  INode* a = scene.CreateNode("A", new BoneObj(), root);
  INode* b = scene.CreateNode("B", new BoneObj(), a);
  Listener* listener = new Listener();
  BonesModifier* mod = new BonesModifier();
  std::string debug;

  void SetUp() override {
    a->SetNodeTM(0, TransMatrix(Point3(0.0f, 0.0f, 10.0f)));
    b->SetNodeTM(0, TransMatrix(Point3(0.0f, 0.0f, 20.0f)));
    Matrix3 turned = RotAngleAxisMatrix(Point3(1.0f, 0.0f, 0.0f), 1.5707964f);
    turned.SetTrans(Point3(5.0f, 0.0f, 10.0f));
    a->SetNodeTM(kLater, turned);
    root->SetNodeTM(0, Matrix3(true));
    // Moving the root last carries A along, from (5, 0, 10) to (5, 3, 10) at frame 10.
    root->SetNodeTM(kLater, TransMatrix(Point3(0.0f, 3.0f, 0.0f)));
    // By holding the modifier as its reference 0 the listener hears the modifier's notifications.
    listener->MakeRefByID(FOREVER, 0, mod);
    SetDebugOutputSink([this](const char* s) { debug += s; });
  }
  void TearDown() override {
    // The sink captures this fixture, so it must not outlive it.
    SetDebugOutputSink(nullptr);
    listener->DeleteThis();
  }
  // Choosing bones may itself notify, so the listener is emptied afterwards and later counts cover
  // only the copying and pasting.
  void Pick(std::vector<INode*> nodes) {
    mod->SetBones(0, nodes.data(), static_cast<int>(nodes.size()));
    listener->heard.clear();
  }
};

TEST_F(PoseClipboardTest, CopyAtZeroPasteAtTenPlacesEveryBoneNode) {
  Pick({root, a, b});
  // The root's record is marked invalid, yet its transform must be copied and pasted like the
  // others.
  ASSERT_EQ(mod->bones[0].valid, 0);
  const Matrix3 at0[] = {root->GetNodeTM(0), a->GetNodeTM(0), b->GetNodeTM(0)};
  // If A already stood in the same place at both times, the paste below would prove nothing.
  ASSERT_NE(a->GetNodeTM(kLater), at0[1]);
  mod->CopyPos(0);
  ASSERT_EQ(mod->poseClipboard.transformCount, 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(mod->poseClipboard.transforms[i], at0[i]) << i;

  // Parents come before children in the array, so each node is placed under a parent
  // already in its pasted place.
  mod->PastePos(kLater);
  INode* nodes[] = {root, a, b};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(nodes[i]->GetName());
    ExpectNear(nodes[i]->GetNodeTM(kLater), at0[i]);
  }
  // One notification covers the whole paste, not one for each node.
  EXPECT_EQ(listener->Count(kSkinChannels), 1);
  // Pasting at frame 10 must leave the pose at time 0 alone.
  ExpectNear(a->GetNodeTM(0), at0[1]);
}

TEST_F(PoseClipboardTest, PasteAfterTheBoneCountChangedDoesNothing) {
  Pick({root, a, b});
  mod->CopyPos(0);
  // The clipboard holds three transforms and there are now two bones. On such a mismatch the paste
  // must move no node and send no notification.
  Pick({a, b});
  const Matrix3 before = a->GetNodeTM(kLater);
  mod->PastePos(kLater);
  EXPECT_EQ(a->GetNodeTM(kLater), before);
  EXPECT_TRUE(listener->heard.empty());
}

TEST_F(PoseClipboardTest, PasteBeforeAnyCopyWithoutBonesOnlyNotifies) {
  // Nothing copied and no bones makes zero against zero, so the counts agree. The paste goes
  // through with no node to place and still notifies once.
  mod->PastePos(kLater);
  EXPECT_EQ(listener->heard.size(), 1u);
  EXPECT_EQ(listener->Count(kSkinChannels), 1);
}

TEST_F(PoseClipboardTest, CopyWithoutBonesKeepsTheEarlierPose) {
  Pick({a, b});
  mod->CopyPos(0);
  // The raw pointer shows below that the array was neither replaced nor copied.
  const Matrix3* kept = mod->poseClipboard.transforms.get();
  Pick({});
  mod->CopyPos(kLater);
  EXPECT_EQ(mod->poseClipboard.transformCount, 2);
  EXPECT_EQ(mod->poseClipboard.transforms.get(), kept);
  Pick({a, b});
  // With two bones again the counts match. A lands at its place from time 0, which shows that the
  // empty copy at frame 10 changed nothing.
  mod->PastePos(kLater);
  ExpectNear(a->GetNodeTM(kLater), TransMatrix(Point3(0.0f, 0.0f, 10.0f)));
}

TEST_F(PoseClipboardTest, RecordWithoutNodeIsSkipped) {
  Pick({a, b});
  // Deleting the reference empties the record's node but keeps the record, so the bone count stays
  // 2.
  mod->DeleteReference(mod->BoneRef(0));
  ASSERT_EQ(mod->bones[0].node, nullptr);
  mod->CopyPos(0);
  ASSERT_EQ(mod->poseClipboard.transformCount, 2);
  // A record without a node still takes a slot, filled with the identity, so that slot i keeps
  // matching bone i.
  EXPECT_TRUE(mod->poseClipboard.transforms[0].IsIdentity());
  EXPECT_EQ(mod->poseClipboard.transforms[1], b->GetNodeTM(0));

  const Matrix3 aBefore = a->GetNodeTM(kLater);
  mod->PastePos(kLater);
  EXPECT_EQ(a->GetNodeTM(kLater), aBefore);
  // B sits under A's frame-10 pose, yet lands where it was at 0.
  ExpectNear(b->GetNodeTM(kLater), TransMatrix(Point3(0.0f, 0.0f, 20.0f)));
  EXPECT_EQ(listener->Count(kSkinChannels), 1);
}

TEST_F(PoseClipboardTest, CopyWritesIKDiagnosticsPerController) {
  // The expected address has eight upper-case hex digits. On a 64-bit platform the cast keeps only
  // the low 32 bits, so the text must be built in the same way as the diagnostics.
  auto address = [](const void* p) {
    char s[32];
    std::snprintf(s, sizeof s, "0x%08X", static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)));
    return std::string(s);
  };
  // One line is expected for each of the three indices that an IK chain controller offers.
  const std::string procs = "***IKEnum::proc 0\n***IKEnum::proc 1\n***IKEnum::proc 2\n";
  struct Case {
    const char* name;
    int kind;  // 0 none, 1 plain PRS, 2 IK chain, 3 IK chain end effector
  };
  const Case cases[] = {
      {"no controller", 0}, {"plain PRS", 1}, {"IK chain", 2}, {"IK end effector", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Control* ctrl = nullptr;
    if (c.kind == 1) ctrl = new PRSControl();
    // Kinds 2 and 3 share the controller type and differ only in the end effector flag. Kind 0
    // leaves the pointer null, and copying must cope with that silently.
    if (c.kind >= 2) {
      auto* ik = new IKChainControl();
      ik->endEffector = c.kind == 3 ? TRUE : FALSE;
      ctrl = ik;
    }
    b->SetTMController(ctrl);
    Pick({b});
    debug.clear();
    mod->CopyPos(0);
    std::string want;
    if (c.kind >= 2) want = procs;
    // The end effector line comes once, after the three index lines, and not once per axis.
    if (c.kind == 3) want += "***End effector at " + address(ctrl) + "\n";
    EXPECT_EQ(debug, want);
    debug.clear();
    mod->PastePos(0);
    EXPECT_EQ(debug, "") << "only copying writes diagnostics";
  }
}

TEST(IKChainControl, OffersThreeRotationAxesOfTheParentThroughItsPosition) {
  // Keeping the indices in a vector checks their order as well as their number.
  struct Indices : IKEnumCallback {
    std::vector<int> seen;
    Control* from = nullptr;
    void proc(Control* c, int index) override {
      from = c;
      seen.push_back(index);
    }
  };
  IKChainControl ctrl;
  // The position is given in the parent's space, so the world point expected below depends on the
  // parent passed in.
  ctrl.SetPositionKey(0, Point3(1.0f, 2.0f, 3.0f));
  Indices indices;
  ctrl.EnumIKParams(indices);
  EXPECT_EQ(indices.seen, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(indices.from, &ctrl);

  // Parent turned 90 degrees about Z and placed at (10, 0, 0): its x axis is world y.
  Matrix3 parent = RotAngleAxisMatrix(Point3(0.0f, 0.0f, 1.0f), 1.5707964f);
  parent.SetTrans(Point3(10.0f, 0.0f, 0.0f));
  IKDofParams dof;
  ASSERT_TRUE(ctrl.GetIKDofParams(0, parent, dof, FALSE));
  EXPECT_FALSE(dof.endEffector);
  const Point3 world(8.0f, 1.0f, 3.0f);  // (1, 2, 3) turned: (-2, 1, 3), then moved
  const Point3 axes[] = {Point3(0.0f, 1.0f, 0.0f), Point3(-1.0f, 0.0f, 0.0f),
                         Point3(0.0f, 0.0f, 1.0f)};
  // The axes are the parent's, turned into world space, but the pivot is the controller's own
  // world position and not the parent's origin (10, 0, 0). Only rotation is active.
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(dof.rotation[i].active);
    EXPECT_FALSE(dof.position[i].active);
    EXPECT_NEAR(Length(dof.rotation[i].axis - axes[i]), 0.0f, 1e-5f);
    EXPECT_NEAR(Length(dof.rotation[i].pivot - world), 0.0f, 1e-5f);
  }
  ctrl.endEffector = TRUE;
  // A new structure is used so that nothing from the first call can stand in for what this call
  // should fill.
  IKDofParams fresh;
  ASSERT_TRUE(ctrl.GetIKDofParams(0, parent, fresh, FALSE));
  EXPECT_TRUE(fresh.endEffector);
  EXPECT_NEAR(Length(fresh.endEffectorPos - world), 0.0f, 1e-5f);
  // A plain controller takes no part.
  PRSControl plain;
  IKDofParams untouched;
  EXPECT_FALSE(plain.GetIKDofParams(0, parent, untouched, FALSE));
}

}  // namespace
