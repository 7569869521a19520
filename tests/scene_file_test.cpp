// Scene files: the chunk reader and writer, the class directory, whole scenes that round-trip,
// damaged files that are refused whole, and saves that never lose the old file.
#include "host/scene_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "host/classdesc.h"
#include "host/cylinder.h"
#include "host/ioapi.h"
#include "host/paramblock.h"
#include "host/shape.h"
#include "host/triobj.h"
#include "host/wsm.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr TimeValue F(int frame) { return FrameToTime(frame); }
// The cast is unchecked: it holds for nodes that still have the PRS controller they were created
// with.
PRSControl* Prs(INode* node) { return static_cast<PRSControl*>(node->GetTMController()); }

// ---- Classes a module would bring: a space warp with a parameter block, its modifier, and a
// probe whose Save and Load can be made to misbehave.

constexpr Class_ID kWarpClassID(0x5EED0001, 1);
constexpr Class_ID kWarpModClassID(0x5EED0002, 1);
constexpr Class_ID kProbeClassID(0x5EED0003, 1);

// Leaves points where they are, so a bound mesh moves by its node's transform alone and the
// expected world positions can be worked out by hand.
class IdentityDeformer : public Deformer {
 public:
  Point3 Map(int, Point3 p) override { return p; }
};

class WarpMod : public SimpleWSMMod {
 public:
  Class_ID ClassID() override { return kWarpModClassID; }
  void GetClassName(CStr& s) override { s = CStr("WarpMod"); }
  // Answers a reference to a member, so the deformer is good for as long as the modifier lives.
  Deformer& GetDeformer(TimeValue, ModContext&, Matrix3&, Matrix3&) override { return deformer; }

 private:
  IdentityDeformer deformer;
};

class Warp : public SimpleWSMObject {
 public:
  Class_ID ClassID() override { return kWarpClassID; }
  void GetClassName(CStr& s) override { s = CStr("Warp"); }
  // There is no mesh to build; marking the object valid for all time is all that is done.
  void BuildMesh(TimeValue) override { ivalid = FOREVER; }
  // Both references must be made here: the object reference leads from the modifier to the warp,
  // the node reference back to the node that is bound. Describe and the wiring tests look at
  // exactly these two after a load.
  Modifier* CreateWSMMod(INode* node) override {
    auto* mod = new WarpMod();
    mod->MakeRefByID(FOREVER, SimpleWSMMod::kRefObject, this);
    mod->MakeRefByID(FOREVER, SimpleWSMMod::kRefNode, node);
    return mod;
  }
};

// Writes its value inside chunks it nests among chunks its Load does not know.
class Probe : public HelperObject {
 public:
  // Constructions minus destructions, over all probes of the process. The refusal tests compare it
  // before and after a load to see that the instances made for a refused file are gone.
  static inline int alive = 0;
  // Both switches are static and so act on all probes at once. A test that sets one has to clear
  // it again, or the saves and loads after it would misbehave too.
  static inline bool failLoad = false;
  static inline bool leaveChunkOpen = false;

  Probe() { ++alive; }
  ~Probe() override { --alive; }
  Class_ID ClassID() override { return kProbeClassID; }
  void GetClassName(CStr& s) override { s = CStr("Probe"); }

  IOResult Save(ISave* isave) override {
    isave->BeginChunk(0x9000);  // unknown to Load, with chunks of its own
    isave->BeginChunk(0x9001);
    WriteValue(isave, 12345);
    isave->EndChunk();
    isave->EndChunk();
    WriteChunk(isave, 0x9002, &value, sizeof value);
    // Save still answers IO_OK here, so the scene writer has to notice the open chunk by itself.
    if (leaveChunkOpen) isave->BeginChunk(0x9003);
    return IO_OK;
  }
  // Opens chunk after chunk until OpenChunk stops answering IO_OK. CloseChunk steps over whatever
  // was left unread, so 0x9000 and the chunk nested in it need no code here.
  IOResult Load(ILoad* iload) override {
    if (failLoad) {
      // The scene loader puts this text at the end of its own message, after the instance and its
      // class.
      iload->SetError("probe refuses");
      return IO_ERROR;
    }
    while (iload->OpenChunk() == IO_OK) {
      if (iload->CurChunkID() == 0x9002) ReadValue(iload, value);
      iload->CloseChunk();
    }
    return IO_OK;
  }

  int32_t value = 0;
};

// Describes a class T to the directory: a factory plus the two IDs it is looked up by. The IDs
// given here must be those a T answers itself, which the directory test checks for all registered
// descriptors.
template <class T>
class TestDesc : public ClassDesc {
 public:
  // The name is kept as a pointer, so it must outlive the descriptor; the string literals passed
  // in this test do.
  TestDesc(const char* name, SClass_ID super, Class_ID id) : name(name), super(super), id(id) {}
  int IsPublic() override { return 0; }
  void* Create(BOOL) override { return new T(); }
  const char* ClassName() override { return name; }
  SClass_ID SuperClassID() override { return super; }
  Class_ID ClassID() override { return id; }
  const char* Category() override { return "Test"; }
  void ResetClassParams(BOOL) override {}

 private:
  const char* name;
  SClass_ID super;
  Class_ID id;
};

// These stand above the registration on purpose: globals of one file are initialized in the order
// they are defined, and registering a descriptor needs it to be constructed.
TestDesc<Warp> warpDesc("Warp", WSM_OBJECT_CLASS_ID, kWarpClassID);
TestDesc<WarpMod> warpModDesc("WarpMod", WSM_CLASS_ID, kWarpModClassID);
TestDesc<Probe> probeDesc("Probe", HELPER_CLASS_ID, kProbeClassID);

// As a module registers its classes when it is loaded.
const bool registered = RegisterClassDesc(&warpDesc) && RegisterClassDesc(&warpModDesc) &&
                        RegisterClassDesc(&probeDesc);

// ---- Scenes and how they read

// A scene with a bit of everything: a tree of helpers and a cylinder, animated transforms, a
// mesh bound to a space warp whose parameter block is keyed, a line.
void BuildRichScene(Scene& scene) {
  INode* hips = scene.CreateNode("Hips", new PointHelpObj());
  INode* spine = scene.CreateNode("Spine", new BoneObj(), hips);
  INode* arm = scene.CreateNode("Arm", new CylinderObject(3.0f, 40.0f, 4, 7, false), spine);
  // Hips has keys at frames 0 and 30, Spine at 0 and 20, Arm at 10 alone. Describe samples before,
  // on, between and after them, so a lost or shifted key changes a line.
  Prs(hips)->SetPositionKey(F(0), Point3(0.0f, 0.0f, 10.0f));
  Prs(hips)->SetPositionKey(F(30), Point3(5.0f, 0.0f, 12.0f));
  Prs(spine)->SetRotationKey(F(0), Quat());
  Prs(spine)->SetRotationKey(F(20), QFromAngAxis(0.7f, Point3(0.0f, 0.0f, 1.0f)));
  Prs(arm)->SetScaleKey(F(10), Point3(1.0f, 2.0f, 1.0f));
  Prs(arm)->SetPositionKey(F(10), Point3(0.0f, 20.0f, 0.0f));

  auto* tri = CreateNewTriObject();
  tri->mesh.setNumVerts(4);
  tri->mesh.setVert(0, 0.0f, 0.0f, 0.0f);
  tri->mesh.setVert(1, 1.0f, 0.0f, 0.0f);
  tri->mesh.setVert(2, 1.0f, 1.0f, 0.5f);
  tri->mesh.setVert(3, 0.0f, 1.0f, -0.25f);
  tri->mesh.setNumFaces(2);
  tri->mesh.faces[0].setVerts(0, 1, 2);
  // The two faces differ in smoothing groups, and the second has a material of its own, so swapped
  // or dropped face data shows up in Describe.
  tri->mesh.faces[0].setSmGroup(1);
  tri->mesh.faces[0].setEdgeVisFlags(1, 1, 0);
  tri->mesh.faces[1].setVerts(0, 2, 3);
  tri->mesh.faces[1].setSmGroup(6);
  tri->mesh.faces[1].setMatID(3);
  INode* mesh = scene.CreateNode("Mesh", tri);
  Prs(mesh)->SetPositionKey(F(0), Point3(-4.0f, 1.0f, 0.0f));

  auto* warp = new Warp();
  const ParamBlockDescID params[] = {{TYPE_FLOAT, nullptr, TRUE, 0}, {TYPE_INT, nullptr, FALSE, 7}};
  // Making reference 0 is what sets pblock, so it has to come before the values are set. The float
  // gets two keys and the int a single value.
  warp->MakeRefByID(FOREVER, 0, CreateParameterBlock(params, 2, 3));
  warp->pblock->SetValue(0, F(0), 1.5f);
  warp->pblock->SetValue(0, F(40), 4.0f);
  warp->pblock->SetValue(1, F(0), 9);
  scene.CreateNode("Warp", warp);
  // Binding makes the modifier through CreateWSMMod, which refers back to this mesh node. The
  // saved references therefore run in a circle, and the loader has to close it again.
  mesh->BindToWSM(warp);

  scene.CreateNode("Outline", new PolyLineShape({Point3(0, 0, 0), Point3(1, 2, 3)}, true), hips);
}

// Nine significant digits tell any two different floats apart, so equal text means equal values:
// 0.1f prints as 0.100000001. The longest such number fits easily in 32 characters.
std::string Num(float v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.9g", v);
  return buf;
}
std::string Num(const Point3& p) { return Num(p.x) + " " + Num(p.y) + " " + Num(p.z); }

// Everything a round trip must keep, one line per fact, floats printed exactly.
std::vector<std::string> Describe(const Scene& scene) {
  std::vector<std::string> lines;
  for (INode* n : scene.Nodes()) {
    // Relies on GetParentNode giving a node even for those created without a parent, such as Hips.
    std::string head = std::string(n->GetName()) + " under " + n->GetParentNode()->GetName();
    // Frame -5 lies before the first key, 0, 10 and 20 on keys, 7 and 15 between keys, and 33
    // after the last one at frame 30.
    for (TimeValue t : {F(-5), F(0), F(7), F(10), F(15), F(20), F(33)}) {
      Matrix3 tm = n->GetNodeTM(t);
      lines.push_back(head + " tm@" + std::to_string(t) + ": " + Num(tm[0]) + " / " + Num(tm[1]) +
                      " / " + Num(tm[2]) + " / " + Num(tm[3]));
    }
    Object* obj = n->GetObjectRef();
    // A node may hold no object, as "Far" and "New" do in the tests below; its transform lines are
    // kept, the rest is skipped.
    if (obj == nullptr) continue;
    CStr cls;
    obj->GetClassName(cls);
    lines.push_back(head + " holds " + cls.str());
    if (auto* cyl = dynamic_cast<CylinderObject*>(obj)) {
      lines.push_back(head + " cylinder " + Num(cyl->Radius()) + " " + Num(cyl->Height()) + " " +
                      std::to_string(cyl->HeightSegments()) + " " + std::to_string(cyl->Sides()) +
                      " " + std::to_string(cyl->Capped()));
    }
    if (auto* tri = dynamic_cast<TriObject*>(obj)) {
      for (const Point3& p : tri->mesh.verts) lines.push_back(head + " vert " + Num(p));
      for (const Face& f : tri->mesh.faces) {
        lines.push_back(head + " face " + std::to_string(f.v[0]) + " " + std::to_string(f.v[1]) +
                        " " + std::to_string(f.v[2]) + " sm " + std::to_string(f.smGroup) +
                        " flags " + std::to_string(f.flags) + " mat " + std::to_string(f.matID));
      }
    }
    if (auto* line = dynamic_cast<PolyLineShape*>(obj)) {
      for (const Point3& p : line->GetPoints()) lines.push_back(head + " point " + Num(p));
      lines.push_back(head + " closed " + std::to_string(line->IsClosed()));
    }
    if (auto* warp = dynamic_cast<Warp*>(obj); warp != nullptr && warp->pblock != nullptr) {
      IParamBlock* pb = warp->pblock;
      lines.push_back(head + " block version " + std::to_string(pb->Version()));
      for (TimeValue t : {F(0), F(20), F(40), F(60)}) {
        float f = 0.0f;
        int i = 0;
        // Both reads get the same interval, so the printed range reflects the animated float and
        // the int together.
        Interval iv = FOREVER;
        pb->GetValue(0, t, f, iv);
        pb->GetValue(1, t, i, iv);
        lines.push_back(head + " block@" + std::to_string(t) + ": " + Num(f) + " " +
                        std::to_string(i) + " valid " + std::to_string(iv.Start()) + ".." +
                        std::to_string(iv.End()));
      }
    }
    for (int k = 0; k < n->NumWSMBindings(); ++k) {
      auto* mod = dynamic_cast<SimpleWSMMod*>(n->GetWSMModifier(k));
      if (mod == nullptr) {
        lines.push_back(head + " bound to something else");
        continue;
      }
      INode* warpNode = nullptr;
      // The warp is named through the node that holds it, because pointers differ between the
      // saved and the loaded scene. A warp object that no node holds reads as "?".
      for (INode* w : scene.Nodes()) {
        if (w->GetObjectRef() == mod->obRef) warpNode = w;
      }
      lines.push_back(head + " bound to " + (warpNode ? warpNode->GetName() : "?") +
                      (mod->nodeRef == n ? ", back to itself" : ", elsewhere"));
    }
  }
  return lines;
}

// A helper that returns a value can't use ASSERT, so a failed save is recorded as a test failure
// and whatever bytes there are still go back to the caller.
Bytes SaveBytes(const Scene& scene) {
  Bytes bytes;
  std::string error;
  EXPECT_TRUE(SaveSceneToBytes(scene, bytes, error)) << error;
  return bytes;
}

// A size below the full length presents the file as cut off there, without copying it; the default
// means the whole file. "test.scene" is the name that messages begin with, and RefusalOffset
// expects it by default.
std::unique_ptr<Scene> LoadBytes(const Bytes& bytes, std::string& error, size_t size = SIZE_MAX) {
  return LoadSceneFromBytes(bytes.data(), std::min(size, bytes.size()), "test.scene", error);
}

// ---- Round trips

TEST(SceneFileRoundTrip, RichSceneLoadsAsItWasSaved) {
  Scene scene;
  BuildRichScene(scene);
  const Bytes bytes = SaveBytes(scene);
  std::string error;
  std::unique_ptr<Scene> loaded = LoadBytes(bytes, error);
  ASSERT_NE(loaded, nullptr) << error;
  // Compares text, not pointers, so a difference prints as readable lines.
  EXPECT_EQ(Describe(*loaded), Describe(scene));
  // Saving what was loaded writes the same bytes: nothing was lost or reordered.
  EXPECT_EQ(SaveBytes(*loaded), bytes);
}

TEST(SceneFileRoundTrip, LoadedSceneIsWiredLikeTheOriginal) {
  Scene scene;
  BuildRichScene(scene);
  std::string error;
  std::unique_ptr<Scene> loaded = LoadBytes(SaveBytes(scene), error);
  ASSERT_NE(loaded, nullptr) << error;
  // A loaded node must point to the scene it was loaded into.
  for (INode* n : loaded->Nodes()) EXPECT_EQ(n->GetScene(), loaded.get()) << n->GetName();
  // The bound modifier runs: the mesh evaluates in world space through it.
  INode* mesh = loaded->FindNode("Mesh");
  ASSERT_NE(mesh, nullptr);
  const ObjectState& os = mesh->EvalWorldState(F(0));
  ASSERT_NE(os.obj, nullptr);
  // Vertex 1 is at x = 1 and the node's key puts it at -4, so world space gives 1 - 4 = -3. The
  // deformer adds nothing.
  EXPECT_EQ(os.obj->GetPoint(1).x, -3.0f);
  // The warp object outlives its node while the loaded modifier still refers to it.
  auto* mod = dynamic_cast<SimpleWSMMod*>(mesh->GetWSMModifier(0));
  ASSERT_NE(mod, nullptr);
  EXPECT_TRUE(loaded->DeleteNode(loaded->FindNode("Warp")));
  EXPECT_NE(mod->obRef, nullptr);
  EXPECT_NE(dynamic_cast<Warp*>(mod->obRef)->pblock, nullptr);
}

TEST(SceneFileRoundTrip, EmptySceneAndProbeData) {
  Scene empty;
  std::string error;
  std::unique_ptr<Scene> loaded = LoadBytes(SaveBytes(empty), error);
  ASSERT_NE(loaded, nullptr) << error;
  EXPECT_TRUE(loaded->Nodes().empty());

  // The probe's Load passes over the chunks it does not know and still finds its value.
  Scene scene;
  auto* probe = new Probe();
  // Neither the default 0 nor the 12345 in the unknown chunk, so reading nothing or reading the
  // wrong chunk can't pass for success.
  probe->value = -77;
  scene.CreateNode("P", probe);
  loaded = LoadBytes(SaveBytes(scene), error);
  ASSERT_NE(loaded, nullptr) << error;
  auto* back = dynamic_cast<Probe*>(loaded->FindNode("P")->GetObjectRef());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->value, -77);
}

// Found by fuzzing: keys further apart than an int counts once overflowed the interpolation.
TEST(SceneFileRoundTrip, KeysAtTheEndsOfTime) {
  Scene scene;
  INode* n = scene.CreateNode("Far");
  // Time 0 lies in the middle between the two keys, so x should come out halfway between -1 and 1.
  // The comparison with 0 allows for rounding, the one with the unsaved scene does not.
  Prs(n)->SetPositionKey(TIME_NegInfinity, Point3(-1.0f, 0.0f, 0.0f));
  Prs(n)->SetPositionKey(TIME_PosInfinity, Point3(1.0f, 0.0f, 0.0f));
  std::string error;
  std::unique_ptr<Scene> loaded = LoadBytes(SaveBytes(scene), error);
  ASSERT_NE(loaded, nullptr) << error;
  const Point3 middle = loaded->FindNode("Far")->GetNodeTM(0)[3];
  EXPECT_NEAR(middle.x, 0.0f, 1e-6f);
  EXPECT_EQ(middle.x, n->GetNodeTM(0)[3].x);
}

TEST(SceneFileRoundTrip, ReferencesToNodesOfOtherScenesAreNotKept) {
  // Declared before scene and therefore destroyed after it, so the stranger is still alive when
  // the modifier that refers to it goes away.
  Scene other;
  INode* stranger = other.CreateNode("Stranger");
  Scene scene;
  INode* mesh = scene.CreateNode("Mesh", CreateNewTriObject());
  auto* warp = new Warp();
  scene.CreateNode("Warp", warp);
  Modifier* mod = mesh->BindToWSM(warp);
  // Replaces the reference to the mesh node that binding had made.
  mod->MakeRefByID(FOREVER, SimpleWSMMod::kRefNode, stranger);
  std::string error;
  std::unique_ptr<Scene> loaded = LoadBytes(SaveBytes(scene), error);
  ASSERT_NE(loaded, nullptr) << error;
  // The stranger is not pulled into the file through the reference: Mesh and Warp are the two
  // nodes, and the reference loads as null.
  EXPECT_EQ(loaded->Nodes().size(), 2u);
  auto* back = dynamic_cast<SimpleWSMMod*>(loaded->FindNode("Mesh")->GetWSMModifier(0));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->nodeRef, nullptr);
}

// ---- The chunk reader and writer

Bytes Chunks(const std::function<void(ISave&)>& write) {
  ISave s;
  write(s);
  // A fault or a chunk still open would make the bytes useless as input, so the tests that read
  // them would fail for the wrong reason.
  EXPECT_EQ(s.Fault(), "");
  EXPECT_EQ(s.Depth(), 0u);
  return s.Bytes();
}

TEST(ChunkIO, ReadNeverPassesTheOpenChunk) {
  const Bytes bytes = Chunks([](ISave& s) {
    const uint8_t mine[4] = {1, 2, 3, 4}, next[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    WriteChunk(&s, 1, mine, 4);
    WriteChunk(&s, 2, next, 4);
  });
  ILoad in(bytes.data(), 0, bytes.size());
  uint8_t buf[8];
  // The fill of 0x55 and the count of 99 are values no read here would leave, so untouched bytes
  // and a count that was not set both show.
  std::memset(buf, 0x55, sizeof buf);
  ULONG got = 99;
  EXPECT_EQ(in.Read(buf, 4, &got), IO_ERROR);  // no chunk open
  EXPECT_EQ(got, 0u);
  ASSERT_EQ(in.OpenChunk(), IO_OK);
  EXPECT_EQ(in.CurChunkLength(), 4u);
  // Asking for 8 bytes with 4 left is an error, yet those 4 are delivered and counted. The 0xEE
  // bytes of the next chunk must not appear.
  EXPECT_EQ(in.Read(buf, 8, &got), IO_ERROR);
  EXPECT_EQ(got, 4u);
  EXPECT_EQ(Bytes(buf, buf + 8), (Bytes{1, 2, 3, 4, 0x55, 0x55, 0x55, 0x55}));
  EXPECT_EQ(in.Read(buf, 1, &got), IO_ERROR);
  EXPECT_EQ(got, 0u);
  // A failed read does not spoil the reader: the chunk closes and the next one opens and reads as
  // usual.
  EXPECT_EQ(in.CloseChunk(), IO_OK);
  ASSERT_EQ(in.OpenChunk(), IO_OK);
  EXPECT_EQ(in.CurChunkID(), 2);
  EXPECT_EQ(in.Read(buf, 4, &got), IO_OK);
  EXPECT_EQ(buf[0], 0xEE);
}

TEST(ChunkIO, ChunksNotReadArePassedOver) {
  const Bytes bytes = Chunks([](ISave& s) {
    WriteChunk(&s, 1, "ab", 2);
    s.BeginChunk(0x77);
    WriteChunk(&s, 0x78, "nested", 6);
    s.BeginChunk(0x79);
    WriteChunk(&s, 0x7A, "deeper", 6);
    s.EndChunk();
    s.EndChunk();
    WriteChunk(&s, 2, "cd", 2);
  });
  ILoad in(bytes.data(), 0, bytes.size());
  std::vector<USHORT> seen;
  char buf[2] = {};
  while (in.OpenChunk() == IO_OK) {
    seen.push_back(in.CurChunkID());
    if (in.CurChunkID() == 0x77) {
      // The first child, 0x78, holds bytes, so opening a chunk in it gives IO_END, not an error.
      // After it is closed, 0x77 is the current chunk again, and closing that steps over 0x79
      // unopened.
      ASSERT_EQ(in.OpenChunk(), IO_OK);  // open one child, leave the rest unread
      EXPECT_EQ(in.OpenChunk(), IO_END) << "a chunk of bytes holds no chunks";
      EXPECT_EQ(in.CloseChunk(), IO_OK);
    }
    if (in.CurChunkID() == 2) {
      EXPECT_EQ(in.Read(buf, 2, nullptr), IO_OK);
    }
    EXPECT_EQ(in.CloseChunk(), IO_OK);
  }
  EXPECT_EQ(seen, (std::vector<USHORT>{1, 0x77, 2}));
  EXPECT_EQ(std::string(buf, 2), "cd");
  // The end of the data answers IO_END as often as it is asked, while closing with no chunk open
  // is an error.
  EXPECT_EQ(in.OpenChunk(), IO_END);
  EXPECT_EQ(in.CloseChunk(), IO_ERROR);
}

TEST(ChunkIO, WriterRefusesMisuse) {
  struct Case {
    const char* name;
    std::function<IOResult(ISave&)> misuse;
    const char* fault;
  };
  // A chunk holds either bytes or chunks, not both, and whichever comes first decides. The lambdas
  // answer the result of their last call, the one meant to be refused; the calls before it set the
  // scene.
  const Case cases[] = {
      {"write outside a chunk", [](ISave& s) { return s.Write("x", 1, nullptr); }, "no chunk open"},
      {"end with none open", [](ISave& s) { return s.EndChunk(); }, "no chunk"},
      {"chunk inside bytes",
       [](ISave& s) {
         WriteChunk(&s, 1, "x", 1);
         s.BeginChunk(2);
         s.Write("x", 1, nullptr);
         return s.BeginChunk(3);
       },
       "holds bytes"},
      {"bytes among chunks",
       [](ISave& s) {
         s.BeginChunk(1);
         WriteChunk(&s, 2, "x", 1);
         return s.Write("x", 1, nullptr);
       },
       "holds chunks"},
      {"nested too deep",
       [](ISave& s) {
         // Fills the nesting up to the limit, so that one chunk more is the first too many.
         for (size_t i = 0; i < kMaxChunkDepth; ++i) s.BeginChunk(1);
         return s.BeginChunk(1);
       },
       "deeper"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ISave s;
    EXPECT_EQ(c.misuse(s), IO_ERROR);
    EXPECT_NE(s.Fault().find(c.fault), std::string::npos) << s.Fault();
  }
}

// ---- The class directory

TEST(ClassDirectory, HostClassesAreRegisteredAndMakeTheirOwnInstances) {
  ASSERT_TRUE(registered);
  // The super class is part of the key: the same class ID under another super class finds nothing.
  EXPECT_NE(FindClassDesc(HELPER_CLASS_ID, BONE_OBJ_CLASSID), nullptr);
  EXPECT_EQ(FindClassDesc(GEOMOBJECT_CLASS_ID, BONE_OBJ_CLASSID), nullptr);
  for (ClassDesc* d : ClassDescs()) {
    SCOPED_TRACE(d->ClassName());
    auto* a = static_cast<Animatable*>(d->Create(TRUE));
    ASSERT_NE(a, nullptr);
    // A saved instance is found again by these two IDs. If an instance answered others than its
    // descriptor, loading would make the wrong class or none.
    EXPECT_EQ(a->ClassID(), d->ClassID());
    EXPECT_EQ(a->SuperClassID(), d->SuperClassID());
    a->DeleteThis();
  }
}

TEST(ClassDirectory, RegisteringTwiceIsRefusedAndUnregisteringRemoves) {
  // The name differs, but the super class and class ID are those of probeDesc, and these decide.
  TestDesc<Probe> twin("Twin", HELPER_CLASS_ID, kProbeClassID);
  EXPECT_FALSE(RegisterClassDesc(&twin));
  EXPECT_FALSE(RegisterClassDesc(nullptr));
  TestDesc<Probe> other("Other", HELPER_CLASS_ID, Class_ID(0x5EED0099, 0));
  ClassDesc* const mine[] = {&other};
  ASSERT_TRUE(RegisterClassDesc(&other));
  EXPECT_EQ(FindClassDesc(HELPER_CLASS_ID, Class_ID(0x5EED0099, 0)), &other);
  // Has to happen before other goes out of scope, because the directory hands out the pointer it
  // was given.
  UnregisterClassDescs(mine);
  EXPECT_EQ(FindClassDesc(HELPER_CLASS_ID, Class_ID(0x5EED0099, 0)), nullptr);
  // The hooks a descriptor need not write.
  EXPECT_EQ(other.BeginCreate(nullptr), 0);
  EXPECT_EQ(other.EndCreate(nullptr), 0);
  EXPECT_EQ(other.OkToCreate(nullptr), TRUE);
  EXPECT_EQ(other.HasClassParams(), FALSE);
  EXPECT_EQ(other.NumInterfaces() + other.Flags(), 0u);
  EXPECT_EQ(other.GetInterface(0), nullptr);
}

// ---- Damaged files

// One level of a path to a chunk: the nth (from 0) chunk with that id.
struct Step {
  USHORT id;
  int nth = 0;
};

// The header offset of the chunk the path leads to, from the top level of file.
size_t FindChunk(const Bytes& file, const std::vector<Step>& path) {
  // begin and end bound the chunks searched at the current level; each step narrows them to the
  // data of the chunk it found.
  size_t begin = 0, end = file.size(), found = SIZE_MAX;
  for (const Step& step : path) {
    found = SIZE_MAX;
    int skip = step.nth;
    ChunkHeader h;
    std::string why;
    for (size_t pos = begin; pos < end && ReadChunkHeader(file.data(), pos, end, h, why);
         pos = h.end) {
      // skip is counted down at matching ids alone, because && stops before it otherwise. With nth
      // = 2 it is 2, then 1, then 0, and the third match is taken.
      if (h.id == step.id && skip-- == 0) {
        found = h.begin;
        break;
      }
    }
    if (found == SIZE_MAX) {
      ADD_FAILURE() << "no chunk " << step.id;
      return 0;
    }
    // Go on inside the chunk; found keeps the offset of its header, which is the answer if this
    // was the last step.
    begin = h.dataBegin;
    end = h.end;
  }
  return found;
}

// Overwrites in place, so the file keeps its size and offsets found earlier stay right. The copy
// also allows offsets that are not aligned.
void PutU32(Bytes& file, size_t at, uint32_t v) { std::memcpy(file.data() + at, &v, 4); }
uint32_t GetU32(const Bytes& file, size_t at) {
  uint32_t v;
  std::memcpy(&v, file.data() + at, 4);
  return v;
}

// One node holding a mesh of three vertices and one face. Instances: 0 the node, 1 its
// controller, 2 the mesh; the node refers to 1 (reference 0) and 2 (reference 1).
Bytes SmallScene() {
  Scene scene;
  auto* tri = CreateNewTriObject();
  tri->mesh.setNumVerts(3);
  tri->mesh.setVert(1, 1.0f, 0.0f, 0.0f);
  tri->mesh.setVert(2, 0.0f, 1.0f, 0.0f);
  tri->mesh.setNumFaces(1);
  tri->mesh.faces[0].setVerts(0, 1, 2);
  scene.CreateNode("Box", tri);
  return SaveBytes(scene);
}

// Every refusal reads "FILE: byte OFFSET: fault"; answers the offset.
size_t RefusalOffset(const std::string& error, const std::string& file = "test.scene") {
  const std::string lead = file + ": byte ";
  size_t digits = 0;
  if (error.rfind(lead, 0) == 0) {
    // In "test.scene: byte 18: ..." the lead is 17 characters long and two digits follow, so the
    // offset is 18.
    while (lead.size() + digits < error.size() && std::isdigit(error[lead.size() + digits])) {
      ++digits;
    }
  }
  // There must be a digit, then a colon and a space, then at least one character of fault text.
  if (digits == 0 || error.compare(lead.size() + digits, 2, ": ") != 0 ||
      error.size() <= lead.size() + digits + 2) {
    ADD_FAILURE() << "not a refusal message: " << error;
    return SIZE_MAX;
  }
  return std::stoul(error.substr(lead.size(), digits));
}

TEST(SceneFileRefusal, EveryTruncationIsRefused) {
  const Bytes bytes = SmallScene();
  for (size_t n = 0; n < bytes.size(); ++n) {
    SCOPED_TRACE("cut to " + std::to_string(n) + " of " + std::to_string(bytes.size()));
    std::string error;
    EXPECT_EQ(LoadBytes(bytes, error, n), nullptr);
    // The fault can't lie past the cut. If the message was malformed the offset is SIZE_MAX, which
    // fails here as well.
    EXPECT_LE(RefusalOffset(error), n);
  }
}

TEST(SceneFileRefusal, DamagedFilesAreRefusedAtTheFault) {
  const Bytes good = SmallScene();
  // The offsets are taken from the undamaged file. Within 0x0020 there is one 0x0021 per instance,
  // so number 2 is the mesh; its 0x0023 holds the data that the instance itself wrote.
  const size_t instances = FindChunk(good, {{0x0020}});
  const size_t mesh = FindChunk(good, {{0x0020}, {0x0021, 2}});
  const size_t verts = FindChunk(good, {{0x0020}, {0x0021, 2}, {0x0023}, {0x0300}});
  const size_t faces = FindChunk(good, {{0x0020}, {0x0021, 2}, {0x0023}, {0x0310}});
  const size_t nodeParent = FindChunk(good, {{0x0020}, {0x0021}, {0x0023}, {0x0110}});
  const size_t meshClass = FindChunk(good, {{0x0010}, {0x0011, 2}});
  const size_t refs = FindChunk(good, {{0x0030}, {0x0031}});
  // Past the 6-byte header come the instance number and the count of references, 4 bytes each,
  // then pairs of reference number and instance. So the first pair starts at refs + 14 and the
  // second at refs + 22.
  const size_t firstPair = refs + 6 + 8;
  ASSERT_EQ(GetU32(good, refs + 6), 0u) << "the node's reference list comes first";

  struct Case {
    const char* name;
    std::function<void(Bytes&)> damage;
    size_t offset;  // SIZE_MAX: not checked
    const char* fault;
  };
  // Sizes in the messages follow from the counts: 1000 references of 8 bytes need 8000 where two
  // pairs give 16, and 268435456 vertices of 12 bytes need 3221225472 where three vertices leave
  // 36. The counts have to be checked before memory is taken for them.
  const Case cases[] = {
      {"chunk length below 6", [&](Bytes& f) { PutU32(f, mesh + 2, kChunkHoldsChunks | 5); }, mesh,
       "chunk length 5 is below 6"},
      {"chunk length past its container", [&](Bytes& f) { PutU32(f, verts + 2, 99999); }, verts,
       "chunk length 99999 runs past its container (ends at "},
      {"section of bytes where chunks belong",
       [&](Bytes& f) { PutU32(f, instances + 2, GetU32(f, instances + 2) & ~kChunkHoldsChunks); },
       instances, "holds bytes, not chunks"},
      {"unknown class", [&](Bytes& f) { PutU32(f, meshClass + 6 + 4, 0x0BADC1A5); }, meshClass,
       "class 'Editable Mesh' (0x0BADC1A5, 0x00000000), super class 0x00000010, is not known"},
      {"reference number out of range", [&](Bytes& f) { PutU32(f, firstPair, 40); }, firstPair,
       "reference 40 of instance 0 ('Node'): it has 2 references"},
      {"reference to a missing instance", [&](Bytes& f) { PutU32(f, firstPair + 4, 3); },
       firstPair + 4, "names instance 3, past the 3 instances"},
      {"reference given twice", [&](Bytes& f) { PutU32(f, firstPair + 8, 0); }, firstPair + 8,
       "reference 0 of instance 0 is given twice"},
      {"reference taken by the wrong slot", [&](Bytes& f) { PutU32(f, firstPair + 4, 2); },
       firstPair, "reference 0 of instance 0 ('Node') does not take instance 2 ('Editable Mesh')"},
      {"reference count too large", [&](Bytes& f) { PutU32(f, refs + 6 + 4, 1000); }, refs + 6 + 4,
       "reference count 1000 needs 8000 bytes, 16 are there"},
      {"vertex count too large", [&](Bytes& f) { PutU32(f, verts + 6, 0x10000000); }, verts + 6,
       "vertex count 268435456 needs 3221225472 bytes, 36 are left"},
      {"face names a missing vertex", [&](Bytes& f) { PutU32(f, faces + 6 + 4, 3); }, SIZE_MAX,
       "face 0 names a vertex past the 3 of the mesh"},
      {"node parent is not a node", [&](Bytes& f) { PutU32(f, nodeParent + 6, 2); }, nodeParent + 6,
       "node parent 2 is not another node"},
      {"node parent is itself", [&](Bytes& f) { PutU32(f, nodeParent + 6, 0); }, nodeParent + 6,
       "node parent 0 is not another node"},
      {"newer format", [&](Bytes& f) { PutU32(f, 18, 2); }, 18, "format version 2 is newer"},
      {"wrong magic", [&](Bytes& f) { f[6] = 's'; }, 6, "magic text is wrong"},
      {"random bytes",
       [&](Bytes& f) {
         // The fixed seed gives the same bytes in every run, and the first byte is set by hand.
         std::mt19937 rng(7);
         for (uint8_t& b : f) b = static_cast<uint8_t>(rng());
         f[0] = 0x42;
       },
       0, "not a scene file"},
  };
  const int aliveBefore = Probe::alive;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes f = good;
    c.damage(f);
    std::string error;
    EXPECT_EQ(LoadBytes(f, error), nullptr);
    const size_t at = RefusalOffset(error);
    if (c.offset != SIZE_MAX) {
      EXPECT_EQ(at, c.offset) << error;
    }
    EXPECT_NE(error.find(c.fault), std::string::npos) << error;
  }
  EXPECT_EQ(Probe::alive, aliveBefore);
}

TEST(SceneFileRefusal, ChunksNestedTooDeepAreRefused) {
  Bytes f = SmallScene();
  // A tower of empty chunks of chunks inside the node's data, each holding the next.
  ISave tower;
  // The tower goes inside three chunks already, 0x0020, 0x0021 and 0x0023, so 32 levels of its own
  // are more than enough to pass the limit.
  for (size_t i = 0; i <= kMaxChunkDepth; ++i) tower.BeginContainer(0x0777);
  for (size_t i = 0; i <= kMaxChunkDepth; ++i) tower.EndChunk();
  const size_t data = FindChunk(f, {{0x0020}, {0x0021}, {0x0023}});
  // Goes in right behind the 6-byte header, so the tower comes first in the node's data and the
  // headers around it do not move.
  f.insert(f.begin() + static_cast<long>(data + 6), tower.Bytes().begin(), tower.Bytes().end());
  const uint32_t grow = static_cast<uint32_t>(tower.Bytes().size());
  // The three chunks around the tower must grow by its size, or the file would be refused for a
  // wrong length before the nesting is reached. The offsets are all found before the first length
  // changes.
  for (size_t at : {FindChunk(f, {{0x0020}}), FindChunk(f, {{0x0020}, {0x0021}}), data}) {
    PutU32(f, at + 2, GetU32(f, at + 2) + grow);
  }
  std::string error;
  EXPECT_EQ(LoadBytes(f, error), nullptr);
  EXPECT_NE(error.find("nested deeper than 32"), std::string::npos) << error;
}

// A probe refusing its data, or a class the program does not know, refuses the whole file,
// and every instance made for it is deleted again.
TEST(SceneFileRefusal, InstanceLoadFailureAndUnknownModuleClass) {
  Scene scene;
  scene.CreateNode("A", new Probe());
  scene.CreateNode("B", new Probe());
  const Bytes bytes = SaveBytes(scene);
  ASSERT_EQ(Probe::alive, 2);

  Probe::failLoad = true;
  std::string error;
  EXPECT_EQ(LoadBytes(bytes, error), nullptr);
  // Cleared before the checks, so that a failure there can't leave the switch on.
  Probe::failLoad = false;
  // Nodes first, then what A refers to: its controller (2) and its probe (3).
  EXPECT_NE(error.find("instance 3, class 'Probe' (0x5EED0003, 0x00000001), super class "
                       "0x00000050: probe refuses"),
            std::string::npos)
      << error;
  EXPECT_EQ(Probe::alive, 2);

  ClassDesc* const probe[] = {&probeDesc};
  UnregisterClassDescs(probe);
  EXPECT_EQ(LoadBytes(bytes, error), nullptr);
  // Later tests need the class, so it is registered again right after the load.
  RegisterClassDesc(&probeDesc);
  EXPECT_NE(error.find("class 'Probe'"), std::string::npos) << error;
  EXPECT_NE(error.find("is not known"), std::string::npos) << error;
  EXPECT_EQ(Probe::alive, 2);
}

// ---- Files on disk

class SceneFileOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "scene_file_test.XXXXXX";
    // mkdtemp writes the name it chose over the X's, so it needs the string's own writable buffer.
    // dir is set after that has worked.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir = pattern;
  }
  // Write permission comes back first: one test takes it from the directory, and nothing in it
  // could be deleted without it.
  void TearDown() override {
    ::chmod(dir.c_str(), 0755);
    for (const std::string& name : Entries()) {
      const std::string p = dir + "/" + name;
      // unlink fails on a directory, so rmdir gets its turn; it removes the empty "sub" one test
      // makes.
      if (::unlink(p.c_str()) != 0) ::rmdir(p.c_str());
    }
    ::rmdir(dir.c_str());
  }
  // readdir promises no order, so the tests compare names where one file is expected and otherwise
  // count them.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
      while (dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
          names.push_back(e->d_name);
      }
      ::closedir(d);
    }
    return names;
  }
  static Bytes Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  static void WriteRaw(const std::string& path, const Bytes& bytes) {
    // The stream is a temporary that closes at the end of the statement, so the bytes can be read
    // back once this returns.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
  }

  std::string dir;
};

TEST_F(SceneFileOnDisk, SaveReplacesTheFileAndLeavesNoTemporary) {
  const std::string path = dir + "/a.scene";
  WriteRaw(path, {'o', 'l', 'd'});
  ::chmod(path.c_str(), 0640);
  Scene scene;
  BuildRichScene(scene);
  std::string error;
  ASSERT_TRUE(SaveScene(scene, path, error)) << error;
  EXPECT_EQ(Read(path), SaveBytes(scene));
  EXPECT_EQ(Entries(), std::vector<std::string>{"a.scene"});
  struct stat st {};
  ::stat(path.c_str(), &st);
  // The new file takes over the permissions of the one it replaces.
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  std::unique_ptr<Scene> loaded = LoadScene(path, error);
  ASSERT_NE(loaded, nullptr) << error;
  EXPECT_EQ(Describe(*loaded), Describe(scene));
}

TEST_F(SceneFileOnDisk, ALargeFileThatIsNoSceneIsRefusedFromItsFirstBytes) {
  // 900 MB of holes: reading it whole would take that much memory.
  const std::string path = dir + "/big.bin";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  // Extending an empty file this way stores no data, and the added part reads as zeros, so the
  // first bytes are no header chunk.
  ASSERT_EQ(::ftruncate(fd, 900l << 20), 0);
  ::close(fd);
  EXPECT_FALSE(IsSceneFile(path));
  std::string error;
  EXPECT_EQ(LoadScene(path, error), nullptr);
  EXPECT_EQ(error, path + ": byte 0: not a scene file: it does not begin with a header chunk");
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  // On Linux ru_maxrss counts kilobytes, so 200 << 10 is 200 MB. It is the peak of the whole
  // process, earlier tests included.
  EXPECT_LT(usage.ru_maxrss, 200l << 10) << "kilobytes at the peak";
}

TEST_F(SceneFileOnDisk, FailedSavesLeaveTheOldFileWhole) {
  const Bytes old = SmallScene();
  Scene scene;
  scene.CreateNode("New");
  // The file name has 250 characters, close to the 255 that common file systems allow. Expecting
  // "File too large" also shows that a temporary beside it does not fail on its name.
  struct Case {
    const char* name;
    std::string path;
    const char* fault;
  };
  // Past the file size limit the system refuses the write itself.
  const std::vector<Case> cases = {
      {"file size limit", dir + "/" + std::string(250, 'n'), "cannot write: File too large"},
      {"target is a directory", dir + "/sub", "is not a regular file"},
  };
  // Going past the limit raises SIGXFSZ, which ends the process by default. With the signal
  // ignored, the write fails with an error that SaveScene can report.
  struct rlimit unlimited {};
  ::getrlimit(RLIMIT_FSIZE, &unlimited);
  ::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::mkdir((dir + "/sub").c_str(), 0755), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool isFile = std::string(c.name) != "target is a directory";
    if (isFile) WriteRaw(c.path, old);
    std::string error;
    struct rlimit small = unlimited;
    // Eight bytes are less than a scene takes. Lowering just the soft limit lets it be raised
    // again, which happens right after the save so that reading back and test output are not
    // affected.
    small.rlim_cur = 8;
    if (isFile) ::setrlimit(RLIMIT_FSIZE, &small);
    EXPECT_FALSE(SaveScene(scene, c.path, error));
    ::setrlimit(RLIMIT_FSIZE, &unlimited);
    // The message names the file asked for, not a temporary.
    EXPECT_EQ(error.rfind(c.path + ": ", 0), 0u) << error;
    EXPECT_NE(error.find(c.fault), std::string::npos) << error;
    if (isFile) {
      EXPECT_EQ(Read(c.path), old);
    }
  }
  // The two entries are the old file and the directory "sub".
  EXPECT_EQ(Entries().size(), 2u) << "a temporary was left behind";
}

TEST_F(SceneFileOnDisk, SaveThatAClassSpoilsLeavesTheOldFileWhole) {
  const std::string path = dir + "/a.scene";
  const Bytes old = SmallScene();
  WriteRaw(path, old);
  Scene scene;
  scene.CreateNode("P", new Probe());
  Probe::leaveChunkOpen = true;
  std::string error;
  EXPECT_FALSE(SaveScene(scene, path, error));
  Probe::leaveChunkOpen = false;
  // Instance 0 is the node, 1 its controller and 2 the probe.
  EXPECT_NE(error.find(path + ": instance 2, class 'Probe'"), std::string::npos) << error;
  EXPECT_NE(error.find("its Save left 1 chunk(s) open"), std::string::npos) << error;
  EXPECT_EQ(Read(path), old);
  EXPECT_EQ(Entries().size(), 1u);
}

TEST_F(SceneFileOnDisk, UnwritableDirectoryLeavesTheOldFileWhole) {
  const std::string path = dir + "/a.scene";
  const Bytes old = SmallScene();
  WriteRaw(path, old);
  // Without write permission no file can be created in the directory. Mode 0555 also lets other
  // users in, which the 0700 of mkdtemp does not, so the child fails at writing and not at
  // reaching the path.
  ASSERT_EQ(::chmod(dir.c_str(), 0555), 0);
  Scene scene;
  scene.CreateNode("New");
  // Permissions do not bind root, so the save runs in a child that gives up root first.
  auto saveAsNobody = [&] {
    // The group goes first, since a process that has given up root may no longer change it. Exit
    // code 2 marks a failure to give up root, apart from 1 for a save that went wrong.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    std::string error;
    const bool saved = SaveScene(scene, path, error);
    ::_exit(!saved && error.find("Permission denied") != std::string::npos ? 0 : 1);
  };
  EXPECT_EXIT(saveAsNobody(), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(Read(path), old);
  EXPECT_EQ(Entries(), std::vector<std::string>{"a.scene"});
}

TEST_F(SceneFileOnDisk, LoadNamesTheFileInEveryRefusal) {
  const std::string missing = dir + "/missing.scene";
  std::string error;
  EXPECT_EQ(LoadScene(missing, error), nullptr);
  // Nothing was read, so the message carries the system's reason and no byte offset.
  EXPECT_EQ(error, missing + ": cannot open: No such file or directory");

  const std::string cut = dir + "/cut.scene";
  Bytes bytes = SmallScene();
  bytes.resize(bytes.size() / 2);
  WriteRaw(cut, bytes);
  EXPECT_EQ(LoadScene(cut, error), nullptr);
  EXPECT_LE(RefusalOffset(error, cut), bytes.size());
}

}  // namespace
