// The modifier's evaluation: table upkeep, Show Bone selection, deformation and the pick copy.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "plugin/bones_modifier.h"
#include "host/cylinder.h"
#include "host/parallel.h"
#include "host/scene.h"
#include "host/triobj.h"
#include "tests/support/listener.h"

namespace {

constexpr TimeValue kMoved = FrameToTime(10);

// A triangle mesh that reports its own deletion.
class TrackedTri : public TriObject {
 public:
  explicit TrackedTri(bool* deleted) : deleted(deleted) {}
  void DeleteThis() override {
    *deleted = true;
    delete this;
  }
  bool* deleted;
};

// Any other object that reports its own deletion.
class TrackedObject : public Object {
 public:
  explicit TrackedObject(bool* deleted) : deleted(deleted) {}
  void DeleteThis() override {
    *deleted = true;
    delete this;
  }
  bool* deleted;
};

// A deformable object that is not a triangle mesh but converts to a copy of its mesh, or, when
// broken, to something that is not a triangle mesh at all.

class MeshSource : public Object {
 public:
  Mesh mesh;
  int IsDeformable() override { return 1; }
  int NumPoints() override { return mesh.getNumVerts(); }
  Point3 GetPoint(int i) override { return mesh.getVert(i); }
  void SetPoint(int i, const Point3& p) override { mesh.setVert(i, p); }
  Point3* Points() override { return mesh.verts.data(); }
  bool copyDeleted = false;
  bool broken = false;
  int conversions = 0;
  Class_ID ClassID() override { return Class_ID(0x5E5E, 0); }
  void GetClassName(CStr& s) override { s = CStr("MeshSource"); }
  int CanConvertToType(Class_ID c) override { return c == triObjectClassID || c == ClassID(); }
  Object* ConvertToType(TimeValue, Class_ID c) override {
    if (c != triObjectClassID) return c == ClassID() ? this : nullptr;
    ++conversions;
    if (broken) return new TrackedObject(&copyDeleted);
    auto* tri = new TrackedTri(&copyDeleted);
    tri->mesh = mesh;
    return tri;
  }
};

// Bone chain P - C - G up Z, ten apart; the bones are C (0..10) and G (10..20), parent and
// child. At kMoved P has moved by (10, 0, 0) and the chain with it.
struct Rig {
  Scene scene;
  Listener* holder = new Listener();
  BonesModifier* mod = new BonesModifier();
  INode* p;
  INode* c;
  INode* g;
  Rig() {
    holder->MakeRefByID(FOREVER, 0, mod);
    p = scene.CreateNode("P", new BoneObj());
    c = scene.CreateNode("C", new BoneObj(), p);
    g = scene.CreateNode("G", new BoneObj(), c);
    p->SetNodeTM(0, TransMatrix(Point3(0, 0, 0)));
    c->SetNodeTM(0, TransMatrix(Point3(0, 0, 10)));
    g->SetNodeTM(0, TransMatrix(Point3(0, 0, 20)));
    INode* bones[] = {c, g};
    mod->SetBones(0, bones, 2);
    p->SetNodeTM(kMoved, TransMatrix(Point3(10, 0, 0)));
    // As after a first pick: the tests below read the copy every evaluation keeps.
    mod->keepHitMesh = true;
  }
  ~Rig() { holder->DeleteThis(); }
  void Evaluate(TimeValue t, Object* obj) {
    ModContext mc;
    ObjectState os(obj);
    mod->ModifyObject(t, mc, &os, nullptr);
  }
};

// One vertex on C only, one at the joint (both bones), one on G only, one out of reach; a face
// and a selection and flags that the evaluation must replace.
std::unique_ptr<TriObject> Skin(bool* deleted = nullptr) {
  static bool ignored;
  std::unique_ptr<TriObject> tri(new TrackedTri(deleted != nullptr ? deleted : &ignored));
  Mesh& m = tri->mesh;
  m.setNumVerts(4);
  m.verts = {{1, 0, 2}, {1.0f, 0.0f, 10.5f}, {1, 0, 15}, {1, 0, 50}};
  m.setNumFaces(1);
  m.faces[0].setVerts(0, 1, 2);
  m.vertSel.SetSize(4);
  m.vertSel.Set(3);
  m.SetDispFlag(DISP_VERTTICKS | DISP_SELVERTS | 4);
  return tri;
}

std::vector<bool> Selection(const Mesh& m) {
  std::vector<bool> bits;
  for (int i = 0; i < m.vertSel.GetSize(); ++i) bits.push_back(m.vertSel[i]);
  return bits;
}

}  // namespace

TEST(SkinEvaluation, FirstEvaluationBuildsTheTableDeformsAndKeepsACopy) {
  Rig rig;
  bool deleted = false;
  std::unique_ptr<TriObject> tri = Skin(&deleted);
  rig.Evaluate(kMoved, tri.get());
  EXPECT_FALSE(deleted) << "the incoming triangle mesh is the stack's";

  const AssignmentTable* table = rig.mod->table.get();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->count, 4);
  EXPECT_EQ(table->stamp, rig.mod->boneSetVersion);
  const BoneRecord* bones = rig.mod->bones.get();
  EXPECT_EQ(table->entries[0].bone0, &bones[0]);
  EXPECT_EQ(table->entries[0].bone1, nullptr);
  EXPECT_EQ(table->entries[1].bone0, &bones[0]) << "a tie at the joint: the earlier bone";
  EXPECT_EQ(table->entries[1].bone1, &bones[1]);
  EXPECT_EQ(table->entries[2].bone0, &bones[1]);
  EXPECT_EQ(table->entries[3].bone0, nullptr);

  // Both bones moved by (10, 0, 0); the vertex out of reach stays.
  const Mesh& m = tri->mesh;
  EXPECT_EQ(m.verts[0], Point3(11, 0, 2));
  EXPECT_NEAR(m.verts[1].x, 11.0f, 1e-5f);
  EXPECT_NEAR(m.verts[1].z, 10.5f, 1e-5f);
  EXPECT_EQ(m.verts[2], Point3(11, 0, 15));
  EXPECT_EQ(m.verts[3], Point3(1, 0, 50));
  // The bones hold still from their last key on, and so does the deformed geometry.
  EXPECT_EQ(tri->ChannelValidity(kMoved, GEOM_CHAN_NUM), Interval(kMoved, TIME_PosInfinity));

  // No bone shown: no selection and no vertex ticks, whatever came in.
  EXPECT_EQ(m.vertSel.GetSize(), 0);
  EXPECT_EQ(m.dispFlags, 4u);

  const Mesh& hit = rig.mod->hitMesh;
  EXPECT_EQ(hit.verts, m.verts);
  EXPECT_EQ(hit.faces, m.faces);
  EXPECT_EQ(hit.vertSel, m.vertSel);
  EXPECT_EQ(hit.dispFlags, m.dispFlags);
}

// Evaluations copy nothing for picking until a pick asks for the copy; that first pick has the
// bound node evaluated, the evaluations after it keep the copy in step, and once picking ends
// the copy goes.
TEST(SkinEvaluation, CopyForPickingIsMadeOnlyWhilePicksWantIt) {
  Rig rig;
  rig.mod->ReleaseHitMesh();
  rig.mod->shownBone = 1;
  INode* skinned = rig.scene.CreateNode("Skin", Skin().release());
  ASSERT_EQ(rig.mod->MakeRefByID(FOREVER, SimpleWSMMod::kRefNode, skinned), REF_SUCCEED);
  ASSERT_TRUE(skinned->RebindWSM(rig.mod));
  auto meshAt = [skinned](TimeValue t) {
    return static_cast<TriObject*>(skinned->EvalWorldState(t).obj)->mesh;
  };
  const Mesh atRest = meshAt(0);
  EXPECT_EQ(rig.mod->hitMesh.getNumVerts(), 0) << "no pick yet";

  const Mesh& hit = rig.mod->HitMesh(kMoved);
  const Mesh moved = meshAt(kMoved);
  ASSERT_NE(moved.verts, atRest.verts);
  EXPECT_EQ(hit.verts, moved.verts);
  EXPECT_EQ(hit.faces, moved.faces);
  EXPECT_EQ(hit.vertSel, moved.vertSel);
  meshAt(0);
  EXPECT_EQ(rig.mod->HitMesh(kMoved).verts, atRest.verts) << "the last evaluation's, not t's";

  rig.mod->ReleaseHitMesh();
  meshAt(kMoved);
  EXPECT_EQ(rig.mod->hitMesh.getNumVerts(), 0);
  EXPECT_EQ(rig.mod->hitMesh.faces.size(), 0u);
}

TEST(SkinEvaluation, ShownBoneSelectsTheVerticesItHolds) {
  struct Case {
    int shownBone;
    std::vector<bool> selected;
  } cases[] = {
      {0, {true, true, false, false}},
      {1, {false, true, true, false}},
      {2, {false, false, false, false}},
      {-2, {false, false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shownBone);
    Rig rig;
    rig.mod->shownBone = c.shownBone;
    std::unique_ptr<TriObject> tri = Skin();
    tri->mesh.dispFlags = 4;
    rig.Evaluate(0, tri.get());
    EXPECT_EQ(Selection(tri->mesh), c.selected);
    EXPECT_EQ(tri->mesh.dispFlags, DISP_VERTTICKS | DISP_SELVERTS | 4u);
    EXPECT_EQ(rig.mod->hitMesh.vertSel, tri->mesh.vertSel);
  }
}

TEST(SkinEvaluation, TableIsKeptUntilTheBoneSetChanges) {
  struct Change {
    const char* name;
    void (*apply)(Rig&);
  } changes[] = {
      {"Reset Pos", [](Rig& r) { r.mod->ResetPos(kMoved); }},
      {"new bone set",
       [](Rig& r) {
         INode* bones[] = {r.c, r.g};
         r.mod->SetBones(kMoved, bones, 2);
       }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    Rig rig;
    std::unique_ptr<TriObject> first = Skin();
    rig.Evaluate(0, first.get());
    const int stamp = rig.mod->table->stamp;
    // A manual edit of the out-of-reach vertex, as vertex editing makes one.
    rig.mod->table->entries[3] = {&rig.mod->bones[1], nullptr, 1.0f, 0.0f};
    rig.mod->table->MarkChanged();

    // Another time, the out-of-reach vertex now within reach of C: the table stays as it was.
    std::unique_ptr<TriObject> second = Skin();
    second->mesh.verts[3] = Point3(1, 0, 5);
    rig.Evaluate(FrameToTime(3), second.get());
    EXPECT_EQ(rig.mod->table->stamp, stamp);
    EXPECT_EQ(rig.mod->table->entries[3].bone0, &rig.mod->bones[1]);

    change.apply(rig);
    ASSERT_NE(rig.mod->boneSetVersion, stamp);
    // The first evaluation after the change rebuilds from the mesh it is given...
    std::unique_ptr<TriObject> third = Skin();
    third->mesh.verts[3] = Point3(1, 0, 5);
    rig.Evaluate(FrameToTime(4), third.get());
    EXPECT_EQ(rig.mod->table->stamp, rig.mod->boneSetVersion);
    EXPECT_EQ(rig.mod->table->entries[3].bone0, &rig.mod->bones[0]);
    // ... and later ones at other times keep that table.
    std::unique_ptr<TriObject> fourth = Skin();
    rig.Evaluate(FrameToTime(30), fourth.get());
    EXPECT_EQ(rig.mod->table->entries[3].bone0, &rig.mod->bones[0]);
  }
}

TEST(SkinEvaluation, VerticesBeyondTheTableStayPutAndUnselected) {
  Rig rig;
  std::unique_ptr<TriObject> tri = Skin();
  rig.Evaluate(0, tri.get());
  ASSERT_EQ(rig.mod->table->count, 4);

  // The mesh below gained two vertices, one right on bone C.
  rig.mod->shownBone = 0;
  std::unique_ptr<TriObject> grown = Skin();
  grown->mesh.verts.push_back(Point3(0, 0, 5));
  grown->mesh.verts.push_back(Point3(1, 0, 3));
  rig.Evaluate(kMoved, grown.get());
  EXPECT_EQ(rig.mod->table->count, 4) << "a change of the mesh does not rebuild";
  const Mesh& m = grown->mesh;
  EXPECT_EQ(m.verts[0], Point3(11, 0, 2));
  EXPECT_EQ(m.verts[4], Point3(0, 0, 5));
  EXPECT_EQ(m.verts[5], Point3(1, 0, 3));
  EXPECT_EQ(Selection(m), (std::vector<bool>{true, true, false, false, false, false}));
}

TEST(SkinEvaluation, ConvertedCopyIsDeletedAndTheObjectPassesThrough) {
  Rig rig;
  rig.mod->shownBone = 0;
  std::unique_ptr<TriObject> tri = Skin();
  rig.Evaluate(0, tri.get());
  const Mesh kept = rig.mod->hitMesh;
  rig.mod->ResetPos(0);

  MeshSource source;
  source.mesh = Skin()->mesh;
  const Mesh incoming = source.mesh;
  rig.Evaluate(kMoved, &source);
  EXPECT_EQ(source.conversions, 1);
  EXPECT_TRUE(source.copyDeleted);
  ASSERT_NE(rig.mod->table, nullptr);
  EXPECT_EQ(rig.mod->table->stamp, rig.mod->boneSetVersion);
  ASSERT_EQ(rig.mod->table->count, 4);
  EXPECT_EQ(rig.mod->table->entries[0].bone0, &rig.mod->bones[0]) << "built from the copy";
  // Not a triangle mesh: not deformed, selection untouched, the last copy kept.
  EXPECT_EQ(source.mesh.verts, incoming.verts);
  EXPECT_EQ(source.mesh.vertSel, incoming.vertSel);
  EXPECT_EQ(source.mesh.dispFlags, incoming.dispFlags);
  EXPECT_EQ(rig.mod->hitMesh.verts, kept.verts);

  // With a table in place nothing is converted again.
  rig.Evaluate(kMoved, &source);
  EXPECT_EQ(source.conversions, 1);

  // The host's cylinder: a table from its converted mesh, the cylinder itself untouched.
  Rig cylinderRig;
  CylinderObject cylinder(2.0f, 20.0f, 4, 6, true);
  Mesh before;
  cylinder.BuildMesh(before);
  cylinderRig.Evaluate(kMoved, &cylinder);
  ASSERT_NE(cylinderRig.mod->table, nullptr);
  EXPECT_EQ(cylinderRig.mod->table->count, CylinderVertexCount(4, 6, true));
  Mesh after;
  cylinder.BuildMesh(after);
  EXPECT_EQ(after.verts, before.verts);
  EXPECT_EQ(cylinderRig.mod->hitMesh.getNumVerts(), 0);

  // An object with no triangle form gets no table.
  Rig helperRig;
  PointHelpObj helper;
  helperRig.Evaluate(kMoved, &helper);
  EXPECT_EQ(helperRig.mod->table, nullptr);

  // Nor does one whose conversion gives no triangle mesh, and what it gave is freed.
  Rig brokenRig;
  MeshSource broken;
  broken.broken = true;
  brokenRig.Evaluate(kMoved, &broken);
  EXPECT_EQ(broken.conversions, 1);
  EXPECT_EQ(brokenRig.mod->table, nullptr);
  EXPECT_TRUE(broken.copyDeleted);
}

// Whatever an evaluation skips because nothing changed, the outgoing mesh and hitMesh must be
// what a full selection pass and a full copy would give: over a run of evaluations that
// change, at random, the shown bone, table entries (marked changed, as edits mark them), the
// table itself, the incoming faces and the vertex count. Large enough that the selection and
// the copy go over several threads.
TEST(SkinEvaluation, KeptSelectionAndCopyFollowEveryChange) {
  SetWorkerThreads(4);
  Rig rig;
  std::mt19937 rng(11);
  const BoneRecord* bones = rig.mod->bones.get();
  auto randomEntry = [&]() -> VertexAssignment {
    BoneRecord* pick[] = {nullptr, &rig.mod->bones[0], &rig.mod->bones[1]};
    return {pick[rng() % 3], pick[rng() % 3], 0.5f, 0.5f};
  };
  auto newTable = [&](int n) {
    auto* table = new AssignmentTable();
    table->Allocate(n);
    for (int i = 0; i < n; ++i) table->entries[i] = randomEntry();
    table->MarkChanged();
    table->stamp = rig.mod->boneSetVersion;
    rig.mod->table.reset(table);
  };
  int verts = 150000;
  Mesh incoming;
  auto newMesh = [&] {
    incoming.setNumVerts(verts);
    incoming.setNumFaces(verts / 3);
    for (int i = 0; i < verts; ++i)
      incoming.verts[i] = Point3(1.0f, 0.0f, 20.0f * (rng() % 1000) / 1000);
    for (int f = 0; f < verts / 3; ++f) incoming.faces[f].setVerts(3 * f, 3 * f + 1, rng() % verts);
  };
  newMesh();
  newTable(verts);
  std::unique_ptr<TriObject> tri(CreateNewTriObject());
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE(round);
    switch (rng() % 6) {
      case 0:
        rig.mod->shownBone = static_cast<int>(rng() % 4) - 1;  // -1 to 2, 2 naming no bone
        break;
      case 1: {
        AssignmentTable& table = *rig.mod->table;
        for (int k = 0; k < 20; ++k) table.entries[rng() % table.count] = randomEntry();
        table.MarkChanged();
        break;
      }
      case 2:
        newTable(verts - static_cast<int>(rng() % 100));
        break;
      case 3:
        verts += static_cast<int>(rng() % 200) - 100;
        newMesh();
        break;
      default:
        break;
    }
    tri->mesh = incoming;
    rig.Evaluate(kMoved, tri.get());

    const Mesh& out = tri->mesh;
    const Mesh& hit = rig.mod->hitMesh;
    ASSERT_EQ(hit.verts.size(), out.verts.size());
    EXPECT_EQ(std::memcmp(hit.verts.data(), out.verts.data(), sizeof(Point3) * out.verts.size()),
              0);
    EXPECT_EQ(hit.faces, out.faces);
    EXPECT_EQ(hit.faces, incoming.faces);
    EXPECT_EQ(hit.vertSel, out.vertSel);
    EXPECT_EQ(hit.dispFlags, out.dispFlags);

    BitArray want;
    const int shown = rig.mod->shownBone;
    if (shown != -1) {
      want.SetSize(verts);
      const BoneRecord* bone = shown >= 0 && shown < rig.mod->numBones ? &bones[shown] : nullptr;
      const AssignmentTable& table = *rig.mod->table;
      for (int i = 0; i < verts && i < table.count && bone != nullptr; ++i)
        if (table.entries[i].bone0 == bone || table.entries[i].bone1 == bone) want.Set(i);
    }
    EXPECT_EQ(out.vertSel, want);
  }

  // A mesh object the host can only map point by point through Map: the copy still follows.
  struct PointByPoint : TriObject {
    Point3* Points() override { return nullptr; }
  } plain;
  plain.mesh = incoming;
  for (Point3& v : plain.mesh.verts) v.z += 0.5f;  // not where the last evaluation put them
  const std::vector<Point3> before = plain.mesh.verts;
  rig.Evaluate(kMoved, &plain);
  ASSERT_EQ(rig.mod->hitMesh.verts.size(), plain.mesh.verts.size());
  EXPECT_EQ(std::memcmp(rig.mod->hitMesh.verts.data(), plain.mesh.verts.data(),
                        sizeof(Point3) * plain.mesh.verts.size()),
            0);
  EXPECT_NE(std::memcmp(plain.mesh.verts.data(), before.data(), sizeof(Point3) * before.size()), 0)
      << "the pose moves the points";
  SetWorkerThreads(0);
}
