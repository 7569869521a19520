// A whole rig in a scene file: bones, the bound mesh, the skin modifier's bone set and table
// with a weight edited by hand. It loads as it was saved and keeps its table; a damaged file is
// refused at its fault and leaves no instance behind.
#include <dirent.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "plugin/bones_modifier.h"
#include "host/classdesc.h"
#include "host/ioapi.h"
#include "host/module_resources.h"
#include "host/quat.h"
#include "host/scene_file.h"
#include "host/triobj.h"
#include "plugin/bones_object.h"
#include "plugin/class_descs.h"
#include "plugin/module.h"
#include "plugin/scene_chunk.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The plug-in is linked in: its entry finds the string table that names its classes, and the
// classes join the directory as loading the module would make them.
const bool registered = [] {
  DllMain(ModuleHandleOf(&moduleInstance), DLL_PROCESS_ATTACH, nullptr);
  return RegisterClassDesc(&bonesObjectDesc) && RegisterClassDesc(&bonesModifierDesc);
}();

constexpr TimeValue kBent = FrameToTime(50);
constexpr int kEdited = 6;
const StoredAssignment kEdit{0, 2, 0.3f, 0.7f};

// Root - B0 - B1 - B2 up Z, ten apart, bending at the root towards frame 100; a tube of 20
// vertices along the chain bound to a space warp, its modifier's bones B0, B1 and B2 picked at
// frame 0, B1's curve smooth, evaluated once, then vertex kEdited given kEdit by hand.
struct Rig {
  Scene scene;
  std::vector<INode*> chain;
  INode* skin = nullptr;
  BonesModifier* mod = nullptr;

  Rig() {
    auto* warp = new BonesObject();
    scene.CreateNode("Warp", warp);
    INode* root = scene.CreateNode("Root", new BoneObj());
    auto* prs = static_cast<PRSControl*>(root->GetTMController());
    prs->SetRotationKey(FrameToTime(0), Quat());
    prs->SetRotationKey(FrameToTime(100), QFromAngAxis(0.6f, Point3(1.0f, 0.0f, 0.0f)));
    INode* parent = root;
    for (const char* name : {"B0", "B1", "B2"}) {
      INode* n = scene.CreateNode(name, new BoneObj(), parent);
      static_cast<PRSControl*>(n->GetTMController())->SetPositionKey(0, Point3(0, 0, 10));
      chain.push_back(n);
      parent = n;
    }
    TriObject* tri = CreateNewTriObject();
    tri->mesh.setNumVerts(20);
    const Point3 corners[] = {{1, 1, 0}, {-1, 1, 0}, {-1, -1, 0}, {1, -1, 0}};
    for (int v = 0; v < 20; ++v) {
      tri->mesh.setVert(v, corners[v % 4] + Point3(0.0f, 0.0f, 1.0f + 7.0f * float(v / 4)));
    }
    skin = scene.CreateNode("Skin", tri);
    mod = static_cast<BonesModifier*>(skin->BindToWSM(warp));
    mod->SetBones(0, chain.data(), 3);
    mod->bones[1].curve.SetParams({Smooth, -0.2f, 0.0f, 0.1f, 1.0f, 0.8f, 0.9f, 1.3f, 0.0f});
    mod->InvalidateBoneSet();
    skin->EvalWorldState(0);
    mod->table->entries[kEdited].FromStored(kEdit, mod->bones.get(), mod->numBones);
    mod->table->MarkChanged();
  }
  Bytes Save() {
    Bytes bytes;
    std::string error;
    EXPECT_TRUE(SaveSceneToBytes(scene, bytes, error)) << error;
    return bytes;
  }
};

std::vector<Point3> Evaluate(INode* node, TimeValue t) {
  return static_cast<TriObject*>(node->EvalWorldState(t).obj)->mesh.verts;
}

StoredAssignment EntryOf(BonesModifier* mod, int k) {
  return mod->table->entries[k].ToStored(mod->bones.get(), mod->numBones);
}

bool SameEntry(const StoredAssignment& a, const StoredAssignment& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// The loaded scene's skin modifier, or none.
BonesModifier* SkinModifier(Scene& scene) {
  INode* skin = scene.FindNode("Skin");
  if (skin == nullptr || skin->NumWSMBindings() != 1) return nullptr;
  return dynamic_cast<BonesModifier*>(skin->GetWSMModifier(0));
}

TEST(RigSceneFile, LoadsTheBonesCurvesAndTableAsSaved) {
  ASSERT_TRUE(registered);
  Rig rig;
  const Bytes bytes = rig.Save();
  std::string error;
  std::unique_ptr<Scene> loaded = LoadSceneFromBytes(bytes.data(), bytes.size(), "rig", error);
  ASSERT_NE(loaded, nullptr) << error;
  BonesModifier* mod = SkinModifier(*loaded);
  ASSERT_NE(mod, nullptr);

  ASSERT_EQ(mod->numBones, 3);
  ASSERT_EQ(mod->NumRefs(), rig.mod->NumRefs());
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const BoneRecord& a = rig.mod->bones[i];
    const BoneRecord& b = mod->bones[i];
    // The nodes come back through the references, once every instance has loaded.
    ASSERT_NE(b.node, nullptr);
    EXPECT_STREQ(b.node->GetName(), a.node->GetName());
    EXPECT_EQ(b.node->GetScene(), loaded.get());
    EXPECT_EQ(mod->GetReference(mod->BoneRef(i)), b.node);
    EXPECT_EQ(b.valid, 1);
    EXPECT_EQ(b.restStart, a.restStart);
    EXPECT_EQ(b.restEnd, a.restEnd);
    EXPECT_EQ(b.restAxis, a.restAxis);
    EXPECT_EQ(b.restLength, a.restLength);
    CurveParams pa, pb;
    a.curve.GetParams(pa);
    b.curve.GetParams(pb);
    EXPECT_EQ(std::memcmp(&pa, &pb, sizeof pa), 0);
  }
  EXPECT_EQ(mod->GetReference(SimpleWSMMod::kRefNode), loaded->FindNode("Skin"));
  EXPECT_EQ(mod->GetReference(SimpleWSMMod::kRefObject), loaded->FindNode("Warp")->GetObjectRef());

  ASSERT_NE(mod->table, nullptr);
  EXPECT_EQ(mod->table->stamp, 0);
  EXPECT_EQ(mod->boneSetVersion, 0);
  ASSERT_EQ(mod->table->count, 20);
  for (int k = 0; k < 20; ++k) {
    SCOPED_TRACE(k);
    EXPECT_TRUE(SameEntry(EntryOf(mod, k), EntryOf(rig.mod, k)));
  }
}

// The loaded table is taken as current: the evaluation keeps it, hand edit and all, and the
// mesh deforms exactly as the saved rig's does.
TEST(RigSceneFile, HandEditSurvivesEvaluationAfterLoading) {
  Rig rig;
  const Bytes bytes = rig.Save();
  std::string error;
  std::unique_ptr<Scene> loaded = LoadSceneFromBytes(bytes.data(), bytes.size(), "rig", error);
  ASSERT_NE(loaded, nullptr) << error;
  BonesModifier* mod = SkinModifier(*loaded);
  ASSERT_NE(mod, nullptr);
  const AssignmentTable* table = mod->table.get();
  ASSERT_NE(Evaluate(rig.skin, kBent), Evaluate(rig.skin, 0)) << "the rig should bend";
  for (TimeValue t : {TimeValue(0), kBent}) {
    SCOPED_TRACE(t);
    EXPECT_EQ(Evaluate(loaded->FindNode("Skin"), t), Evaluate(rig.skin, t));
    EXPECT_EQ(mod->table.get(), table) << "the table was rebuilt";
    EXPECT_TRUE(SameEntry(EntryOf(mod, kEdited), kEdit));
  }
  // Saved again, the loaded rig gives the same bytes.
  Bytes again;
  ASSERT_TRUE(SaveSceneToBytes(*loaded, again, error)) << error;
  EXPECT_EQ(again, bytes);
}

// ---- Damaged files

// Makes the modifiers of a load and counts those still alive, in place of the plug-in's own
// descriptor while it is installed.
class CountingModifier : public BonesModifier {
 public:
  static inline int alive = 0;
  CountingModifier() { ++alive; }
  ~CountingModifier() override { --alive; }
};

class CountingModifierDesc : public ClassDesc {
 public:
  int IsPublic() override { return 0; }
  void* Create(BOOL) override { return static_cast<Animatable*>(new CountingModifier()); }
  const char* ClassName() override { return bonesModifierDesc.ClassName(); }
  SClass_ID SuperClassID() override { return bonesModifierDesc.SuperClassID(); }
  Class_ID ClassID() override { return bonesModifierDesc.ClassID(); }
  const char* Category() override { return bonesModifierDesc.Category(); }
  void ResetClassParams(BOOL) override {}
};

class RigSceneFileRefusal : public ::testing::Test {
 protected:
  void SetUp() override {
    ClassDesc* const real[] = {&bonesModifierDesc};
    UnregisterClassDescs(real);
    ASSERT_TRUE(RegisterClassDesc(&counting));
    bytes = rig.Save();
    // A good file loads through the counting class, and its modifier goes with its scene.
    std::string error;
    ASSERT_NE(LoadSceneFromBytes(bytes.data(), bytes.size(), "rig.scene", error), nullptr) << error;
    ASSERT_EQ(CountingModifier::alive, 0);
  }
  void TearDown() override {
    ClassDesc* const installed[] = {&counting};
    UnregisterClassDescs(installed);
    RegisterClassDesc(&bonesModifierDesc);
  }

  // Loads file, which must be refused; answers the offset the message gives.
  size_t Refused(const Bytes& file, size_t size) {
    std::string error;
    EXPECT_EQ(LoadSceneFromBytes(file.data(), size, "rig.scene", error), nullptr);
    EXPECT_EQ(CountingModifier::alive, 0) << "a modifier of the refused file is still alive";
    const std::string lead = "rig.scene: byte ";
    size_t digits = 0;
    while (error.rfind(lead, 0) == 0 && lead.size() + digits < error.size() &&
           std::isdigit(static_cast<unsigned char>(error[lead.size() + digits]))) {
      ++digits;
    }
    if (digits == 0 || error.compare(lead.size() + digits, 2, ": ") != 0) {
      ADD_FAILURE() << "not a refusal naming the file and an offset: " << error;
      return SIZE_MAX;
    }
    lastError = error;
    return std::stoul(error.substr(lead.size(), digits));
  }

  // The data offset of the modifier's chunk 1004: the first such chunk in any instance's data.
  size_t BonesChunk() const {
    ChunkHeader top, inst, part, chunk;
    std::string why;
    auto children = [&](const ChunkHeader& of, USHORT id, ChunkHeader& found, size_t& pos) {
      while (pos < of.end && ReadChunkHeader(bytes.data(), pos, of.end, found, why)) {
        pos = found.end;
        if (found.id == id) return true;
      }
      return false;
    };
    const ChunkHeader file{0, true, 0, 0, bytes.size()};
    size_t p0 = 0;
    while (children(file, 0x0020, top, p0)) {
      for (size_t p1 = top.dataBegin; children(top, 0x0021, inst, p1);) {
        for (size_t p2 = inst.dataBegin; children(inst, 0x0023, part, p2);) {
          size_t p3 = part.dataBegin;
          if (children(part, kBonesChunkID, chunk, p3)) return chunk.dataBegin;
        }
      }
    }
    ADD_FAILURE() << "no chunk 1004";
    return 0;
  }

  CountingModifierDesc counting;
  Rig rig;
  Bytes bytes;
  std::string lastError;
};

TEST_F(RigSceneFileRefusal, EveryTruncationIsRefused) {
  for (size_t n = 0; n < bytes.size(); ++n) {
    SCOPED_TRACE("cut to " + std::to_string(n) + " of " + std::to_string(bytes.size()));
    EXPECT_LE(Refused(bytes, n), n);
  }
}

// Counts in chunk 1004 larger than the bytes after them, or negative, are refused at the count
// before anything is made for them.
TEST_F(RigSceneFileRefusal, CountsPastTheChunkAreRefusedAtTheCount) {
  const size_t data = BonesChunk();
  int32_t n = 0;
  std::memcpy(&n, bytes.data() + data, 4);
  ASSERT_EQ(n, 3);
  const size_t tableCount = data + 4 + 3 * kStoredBoneSize;
  const int32_t bonesLeft = static_cast<int32_t>(3 * kStoredBoneSize + 4 + 20 * kStoredEntrySize);
  struct Case {
    const char* name;
    size_t at;
    int32_t value;
    std::string fault;
  };
  const Case cases[] = {
      {"one bone more than fits", data, bonesLeft / int32_t(kStoredBoneSize) + 1,
       "bone count 8 does not fit the 555 bytes left in chunk 1004"},
      {"largest bone count", data, 0x7FFFFFFF, "bone count 2147483647 does not fit"},
      {"negative bone count", data, -1, "bone count -1 does not fit"},
      {"one entry more than is there", tableCount, 21,
       "table count 21 does not fit the 320 bytes left in chunk 1004"},
      {"largest table count", tableCount, 0x7FFFFFFF, "table count 2147483647 does not fit"},
      {"negative table count", tableCount, -20, "table count -20 does not fit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes f = bytes;
    std::memcpy(f.data() + c.at, &c.value, 4);
    EXPECT_EQ(Refused(f, f.size()), c.at);
    EXPECT_NE(lastError.find(c.fault), std::string::npos) << lastError;
    EXPECT_NE(lastError.find("class 'SarkelSys'"), std::string::npos) << lastError;
  }
}

// A NaN or an infinity in a bone's rest pose or curve, or in a table weight, would reach every
// deformed vertex: the file is refused.
TEST_F(RigSceneFileRefusal, NonFiniteRecordsAreRefused) {
  const size_t data = BonesChunk();
  const size_t bone1 = data + 4 + kStoredBoneSize;
  const size_t entries = data + 4 + 3 * kStoredBoneSize + 4;
  struct Case {
    const char* name;
    size_t at;
    float value;
    std::string fault;
  };
  const Case cases[] = {
      {"rest start", data + 4, std::numeric_limits<float>::quiet_NaN(), "bone 0 has a rest pose"},
      {"rest length", bone1 + 36, std::numeric_limits<float>::infinity(), "bone 1 has a rest pose"},
      {"curve point", bone1 + 41 + 4, -std::numeric_limits<float>::infinity(),
       "bone 1 has a rest pose or curve that is not finite"},
      {"weight", entries + 5 * kStoredEntrySize + 12, std::numeric_limits<float>::quiet_NaN(),
       "table entry 5 has a weight that is not finite"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes f = bytes;
    std::memcpy(f.data() + c.at, &c.value, 4);
    EXPECT_LE(Refused(f, f.size()), f.size());
    EXPECT_NE(lastError.find(c.fault), std::string::npos) << lastError;
  }
}

// The rigged seeds of the fuzzer's corpus still load: a change of the format that makes them
// stale shows here, and fuzz/README.md says how to write them again.
TEST(RigSceneFile, CommittedSeedsLoad) {
  const std::string dir = SARKEL_TEST_DATA "/../../fuzz/corpus/scene_file";
  int seeds = 0;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name.rfind("skin_", 0) != 0) continue;
      SCOPED_TRACE(name);
      ++seeds;
      std::string error;
      std::unique_ptr<Scene> scene = LoadScene(dir + "/" + name, error);
      ASSERT_NE(scene, nullptr) << error;
      EXPECT_NE(SkinModifier(*scene), nullptr);
    }
    ::closedir(d);
  }
  EXPECT_GT(seeds, 0) << "no rigged seeds in " << dir;
}

}  // namespace
