// Model import: the limb fixture (data/limb.gltf, written by data/make_limb.py), the characters
// of data/make_characters.py (each showing one fault), small files written here, and scenes
// built by hand for what assimp's own checks keep files from reaching.
#include "stage/importer.h"

#include <assimp/scene.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <numbers>
#include <string>
#include <vector>

#include "host/object.h"
#include "host/scene_file.h"
#include "host/triobj.h"
#include "stage/bind_pose.h"
#include "stage/gltf_info.h"
#include "stage/import_command.h"

namespace fs = std::filesystem;

namespace {

const std::string kData = SARKEL_TEST_DATA;
const std::string kLimb = kData + "/limb.gltf";
constexpr float kTolerance = 1e-4f;

void ExpectNear(const Point3& got, const Point3& want) {
  EXPECT_NEAR(got.x, want.x, kTolerance);
  EXPECT_NEAR(got.y, want.y, kTolerance);
  EXPECT_NEAR(got.z, want.z, kTolerance);
}

std::string ParentName(INode* n) {
  INode* p = n->GetParentNode();
  return p == nullptr || p->IsRootNode() ? "(root)" : p->GetName();
}

// A folder of its own for each test, removed after it.
class ImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir = fs::temp_directory_path() /
          ("sarkel-import-" + std::string(info->name()) + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  std::string Write(const std::string& name, const std::string& text) {
    std::string path = (dir / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  fs::path dir;
};

// --- The limb --------------------------------------------------------------------------------

TEST(ImportLimb, NodesKeepTheFileHierarchyAndJointsHoldBones) {
  ImportReport report;
  std::string error;
  auto scene = ImportModel(kLimb, report, error);
  ASSERT_NE(scene, nullptr) << error;

  // assimp wraps the scene's two top nodes in a container root, which is left out.
  struct Want {
    const char* name;
    const char* parent;
    bool bone;
    bool mesh;
  };
  const Want want[] = {{"Root", "(root)", true, false},
                       {"Elbow", "Root", true, false},
                       {"Tip", "Elbow", true, false},
                       {"LimbMesh", "(root)", false, true}};
  std::vector<INode*> nodes = scene->Nodes();
  ASSERT_EQ(nodes.size(), std::size(want));
  for (size_t i = 0; i < nodes.size(); ++i) {
    SCOPED_TRACE(want[i].name);
    INode* n = nodes[i];
    EXPECT_STREQ(n->GetName(), want[i].name);
    EXPECT_EQ(ParentName(n), want[i].parent);
    EXPECT_EQ(dynamic_cast<BoneObj*>(n->GetObjectRef()) != nullptr, want[i].bone);
    EXPECT_EQ(dynamic_cast<TriObject*>(n->GetObjectRef()) != nullptr, want[i].mesh);
    EXPECT_EQ(report.nodes[i].node, n);
    EXPECT_EQ(report.nodes[i].bone, want[i].bone);
  }
  EXPECT_EQ(report.bones, 3);
  EXPECT_EQ(report.meshes, 1);
  EXPECT_EQ(report.animatedNodes, 1);
  EXPECT_TRUE(report.nodes[1].animated);
}

TEST(ImportLimb, MeshKeepsTheFileVertexOrderAndFaces) {
  ImportReport report;
  std::string error;
  auto scene = ImportModel(kLimb, report, error);
  ASSERT_NE(scene, nullptr) << error;
  auto* tri = dynamic_cast<TriObject*>(scene->FindNode("LimbMesh")->GetObjectRef());
  ASSERT_NE(tri, nullptr);
  const Mesh& mesh = tri->mesh;
  // Five rings of four vertices; four quads, eight triangles, between each pair of rings.
  EXPECT_EQ(mesh.getNumVerts(), 20);
  EXPECT_EQ(mesh.getNumFaces(), 32);
  EXPECT_EQ(report.nodes[3].vertices, 20);
  EXPECT_EQ(report.nodes[3].faces, 32);
  // Vertex 5 is the second corner of the second ring, (1, 5, -1); the first face runs from the
  // first ring's first two corners up to the second ring's second.
  ExpectNear(mesh.getVert(5), Point3(1.0f, 5.0f, -1.0f));
  EXPECT_EQ(mesh.faces[0].v[0], 0u);
  EXPECT_EQ(mesh.faces[0].v[1], 1u);
  EXPECT_EQ(mesh.faces[0].v[2], 5u);
  for (const Face& f : mesh.faces) {
    EXPECT_EQ(f.smGroup, 1u);
    EXPECT_EQ(f.flags & EDGE_ALL, EDGE_ALL);
    EXPECT_EQ(f.matID, 0);
  }
}

TEST(ImportLimb, ElbowTurnsAboutXOverTheFirstSecond) {
  ImportReport report;
  std::string error;
  auto scene = ImportModel(kLimb, report, error);
  ASSERT_NE(scene, nullptr) << error;
  INode* elbow = scene->FindNode("Elbow");
  INode* tip = scene->FindNode("Tip");
  ASSERT_NE(elbow, nullptr);
  ASSERT_NE(tip, nullptr);

  // The elbow stays 10 up while it turns by a = 0, 45 and 90 degrees about X, its Y axis
  // swinging toward +Z: rows (1 0 0), (0 cos a sin a), (0 -sin a cos a). The tip, 10 up the
  // elbow's Y axis, ends at (0, 10 + 10 cos a, 10 sin a).
  struct Case {
    int frame;
    double degrees;
  };
  for (Case c : {Case{0, 0.0}, Case{15, 45.0}, Case{30, 90.0}}) {
    SCOPED_TRACE("frame " + std::to_string(c.frame));
    float a = static_cast<float>(c.degrees * std::numbers::pi / 180.0);
    float cs = std::cos(a), sn = std::sin(a);
    Matrix3 tm = elbow->GetNodeTM(FrameToTime(c.frame));
    ExpectNear(tm.GetRow(0), Point3(1.0f, 0.0f, 0.0f));
    ExpectNear(tm.GetRow(1), Point3(0.0f, cs, sn));
    ExpectNear(tm.GetRow(2), Point3(0.0f, -sn, cs));
    ExpectNear(tm.GetTrans(), Point3(0.0f, 10.0f, 0.0f));
    ExpectNear(tip->GetNodeTM(FrameToTime(c.frame)).GetTrans(),
               Point3(0.0f, 10.0f + 10.0f * cs, 10.0f * sn));
  }
  EXPECT_TRUE(report.hasKeys);
  EXPECT_EQ(report.firstKey, FrameToTime(0));
  EXPECT_EQ(report.lastKey, FrameToTime(30));
}

// --- The characters --------------------------------------------------------------------------

std::unique_ptr<Scene> ImportFixture(const char* name, ImportReport& report) {
  std::string error;
  auto scene = ImportModel(kData + "/" + name, report, error);
  EXPECT_NE(scene, nullptr) << error;
  return scene;
}

// scene saved as a scene file and loaded again; null (with a failure) when either step fails.
std::unique_ptr<Scene> SavedAndLoaded(const Scene& scene) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!SaveSceneToBytes(scene, bytes, error)) {
    ADD_FAILURE() << error;
    return nullptr;
  }
  auto loaded = LoadSceneFromBytes(bytes.data(), bytes.size(), "saved.scene", error);
  EXPECT_NE(loaded, nullptr) << error;
  return loaded;
}

TriObject* MeshOf(Scene& scene, const char* node) {
  INode* n = scene.FindNode(node);
  return n != nullptr ? dynamic_cast<TriObject*>(n->GetObjectRef()) : nullptr;
}

// The limb's vertex 4r + c: corner c of ring r.
Point3 LimbRest(int i) {
  const float corner[4][2] = {{1, 1}, {1, -1}, {-1, -1}, {-1, 1}};
  return Point3(corner[i % 4][0], 5.0f * static_cast<float>(i / 4), corner[i % 4][1]);
}

TEST(ImportCharacters, EveryVertexStaysInTheFilesOrder) {
  ImportReport report;
  auto scene = ImportFixture("vertices.gltf", report);
  ASSERT_NE(scene, nullptr);
  TriObject* tri = MeshOf(*scene, "Sheet");
  ASSERT_NE(tri, nullptr);
  const Mesh& mesh = tri->mesh;
  // Six positions in the first primitive (the fifth at the second's point, the sixth used by no
  // face), three in the second.
  ASSERT_EQ(mesh.getNumVerts(), 9);
  const Point3 want[9] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {1, 0, 0},
                          {5, 5, 5}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(mesh.getVert(i), want[i]) << i;
  ASSERT_EQ(mesh.getNumFaces(), 4);
  const DWORD faces[4][3] = {{0, 1, 2}, {0, 2, 3}, {4, 2, 0}, {8, 7, 6}};
  for (int f = 0; f < 4; ++f) {
    for (int k = 0; k < 3; ++k) EXPECT_EQ(mesh.faces[f].v[k], faces[f][k]) << f;
  }
  EXPECT_EQ(tri->skin, nullptr);
}

TEST(ImportCharacters, SkinnedMeshIsPlacedByItsInverseBindMatrices) {
  // The mesh lies along -Z under a node moved by 100 and scaled by 7, the skeleton stands under
  // a node scaled 1/100: only the bind matrices put the mesh around the joints.
  ImportReport report;
  auto scene = ImportFixture("placed.gltf", report);
  ASSERT_NE(scene, nullptr);
  INode* mesh = scene->FindNode("LimbMesh");
  ASSERT_NE(mesh, nullptr);
  EXPECT_TRUE(mesh->GetParentNode()->IsRootNode());
  auto* tri = dynamic_cast<TriObject*>(mesh->GetObjectRef());
  ASSERT_NE(tri, nullptr);
  ASSERT_EQ(tri->mesh.getNumVerts(), 20);
  for (TimeValue t : {kBindPoseTime, 0, FrameToTime(30)}) {
    const Matrix3 tm = mesh->GetNodeTM(t);
    for (int i = 0; i < 20; ++i) {
      SCOPED_TRACE("vertex " + std::to_string(i) + " at " + std::to_string(t));
      ExpectNear(tri->mesh.getVert(i) * tm, LimbRest(i));
    }
  }
  ExpectNear(scene->FindNode("Elbow")->GetNodeTM(kBindPoseTime).GetTrans(), Point3(0, 10, 0));
  ExpectNear(scene->FindNode("Tip")->GetNodeTM(kBindPoseTime).GetTrans(), Point3(0, 20, 0));
  EXPECT_FALSE(report.nodes[4].animated);
}

// The same limb as Collada: its mesh in centimetres, brought back to metres by the skin's
// bind-shape matrix, its node moved by 100. assimp makes no bone of Tip, which holds no vertex,
// so Tip comes in as the tip under Elbow. Corners come one by one and are joined again.
TEST(ImportCharacters, ColladaMeshIsPlacedByItsBindShapeAndBindMatrices) {
  ImportReport report;
  auto scene = ImportFixture("placed.dae", report);
  ASSERT_NE(scene, nullptr);
  INode* mesh = scene->FindNode("LimbMesh");
  auto* tri = dynamic_cast<TriObject*>(mesh->GetObjectRef());
  ASSERT_NE(tri, nullptr);
  ASSERT_EQ(tri->mesh.getNumVerts(), 20);
  std::vector<bool> found(20, false);
  const Matrix3 tm = mesh->GetNodeTM(0);
  for (int i = 0; i < 20; ++i) {
    const Point3 p = tri->mesh.getVert(i) * tm;
    for (int k = 0; k < 20; ++k) {
      if (Length(p - LimbRest(k)) < kTolerance) found[static_cast<size_t>(k)] = true;
    }
  }
  EXPECT_EQ(std::count(found.begin(), found.end(), true), 20);
  EXPECT_TRUE(report.nodes[2].tip);
  ExpectNear(scene->FindNode("Tip")->GetNodeTM(kBindPoseTime).GetTrans(), Point3(0, 20, 0));
  EXPECT_EQ(tri->skin->joints, (std::vector<std::string>{"Root", "Elbow"}));
}

TEST(ImportCharacters, BindPoseIsWhereTheSkinWasBoundNotTheFirstFrame) {
  ImportReport report;
  auto scene = ImportFixture("bind_pose.gltf", report);
  ASSERT_NE(scene, nullptr);
  EXPECT_TRUE(report.bindPose);
  EXPECT_TRUE(HasBindPose(*scene));
  INode* tip = scene->FindNode("Tip");
  ASSERT_NE(tip, nullptr);
  // Straight at the bind pose; bent a quarter turn toward +Z at frame 0, and still so right
  // after the bind pose's time: the bind keys leave the animation as it was.
  ExpectNear(tip->GetNodeTM(kBindPoseTime).GetTrans(), Point3(0, 20, 0));
  ExpectNear(tip->GetNodeTM(kBindPoseTime + 1).GetTrans(), Point3(0, 10, 10));
  ExpectNear(tip->GetNodeTM(FrameToTime(-1)).GetTrans(), Point3(0, 10, 10));
  ExpectNear(tip->GetNodeTM(0).GetTrans(), Point3(0, 10, 10));
  ExpectNear(tip->GetNodeTM(FrameToTime(30)).GetTrans(), Point3(0, 20, 0));
  TimeValue first = -1, last = -1;
  ASSERT_TRUE(AnimationRange(*scene, first, last));
  EXPECT_EQ(first, 0);
  EXPECT_EQ(last, FrameToTime(30));
}

TEST(ImportCharacters, EndNodesUnderJointsBecomeTips) {
  ImportReport report;
  auto scene = ImportFixture("tip.gltf", report);
  ASSERT_NE(scene, nullptr);
  INode* end = scene->FindNode("Elbow_end");
  ASSERT_NE(end, nullptr);
  EXPECT_NE(dynamic_cast<BoneObj*>(end->GetObjectRef()), nullptr);
  EXPECT_TRUE(report.nodes[2].tip);
  EXPECT_EQ(report.tips, 1);
  EXPECT_EQ(report.bones, 3);
  // A tip is no joint: the mesh's skin still names the file's two.
  TriObject* tri = MeshOf(*scene, "LimbMesh");
  ASSERT_NE(tri, nullptr);
  ASSERT_NE(tri->skin, nullptr);
  EXPECT_EQ(tri->skin->joints, (std::vector<std::string>{"Root", "Elbow"}));
}

TEST(ImportCharacters, MeshNamedLikeAJointIsNeitherMovedNorABone) {
  ImportReport report;
  auto scene = ImportFixture("named_like_joint.gltf", report);
  ASSERT_NE(scene, nullptr);
  // The mesh node comes first in the file and keeps the name; the joint is renamed.
  INode* mesh = scene->FindNode("Elbow");
  INode* joint = scene->FindNode("Elbow_2");
  ASSERT_NE(mesh, nullptr);
  ASSERT_NE(joint, nullptr);
  EXPECT_NE(dynamic_cast<TriObject*>(mesh->GetObjectRef()), nullptr);
  EXPECT_NE(dynamic_cast<BoneObj*>(joint->GetObjectRef()), nullptr);
  EXPECT_STREQ(scene->FindNode("Tip")->GetParentNode()->GetName(), "Elbow_2");
  ExpectNear(mesh->GetNodeTM(FrameToTime(30)).GetRow(1), Point3(0, 1, 0));
  ExpectNear(joint->GetNodeTM(FrameToTime(30)).GetRow(1), Point3(0, 0, 1));
  EXPECT_FALSE(report.nodes[0].animated);
  EXPECT_TRUE(report.nodes[2].animated);
  EXPECT_EQ(MeshOf(*scene, "Elbow")->skin->joints,
            (std::vector<std::string>{"Root", "Elbow_2", "Tip"}));
}

TEST(ImportCharacters, TheFilesWeightsStayWithTheMeshThroughASave) {
  ImportReport report;
  auto scene = ImportFixture("weights.gltf", report);
  ASSERT_NE(scene, nullptr);
  auto loaded = SavedAndLoaded(*scene);
  ASSERT_NE(loaded, nullptr);
  TriObject* tri = MeshOf(*loaded, "ChainMesh");
  ASSERT_NE(tri, nullptr);
  ASSERT_NE(tri->skin, nullptr);
  const MeshSkin& skin = *tri->skin;
  EXPECT_EQ(skin.joints, (std::vector<std::string>{"Root", "A", "B", "C"}));
  // Each vertex's four influences, in joint order.
  const float want[3][4] = {
      {0.4f, 0.3f, 0.2f, 0.1f}, {0.4f, 0.3f, 0.2f, 0.1f}, {0.375f, 0.25f, 0.125f, 0.25f}};
  ASSERT_EQ(skin.NumVertices(), 3);
  for (int v = 0; v < 3; ++v) {
    ASSERT_EQ(skin.first[v + 1] - skin.first[v], 4u) << v;
    for (uint32_t j = 0; j < 4; ++j) {
      const SkinInfluence& in = skin.influences[skin.first[v] + j];
      EXPECT_EQ(in.joint, j);
      EXPECT_FLOAT_EQ(in.weight, want[v][j]) << v << " " << j;
    }
  }
}

TEST(ImportCharacters, ADamagedSkinIsRefusedOnLoad) {
  struct Case {
    const char* what;
    void (*spoil)(MeshSkin&);
    const char* fault;
  };
  const Case cases[] = {
      {"joint past the list", [](MeshSkin& s) { s.influences[0].joint = 9; },
       "skin influence 0 names joint 9 of 4"},
      {"negative weight", [](MeshSkin& s) { s.influences[1].weight = -0.5f; },
       "skin influence 1 has a weight that is negative or not finite"},
      {"weight not a number", [](MeshSkin& s) { s.influences[2].weight = std::nanf(""); },
       "skin influence 2 has a weight that is negative or not finite"},
      {"ranges short of the vertices", [](MeshSkin& s) { s.first.pop_back(); },
       "skin covers 2 vertices of a mesh of 3"},
      {"ranges past the influences", [](MeshSkin& s) { s.first.back() += 1; },
       "skin influence ranges do not cover its 12 influences"},
      {"joint named twice", [](MeshSkin& s) { s.joints[1] = "Root"; },
       "skin names joint \"Root\" twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImportReport report;
    auto scene = ImportFixture("weights.gltf", report);
    ASSERT_NE(scene, nullptr);
    TriObject* tri = MeshOf(*scene, "ChainMesh");
    auto spoilt = std::make_shared<MeshSkin>(*tri->skin);
    c.spoil(*spoilt);
    tri->skin = spoilt;
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(SaveSceneToBytes(*scene, bytes, error)) << error;
    EXPECT_EQ(LoadSceneFromBytes(bytes.data(), bytes.size(), "w.scene", error), nullptr);
    EXPECT_NE(error.find(c.fault), std::string::npos) << error;
    EXPECT_EQ(error.rfind("w.scene: byte ", 0), 0u) << error;
  }
}

// Each fault written into a copy of the limb's JSON.
TEST(ImportCharacters, AWeightAssimpWouldDropIsRefused) {
  ImportReport report;
  std::string error;
  const std::string path = kData + "/negative_weight.gltf";
  EXPECT_EQ(ImportModel(path, report, error), nullptr);
  EXPECT_EQ(error, path +
                       ": mesh 0, primitive 0: vertex 5 has a weight that is negative or not a "
                       "number");
}

TEST_F(ImportTest, FilesThatMeanNothingSoundAreRefusedByName) {
  using nlohmann::json;
  json limb = json::parse(std::ifstream(kLimb));
  struct Case {
    const char* what;
    void (*spoil)(json&);
    const char* reason;
  };
  const Case cases[] = {
      {"joint twice",
       [](json& g) {
         g["skins"][0]["joints"] = {0, 1, 1};
       },
       "skin 0 names node 1 twice among its joints"},
      {"joint past the nodes",
       [](json& g) {
         g["skins"][0]["joints"] = {0, 1, 9};
       },
       "skin 0 names joint 9, not one of the file's 4 nodes"},
      {"required extension",
       [](json& g) {
         g["extensionsUsed"] = {"EXT_meshopt_compression"};
         g["extensionsRequired"] = {"EXT_meshopt_compression"};
       },
       "requires the glTF extension EXT_meshopt_compression, which this importer does not "
       "decode"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    json g = limb;
    c.spoil(g);
    const std::string path = Write("bad.gltf", g.dump());
    ImportReport report;
    std::string error;
    EXPECT_EQ(ImportModel(path, report, error), nullptr);
    EXPECT_EQ(error, path + ": " + c.reason);
  }
}

// Between keys: STEP holds the last key; the cubic spline from 0 (leaving at 3 per second) to 1
// (arriving flat) over one second is 3 (u^3 - 2u^2 + u) + (-2u^3 + 3u^2), 0.875 at u = 1/2;
// scale moves linearly. All the same after a save and a load.
TEST(ImportCharacters, StepAndCubicSplineKeysPlayAsTheFileSays) {
  ImportReport report;
  auto imported = ImportFixture("interpolation.gltf", report);
  ASSERT_NE(imported, nullptr);
  auto loaded = SavedAndLoaded(*imported);
  ASSERT_NE(loaded, nullptr);
  for (Scene* scene : {imported.get(), loaded.get()}) {
    SCOPED_TRACE(scene == loaded.get() ? "loaded" : "imported");
    INode* step = scene->FindNode("Step");
    INode* cubic = scene->FindNode("Cubic");
    INode* grow = scene->FindNode("Grow");
    ASSERT_NE(step, nullptr);
    ExpectNear(step->GetNodeTM(FrameToTime(15)).GetTrans(), Point3(0, 0, 0));
    ExpectNear(step->GetNodeTM(FrameToTime(29)).GetTrans(), Point3(0, 0, 0));
    ExpectNear(step->GetNodeTM(FrameToTime(30)).GetTrans(), Point3(0, 5, 0));
    ExpectNear(step->GetNodeTM(FrameToTime(59)).GetTrans(), Point3(0, 5, 0));
    ExpectNear(step->GetNodeTM(FrameToTime(60)).GetTrans(), Point3(0, 9, 0));
    ExpectNear(cubic->GetNodeTM(FrameToTime(15)).GetTrans(), Point3(0.875f, 0.0f, 0.0f));
    ExpectNear(
        cubic->GetNodeTM(FrameToTime(10)).GetTrans(),
        Point3(3.0f * (1.0f / 27 - 2.0f / 9 + 1.0f / 3) + (-2.0f / 27 + 3.0f / 9), 0.0f, 0.0f));
    ExpectNear(cubic->GetNodeTM(FrameToTime(30)).GetTrans(), Point3(1, 0, 0));
    ExpectNear(grow->GetNodeTM(FrameToTime(15)).GetRow(0), Point3(2, 0, 0));
  }
}

// Y up turned to Z up and every length doubled: (x, y, z) goes to 2 (x, -z, y), for a top
// node's keys (interpolation.gltf), its tangents, and a skinned mesh with its bind pose.
TEST(ImportCharacters, UpAxisAndScaleTurnAndScaleTheWholeScene) {
  ImportSettings settings;
  settings.yUp = true;
  settings.scale = 2.0f;
  ImportReport report;
  std::string error;
  auto moves = ImportModel(kData + "/interpolation.gltf", settings, report, error);
  ASSERT_NE(moves, nullptr) << error;
  ExpectNear(moves->FindNode("Step")->GetNodeTM(FrameToTime(30)).GetTrans(), Point3(0, 0, 10));
  ExpectNear(moves->FindNode("Cubic")->GetNodeTM(FrameToTime(15)).GetTrans(),
             Point3(1.75f, 0.0f, 0.0f));
  // The triangle's corner (0, 1, 0), scaled by 2 * 2 half way through Grow's keys.
  ExpectNear(Point3(0, 1, 0) * moves->FindNode("Grow")->GetNodeTM(FrameToTime(15)),
             Point3(0, 0, 4));

  auto placed = ImportModel(kData + "/placed.gltf", settings, report, error);
  ASSERT_NE(placed, nullptr) << error;
  INode* mesh = placed->FindNode("LimbMesh");
  auto* tri = dynamic_cast<TriObject*>(mesh->GetObjectRef());
  ASSERT_NE(tri, nullptr);
  for (int i = 0; i < 20; ++i) {
    const Point3 r = LimbRest(i);
    ExpectNear(tri->mesh.getVert(i) * mesh->GetNodeTM(0), Point3(r.x, -r.z, r.y) * 2.0f);
  }
  ExpectNear(placed->FindNode("Tip")->GetNodeTM(kBindPoseTime).GetTrans(), Point3(0, 0, 40));
}

TEST(ImportCharacters, AnimationsAreChosenByIndexOrNameAndAllListed) {
  struct Case {
    ImportSettings settings;
    const char* fault;  // none: imported, animation 0 taken
  };
  const Case cases[] = {{{0, ""}, nullptr},
                        {{0, "Bend"}, nullptr},
                        {{1, ""}, "animation 1 is past the file's 1 animations"},
                        {{0, "Walk"}, "has no animation called \"Walk\" (it has 1)"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings.animationName + std::to_string(c.settings.animation));
    ImportReport report;
    std::string error;
    auto scene = ImportModel(kLimb, c.settings, report, error);
    if (c.fault != nullptr) {
      EXPECT_EQ(scene, nullptr);
      EXPECT_EQ(error, kLimb + ": " + c.fault);
      continue;
    }
    ASSERT_NE(scene, nullptr) << error;
    EXPECT_EQ(report.animation, 0);
    ASSERT_EQ(report.clips.size(), 1u);
    EXPECT_EQ(report.clips[0].name, "Bend");
    EXPECT_EQ(report.clips[0].lastKey, FrameToTime(30));
  }
}

// --- Other files -----------------------------------------------------------------------------

TEST_F(ImportTest, ObjQuadIsOneTriangulatedMeshAndNoBones) {
  // The line is no face a mesh can hold: it is left out and counted.
  std::string path =
      Write("quad.obj", "o Quad\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\nl 1 3\n");
  ImportReport report;
  std::string error;
  auto scene = ImportModel(path, report, error);
  ASSERT_NE(scene, nullptr) << error;
  std::vector<INode*> nodes = scene->Nodes();
  ASSERT_EQ(nodes.size(), 1u);  // the file's own container root is left out
  EXPECT_STREQ(nodes[0]->GetName(), "Quad");
  auto* tri = dynamic_cast<TriObject*>(nodes[0]->GetObjectRef());
  ASSERT_NE(tri, nullptr);
  EXPECT_EQ(tri->mesh.getNumVerts(), 4);
  ASSERT_EQ(tri->mesh.getNumFaces(), 2);
  // The quad 1 2 3 4 splits into 1 2 3 and 1 3 4, corners in the file's order.
  const DWORD want[2][3] = {{0, 1, 2}, {0, 2, 3}};
  for (int f = 0; f < 2; ++f) {
    for (int k = 0; k < 3; ++k) EXPECT_EQ(tri->mesh.faces[f].v[k], want[f][k]);
  }
  EXPECT_EQ(report.bones, 0);
  EXPECT_EQ(report.droppedFaces, 1);
  EXPECT_EQ(report.animations, 0);
}

TEST_F(ImportTest, ObjCornersOfOneVertexAreJoinedInFirstUseOrder) {
  // assimp hands OBJ over corner by corner; the two quads share the edge 2-3 of the file's six
  // vertices, and vertex 7 no face uses is not in what assimp gives.
  std::string path = Write("strip.obj",
                           "o Strip\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 1 2 0\nv 0 2 0\n"
                           "v 9 9 9\nf 1 2 3 4\nf 4 3 5 6\n");
  ImportReport report;
  std::string error;
  auto scene = ImportModel(path, report, error);
  ASSERT_NE(scene, nullptr) << error;
  auto* tri = dynamic_cast<TriObject*>(scene->FindNode("Strip")->GetObjectRef());
  ASSERT_NE(tri, nullptr);
  ASSERT_EQ(tri->mesh.getNumVerts(), 6);
  const Point3 want[6] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {1, 2, 0}, {0, 2, 0}};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(tri->mesh.getVert(i), want[i]) << i;
  ASSERT_EQ(tri->mesh.getNumFaces(), 4);
  EXPECT_EQ(tri->mesh.faces[2].v[0], 3u);
  EXPECT_EQ(tri->mesh.faces[2].v[1], 2u);
}

TEST_F(ImportTest, FbxAndGltfOfOneModelComeInAtOneSize) {
  // One triangle with legs of 1 m: in FBX counted in centimetres (UnitScaleFactor 1) and
  // standing along Z, in glTF in metres.
  const std::string fbx = Write("tri.fbx", R"(; FBX 7.4.0 project file
FBXHeaderExtension:  {
	FBXHeaderVersion: 1003
	FBXVersion: 7400
}
GlobalSettings:  {
	Version: 1000
	Properties70:  {
		P: "UnitScaleFactor", "double", "Number", "",1
		P: "UpAxis", "int", "Integer", "",2
	}
}
Objects:  {
	Geometry: 1000, "Geometry::Tri", "Mesh" {
		Vertices: *9 {
			a: 0,0,0,100,0,0,0,100,0
		}
		PolygonVertexIndex: *3 {
			a: 0,1,-3
		}
	}
	Model: 2000, "Model::Tri", "Mesh" {
		Version: 232
	}
}
Connections:  {
	C: "OO",2000,0
	C: "OO",1000,2000
}
)");
  const std::string gltf = Write("tri.gltf", R"({
    "asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0]}],
    "nodes": [{"name": "Tri", "mesh": 0}],
    "meshes": [{"primitives": [{"attributes": {"POSITION": 0}}]}],
    "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3",
                   "min": [0, 0, 0], "max": [1, 1, 0]}],
    "bufferViews": [{"buffer": 0, "byteLength": 36}],
    "buffers": [{"byteLength": 36, "uri": "data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAA"}]
  })");
  // Taken as they are, and as the command takes them by default: Y up turned to Z, unless the
  // file says it stands along Z, as this FBX does.
  struct Case {
    const std::string& path;
    bool byDefault;
    Point3 corner2;
  };
  const Case cases[] = {{fbx, false, {0, 1, 0}},
                        {gltf, false, {0, 1, 0}},
                        {fbx, true, {0, 1, 0}},
                        {gltf, true, {0, 0, 1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + (c.byDefault ? " by default" : " as it is"));
    ImportSettings settings;
    settings.yUp = settings.upFromFile = c.byDefault;
    ImportReport report;
    std::string error;
    auto scene = ImportModel(c.path, settings, report, error);
    ASSERT_NE(scene, nullptr) << error;
    INode* tri = scene->FindNode("Tri");
    ASSERT_NE(tri, nullptr);
    const Mesh& mesh = dynamic_cast<TriObject*>(tri->GetObjectRef())->mesh;
    ASSERT_EQ(mesh.getNumVerts(), 3);
    ExpectNear(mesh.getVert(1) * tri->GetNodeTM(0), Point3(1, 0, 0));
    ExpectNear(mesh.getVert(2) * tri->GetNodeTM(0), c.corner2);
  }
}

TEST_F(ImportTest, WithoutSkinsEveryNodeWithoutMeshCameraOrLightIsABone) {
  // A skeleton, a camera and a mesh of one triangle (three floats per corner, base64).
  std::string path = Write("rig.gltf", R"({
    "asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0, 3, 4]}],
    "nodes": [{"name": "Hips", "translation": [0, 1, 0], "children": [1]},
              {"name": "Spine", "translation": [0, 2, 0], "children": [2]},
              {"name": "Head"}, {"name": "Eye", "camera": 0}, {"name": "Body", "mesh": 0}],
    "cameras": [{"type": "perspective", "perspective": {"yfov": 0.8, "znear": 0.1}}],
    "meshes": [{"primitives": [{"attributes": {"POSITION": 0}}]}],
    "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3",
                   "min": [0, 0, 0], "max": [1, 1, 0]}],
    "bufferViews": [{"buffer": 0, "byteLength": 36}],
    "buffers": [{"byteLength": 36, "uri": "data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAA"}]
  })");
  ImportReport report;
  std::string error;
  auto scene = ImportModel(path, report, error);
  ASSERT_NE(scene, nullptr) << error;
  struct Want {
    const char* name;
    bool bone;
  };
  for (Want w : {Want{"Hips", true}, Want{"Spine", true}, Want{"Head", true}, Want{"Eye", false},
                 Want{"Body", false}}) {
    SCOPED_TRACE(w.name);
    INode* n = scene->FindNode(w.name);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(dynamic_cast<BoneObj*>(n->GetObjectRef()) != nullptr, w.bone);
  }
  EXPECT_EQ(report.bones, 3);
  EXPECT_EQ(scene->Nodes().size(), 5u);
  ExpectNear(scene->FindNode("Head")->GetNodeTM(0).GetTrans(), Point3(0.0f, 3.0f, 0.0f));
}

TEST_F(ImportTest, BadFilesAreRefusedWithOneReason) {
  fs::create_directory(dir / "folder.gltf");
  struct Case {
    const char* file;
    const char* content;  // none: not written
    const char* reason;
  };
  const Case cases[] = {
      {"missing.gltf", nullptr, "no such file"},
      {"garbage.gltf", "\x89\xff\x01\x02 not a model \xfe\xfd",
       "not in any model format assimp reads"},
      {"empty.gltf", "", "is empty"},
      {"folder.gltf", nullptr, "is a folder, not a file"},
      {"noscene.gltf", R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[5]}]})",
       "scene 0 names node 5, not one of the file's 0 nodes"},
      {"nothing.gltf", R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[]}]})",
       "holds nothing to import (no meshes and no nodes)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string path = (dir / c.file).string();
    if (c.content != nullptr) Write(c.file, c.content);
    ImportReport report;
    std::string error;
    EXPECT_EQ(ImportModel(path, report, error), nullptr);
    EXPECT_EQ(error, path + ": " + c.reason);
  }
}

// --- The command -----------------------------------------------------------------------------

struct Captured {
  int status;
  std::string out, err;
};

Captured RunCaptured(const ImportOptions& options) {
  char *outText = nullptr, *errText = nullptr;
  size_t outSize = 0, errSize = 0;
  std::FILE* out = open_memstream(&outText, &outSize);
  std::FILE* err = open_memstream(&errText, &errSize);
  int status = RunImport(options, out, err);
  std::fclose(out);
  std::fclose(err);
  Captured r{status, std::string(outText, outSize), std::string(errText, errSize)};
  std::free(outText);
  std::free(errText);
  return r;
}

TEST_F(ImportTest, CommandSavesTheSceneAndPrintsWhatItMade) {
  std::string scenePath = (dir / "limb.scene").string();
  Captured r = RunCaptured({kLimb, scenePath, ""});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, kLimb +
                       ": 4 nodes, 1 mesh, 3 bones, 1 animated node\n"
                       "  Root      parent (root)  bone\n"
                       "  Elbow     parent Root    bone, animated\n"
                       "  Tip       parent Elbow   bone\n"
                       "  LimbMesh  parent (root)  mesh of 20 vertices and 32 faces, placed by "
                       "its skin\n"
                       "animation 0 \"Bend\": frames 0 to 30 (taken)\n"
                       "bind pose at frame -1000000\n"
                       "saved " +
                       scenePath + "\n");

  std::string error;
  auto loaded = LoadScene(scenePath, error);
  ASSERT_NE(loaded, nullptr) << error;
  EXPECT_EQ(loaded->Nodes().size(), 4u);
  INode* elbow = loaded->FindNode("Elbow");
  ASSERT_NE(elbow, nullptr);
  // The file stands along +Y; the command turns it up the stage's +Z, so the Elbow's Y axis,
  // bent to the file's +Z at frame 30, points down the stage's -Y.
  ExpectNear(elbow->GetNodeTM(FrameToTime(30)).GetRow(1), Point3(0.0f, -1.0f, 0.0f));
  ExpectNear(loaded->FindNode("Tip")->GetNodeTM(kBindPoseTime).GetTrans(), Point3(0, 0, 20));
  ExpectNear(loaded->FindNode("Tip")->GetNodeTM(FrameToTime(30)).GetTrans(), Point3(0, -10, 10));
}

TEST_F(ImportTest, CommandFailuresWriteNothing) {
  std::string scenePath = (dir / "out.scene").string();
  std::string missing = (dir / "missing.obj").string();
  Captured bad = RunCaptured({missing, scenePath, ""});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err, "stage import: " + missing + ": no such file\n");
  EXPECT_FALSE(fs::exists(scenePath));

  std::string unwritable = (dir / "no-such-folder" / "out.scene").string();
  Captured cannot = RunCaptured({kLimb, unwritable, ""});
  EXPECT_EQ(cannot.status, 1);
  EXPECT_EQ(cannot.out, "");
  EXPECT_EQ(cannot.err.rfind("stage import: " + unwritable, 0), 0u) << cannot.err;
  EXPECT_EQ(std::count(cannot.err.begin(), cannot.err.end(), '\n'), 1);
  EXPECT_FALSE(fs::exists(dir / "no-such-folder"));
}

// --- Scenes built by hand --------------------------------------------------------------------

aiNode* MakeNode(const std::string& name, std::vector<aiNode*> children = {}) {
  auto* n = new aiNode(name);
  if (!children.empty()) n->addChildren(static_cast<unsigned>(children.size()), children.data());
  return n;
}

void GiveMeshes(aiNode* node, std::vector<unsigned> meshes) {
  node->mNumMeshes = static_cast<unsigned>(meshes.size());
  node->mMeshes = new unsigned[meshes.size()];
  std::copy(meshes.begin(), meshes.end(), node->mMeshes);
}

// One triangle, its corners offset by x.
aiMesh* MakeTriangle(const char* name, float x) {
  auto* m = new aiMesh();
  m->mName = name;
  m->mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
  m->mNumVertices = 3;
  m->mVertices = new aiVector3D[3]{{x, 0, 0}, {x + 1, 0, 0}, {x, 1, 0}};
  m->mNumFaces = 1;
  m->mFaces = new aiFace[1];
  m->mFaces[0].mNumIndices = 3;
  m->mFaces[0].mIndices = new unsigned[3]{0, 1, 2};
  return m;
}

void GiveSceneMeshes(aiScene& s, std::vector<aiMesh*> meshes) {
  s.mNumMeshes = static_cast<unsigned>(meshes.size());
  s.mMeshes = new aiMesh*[meshes.size()];
  std::copy(meshes.begin(), meshes.end(), s.mMeshes);
}

// A node "Top", one up, holding mesh "M" and parent of node "Joint"; an animation "Walk" with
// one channel keying Joint's rotation at time 0.
std::unique_ptr<aiScene> SmallScene() {
  auto s = std::make_unique<aiScene>();
  s->mRootNode = MakeNode("Top", {MakeNode("Joint")});
  s->mRootNode->mTransformation = aiMatrix4x4(1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 0, 0, 0, 0, 1);
  GiveMeshes(s->mRootNode, {0});
  GiveSceneMeshes(*s, {MakeTriangle("M", 0.0f)});
  auto* ch = new aiNodeAnim();
  ch->mNodeName = "Joint";
  ch->mNumRotationKeys = 1;
  ch->mRotationKeys = new aiQuatKey[1]{aiQuatKey(0.0, aiQuaternion())};
  auto* a = new aiAnimation();
  a->mName = "Walk";
  a->mTicksPerSecond = 25.0;
  a->mNumChannels = 1;
  a->mChannels = new aiNodeAnim* [1] { ch };
  s->mNumAnimations = 1;
  s->mAnimations = new aiAnimation* [1] { a };
  return s;
}

// Adds a bone on Joint to mesh M holding its three vertices by 1 each; answers the bone.
aiBone* SkinToJoint(aiScene& s) {
  aiMesh& m = *s.mMeshes[0];
  auto** bones = new aiBone*[m.mNumBones + 1];
  std::copy(m.mBones, m.mBones + m.mNumBones, bones);
  delete[] m.mBones;
  m.mBones = bones;
  auto* bone = new aiBone();
  bone->mName = "Joint";
  bone->mNumWeights = 3;
  bone->mWeights = new aiVertexWeight[3]{{0, 1.0f}, {1, 1.0f}, {2, 1.0f}};
  m.mBones[m.mNumBones++] = bone;
  return bone;
}

TEST(ImportConvert, ColumnMatricesBecomeRowMatrices) {
  // A quarter turn about X, then 10 up: column vectors give M (0 1 0) = (0 0 1) + (0 10 0).
  aiMatrix4x4 m(1, 0, 0, 0, 0, 0, -1, 10, 0, 1, 0, 0, 0, 0, 0, 1);
  Matrix3 r = ToMatrix3(m);
  ExpectNear(Point3(0.0f, 1.0f, 0.0f) * r, Point3(0.0f, 10.0f, 1.0f));
  ExpectNear(r.GetRow(1), Point3(0.0f, 0.0f, 1.0f));
  ExpectNear(r.GetTrans(), Point3(0.0f, 10.0f, 0.0f));
}

TEST(ImportConvert, NamesAreMadeUniqueKeepingTheFilesOwn) {
  struct Case {
    std::vector<std::string> file;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {{"A", "A", "A"}, {"A", "A_2", "A_3"}},
      {{"Arm", "Arm", "Arm_2"}, {"Arm", "Arm_3", "Arm_2"}},
      {{"", ""}, {"Node", "Node_2"}},
      {{"", "Node"}, {"Node_2", "Node"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.file));
    std::vector<aiNode*> children;
    for (const std::string& name : c.file) children.push_back(MakeNode(name));
    aiScene s;
    // The root is a container and left out.
    s.mRootNode = MakeNode("", children);
    ImportReport report;
    std::string error;
    auto scene = ConvertScene(s, "test", report, error);
    ASSERT_NE(scene, nullptr) << error;
    std::vector<std::string> got;
    for (INode* n : scene->Nodes()) got.push_back(n->GetName());
    EXPECT_EQ(got, c.want);
    for (size_t i = 0; i < report.nodes.size(); ++i) {
      EXPECT_EQ(report.nodes[i].fileName, c.file[i]);
      EXPECT_EQ(report.nodes[i].renamed, c.file[i] != c.want[i]);
    }
  }
}

TEST(ImportConvert, MeshesOfOneNodeMergeAndKeepTheirPartNumber) {
  aiScene s;
  s.mRootNode = MakeNode("Body");
  GiveMeshes(s.mRootNode, {1, 0});
  GiveSceneMeshes(s, {MakeTriangle("A", 0.0f), MakeTriangle("B", 5.0f)});
  ImportReport report;
  std::string error;
  auto scene = ConvertScene(s, "test", report, error);
  ASSERT_NE(scene, nullptr) << error;
  auto* tri = dynamic_cast<TriObject*>(scene->FindNode("Body")->GetObjectRef());
  ASSERT_NE(tri, nullptr);
  ASSERT_EQ(tri->mesh.getNumVerts(), 6);
  ASSERT_EQ(tri->mesh.getNumFaces(), 2);
  // The node's first mesh is B (at x = 5), then A, whose corners follow B's three.
  ExpectNear(tri->mesh.getVert(0), Point3(5.0f, 0.0f, 0.0f));
  ExpectNear(tri->mesh.getVert(3), Point3(0.0f, 0.0f, 0.0f));
  EXPECT_EQ(tri->mesh.faces[1].v[0], 3u);
  EXPECT_EQ(tri->mesh.faces[0].matID, 0);
  EXPECT_EQ(tri->mesh.faces[1].matID, 1);
}

TEST(ImportConvert, KeyTimesAreSecondsAtTheFilesRate) {
  struct Case {
    double ticksPerSecond;
    double time;
    TimeValue want;
  };
  // 0 means assimp's 25; scene ticks are 4800 a second, rounded to the nearest.
  for (Case c : {Case{0.0, 50.0, 9600}, Case{1000.0, 500.0, 2400}, Case{24.0, 1.0, 200},
                 Case{7.0, 1.0, 686}}) {
    SCOPED_TRACE(c.ticksPerSecond);
    auto s = SmallScene();
    s->mAnimations[0]->mTicksPerSecond = c.ticksPerSecond;
    s->mAnimations[0]->mChannels[0]->mRotationKeys[0].mTime = c.time;
    ImportReport report;
    std::string error;
    auto scene = ConvertScene(*s, "test", report, error);
    ASSERT_NE(scene, nullptr) << error;
    auto* prs = static_cast<PRSControl*>(scene->FindNode("Joint")->GetTMController());
    ASSERT_EQ(prs->rotation.Keys().size(), 1u);
    EXPECT_EQ(prs->rotation.Keys()[0].time, c.want);
    EXPECT_EQ(report.firstKey, c.want);
    // Only the keyed track is replaced: the node's own position stays at time 0.
    ASSERT_EQ(prs->position.Keys().size(), 1u);
    EXPECT_EQ(prs->position.Keys()[0].time, 0);
  }
}

TEST(ImportConvert, InconsistentScenesAreRefusedWithOneReason) {
  struct Case {
    const char* what;
    void (*spoil)(aiScene&);
    const char* reason;
  };
  const Case cases[] = {
      {"face past the vertices", [](aiScene& s) { s.mMeshes[0]->mFaces[0].mIndices[2] = 7; },
       "mesh 0 \"M\": face 0 names vertex 7 of its 3"},
      {"vertex not finite", [](aiScene& s) { s.mMeshes[0]->mVertices[1].y = std::nanf(""); },
       "mesh 0 \"M\": vertex 1 is not a finite point"},
      {"node names no mesh", [](aiScene& s) { s.mRootNode->mMeshes[0] = 4; },
       "node \"Top\" names mesh 4 of the file's 1"},
      {"joint names no node",
       [](aiScene& s) {
         aiMesh& m = *s.mMeshes[0];
         m.mNumBones = 1;
         m.mBones = new aiBone* [1] { new aiBone() };
         m.mBones[0]->mName = "Ghost";
       },
       "mesh 0 \"M\": its skin names joint \"Ghost\", which no node is called"},
      {"channel names no node",
       [](aiScene& s) { s.mAnimations[0]->mChannels[0]->mNodeName = "Ghost"; },
       "animation 0 \"Walk\", channel 0 \"Ghost\": no node is called so"},
      {"negative rate", [](aiScene& s) { s.mAnimations[0]->mTicksPerSecond = -1.0; },
       "animation 0 \"Walk\": its ticks per second are not a positive number"},
      {"key past host time",
       [](aiScene& s) { s.mAnimations[0]->mChannels[0]->mRotationKeys[0].mTime = 1e12; },
       "animation 0 \"Walk\", channel 0 \"Joint\": rotation key 0 has a time that is not finite "
       "or beyond what a scene holds"},
      {"transform not finite",
       [](aiScene& s) { s.mRootNode->mChildren[0]->mTransformation.b4 = INFINITY; },
       "node \"Joint\": its transform is not finite"},
      {"no hierarchy",
       [](aiScene& s) {
         delete s.mRootNode;
         s.mRootNode = nullptr;
       },
       "holds no node hierarchy"},
      {"joint twice",
       [](aiScene& s) {
         SkinToJoint(s);
         SkinToJoint(s);
       },
       "mesh 0 \"M\": its skin names joint \"Joint\" twice"},
      {"negative weight", [](aiScene& s) { SkinToJoint(s)->mWeights[1].mWeight = -0.25f; },
       "mesh 0 \"M\", joint \"Joint\": vertex 1 has a weight that is negative or not finite"},
      {"weight not a number",
       [](aiScene& s) { SkinToJoint(s)->mWeights[0].mWeight = std::nanf(""); },
       "mesh 0 \"M\", joint \"Joint\": vertex 0 has a weight that is negative or not finite"},
      {"bind matrix flat",
       [](aiScene& s) {
         SkinToJoint(s)->mOffsetMatrix =
             aiMatrix4x4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1);
       },
       "mesh 0 \"M\", joint \"Joint\": its inverse bind matrix cannot be inverted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto s = SmallScene();
    c.spoil(*s);
    ImportReport report;
    std::string error;
    EXPECT_EQ(ConvertScene(*s, "test", report, error), nullptr);
    EXPECT_EQ(error, std::string("test: ") + c.reason);
  }
}

TEST(ImportConvert, AGltfVertexWithNoWeightIsRefused) {
  // glTF asks every vertex of a skinned mesh for weights; vertex 2 has none.
  auto s = SmallScene();
  aiBone* bone = SkinToJoint(*s);
  bone->mNumWeights = 2;
  GltfInfo gltf;
  ImportReport report;
  std::string error;
  EXPECT_EQ(ConvertScene(*s, "test", ImportSettings(), &gltf, false, report, error), nullptr);
  EXPECT_EQ(error,
            "test: mesh 0 \"M\": vertex 2 has no weight on any joint (its weights are all "
            "zero)");
  // Other formats may leave a vertex to the mesh alone.
  EXPECT_NE(ConvertScene(*s, "test", ImportSettings(), nullptr, false, report, error), nullptr)
      << error;
}

}  // namespace
