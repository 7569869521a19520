// The modifier towards the host: reference numbering, what deletions of referenced targets do,
// and the small queries it answers itself.
#include <gtest/gtest.h>

#include <vector>

#include "plugin/bones_modifier.h"
#include "host/module_resources.h"
#include "host/paramblock.h"
#include "host/scene.h"
#include "host/triobj.h"
#include "plugin/bones_object.h"
#include "plugin/module.h"
#include "tests/support/listener.h"

namespace {

// Later than the time 0 given to SetBones, so the bones have a moved pose here to differ from
// their rest pose.
constexpr TimeValue kMoved = FrameToTime(10);

// A skin node bound to a BonesObject, and a chain Root - B0 - B1 - B2 up Z, ten apart, whose
// bones are B0, B1 and B2 (or the first n of them). At kMoved the root has moved by (10, 0, 0)
// and the chain with it. A listener hears the modifier's change messages.
struct Rig {
  // Declared first and so destroyed last; the raw pointers below are only views of what the
  // scene's nodes hold, apart from the listener.
  Scene scene;
  BonesObject* warp = new BonesObject();
  INode* warpNode;
  INode* root;
  std::vector<INode*> chain;
  INode* skin;
  BonesModifier* mod;
  Listener* listener = new Listener();

  // numBones must lie between 0 and 3, because chain always gets three nodes and SetBones reads
  // that many from it. A test with fewer bones has spare nodes left that are not bones.
  explicit Rig(int numBones = 3) {
    // The entry stores the handle under which the linked resource table registered itself.
    DllMain(ModuleHandleOf(&moduleInstance), DLL_PROCESS_ATTACH, nullptr);
    warpNode = scene.CreateNode("Warp", warp);
    root = scene.CreateNode("Root", new BoneObj());
    root->SetNodeTM(0, TransMatrix(Point3(0.0f, 0.0f, 0.0f)));  // a key, so kMoved's has a start
    INode* parent = root;
    const char* names[] = {"B0", "B1", "B2"};
    for (int i = 0; i < 3; ++i) {
      INode* n = scene.CreateNode(names[i], new BoneObj(), parent);
      // The heights 10, 20 and 30 keep growing although each node hangs under the one before, so
      // the matrix is a world transform and not an offset from the parent.
      n->SetNodeTM(0, TransMatrix(Point3(0.0f, 0.0f, 10.0f * float(i + 1))));
      chain.push_back(n);
      parent = n;
    }
    TriObject* tri = CreateNewTriObject();
    tri->mesh.setNumVerts(3);
    // One vertex beside the middle of each link: z = 5 lies between Root and B0, 15 between B0 and
    // B1, 25 between B1 and B2.
    tri->mesh.verts = {{1, 0, 5}, {1, 0, 15}, {1, 0, 25}};
    skin = scene.CreateNode("Skin", tri);
    mod = static_cast<BonesModifier*>(skin->BindToWSM(warp));
    listener->MakeRefByID(FOREVER, 0, mod);
    mod->SetBones(0, chain.data(), numBones);
    // Only the root gets a second key; the chain follows because each node is a child of the one
    // before.
    root->SetNodeTM(kMoved, TransMatrix(Point3(10, 0, 0)));
    // Binding and SetBones may already have sent messages, so the record is emptied and every test
    // counts from zero.
    listener->heard.clear();
  }
  // The body runs before the members are destroyed, so the listener goes while the scene and the
  // modifier it listens to still stand.
  ~Rig() { listener->DeleteThis(); }

  // Returns a copy of the points, because the object in the world state belongs to the node and a
  // later evaluation may refill it. The cast holds as the skin's own object is a TriObject.
  std::vector<Point3> Evaluate(TimeValue t) {
    const ObjectState& os = skin->EvalWorldState(t);
    auto* tri = static_cast<TriObject*>(os.obj);
    return tri->mesh.verts;
  }
  // A snapshot in reference order, so that one vector comparison checks every slot at once.
  std::vector<RefTargetHandle> Refs() {
    std::vector<RefTargetHandle> refs;
    for (int i = 0; i < mod->NumRefs(); ++i) refs.push_back(mod->GetReference(i));
    return refs;
  }
};

TEST(ModifierClassReferences, NumberedBaseSlotThenBones) {
  for (int n : {0, 1, 3}) {
    SCOPED_TRACE(n);
    Rig rig(n);
    // Numbers 0 to 3 are the space warp, the bound node, the parameter block and a reserved empty
    // slot; bone i is number 4 + i. With three bones there are seven references and B2 is number
    // 6.
    std::vector<RefTargetHandle> want = {rig.warp, rig.skin, rig.mod->pblock, nullptr};
    for (int i = 0; i < n; ++i) want.push_back(rig.chain[size_t(i)]);
    EXPECT_EQ(rig.mod->NumRefs(), 4 + n);
    EXPECT_EQ(rig.Refs(), want);
    EXPECT_NE(rig.mod->pblock, nullptr);
    // -1 and 4 + n lie just outside the two ends, where a wrong comparison would show first.
    for (int outside : {-1, 4 + n, 100}) EXPECT_EQ(rig.mod->GetReference(outside), nullptr);
  }
}

// With two bones the valid numbers are 0 to 5: number 5 is bones[1], and 6 is the first one past
// the end.
TEST(ModifierClassReferences, SetReferenceFollowsTheSameRanges) {
  Rig rig(2);
  Listener spare;
  rig.mod->SetReference(3, &spare);
  EXPECT_EQ(rig.mod->GetReference(3), &spare) << "the reserved slot stores what it is given";
  // spare is destroyed before rig, so the slot must be emptied or the modifier would keep a
  // pointer to a dead object.
  rig.mod->SetReference(3, nullptr);
  rig.mod->SetReference(5, rig.chain[2]);
  EXPECT_EQ(rig.mod->bones[1].node, rig.chain[2]);
  // The node registered for this slot goes back, so that slot and host agree again before the
  // scene is torn down.
  rig.mod->SetReference(5, rig.chain[1]);
  rig.mod->SetReference(6, rig.chain[2]);
  rig.mod->SetReference(-1, rig.chain[2]);
  EXPECT_EQ(rig.mod->NumRefs(), 6) << "a number past the bones is ignored";
  EXPECT_EQ(rig.mod->GetReference(6), nullptr);
}

TEST(ModifierClassReferences, LoadingConstructorHasOnlyTheParameterBlock) {
  auto* mod = new BonesModifier();
  EXPECT_EQ(mod->NumRefs(), 4);
  EXPECT_EQ(mod->GetReference(0), nullptr);
  EXPECT_EQ(mod->GetReference(1), nullptr);
  EXPECT_NE(mod->GetReference(2), nullptr);
  EXPECT_EQ(mod->GetReference(3), nullptr);
  // No node holds this modifier, so the test deletes it itself.
  mod->DeleteThis();
}

// Deleting bone k of three: the last record moves into the gap and its reference number with
// it, the bone set is invalidated once, and the next evaluation builds a new table.
TEST(ModifierClassDeletion, BoneNodeRecordIsReplacedByTheLast) {
  struct Case {
    int deleted;
    std::vector<int> remaining;  // chain positions of the bones afterwards, in array order
    int shownBefore;
    int shownAfter;
  };
  // With records {0, 1, 2}, deleting 0 moves record 2 to the front and gives {2, 1}; deleting 1
  // gives {0, 2}; deleting 2 moves nothing. A shown index of 0 or 1 still fits two bones and stays
  // as it is, even if another bone now stands there.
  const Case cases[] = {
      {0, {2, 1}, 1, 1},
      {1, {0, 2}, 2, -1},  // the shown bone would be past the end
      {2, {0, 1}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.deleted);
    Rig rig;
    // The first evaluation builds the table; without it the check that the deletion drops the
    // table would prove nothing.
    rig.Evaluate(0);
    ASSERT_NE(rig.mod->table, nullptr);
    // The records are copied by value because the deletion overwrites the array in place; only the
    // address of the storage is kept for comparison.
    std::vector<BoneRecord> before(rig.mod->bones.get(), rig.mod->bones.get() + 3);
    const BoneRecord* storage = rig.mod->bones.get();
    const int version = rig.mod->boneSetVersion;
    rig.mod->shownBone = c.shownBefore;

    ASSERT_TRUE(rig.scene.DeleteNode(rig.chain[size_t(c.deleted)]));

    ASSERT_EQ(rig.mod->numBones, 2);
    EXPECT_EQ(rig.mod->bones.get(), storage) << "the array keeps its storage";
    EXPECT_EQ(rig.mod->NumRefs(), 6);
    // The rest data must travel with its node: a record that took over the node but kept the old
    // rest values would deform wrongly.
    for (int i = 0; i < 2; ++i) {
      const BoneRecord& was = before[size_t(c.remaining[size_t(i)])];
      const BoneRecord& now = rig.mod->bones[i];
      EXPECT_EQ(rig.mod->GetReference(4 + i), rig.chain[size_t(c.remaining[size_t(i)])]);
      EXPECT_EQ(now.node, was.node);
      EXPECT_EQ(now.restStart, was.restStart);
      EXPECT_EQ(now.restEnd, was.restEnd);
      EXPECT_EQ(now.restLength, was.restLength);
      EXPECT_EQ(now.valid, was.valid);
    }
    EXPECT_EQ(rig.mod->boneSetVersion, version + 1);
    EXPECT_EQ(rig.listener->Count(kSkinChannels, REFMSG_CHANGE), 1);
    EXPECT_EQ(rig.mod->table, nullptr) << "no entry may point past the new end";
    EXPECT_EQ(rig.mod->shownBone, c.shownAfter);

    rig.Evaluate(0);
    ASSERT_NE(rig.mod->table, nullptr);
    EXPECT_EQ(rig.mod->table->stamp, version + 1);
    // Table entries hold raw pointers into the bone array, so after a move each one that is set
    // must resolve to index 0 or 1.
    for (int v = 0; v < rig.mod->table->count; ++v) {
      for (const BoneRecord* b :
           {rig.mod->table->entries[v].bone0, rig.mod->table->entries[v].bone1}) {
        if (b != nullptr) {
          EXPECT_GE(BoneIndexOf(b, rig.mod->bones.get(), rig.mod->numBones), 0);
        }
      }
    }
  }
}

TEST(ModifierClassDeletion, OnlyBoneGoneLeavesFourRefsAndVerticesInPlace) {
  Rig rig(1);
  const std::vector<Point3> rest = rig.Evaluate(0);
  // Guards the later comparison: if the bone never moved the vertex, equality with the rest
  // positions would hold for the wrong reason.
  ASSERT_NE(rig.Evaluate(kMoved), rest) << "the bone moves its vertex while it is there";
  ASSERT_TRUE(rig.scene.DeleteNode(rig.chain[0]));
  EXPECT_EQ(rig.mod->numBones, 0);
  EXPECT_EQ(rig.mod->NumRefs(), 4);
  EXPECT_EQ(rig.mod->GetReference(3), nullptr);
  EXPECT_EQ(rig.Evaluate(kMoved), rest);
  ASSERT_NE(rig.mod->table, nullptr);
  // A table is still built with no bones; its entries just name none, which leaves each vertex
  // where it was.
  for (int v = 0; v < rig.mod->table->count; ++v) {
    EXPECT_EQ(rig.mod->table->entries[v].bone0, nullptr);
    EXPECT_EQ(rig.mod->table->entries[v].bone1, nullptr);
  }
}

// Messages the modifier does not act on: changes from anything it holds, and the deletion of
// something it does not hold.
TEST(ModifierClassDeletion, OtherMessagesChangeNothing) {
  Rig rig;
  rig.Evaluate(0);
  Listener stranger;
  struct Case {
    const char* what;
    RefTargetHandle target;
    RefMessage message;
  };
  // The messages are passed straight to the modifier and nothing is really deleted, so all targets
  // stay alive for the next case.
  const Case cases[] = {
      {"bone node changed", rig.chain[1], REFMSG_CHANGE},
      {"bound node changed", rig.skin, REFMSG_CHANGE},
      {"parameter block changed", rig.mod->pblock, REFMSG_CHANGE},
      {"space warp changed", rig.warp, REFMSG_CHANGE},
      {"stranger deleted", &stranger, REFMSG_TARGET_DELETED},
      {"nothing deleted", nullptr, REFMSG_TARGET_DELETED},
  };
  const std::vector<RefTargetHandle> refs = rig.Refs();
  // Comparing the address shows that the table was kept, not dropped and rebuilt.
  const AssignmentTable* table = rig.mod->table.get();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PartID part = PART_ALL;
    EXPECT_EQ(rig.mod->NotifyRefChanged(FOREVER, c.target, part, c.message), REF_SUCCEED);
    EXPECT_EQ(rig.Refs(), refs);
    EXPECT_EQ(rig.mod->numBones, 3);
    EXPECT_EQ(rig.mod->boneSetVersion, 1);
    EXPECT_EQ(rig.mod->table.get(), table);
    EXPECT_EQ(rig.listener->Count(kSkinChannels, REFMSG_CHANGE), 0);
  }
}

// The three fixed slots never shift: deleting number 1 leaves null there, and the bones still
// start at number 4.
TEST(ModifierClassDeletion, BaseTargetEmptiesItsReferenceOnly) {
  for (int which : {0, 1, 2}) {
    SCOPED_TRACE(which);
    Rig rig;
    std::vector<RefTargetHandle> want = rig.Refs();
    RefTargetHandle target = want[size_t(which)];
    want[size_t(which)] = nullptr;
    PartID part = PART_ALL;
    EXPECT_EQ(rig.mod->NotifyRefChanged(FOREVER, target, part, REFMSG_TARGET_DELETED), REF_SUCCEED);
    EXPECT_EQ(rig.Refs(), want);
    EXPECT_EQ(rig.mod->numBones, 3);
    EXPECT_EQ(rig.mod->boneSetVersion, 1);
    EXPECT_EQ(rig.listener->Count(kSkinChannels, REFMSG_CHANGE), 0);
    // Give the slot back so the host's bookkeeping and the slots agree again at teardown.
    rig.mod->SetReference(which, target);
  }
}

TEST(ModifierClassDeletion, ParameterBlockDeletedByTheHost) {
  Rig rig;
  // Here the target really goes and the host sends the message itself, so nothing is put back into
  // the slot afterwards.
  rig.mod->pblock->DeleteMe();
  EXPECT_EQ(rig.mod->GetReference(2), nullptr);
  EXPECT_EQ(rig.mod->pblock, nullptr);
  EXPECT_EQ(rig.mod->numBones, 3);
  EXPECT_EQ(rig.mod->GetReference(6), rig.chain[2]);
  EXPECT_EQ(rig.listener->Count(kSkinChannels, REFMSG_CHANGE), 0);
}

TEST(ModifierClassQueries, NamesComeFromTheStringTable) {
  Rig rig;
  BonesModifier& m = *rig.mod;
  CStr name;
  m.GetClassName(name);
  EXPECT_EQ(name, "SarkelSys");
  EXPECT_STREQ(m.GetObjectName(), "SarkelSys");
  EXPECT_EQ(m.NumSubs(), 1);
  // The index is ignored: 5 and -1 get the same answers as 0, although there is only one
  // sub-animation.
  for (int i : {0, 1, 5, -1}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(m.SubAnim(i), m.pblock);
    EXPECT_EQ(m.SubAnimName(i), "Parameters");
    EXPECT_EQ(m.GetParameterName(i), "Parameters");
    EXPECT_EQ(m.GetParameterDim(i), defaultDim);
  }
}

TEST(ModifierClassQueries, FixedAnswers) {
  Rig rig;
  BonesModifier& m = *rig.mod;
  RemapDir remap;
  EXPECT_EQ(m.ClassID(), Class_ID(0x671B5FD2, 0x9303C5B6));
  EXPECT_EQ(m.SuperClassID(), 0x820u);
  // Callers must expect null here, as the modifier makes no copy of itself.
  EXPECT_EQ(m.Clone(remap), nullptr);
  EXPECT_EQ(m.GetCreateMouseCallBack(), nullptr);
  EXPECT_EQ(m.ChangeTopology(), FALSE);
  EXPECT_EQ(m.HasUVW(), TRUE);
  for (int i : {0, 1, 99}) EXPECT_EQ(m.HasUVW(i), TRUE);
  // The identifier comes back unchanged, even a negative one.
  for (int id : {0, 3, -2}) EXPECT_EQ(m.GetParamBlockIndex(id), id);
}

}  // namespace
