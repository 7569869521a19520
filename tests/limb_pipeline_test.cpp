// The limb fixture (data/limb.gltf) taken through the stage as a pipeline runs it: import,
// rig, eval and skin, each the built binary in a folder of its own; then the characters of
// data/make_characters.py, one case each. Imports keep the file's axes (--up z), so the
// positions worked out by hand are the file's own. The expected bones,
// assignments and positions below are worked out by hand from the file's layout:
//   Root at the origin, Elbow at (0, 10, 0), Tip at (0, 20, 0); the Elbow turns about +X from
//   0 degrees at frame 0 to 90 at frame 30, its Y axis swinging toward +Z.
//   LimbMesh: rings at y = 0, 5, 10, 15, 20 of the corners (x, z) = (1, 1), (1, -1), (-1, -1),
//   (-1, 1); vertex 4r + c is corner c of ring r.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "host/module_loader.h"
#include "host/point3.h"
#include "host/scene_file.h"
#include "tests/support/run_stage.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace stage_test;

const std::string kLimb = std::string(SARKEL_TEST_DATA) + "/limb.gltf";

Point3 JsonPoint(const json& p) {
  return Point3(p[0].get<float>(), p[1].get<float>(), p[2].get<float>());
}

// The vertex as the file places it.
Point3 Rest(int i) {
  const float corner[4][2] = {{1, 1}, {1, -1}, {-1, -1}, {-1, 1}};
  return Point3(corner[i % 4][0], 5.0f * static_cast<float>(i / 4), corner[i % 4][1]);
}

void ExpectNear(const Point3& got, const Point3& want) {
  EXPECT_NEAR(got.x, want.x, 1e-4f) << "x";
  EXPECT_NEAR(got.y, want.y, 1e-4f) << "y";
  EXPECT_NEAR(got.z, want.z, 1e-4f) << "z";
}

// cos 45 = sin 45.
constexpr float kC = 0.70710678f;

// Two rigs of one import: the default curves, and a curve flat at 1 on -0.25 < t < 1.25 that
// reaches both ends of a bone (the default has no value at t = 0 or 1, so no vertex of this
// mesh lies where two bones qualify).
class LimbPipeline : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    work = fs::temp_directory_path() / ("limb_pipeline_" + std::to_string(getpid()));
    fs::remove_all(work);
    fs::create_directories(work);
    steps.push_back(Stage({"import", kLimb, "--up", "z", "-o", "limb.scene"}, work));
    steps.push_back(Stage({"rig", "limb.scene", "--mesh", "LimbMesh", "-o", "rigged.scene"}, work));
    steps.push_back(Stage({"rig", "limb.scene", "--mesh", "LimbMesh", "--curve-points",
                           "-0.5,0,-0.25,1,1.25,1,1.5,0", "-o", "flat.scene"},
                          work));
    for (const char* scene : {"rigged", "flat"}) {
      const std::string s = scene;
      steps.push_back(Stage({"eval", s + ".scene", "--frames", "0:30:15", "--out", s}, work));
      steps.push_back(Stage({"skin", s + ".scene", "--mesh", "LimbMesh", "-o", s + ".json"}, work));
    }
  }
  static void TearDownTestSuite() { fs::remove_all(work); }

  void SetUp() override {
    for (const Result& r : steps) ASSERT_EQ(r.status, 0) << r.out << r.err;
  }

  static json Skin(const std::string& scene) {
    return json::parse(ReadFile(work / (scene + ".json")));
  }
  static std::vector<Point3> Frame(const std::string& scene, const char* frame) {
    return ObjVertices(work / scene / ("LimbMesh." + std::string(frame) + ".obj"));
  }

  static inline fs::path work;
  static inline std::vector<Result> steps;
};

TEST_F(LimbPipeline, BonesAreTheTwoSegmentsOfTheChain) {
  // Every bone node is picked; the root's parent is no bone, so it has no segment.
  EXPECT_NE(steps[1].out.find("Bound LimbMesh to SarkelObj01 with 3 bones (2 valid)"),
            std::string::npos)
      << steps[1].out;
  json s = Skin("rigged");
  ASSERT_EQ(s["bones"].size(), 3u);
  struct Want {
    const char* name;
    bool valid;
    Point3 start, end;
  };
  const Want want[] = {{"Root", false, {}, {}},
                       {"Elbow", true, {0, 0, 0}, {0, 10, 0}},
                       {"Tip", true, {0, 10, 0}, {0, 20, 0}}};
  for (int i = 0; i < 3; ++i) {
    const json& b = s["bones"][i];
    SCOPED_TRACE(want[i].name);
    EXPECT_EQ(b["name"], want[i].name);
    EXPECT_EQ(b["valid"], want[i].valid);
    if (!want[i].valid) continue;
    EXPECT_EQ(b["parent"], want[i - 1].name);
    EXPECT_EQ(JsonPoint(b["restStart"]), want[i].start);
    EXPECT_EQ(JsonPoint(b["restEnd"]), want[i].end);
    EXPECT_EQ(b["restLength"], 10.0);
  }
  // What enters the skin is the file's mesh, unmoved.
  ASSERT_EQ(s["vertices"].size(), 20u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(JsonPoint(s["vertices"][i]), Rest(i)) << i;
}

// Ring r of vertices lies at t = r / 2 along Elbow (bone 1) and t = r / 2 - 1 along Tip
// (bone 2), both √2 from each line. Default curve: a value only for -0.1 < t < 1.1 and not at
// the control points t = 0 and t = 1. Flat curve: 1 for -0.5 < t < 1.5 except at x = -0.25 and
// 1.25, which no ring hits. Equal distances go to the earlier bone; Tip stays as the second
// only where it qualifies too, being Elbow's child. Weights are the curve values over their sum.
TEST_F(LimbPipeline, EachRingGoesToTheBonesWhoseCurveReachesIt) {
  struct Entry {
    int bone0, bone1;
    float weight0, weight1;
  };
  const Entry none{-1, -1, 0, 0}, elbow{1, -1, 1, 0}, tip{2, -1, 1, 0}, both{1, 2, 0.5f, 0.5f};
  struct Case {
    const char* scene;
    Entry ring[5];
  };
  // Default: ring 0 (t 0 | -1), 2 (t 1 | 0) and 4 (t 2 | 1) have no bone; 1 Elbow, 3 Tip.
  // Flat: Tip misses ring 1 (t -0.5 = x0), Elbow misses ring 3 (t 1.5 = x3); ring 2 has both.
  const Case cases[] = {{"rigged", {none, elbow, none, tip, none}},
                        {"flat", {elbow, elbow, both, tip, tip}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scene);
    json s = Skin(c.scene);
    ASSERT_EQ(s["table"]["entries"].size(), 20u);
    for (int i = 0; i < 20; ++i) {
      const json& e = s["table"]["entries"][i];
      const Entry& w = c.ring[i / 4];
      SCOPED_TRACE("vertex " + std::to_string(i));
      EXPECT_EQ(e[0], w.bone0);
      EXPECT_EQ(e[1], w.bone1);
      if (w.bone0 < 0) continue;  // no bone: the weights are not read
      EXPECT_EQ(e[2].get<float>(), w.weight0);
      EXPECT_EQ(e[3].get<float>(), w.weight1);
    }
  }
}

// Elbow's segment never moves (the elbow turns about its own position), so its matrix is the
// identity and its vertices stay put exactly, as do vertices with no bone. A vertex held by Tip
// alone turns with the elbow: about X through (0, 10, 0) by a, (x, y, z) goes to
// (x, 10 + (y - 10) cos a - z sin a, (y - 10) sin a + z cos a). Tip's length stays 10, so the
// stretch k is 1 up to rounding.
TEST_F(LimbPipeline, VerticesFollowTheirBonesOverTheBend) {
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(work / "rigged"))
    files.push_back(e.path().filename().string());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"LimbMesh.0000.obj", "LimbMesh.0015.obj",
                                             "LimbMesh.0030.obj"}));

  std::vector<Point3> f0 = Frame("rigged", "0000"), f15 = Frame("rigged", "0015"),
                      f30 = Frame("rigged", "0030");
  ASSERT_EQ(f0.size(), 20u);
  ASSERT_EQ(f15.size(), 20u);
  ASSERT_EQ(f30.size(), 20u);
  // At frame 0 every bone is at rest: no vertex moves by a bit.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(f0[i], Rest(i)) << i;
  // 4 on Elbow; 0, 8 and 16 on no bone.
  for (int i : {0, 4, 8, 16}) {
    EXPECT_EQ(f15[i], Rest(i)) << i;
    EXPECT_EQ(f30[i], Rest(i)) << i;
  }
  // 12 = (1, 15, 1): 45°: (1, 10 + 4 cos, 6 sin); 90°: (1, 10 - 1, 5).
  ExpectNear(f15[12], Point3(1.0f, 10.0f + 4.0f * kC, 6.0f * kC));
  ExpectNear(f30[12], Point3(1.0f, 9.0f, 5.0f));
  // 14 = (-1, 15, -1): 45°: (-1, 10 + 6 cos, 4 sin); 90°: (-1, 10 + 1, 5).
  ExpectNear(f15[14], Point3(-1.0f, 10.0f + 6.0f * kC, 4.0f * kC));
  ExpectNear(f30[14], Point3(-1.0f, 11.0f, 5.0f));
}

// With the flat curve the elbow ring is held half by each bone: the mean of where Elbow leaves
// it (in place) and where Tip turns it. (1, 10, 1) turns to (1, 10 - sin, cos), so the mean is
// (1, 10 - sin/2, (1 + cos)/2); (-1, 10, -1) turns to (-1, 10 + sin, -cos), mean
// (-1, 10 + sin/2, -(1 + cos)/2). The tip ring, on Tip alone now, turns whole.
TEST_F(LimbPipeline, ElbowRingBlendsBothBones) {
  std::vector<Point3> f0 = Frame("flat", "0000"), f15 = Frame("flat", "0015"),
                      f30 = Frame("flat", "0030");
  ASSERT_EQ(f0.size(), 20u);
  ASSERT_EQ(f15.size(), 20u);
  ASSERT_EQ(f30.size(), 20u);
  // Half of a point plus half of the same point is the point.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(f0[i], Rest(i)) << i;
  ExpectNear(f15[8], Point3(1.0f, 10.0f - kC / 2, (1.0f + kC) / 2));
  ExpectNear(f30[8], Point3(1.0f, 9.5f, 0.5f));
  ExpectNear(f15[10], Point3(-1.0f, 10.0f + kC / 2, -(1.0f + kC) / 2));
  ExpectNear(f30[10], Point3(-1.0f, 10.5f, -0.5f));
  // 16 = (1, 20, 1): 45°: (1, 10 + 9 cos, 11 sin); 90°: (1, 10 - 1, 10).
  ExpectNear(f15[16], Point3(1.0f, 10.0f + 9.0f * kC, 11.0f * kC));
  ExpectNear(f30[16], Point3(1.0f, 9.0f, 10.0f));
  // Elbow's own ring below stays put.
  EXPECT_EQ(f30[4], Rest(4));
}

TEST_F(LimbPipeline, SkinSurvivesASaveAndALoadAndARunAgain) {
  {
    // Loaded and saved again by a host that loaded the module itself.
    std::string error;
    std::unique_ptr<LoadedModule> module = LoadedModule::Load(SARKEL_MODULE_PATH, &error);
    ASSERT_NE(module, nullptr) << error;
    std::unique_ptr<Scene> scene = LoadScene((work / "rigged.scene").string(), error);
    ASSERT_NE(scene, nullptr) << error;
    ASSERT_TRUE(SaveScene(*scene, (work / "again.scene").string(), error)) << error;
  }
  ASSERT_EQ(Stage({"skin", "again.scene", "--mesh", "LimbMesh", "-o", "again.json"}, work).status,
            0);
  EXPECT_EQ(Skin("again"), Skin("rigged"));

  // The same import and rig in another folder writes the same bytes.
  const fs::path other = work / "other";
  fs::create_directories(other);
  ASSERT_EQ(Stage({"import", kLimb, "--up", "z", "-o", "limb.scene"}, other).status, 0);
  ASSERT_EQ(Stage({"rig", "limb.scene", "--mesh", "LimbMesh", "-o", "rigged.scene"}, other).status,
            0);
  ASSERT_EQ(
      Stage({"skin", "rigged.scene", "--mesh", "LimbMesh", "-o", "rigged.json"}, other).status, 0);
  EXPECT_EQ(ReadFile(other / "rigged.scene"), ReadFile(work / "rigged.scene"));
  EXPECT_EQ(ReadFile(other / "rigged.json"), ReadFile(work / "rigged.json"));
}

// Each character imported, rigged with the defaults (at the bind pose) and evaluated at frames
// 0 and 30; the limb's positions are worked out above: at 90 degrees, (1, 15, 1) on the upper
// bone goes to (1, 9, 5) and (-1, 15, -1) to (-1, 11, 5).
class CharacterPipeline : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    work = fs::temp_directory_path() / ("character_pipeline_" + std::to_string(getpid()));
    fs::remove_all(work);
    fs::create_directories(work);
  }
  static void TearDownTestSuite() { fs::remove_all(work); }

  // Import, rig and eval of one fixture (NAME.gltf, or a file name with its extension); the
  // rig's output.
  static std::string Run(std::string name, const std::string& mesh,
                         std::vector<std::string> rigArgs = {}) {
    std::string file = name + ".gltf";
    if (const size_t dot = name.find('.'); dot != std::string::npos) {
      file = name;
      name = name.substr(0, dot) + "_" + name.substr(dot + 1);
    }
    const std::string data = std::string(SARKEL_TEST_DATA) + "/" + file;
    Result r = Stage({"import", data, "--up", "z", "-o", name + ".scene"}, work);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> rig{"rig", name + ".scene", "--mesh", mesh, "-o", name + ".rig"};
    rig.insert(rig.end(), rigArgs.begin(), rigArgs.end());
    Result rigged = Stage(rig, work);
    EXPECT_EQ(rigged.status, 0) << rigged.err;
    r = Stage({"eval", name + ".rig", "--frames", "0:30:30", "--out", name}, work);
    EXPECT_EQ(r.status, 0) << r.err;
    return rigged.out;
  }
  static std::vector<Point3> At(const std::string& name, const std::string& mesh, int frame) {
    char file[64];
    std::snprintf(file, sizeof file, "%s.%04d.obj", mesh.c_str(), frame);
    return ObjVertices(work / name / file);
  }

  static inline fs::path work;
};

TEST_F(CharacterPipeline, MeshPlacedByItsSkinBendsWithTheSkeleton) {
  Run("placed", "LimbMesh");
  std::vector<Point3> f0 = At("placed", "LimbMesh", 0), f30 = At("placed", "LimbMesh", 30);
  ASSERT_EQ(f0.size(), 20u);
  ASSERT_EQ(f30.size(), 20u);
  for (int i = 0; i < 20; ++i) ExpectNear(f0[i], Rest(i));
  ExpectNear(f30[12], Point3(1.0f, 9.0f, 5.0f));
  ExpectNear(f30[14], Point3(-1.0f, 11.0f, 5.0f));
}

TEST_F(CharacterPipeline, ColladaMeshInCentimetresComesInWithItsSkeleton) {
  const std::string out = Run("placed.dae", "LimbMesh");
  EXPECT_NE(out.find("with 3 bones (2 valid) picked at the bind pose"), std::string::npos) << out;
  std::vector<Point3> f0 = At("placed_dae", "LimbMesh", 0);
  ASSERT_EQ(f0.size(), 20u);
  for (const Point3& p : f0) {
    EXPECT_LE(std::abs(p.x), 1.0001f);
    EXPECT_LE(std::abs(p.z), 1.0001f);
    EXPECT_GE(p.y, -1e-4f);
    EXPECT_LE(p.y, 20.0001f);
  }
}

TEST_F(CharacterPipeline, RestPoseIsTheBindPoseNotTheFirstFrame) {
  const std::string out = Run("bind_pose", "LimbMesh");
  EXPECT_NE(out.find("picked at the bind pose"), std::string::npos) << out;
  // Bent at frame 0, straight again at frame 30.
  std::vector<Point3> f0 = At("bind_pose", "LimbMesh", 0), f30 = At("bind_pose", "LimbMesh", 30);
  ASSERT_EQ(f0.size(), 20u);
  ASSERT_EQ(f30.size(), 20u);
  ExpectNear(f0[12], Point3(1.0f, 9.0f, 5.0f));
  ExpectNear(f0[14], Point3(-1.0f, 11.0f, 5.0f));
  for (int i = 0; i < 20; ++i) ExpectNear(f30[i], Rest(i));
  // Asked for, frame 0 is still the rest pose: there nothing moves.
  ASSERT_EQ(
      Stage({"rig", "bind_pose.scene", "--mesh", "LimbMesh", "--frame", "0", "-o", "frame0.rig"},
            work)
          .status,
      0);
  ASSERT_EQ(Stage({"eval", "frame0.rig", "--frames", "0", "--out", "frame0"}, work).status, 0);
  std::vector<Point3> still = ObjVertices(work / "frame0" / "LimbMesh.0000.obj");
  ASSERT_EQ(still.size(), 20u);
  EXPECT_EQ(still[12], Rest(12));
}

TEST_F(CharacterPipeline, TipGivesTheLastJointASegment) {
  const std::string out = Run("tip", "LimbMesh");
  EXPECT_NE(out.find("with 3 bones (2 valid)"), std::string::npos) << out;
  EXPECT_NE(out.find("12 vertices are held by no bone"), std::string::npos) << out;
  std::vector<Point3> f30 = At("tip", "LimbMesh", 30);
  ASSERT_EQ(f30.size(), 20u);
  // Ring 3 lies halfway along Elbow_end's segment and turns with the elbow.
  ExpectNear(f30[12], Point3(1.0f, 9.0f, 5.0f));
  ExpectNear(f30[14], Point3(-1.0f, 11.0f, 5.0f));
}

TEST_F(CharacterPipeline, MeshNamedLikeAJointStaysStill) {
  const std::string out = Run("named_like_joint", "Elbow");
  EXPECT_NE(out.find("Bound Elbow to SarkelObj01 with 3 bones (2 valid)"), std::string::npos)
      << out;
  std::vector<Point3> f30 = At("named_like_joint", "Elbow", 30);
  ASSERT_EQ(f30.size(), 20u);
  ExpectNear(f30[12], Point3(1.0f, 9.0f, 5.0f));
  EXPECT_EQ(f30[4], Rest(4));
}

// A joint's weight goes to the segment that starts at it: Root's to A, A's to B, B's to C, C's
// to C_end (bones 1 to 4). Vertex 0 weighs Root 0.4, A 0.3, B 0.2, C 0.1; vertex 1 the same
// listed backwards; vertex 2 Root 0.375, A 0.25, B 0.125, C 0.25, where B and C_end tie and the
// earlier bone stays. The two strongest, over their sum.
TEST_F(CharacterPipeline, FileWeightsAreTheTwoStrongestRenormalised) {
  const std::string out = Run("weights", "ChainMesh", {"--weights", "file"});
  const Result open = Stage({"open", "weights.scene"}, work);
  EXPECT_NE(open.out.find("    skin from its model file: 4 joints, 12 influences\n"),
            std::string::npos)
      << open.out;
  EXPECT_NE(open.out.find("bind pose at frame -1000000\n"), std::string::npos) << open.out;
  EXPECT_NE(out.find("table of 3 entries from the file's weights"), std::string::npos) << out;
  ASSERT_EQ(
      Stage({"skin", "weights.rig", "--mesh", "ChainMesh", "-o", "weights.json"}, work).status, 0);
  json s = json::parse(ReadFile(work / "weights.json"));
  const json& entries = s["table"]["entries"];
  ASSERT_EQ(entries.size(), 3u);
  const float want[3][2] = {{0.4f / 0.7f, 0.3f / 0.7f}, {0.4f / 0.7f, 0.3f / 0.7f}, {0.6f, 0.4f}};
  for (int v = 0; v < 3; ++v) {
    SCOPED_TRACE(v);
    EXPECT_EQ(entries[v][0], 1);
    EXPECT_EQ(entries[v][1], 2);
    EXPECT_NEAR(entries[v][2].get<float>(), want[v][0], 1e-6f);
    EXPECT_NEAR(entries[v][3].get<float>(), want[v][1], 1e-6f);
  }
}

TEST_F(CharacterPipeline, EvaluatedVerticesMatchTheFileByIndex) {
  const std::string data = std::string(SARKEL_TEST_DATA) + "/vertices.gltf";
  ASSERT_EQ(Stage({"import", data, "--up", "z", "-o", "vertices.scene"}, work).status, 0);
  ASSERT_EQ(Stage({"eval", "vertices.scene", "--frames", "0", "--out", "vertices"}, work).status,
            0);
  std::vector<Point3> v = ObjVertices(work / "vertices" / "Sheet.0000.obj");
  ASSERT_EQ(v.size(), 9u);
  EXPECT_EQ(v[4], Point3(1, 0, 0));
  EXPECT_EQ(v[5], Point3(5, 5, 5));
  EXPECT_EQ(v[8], Point3(1, 1, 1));
}

// The mesh nodes' corner (1, 0, 0) at frame 15, half way through the first second: held by the
// STEP key at the origin, 0.875 along the cubic spline, scaled by 2 half way from 1 to 3.
TEST_F(CharacterPipeline, StepAndCubicSplineChannelsPlayBetweenKeys) {
  const std::string data = std::string(SARKEL_TEST_DATA) + "/interpolation.gltf";
  ASSERT_EQ(Stage({"import", data, "--up", "z", "-o", "moves.scene"}, work).status, 0);
  ASSERT_EQ(Stage({"eval", "moves.scene", "--frames", "15", "--out", "moves"}, work).status, 0);
  struct Case {
    const char* file;
    Point3 corner;
  };
  for (Case c : {Case{"Step.0015.obj", {1, 0, 0}}, Case{"Cubic.0015.obj", {1.875f, 0.0f, 0.0f}},
                 Case{"Grow.0015.obj", {2, 0, 0}}}) {
    SCOPED_TRACE(c.file);
    std::vector<Point3> v = ObjVertices(work / "moves" / c.file);
    ASSERT_EQ(v.size(), 3u);
    ExpectNear(v[1], c.corner);
  }
}

TEST_F(CharacterPipeline, WrongChoicesAreOneLineAndWriteNothing) {
  const std::string data = std::string(SARKEL_TEST_DATA) + "/limb.gltf";
  ASSERT_EQ(Stage({"import", data, "-o", "limb.scene"}, work).status, 0);
  ASSERT_EQ(
      Stage({"import", std::string(SARKEL_TEST_DATA) + "/vertices.gltf", "-o", "sheet.scene"}, work)
          .status,
      0);
  struct Want {
    std::vector<std::string> args;
    std::string err;
  };
  const Want wants[] = {
      {{"import", data, "--animation", "3", "-o", "out.scene"},
       "stage import: " + data + ": animation 3 is past the file's 1 animations\n"},
      {{"import", data, "--animation", "Walk", "-o", "out.scene"},
       "stage import: " + data + ": has no animation called \"Walk\" (it has 1)\n"},
      {{"import", data, "--up", "x", "-o", "out.scene"},
       "stage import: --up 'x' is neither y nor z\n"},
      {{"import", data, "--scale", "-2", "-o", "out.scene"},
       "stage import: --scale '-2' is not a finite number above 0\n"},
      {{"rig", "sheet.scene", "--mesh", "Sheet", "--weights", "file", "-o", "out.scene"},
       "stage rig: --weights file: Sheet came with no skin from its model file\n"},
      {{"rig", "limb.scene", "--mesh", "LimbMesh", "--weights", "mine", "-o", "out.scene"},
       "stage rig: --weights 'mine' is neither auto nor file\n"},
  };
  for (const Want& w : wants) {
    SCOPED_TRACE(w.args[0] + " " + w.args[w.args.size() - 3]);
    Result r = Stage(w.args, work);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, w.err);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(work / "out.scene"));
  }
}

}  // namespace
