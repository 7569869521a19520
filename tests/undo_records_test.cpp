// Undo records: vertex entries and bone edits, undone and redone through the host's hold.
#include "plugin/undo_records.h"

#include <gtest/gtest.h>

#include <vector>

#include "plugin/bones_modifier.h"
#include "host/scene.h"
#include "host/triobj.h"
#include "plugin/bones_object.h"
#include "plugin/skin_interface.h"
#include "tests/support/listener.h"

namespace {

struct Refreshed {
  BonesModifier* modifier;
  int vertex;
};
std::vector<Refreshed> refreshed;
void RecordRefresh(BonesModifier* modifier, int vertex) { refreshed.push_back({modifier, vertex}); }

// Root - A - B, bone objects 10 apart up Z, so A and B are valid bones and Root is not. The
// modifier has bones {Root, A, B} and a table of `count` entries, entry k holding A with 0.5 and
// B with 0.5, stamped current.
class UndoRecords : public ::testing::Test {
 protected:
  Scene scene;
  INode* root = scene.CreateNode("Root", new BoneObj());
  INode* a = scene.CreateNode("A", new BoneObj(), root);
  INode* b = scene.CreateNode("B", new BoneObj(), a);
  Listener* listener = new Listener();
  BonesModifier* mod = new BonesModifier();

  void SetUp() override {
    a->SetNodeTM(0, TransMatrix(Point3(0.0f, 0.0f, 10.0f)));
    b->SetNodeTM(0, TransMatrix(Point3(0.0f, 0.0f, 20.0f)));
    listener->MakeRefByID(FOREVER, 0, mod);
    Pick({root, a, b});
    GiveTable(10);
    theHold.ClearStacks();
    pendingVertexRecords = 0;
    refreshed.clear();
    vertexRestoreRefresh = RecordRefresh;
    listener->heard.clear();
  }
  void TearDown() override {
    while (theHold.Holding()) theHold.End();
    theHold.ClearStacks();
    vertexRestoreRefresh = nullptr;
    listener->DeleteThis();
  }

  void Pick(std::vector<INode*> nodes) {
    mod->SetBones(0, nodes.data(), static_cast<int>(nodes.size()));
  }
  void GiveTable(int count) {
    mod->table = std::make_unique<AssignmentTable>();
    mod->table->Allocate(count);
    mod->table->stamp = mod->boneSetVersion;
    for (int k = 0; k < count; ++k)
      mod->table->entries[k] = {&mod->bones[1], &mod->bones[2], 0.5f, 0.5f};
  }
  VertexAssignment& Entry(int k) { return mod->table->entries[k]; }
  // The Bone Editor's OK path.
  void AcceptBones() {
    mod->InvalidateBoneSet();
    theHold.Accept("Edit Bones");
    theHold.End();
  }
};

// --- VertexRestore -------------------------------------------------------------------------

TEST_F(UndoRecords, WeightEditIsUndoneAsEditVertexAndRedone) {
  HoldVertex(mod, 5);
  Entry(5).weight0 = 0.8f;
  AcceptVertexEdits();
  EXPECT_EQ(pendingVertexRecords, 0);
  EXPECT_FALSE(theHold.Holding());
  EXPECT_EQ(theHold.UndoName(), "Edit Vertex");
  const int version = mod->boneSetVersion;

  ASSERT_TRUE(theHold.Undo());
  EXPECT_EQ(Entry(5).weight0, 0.5f);
  EXPECT_EQ(Entry(5).bone0, &mod->bones[1]);
  EXPECT_EQ(Entry(5).bone1, &mod->bones[2]);
  ASSERT_EQ(refreshed.size(), 1u) << "the rollup is told to unbind and show the vertex";
  EXPECT_EQ(refreshed[0].modifier, mod);
  EXPECT_EQ(refreshed[0].vertex, 5);
  ASSERT_EQ(listener->heard.size(), 1u);
  EXPECT_EQ(listener->heard[0].part, kSkinChannels);
  EXPECT_EQ(mod->boneSetVersion, version) << "the table stays current";

  ASSERT_TRUE(theHold.Redo());
  EXPECT_EQ(Entry(5).weight0, 0.8f);
}

// What `stage rig --weights file` writes goes through the same records: one step for the whole
// table, undone back to the entries there were and redone; a table of another size is refused.
TEST_F(UndoRecords, EntriesWrittenThroughTheSkinInterfaceAreOneEditVertexStep) {
  ISkin* skin = GetSkinInterface(mod);
  ASSERT_NE(skin, nullptr);
  std::vector<StoredAssignment> entries(10, StoredAssignment{2, -1, 1.0f, 0.0f});
  entries[3] = {1, 2, 0.75f, 0.25f};
  EXPECT_FALSE(skin->SetEntries(entries.data(), 9));
  EXPECT_EQ(theHold.UndoName(), "");
  ASSERT_TRUE(skin->SetEntries(entries.data(), 10));
  EXPECT_EQ(theHold.UndoName(), "Edit Vertex");
  EXPECT_EQ(Entry(0).bone0, &mod->bones[2]);
  EXPECT_EQ(Entry(0).bone1, nullptr);
  EXPECT_EQ(Entry(3).weight0, 0.75f);
  EXPECT_FALSE(listener->heard.empty());

  ASSERT_TRUE(theHold.Undo());
  for (int k = 0; k < 10; ++k) {
    EXPECT_EQ(Entry(k).bone0, &mod->bones[1]) << k;
    EXPECT_EQ(Entry(k).weight0, 0.5f) << k;
  }
  EXPECT_EQ(theHold.UndoName(), "");
  ASSERT_TRUE(theHold.Redo());
  EXPECT_EQ(Entry(3).bone1, &mod->bones[2]);
  EXPECT_EQ(Entry(3).weight1, 0.25f);
}

TEST_F(UndoRecords, OnePickOverThreeVerticesIsOneStep) {
  for (int v : {1, 2, 3}) {
    HoldVertex(mod, v);
    Entry(v) = {&mod->bones[2], nullptr, 1.0f, 0.0f};
  }
  EXPECT_EQ(pendingVertexRecords, 3);
  AcceptVertexEdits();
  ASSERT_EQ(theHold.UndoDepth(), 1);

  ASSERT_TRUE(theHold.Undo());
  for (int v : {1, 2, 3}) {
    SCOPED_TRACE(v);
    EXPECT_EQ(Entry(v).bone0, &mod->bones[1]);
    EXPECT_EQ(Entry(v).bone1, &mod->bones[2]);
    EXPECT_EQ(Entry(v).weight1, 0.5f);
  }
  ASSERT_TRUE(theHold.Redo());
  for (int v : {1, 2, 3}) {
    SCOPED_TRACE(v);
    EXPECT_EQ(Entry(v).bone0, &mod->bones[2]);
    EXPECT_EQ(Entry(v).bone1, nullptr);
  }
}

TEST_F(UndoRecords, SameVertexTwiceInOnePickUndoesToTheFirstState) {
  HoldVertex(mod, 4);
  Entry(4).weight0 = 0.7f;
  HoldVertex(mod, 4);
  Entry(4).weight0 = 0.9f;
  AcceptVertexEdits();
  ASSERT_TRUE(theHold.Undo());
  EXPECT_EQ(Entry(4).weight0, 0.5f);
  ASSERT_TRUE(theHold.Redo());
  EXPECT_EQ(Entry(4).weight0, 0.9f);
}

TEST_F(UndoRecords, AcceptWithNothingPendingLeavesTheHoldAlone) {
  AcceptVertexEdits();
  EXPECT_EQ(theHold.UndoDepth(), 0);
  // An open hold of another kind stays open.
  ASSERT_NE(HoldBones(mod), nullptr);
  AcceptVertexEdits();
  EXPECT_TRUE(theHold.Holding());
  EXPECT_EQ(theHold.UndoDepth(), 0);
}

TEST_F(UndoRecords, VertexRecordNamesBonesByPosition) {
  // Entry 0 holds A (index 1) and B (index 2); the bone array is then replaced.
  struct Case {
    const char* name;
    std::vector<INode*> picked;
    int bone0, bone1;  // expected positions after undo, -1 for none
  };
  const Case cases[] = {
      {"same bones in a new array", {root, a, b}, 1, 2},
      {"fewer bones: B's index names none", {root, a}, 1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pick({root, a, b});
    GiveTable(10);
    HoldVertex(mod, 0);
    Entry(0) = {nullptr, nullptr, 0.0f, 0.0f};
    AcceptVertexEdits();
    Pick(c.picked);
    GiveTable(10);  // picking drops the table; the next evaluation builds one
    ASSERT_TRUE(theHold.Undo());
    auto at = [&](int i) { return i < 0 ? nullptr : &mod->bones[i]; };
    EXPECT_EQ(Entry(0).bone0, at(c.bone0));
    EXPECT_EQ(Entry(0).bone1, at(c.bone1));
    EXPECT_EQ(Entry(0).weight0, 0.5f);
    theHold.ClearStacks();
  }
}

TEST_F(UndoRecords, VertexOutsideTheTableRestoresNothing) {
  struct Case {
    const char* name;
    int holdTableSize;  // 0: no table at the hold
    int undoTableSize;  // 0: no table at the undo
  };
  const Case cases[] = {
      {"no table when held", 0, 10},
      {"table shrank below the vertex", 10, 5},
      {"table gone", 10, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.holdTableSize > 0)
      GiveTable(c.holdTableSize);
    else
      mod->table.reset();
    HoldVertex(mod, 7);
    AcceptVertexEdits();
    if (c.undoTableSize > 0)
      GiveTable(c.undoTableSize);
    else
      mod->table.reset();
    for (int k = 0; mod->table && k < mod->table->count; ++k) Entry(k).weight0 = 0.25f;
    listener->heard.clear();
    refreshed.clear();
    ASSERT_TRUE(theHold.Undo());
    for (int k = 0; mod->table && k < mod->table->count; ++k) EXPECT_EQ(Entry(k).weight0, 0.25f);
    EXPECT_TRUE(listener->heard.empty());
    EXPECT_TRUE(refreshed.empty());
    theHold.ClearStacks();
  }
}

TEST_F(UndoRecords, RecordsAccountTheirSizeAndKeepTheDefaultDescription) {
  VertexRestore vertex(mod, 3);
  EXPECT_EQ(vertex.Size(), 36);
  GiveTable(100);
  BonesRestore bones(mod);
  EXPECT_EQ(bones.Size(), 80 * 3 + 16 * 100 + 32);
  EXPECT_EQ(bones.Size(), 1872);
  mod->table.reset();
  EXPECT_EQ(BonesRestore(mod).Size(), 80 * 3 + 32) << "no table, no entries";
  for (RestoreObj* r : std::vector<RestoreObj*>{&vertex, &bones}) {
    EXPECT_STREQ(r->Description(), "---");
    EXPECT_EQ(r->Execute(1, 2, 3, 4), -1);
  }
}

// --- BonesRestore --------------------------------------------------------------------------

TEST_F(UndoRecords, CancelTakesBackCurveTypeAndPoints) {
  const BoneCurve before = mod->bones[1].curve;
  ASSERT_EQ(before.type, Linear);
  HoldBones(mod);
  // What the dialog's Apply would have done.
  BoneCurve& curve = mod->bones[1].curve;
  curve.type = Smooth;
  curve.points[1] = {0.2f, 0.6f};
  curve.points[3] = {1.4f, 0.1f};
  mod->bones[1].restLength = 99.0f;
  Entry(2).weight0 = 0.1f;
  theHold.Cancel();
  theHold.End();

  EXPECT_EQ(curve.type, Linear);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(curve.points[i].x, before.points[i].x);
    EXPECT_EQ(curve.points[i].y, before.points[i].y);
  }
  EXPECT_FLOAT_EQ(mod->bones[1].restLength, 10.0f);
  EXPECT_EQ(Entry(2).weight0, 0.5f);
  EXPECT_FALSE(theHold.Holding());
  EXPECT_EQ(theHold.UndoDepth(), 0);
}

TEST_F(UndoRecords, EditBonesUndoAndRedoExchangeBonesAndTable) {
  HoldBones(mod);
  mod->bones[2].curve.type = Smooth;
  Entry(0).weight0 = 0.9f;
  mod->table->stamp = 41;
  AcceptBones();
  ASSERT_EQ(theHold.UndoName(), "Edit Bones");
  const int version = mod->boneSetVersion;
  AssignmentTable* table = mod->table.get();
  listener->heard.clear();

  ASSERT_TRUE(theHold.Undo());
  EXPECT_EQ(mod->bones[2].curve.type, Linear);
  EXPECT_EQ(Entry(0).weight0, 0.5f);
  EXPECT_EQ(mod->table.get(), table);
  EXPECT_EQ(mod->table->stamp, 41) << "the table keeps its own stamp";
  EXPECT_EQ(mod->boneSetVersion, version);
  EXPECT_EQ(listener->heard.size(), 1u);

  ASSERT_TRUE(theHold.Redo());
  EXPECT_EQ(mod->bones[2].curve.type, Smooth);
  EXPECT_EQ(Entry(0).weight0, 0.9f);
}

TEST_F(UndoRecords, EditBonesUndoAfterTheCountChangedDoesNothing) {
  HoldBones(mod);
  mod->bones[1].curve.type = Smooth;
  AcceptBones();
  Pick({a, b});
  GiveTable(10);
  mod->bones[0].curve.type = Smooth;
  Entry(0).weight0 = 0.3f;
  listener->heard.clear();

  ASSERT_TRUE(theHold.Undo());
  EXPECT_EQ(mod->bones[0].curve.type, Smooth);
  EXPECT_EQ(mod->bones[1].curve.type, Linear);
  EXPECT_EQ(Entry(0).weight0, 0.3f);
  EXPECT_TRUE(listener->heard.empty());
}

TEST_F(UndoRecords, EditBonesUndoAfterTheArrayWasReplacedPointsIntoTheNewArray) {
  HoldBones(mod);
  AcceptBones();
  // Same count, new array. The spare array keeps the old storage taken, so the new array
  // cannot land on it and hide a pointer into the old one.
  const BoneRecord* old = mod->bones.get();
  Pick({root, a});
  auto spare = std::make_unique<BoneRecord[]>(3);
  Pick({root, a, b});
  ASSERT_NE(mod->bones.get(), old);

  ASSERT_TRUE(theHold.Undo());
  for (int k = 0; k < 10; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(Entry(k).bone0, &mod->bones[1]);
    EXPECT_EQ(Entry(k).bone1, &mod->bones[2]);
  }
  // Picking dropped the table, so redo gives back a modifier without one, to be rebuilt.
  ASSERT_TRUE(theHold.Redo());
  EXPECT_EQ(mod->table, nullptr);
}

TEST_F(UndoRecords, TableOnOneSideOnlyMovesBetweenRecordAndModifier) {
  // Held without a table; the next evaluation built one before the undo.
  mod->table.reset();
  HoldBones(mod);
  AcceptBones();
  GiveTable(4);
  Entry(3).weight0 = 0.6f;
  const int stamp = mod->table->stamp;

  ASSERT_TRUE(theHold.Undo());
  EXPECT_EQ(mod->table, nullptr) << "rebuilt at the next evaluation";
  ASSERT_TRUE(theHold.Redo());
  ASSERT_NE(mod->table, nullptr);
  EXPECT_EQ(mod->table->count, 4);
  EXPECT_EQ(mod->table->stamp, stamp) << "redo gives back exactly the table undo took";
  EXPECT_EQ(Entry(3).weight0, 0.6f);
  EXPECT_EQ(Entry(3).bone1, &mod->bones[2]);
}

TEST_F(UndoRecords, TableGoneSinceTheHoldComesBackWithItsStamp) {
  mod->table->stamp = 7;
  HoldBones(mod);
  AcceptBones();
  mod->table.reset();  // an evaluation that dropped it and could not rebuild

  ASSERT_TRUE(theHold.Undo());
  ASSERT_NE(mod->table, nullptr);
  EXPECT_EQ(mod->table->count, 10);
  EXPECT_EQ(mod->table->stamp, 7);
  EXPECT_EQ(Entry(9).bone0, &mod->bones[1]);
  ASSERT_TRUE(theHold.Redo());
  EXPECT_EQ(mod->table, nullptr);
}

TEST_F(UndoRecords, NoTableOnEitherSideStillRestoresTheBones) {
  mod->table.reset();
  HoldBones(mod);
  mod->bones[1].curve.type = Smooth;
  AcceptBones();
  listener->heard.clear();
  ASSERT_TRUE(theHold.Undo());
  EXPECT_EQ(mod->table, nullptr);
  EXPECT_EQ(mod->bones[1].curve.type, Linear);
  EXPECT_EQ(listener->heard.size(), 1u);
}

TEST_F(UndoRecords, HoldsMadeWhileTheHostRestoresAreRefused) {
  // A record whose restore tries to open holds of its own, as a refreshed rollup might.
  struct Reentrant : RestoreObj {
    BonesModifier* mod;
    bool ran = false;
    BonesRestore* made = nullptr;
    explicit Reentrant(BonesModifier* m) : mod(m) {}
    void Restore(int) override {
      ran = true;
      made = HoldBones(mod);
      HoldVertex(mod, 0);
    }
    void Redo() override {}
  };
  theHold.Begin();
  auto* r = new Reentrant(mod);
  theHold.Put(r);
  theHold.Accept("Other");
  ASSERT_TRUE(theHold.Undo());
  ASSERT_TRUE(r->ran);
  EXPECT_EQ(r->made, nullptr);
  EXPECT_EQ(pendingVertexRecords, 0);
  EXPECT_FALSE(theHold.Holding());
}

// --- Records of a modifier that is deleted ------------------------------------------------

// Unbinding a node, or deleting it, deletes its modifier; the modifier's records go with it,
// and so do the steps they leave empty, while another modifier's steps stay and still work.
TEST(UndoRecordsOfADeletedModifier, GoWithItAndLeaveOtherStepsWhole) {
  struct Case {
    const char* name;
    bool deleteNode;
  };
  for (const Case& c : {Case{"unbind", false}, Case{"delete the node", true}}) {
    SCOPED_TRACE(c.name);
    Scene scene;
    auto* warp = new BonesObject();
    scene.CreateNode("Warp", warp);
    INode* root = scene.CreateNode("Root", new BoneObj());
    INode* bone = scene.CreateNode("A", new BoneObj(), root);
    bone->SetNodeTM(0, TransMatrix(Point3(0.0f, 0.0f, 10.0f)));
    auto skin = [&](const char* name) {
      TriObject* tri = CreateNewTriObject();
      tri->mesh.setNumVerts(2);
      tri->mesh.verts = {{1, 0, 2}, {1, 0, 8}};
      INode* n = scene.CreateNode(name, tri);
      auto* m = static_cast<BonesModifier*>(n->BindToWSM(warp));
      m->SetBones(0, &bone, 1);
      n->EvalWorldState(0);
      return std::make_pair(n, m);
    };
    auto [gone, goneMod] = skin("Gone");
    auto [kept, keptMod] = skin("Kept");
    ASSERT_NE(goneMod->table, nullptr);
    theHold.ClearStacks();

    HoldVertex(keptMod, 1);
    keptMod->table->entries[1].weight0 = 0.25f;
    AcceptVertexEdits();
    HoldVertex(goneMod, 0);
    goneMod->table->entries[0].weight0 = 0.5f;
    AcceptVertexEdits();
    HoldBones(goneMod);
    goneMod->bones[0].curve.type = Smooth;
    theHold.Accept("Edit Bones");
    theHold.End();
    // A step of both: only the deleted modifier's record leaves it.
    HoldVertex(goneMod, 1);
    HoldVertex(keptMod, 0);
    keptMod->table->entries[0].weight0 = 0.75f;
    AcceptVertexEdits();
    ASSERT_EQ(theHold.UndoDepth(), 4);
    ASSERT_TRUE(theHold.Undo());  // the mixed step, onto the redo stack

    if (c.deleteNode) {
      ASSERT_TRUE(scene.DeleteNode(gone));
    } else {
      ASSERT_TRUE(gone->UnbindWSM(0));
    }
    EXPECT_EQ(theHold.UndoDepth(), 1) << "Edit Bones and the deleted modifier's Edit Vertex go";
    EXPECT_EQ(theHold.UndoName(), "Edit Vertex");
    ASSERT_EQ(theHold.RedoDepth(), 1);
    ASSERT_TRUE(theHold.Redo());
    EXPECT_EQ(keptMod->table->entries[0].weight0, 0.75f);
    ASSERT_TRUE(theHold.Undo());
    ASSERT_TRUE(theHold.Undo());
    EXPECT_NE(keptMod->table->entries[1].weight0, 0.25f);
    EXPECT_FALSE(theHold.Undo());
    EXPECT_TRUE(theHold.Redo());
    EXPECT_EQ(keptMod->table->entries[1].weight0, 0.25f);
    theHold.ClearStacks();
  }
}

}  // namespace
