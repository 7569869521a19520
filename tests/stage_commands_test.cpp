// The stage's rig, eval, skin and demo commands, run as a person runs them: the built stage
// binary in a folder of its own, its exit status, stdout and stderr, and the files it leaves.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "host/cylinder.h"
#include "host/module_loader.h"
#include "host/quat.h"
#include "host/scene_file.h"
#include "host/triobj.h"
#include "tests/support/run_stage.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace stage_test;

// The same on a terminal: everything the stage wrote to it.
std::string StageOnTerminal(const std::vector<std::string>& args, const fs::path& cwd) {
  // The strings in full own the bytes that argv points into, so the list is complete before any
  // pointer is taken: a later insert could move the strings and leave argv dangling.
  std::vector<std::string> full{SARKEL_STAGE};
  full.insert(full.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : full) argv.push_back(a.data());
  argv.push_back(nullptr);
  int master = -1;
  // forkpty gives the child a new pseudo-terminal as its stdin, stdout and stderr, so the stage
  // finds itself on a terminal, and leaves the other end with the parent in master.
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    if (chdir(cwd.c_str()) == 0) execv(argv[0], argv.data());
    // Reached when chdir or execv fails. _exit, unlike exit, keeps this copy of the test process
    // from running the parent's exit handlers or flushing its buffers a second time.
    _exit(127);
  }
  std::string seen;
  char buf[4096];
  // Linux reports EIO on the master once the child's side is closed, so an error ends the loop
  // just as 0 does. Reading comes before waitpid because a child that fills the terminal's buffer
  // would block and not exit.
  for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;)
    seen.append(buf, static_cast<size_t>(n));
  close(master);
  // Reaps the child and drops its status, so a caller can judge the run only by its text.
  waitpid(pid, nullptr, 0);
  return seen;
}

// Takes an array of [x, y, z] arrays. A float written out as a double narrows back to the same
// float, so callers may compare the points exactly.
std::vector<Point3> JsonPoints(const json& a) {
  std::vector<Point3> points;
  for (const json& p : a) {
    points.emplace_back(p[0].get<float>(), p[1].get<float>(), p[2].get<float>());
  }
  return points;
}

// Compares point by point up to the shorter length and gives 0 for an empty list, so a difference
// in length does not show here and needs a check of its own.
float FarthestApart(const std::vector<Point3>& a, const std::vector<Point3>& b) {
  float far = 0.0f;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) far = std::max(far, Length(a[i] - b[i]));
  return far;
}

// A leg of three bones up Z that bend over frames 0 to 20, a capsule leg along them, a box
// mesh off to the side and a marker: host objects only, so no module is needed to write it.
void SaveLegScene(const fs::path& path, bool withMeshes = true) {
  Scene scene;
  const char* names[] = {"Hip", "Knee", "Ankle"};
  INode* parent = nullptr;
  // Each pass hangs its bone under the previous one, so the 10 units are relative to the parent:
  // the joints start out at Z 0, 10 and 20.
  for (int i = 0; i < 3; ++i) {
    INode* node = scene.CreateNode(names[i], new BoneObj(), parent);
    auto* prs = static_cast<PRSControl*>(node->GetTMController());
    if (i > 0) prs->SetPositionKey(0, Point3(0.0f, 0.0f, 10.0f));
    // Ankle gets no rotation: it ends the chain, so turning it would carry no other bone along.
    if (i < 2) {
      prs->SetRotationKey(FrameToTime(0), Quat());
      prs->SetRotationKey(FrameToTime(20), QFromAngAxis(0.8f, Point3(0.0f, 1.0f, 0.0f)));
    }
    parent = node;
  }
  // A node whose object is no mesh gives the fault cases something to refuse. It is all that
  // stands beside the bones when withMeshes is false.
  scene.CreateNode("Marker", new PointHelpObj());
  if (withMeshes) {
    // 19 segments keep every ring off the joint, where neither bone's default curve has a value.
    auto* leg = new CylinderObject(1.5f, 21.0f, 19, 8);
    // RigPicksEveryBoneAndTheTableWeighsEachVertexWhole passes the same 19, 8 and 3 to
    // CapsuleVertexCount, so the two places change together.
    leg->SetCapsule(true, 3);
    // Lowered by half a unit, the capsule of height 21 spans -0.5 to 20.5 and so reaches past both
    // ends of the chain, which stands from 0 to 20.
    INode* legNode = scene.CreateNode("Leg", leg);
    static_cast<PRSControl*>(legNode->GetTMController())
        ->SetPositionKey(0, Point3(0.0f, 0.0f, -0.5f));
    // Radius 2 at X 30 puts the first vertex at X 32, and height 2 puts the last one at Z 2;
    // EvalWritesEveryMeshNodeAtEveryStepInWorldSpace relies on both.
    INode* box = scene.CreateNode("Box", new CylinderObject(2.0f, 2.0f, 1, 4));
    static_cast<PRSControl*>(box->GetTMController())->SetPositionKey(0, Point3(30.0f, 0.0f, 0.0f));
  }
  std::string error;
  // A failed ASSERT returns from this function alone, so SetUpTestSuite carries on and runs the
  // stage on whatever is there.
  ASSERT_TRUE(SaveScene(scene, path.string(), error)) << error;
}

// The GLB's JSON and binary chunks.
struct Glb {
  // Stays null when ReadGlb refuses the header, which is why the tests assert is_object before
  // they look inside.
  json doc;
  std::string bin;
};

Glb ReadGlb(const fs::path& p) {
  std::string bytes = ReadFile(p);
  // memcpy reads at any alignment. The value comes out in the host's byte order, which matches the
  // file's on a little-endian machine, and the offset is not checked here.
  auto u32 = [&](size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
  };
  Glb g;
  // The size test comes first so that a short file is refused before u32 reads past its end. The
  // 20 bytes are the 12-byte file header and the 8-byte header of the JSON chunk.
  if (bytes.size() < 20 || u32(0) != 0x46546C67 || u32(4) != 2 || u32(8) != bytes.size()) {
    // ADD_FAILURE records the fault and lets the function return a value; the ASSERT macros
    // compile only in functions that return void.
    ADD_FAILURE() << p << " has no binary glTF 2 header";
    return g;
  }
  const uint32_t jsonLength = u32(12);
  EXPECT_EQ(u32(16), 0x4E4F534Au);
  EXPECT_EQ(jsonLength % 4, 0u);
  // The chunk may end in padding spaces, which the parser skips as whitespace.
  g.doc = json::parse(bytes.substr(20, jsonLength));
  const size_t binAt = 20 + jsonLength;
  // The binary chunk is optional, so bin stays empty without one. With a JSON chunk of 1000 bytes,
  // its header would start at 1020 and its data at 1028.
  if (binAt + 8 <= bytes.size()) {
    EXPECT_EQ(u32(binAt + 4), 0x004E4942u);
    g.bin = bytes.substr(binAt + 8, u32(binAt));
  }
  return g;
}

// Accessor a's floats, read through its buffer view.
std::vector<float> Floats(const Glb& g, int a) {
  const json& acc = g.doc["accessors"][a];
  const json& view = g.doc["bufferViews"][acc["bufferView"].get<int>()];
  // Just the two shapes the tests read are told apart: VEC3 holds three floats an element, and
  // anything else counts as one.
  const size_t width = acc["type"] == "VEC3" ? 3 : 1;
  const size_t count = acc["count"].get<size_t>() * width;
  // The two offsets add up: the view's counts from the start of the binary chunk, the accessor's
  // from the start of its view. An accessor may leave its own out, which means 0.
  const size_t at = view["byteOffset"].get<size_t>() + acc.value("byteOffset", size_t{0});
  std::vector<float> out(count);
  // A range past the chunk's end fails the test but still returns count zeros, so callers can
  // index the result. The copy ignores byteStride and so needs tightly packed elements, as a
  // stride of 12 is for VEC3.
  EXPECT_LE(at + count * 4, g.bin.size());
  if (at + count * 4 <= g.bin.size()) std::memcpy(out.data(), g.bin.data() + at, count * 4);
  return out;
}

// A demo run, a few saved scenes and a rigged one shared by every test; each test writes
// only into a folder of its own under the shared one.
class StageCommands : public ::testing::Test {
 protected:
  // Runs once for the suite. The results in demo and rig are stored without a check, so a test
  // that depends on a run asserts its status first and shows its stderr.
  static void SetUpTestSuite() {
    // The process id keeps test processes that run at the same time out of each other's folders.
    work = fs::temp_directory_path() / ("stage_commands_" + std::to_string(getpid()));
    fs::remove_all(work);
    fs::create_directories(work);
    // From the folder itself and without --out, so the default folder is what gets written.
    demo = Stage({"demo", "--save", "demo.scene"}, work);
    SaveLegScene(work / "leg.scene");
    SaveLegScene(work / "bones.scene", false);
    // Relative names resolve in the work folder, the stage's working directory here. Tests that
    // read rigged.scene share this one copy.
    rig = Stage({"rig", "leg.scene", "--mesh", "Leg", "-o", "rigged.scene"}, work);
  }
  static void TearDownTestSuite() { fs::remove_all(work); }

  void SetUp() override {
    // Test names are unique within the suite, so each test gets its own folder under work.
    own = work / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(own);
  }

  static json SkinJson(const std::string& scene, const std::string& mesh,
                       const std::string& frame = "0") {
    // The file goes into the shared folder, named by scene stem and frame. The demo and its second
    // save therefore need different stems, or one would overwrite the other.
    const fs::path out = work / ("skin-" + fs::path(scene).stem().string() + "-" + frame + ".json");
    Result r = Stage({"skin", scene, "--mesh", mesh, "--frame", frame, "-o", out.string()}, work);
    EXPECT_EQ(r.status, 0) << r.err;
    // A null document tells the caller that the run failed; the failure itself is already recorded
    // above.
    if (r.status != 0) return json();
    // The file is written as it goes, in the very bytes a compact dump of the same document
    // gives (a parsed double dumps back to the same text).
    const std::string text = ReadFile(out);
    // ordered_json keeps the keys in the order of the text, where plain json would sort them and
    // the dump would differ. The result is returned as plain json, so later comparisons ignore key
    // order.
    EXPECT_EQ(nlohmann::ordered_json::parse(text).dump() + "\n", text);
    return json::parse(text);
  }

  static inline fs::path work;
  static inline Result demo, rig;
  fs::path own;
};

// ---------------------------------------------------------------------------------------------
// demo

TEST_F(StageCommands, DemoWritesEveryFrameIntoTheFolderItNames) {
  ASSERT_EQ(demo.status, 0) << demo.err;
  EXPECT_EQ(demo.err, "") << "not a terminal: no progress bar";
  const fs::path folder = work / "sarkel-demo";
  EXPECT_NE(demo.out.find(folder.string()), std::string::npos) << demo.out;
  EXPECT_NE(demo.out.find("Wrote 101 frames"), std::string::npos) << demo.out;
  EXPECT_NE(demo.out.find("Took "), std::string::npos) << demo.out;
  for (int f = 0; f <= 100; ++f) {
    char name[32];
    std::snprintf(name, sizeof name, "Arm.%04d.obj", f);
    EXPECT_TRUE(fs::is_regular_file(folder / name)) << name;
  }
  EXPECT_TRUE(fs::is_regular_file(folder / "default.glb"));
  // Frames 0 to 100 make 101 OBJ files, and default.glb is the 102nd entry; the exact count also
  // catches strays.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 102);

  // The summary's vertex counts per bone are the table's.
  json skin = SkinJson("demo.scene", "Arm");
  ASSERT_TRUE(skin.is_object());
  for (int bone = 0; bone < 4; ++bone) {
    int held = 0;
    // An entry reads [bone, bone, weight, weight], and a vertex shared by two bones counts for
    // both, so the four totals may add up to more than the vertex count.
    for (const json& e : skin["table"]["entries"]) held += e[0] == bone || e[1] == bone;
    const std::string name = skin["bones"][bone]["name"];
    // The newline and indent before the name and the space after it keep the search from stopping
    // inside a longer name or another line.
    const size_t at = demo.out.find("\n  " + name + " ");
    ASSERT_NE(at, std::string::npos) << name << "\n" << demo.out;
    // The 3 steps over the newline and the two spaces; stoi then skips any padding in front of the
    // number.
    EXPECT_EQ(std::stoi(demo.out.substr(at + 3 + name.size())), held) << name;
  }
}

TEST_F(StageCommands, DemoArmIsACapsuleThatBendsWithoutTearing) {
  const fs::path folder = work / "sarkel-demo";
  std::vector<Point3> rest = ObjVertices(folder / "Arm.0000.obj");
  std::vector<Point3> bent = ObjVertices(folder / "Arm.0100.obj");
  ASSERT_GT(rest.size(), 4500u);
  ASSERT_LT(rest.size(), 5500u);
  ASSERT_EQ(bent.size(), rest.size());
  // The poles come last; each moves with the end of the chain it sits on, none stays behind.
  const Point3 tip = rest.back(), tipBent = bent.back();
  EXPECT_GT(tip.z, 30.0f);
  EXPECT_GT(Length(tipBent - tip), 10.0f);
  // Round the arm: every vertex is within the radius of the axis, on the caps too.
  for (const Point3& p : rest) {
    // Clamping finds the nearest point on the axis between the cap centres. On the side zc is p.z,
    // leaving the distance from the axis; a pole at Z 30.5 clamps to 27.5 and measures exactly the
    // radius, 3.
    const float zc = std::clamp(p.z, 2.5f, 27.5f);
    EXPECT_LE(Length(p - Point3(0.0f, 0.0f, zc)), 3.0f * 1.0001f)
        << p.x << " " << p.y << " " << p.z;
  }
  // No vertex is left behind: an edge at most stretches as a joint's outer side does.
  std::istringstream faces(ReadFile(folder / "Arm.0100.obj"));
  int edges = 0;
  for (std::string line; std::getline(faces, line);) {
    // rfind from position 0 can match only at the start of the line, so this passes over
    // everything but faces.
    if (line.rfind("f ", 0) != 0) continue;
    size_t v[3];
    std::istringstream(line.substr(2)) >> v[0] >> v[1] >> v[2];
    for (int k = 0; k < 3; ++k) {
      // OBJ counts vertices from 1. The modulo closes the triangle: k = 2 pairs the third corner
      // with the first.
      const size_t a = v[k] - 1, b = v[(k + 1) % 3] - 1;
      // Asserted before the lookups below. An index of 0 would wrap round to the largest size_t
      // and is caught here too.
      ASSERT_LT(std::max(a, b), rest.size());
      EXPECT_LT(Length(bent[a] - bent[b]), 3.0f * Length(rest[a] - rest[b])) << a << "-" << b;
      ++edges;
    }
  }
  // A closed triangle surface without holes has 2(V - 2) faces, and each edge is met once from
  // either side: 5000 vertices give 9996 faces and 29988 visits. The count also proves the loop
  // above saw the whole mesh.
  EXPECT_EQ(edges, 3 * 2 * (static_cast<int>(rest.size()) - 2));
}

TEST_F(StageCommands, DemoGltfPlaysEveryFrameAsAMorphTarget) {
  Glb g = ReadGlb(work / "sarkel-demo" / "default.glb");
  ASSERT_TRUE(g.doc.is_object());
  EXPECT_EQ(g.doc["asset"]["version"], "2.0");
  ASSERT_EQ(g.doc["meshes"].size(), 1u);
  const json& prim = g.doc["meshes"][0]["primitives"][0];
  // Of the 101 frames, the first is the base mesh and each of the other 100 becomes a target.
  ASSERT_EQ(prim["targets"].size(), 100u);
  EXPECT_EQ(g.doc["meshes"][0]["weights"].size(), 100u);

  const json& anim = g.doc["animations"][0];
  ASSERT_EQ(anim["channels"].size(), 1u);
  EXPECT_EQ(anim["channels"][0]["target"]["path"], "weights");
  const json& sampler = anim["samplers"][0];
  // STEP holds one key until the next, so a player shows whole frames and does not blend two
  // targets.
  EXPECT_EQ(sampler["interpolation"], "STEP");
  std::vector<float> times = Floats(g, sampler["input"].get<int>());
  std::vector<float> weights = Floats(g, sampler["output"].get<int>());
  ASSERT_EQ(times.size(), 101u);
  ASSERT_EQ(weights.size(), 101u * 100u);
  const json& timeAccessor = g.doc["accessors"][sampler["input"].get<int>()];
  EXPECT_EQ(timeAccessor["min"][0], 0.0);
  EXPECT_FLOAT_EQ(timeAccessor["max"][0].get<float>(), 100.0f / 30.0f);
  // At frame k's key, weight k (target k - 1) alone is on; frame 0 shows the base.
  for (size_t k = 0; k < 101; ++k) {
    for (size_t j = 0; j < 100; ++j) {
      // Key 50 must have weight 49 on and the rest off. ASSERT stops at the first wrong value,
      // where EXPECT could report thousands.
      ASSERT_EQ(weights[k * 100 + j], k == j + 1 ? 1.0f : 0.0f) << "key " << k << " target " << j;
    }
  }

  // The base is frame 0, base plus target 49 is frame 50; bounds are the data's.
  const int base = prim["attributes"]["POSITION"].get<int>();
  const int target = prim["targets"][49]["POSITION"].get<int>();
  std::vector<float> b = Floats(g, base), d = Floats(g, target);
  std::vector<Point3> f0 = ObjVertices(work / "sarkel-demo" / "Arm.0000.obj");
  std::vector<Point3> f50 = ObjVertices(work / "sarkel-demo" / "Arm.0050.obj");
  ASSERT_EQ(b.size(), f0.size() * 3);
  ASSERT_EQ(d.size(), f0.size() * 3);
  for (size_t i = 0; i < f0.size(); ++i) {
    // The base must match the OBJ exactly, as both hold the same floats. The moved points below
    // get a tolerance because subtracting and re-adding the base rounds.
    ASSERT_EQ(Point3(b[3 * i], b[3 * i + 1], b[3 * i + 2]), f0[i]) << i;
    Point3 moved(b[3 * i] + d[3 * i], b[3 * i + 1] + d[3 * i + 1], b[3 * i + 2] + d[3 * i + 2]);
    ASSERT_LT(Length(moved - f50[i]), 1e-4f) << i;
  }
  for (int a : {base, target}) {
    const json& acc = g.doc["accessors"][a];
    std::vector<float> v = Floats(g, a);
    for (int c = 0; c < 3; ++c) {
      // Component c starts at element c and steps by 3, so c = 1 visits 1, 4, 7 and so on, the Y
      // values.
      float lo = v[static_cast<size_t>(c)], hi = lo;
      for (size_t i = static_cast<size_t>(c); i < v.size(); i += 3) {
        lo = std::min(lo, v[i]);
        hi = std::max(hi, v[i]);
      }
      EXPECT_EQ(acc["min"][c].get<float>(), lo);
      EXPECT_EQ(acc["max"][c].get<float>(), hi);
    }
  }
  // Every view starts on a four-byte boundary; one shared by several accessors says its stride.
  for (const json& view : g.doc["bufferViews"]) EXPECT_EQ(view["byteOffset"].get<size_t>() % 4, 0u);
  EXPECT_EQ(g.doc["bufferViews"][g.doc["accessors"][target]["bufferView"].get<int>()]["byteStride"],
            12);
}

// ---------------------------------------------------------------------------------------------
// skin

TEST_F(StageCommands, SkinReadsTheSameAfterASaveAndALoad) {
  ASSERT_EQ(demo.status, 0) << demo.err;
  {
    // Saved again by a host that loaded the module itself.
    std::string error;
    // Locals are destroyed in reverse order, so declaring the module first lets the scene, which
    // may hold objects whose code lives in the module, go before it.
    std::unique_ptr<LoadedModule> module = LoadedModule::Load(SARKEL_MODULE_PATH, &error);
    ASSERT_NE(module, nullptr) << error;
    std::unique_ptr<Scene> scene = LoadScene((work / "demo.scene").string(), error);
    ASSERT_NE(scene, nullptr) << error;
    ASSERT_TRUE(SaveScene(*scene, (own / "again.scene").string(), error)) << error;
  }
  for (const char* frame : {"0", "50"}) {
    SCOPED_TRACE(frame);
    json first = SkinJson("demo.scene", "Arm", frame);
    json again = SkinJson((own / "again.scene").string(), "Arm", frame);
    ASSERT_TRUE(first.is_object());
    EXPECT_EQ(first, again);
  }

  json s = SkinJson("demo.scene", "Arm", "50");
  EXPECT_EQ(s["format"], "sarkel-skin");
  EXPECT_EQ(s["version"], 1);
  EXPECT_EQ(s["frame"], 50);
  ASSERT_EQ(s["bones"].size(), 4u);
  const json& root = s["bones"][0];
  EXPECT_EQ(root["name"], "Root");
  EXPECT_TRUE(root["parent"].is_null());
  // Root stays in the list so that entries can count bones by position, but it has no segment to
  // weigh vertices against.
  EXPECT_FALSE(root["valid"].get<bool>());
  EXPECT_FALSE(root.contains("start")) << "the root's parent is no bone: no segment";
  const json& bone = s["bones"][2];
  EXPECT_EQ(bone["name"], "Bone02");
  EXPECT_EQ(bone["parent"], "Bone01");
  EXPECT_TRUE(bone["valid"].get<bool>());
  EXPECT_EQ(bone["restLength"], 10.0);
  EXPECT_EQ(bone["curve"]["type"], 0);
  // Read as float because the JSON number is the double nearest to the float -0.1f, which is not
  // the double -0.1.
  EXPECT_EQ(bone["curve"]["points"][0][0].get<float>(), -0.1f);
  // Halfway through, the bone has moved from its rest segment.
  EXPECT_GT(Length(JsonPoints(json::array({bone["end"]}))[0] -
                   JsonPoints(json::array({bone["restEnd"]}))[0]),
            1.0f);
  // The vertices enter the skin undeformed, at frame 50 as at frame 0.
  EXPECT_EQ(s["vertices"], SkinJson("demo.scene", "Arm", "0")["vertices"]);
  EXPECT_EQ(s["table"]["count"], s["vertices"].size());
}

TEST_F(StageCommands, RigPicksEveryBoneAndTheTableWeighsEachVertexWhole) {
  ASSERT_EQ(rig.status, 0) << rig.err;
  EXPECT_NE(rig.out.find("Bound Leg to SarkelObj01 with 3 bones (2 valid)"), std::string::npos)
      << rig.out;
  json s = SkinJson("rigged.scene", "Leg");
  ASSERT_TRUE(s.is_object());
  std::vector<std::string> names;
  for (const json& b : s["bones"]) names.push_back(b["name"]);
  // No --bones was given, so the stage chose these itself: Marker is left out, and a parent comes
  // before its child.
  EXPECT_EQ(names, (std::vector<std::string>{"Hip", "Knee", "Ankle"}));

  const size_t verts = s["vertices"].size();
  EXPECT_EQ(verts, static_cast<size_t>(CapsuleVertexCount(19, 8, 3)));
  ASSERT_TRUE(s["table"].is_object());
  EXPECT_EQ(s["table"]["count"], verts);
  ASSERT_EQ(s["table"]["entries"].size(), verts);
  int twoBone = 0;
  for (const json& e : s["table"]["entries"]) {
    const int b0 = e[0], b1 = e[1];
    // Indices refer to the bone list above. Hip, at 0, has no bone for a parent and so may not
    // hold a vertex.
    ASSERT_TRUE(b0 == 1 || b0 == 2) << e << " names no valid bone";
    // A negative second index means that one bone holds the vertex alone, and its weight must then
    // be exactly 1.
    if (b1 < 0) {
      EXPECT_EQ(e[2], 1.0) << e;
      continue;
    }
    ++twoBone;
    EXPECT_NE(b0, b1);
    EXPECT_NEAR(e[2].get<float>() + e[3].get<float>(), 1.0f, 1e-6f) << e;
  }
  EXPECT_GT(twoBone, 0) << "the knee shares vertices between its bones";
}

TEST_F(StageCommands, RigSetsTheChosenBonesAndCurve) {
  // The curve is four x,y pairs in one list, and frame 20 is used because the leg is bent there,
  // so a rest pose wrongly taken at frame 0 would show.
  Result r = Stage({"rig", "leg.scene", "--mesh", "Leg", "--bones", "Knee,Ankle", "--frame", "20",
                    "--curve", "smooth", "--curve-points", "-0.3,0,0.1,1,0.9,1,1.3,0", "-o",
                    (own / "smooth.scene").string()},
                   work);
  ASSERT_EQ(r.status, 0) << r.err;
  json s = SkinJson((own / "smooth.scene").string(), "Leg", "20");
  ASSERT_EQ(s["bones"].size(), 2u);
  EXPECT_EQ(s["bones"][0]["name"], "Knee");
  const json& ankle = s["bones"][1];
  EXPECT_EQ(ankle["name"], "Ankle");
  ASSERT_TRUE(ankle["valid"].get<bool>());
  EXPECT_EQ(ankle["curve"]["type"], 1);
  const float want[8] = {-0.3f, 0.0f, 0.1f, 1.0f, 0.9f, 1.0f, 1.3f, 0.0f};
  // Flat index i maps to point i / 2 and coordinate i % 2: i = 5 is the Y of the third point, 1.
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(ankle["curve"]["points"][i / 2][i % 2].get<float>(), want[i]);
  // The rest pose is frame 20's: the rest segment is where the bone is then.
  EXPECT_EQ(ankle["restStart"], ankle["start"]);
  EXPECT_EQ(ankle["restEnd"], ankle["end"]);
}

// ---------------------------------------------------------------------------------------------
// eval

TEST_F(StageCommands, EvalFrameZeroIsTheUndeformedMesh) {
  ASSERT_EQ(rig.status, 0) << rig.err;
  // Both runs write a Leg.0000.obj, so they need separate folders.
  const fs::path rigged = own / "rigged", plain = own / "plain";
  ASSERT_EQ(Stage({"eval", "rigged.scene", "--frames", "0", "--out", rigged.string()}, work).status,
            0);
  ASSERT_EQ(Stage({"eval", "leg.scene", "--frames", "0", "--out", plain.string()}, work).status, 0);
  std::vector<Point3> undeformed = ObjVertices(plain / "Leg.0000.obj");
  // What enters the skin is the mesh as the unrigged scene evaluates it, float for float.
  EXPECT_EQ(JsonPoints(SkinJson("rigged.scene", "Leg")["vertices"]), undeformed);
  std::vector<Point3> deformed = ObjVertices(rigged / "Leg.0000.obj");
  ASSERT_EQ(deformed.size(), undeformed.size());
  // In the rest pose the bones have not moved, so the skin may add rounding error but no visible
  // shift.
  EXPECT_LT(FarthestApart(deformed, undeformed), 1e-5f);
  // Later, the skin moves it.
  ASSERT_EQ(
      Stage({"eval", "rigged.scene", "--frames", "20", "--out", rigged.string()}, work).status, 0);
  EXPECT_GT(FarthestApart(ObjVertices(rigged / "Leg.0020.obj"), undeformed), 5.0f);
}

TEST_F(StageCommands, EvalWritesEveryMeshNodeAtEveryStepInWorldSpace) {
  Result r = Stage({"eval", "leg.scene", "--frames", "0:20:5", "--out", own.string()}, work);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(own)) files.push_back(e.path().filename().string());
  // Directory iteration has no set order. The expected list below is built already sorted, with
  // Box before Leg and zero-padded frame numbers.
  std::sort(files.begin(), files.end());
  std::vector<std::string> want;
  for (const char* node : {"Box", "Leg"}) {
    for (int f = 0; f <= 20; f += 5) {
      char name[32];
      std::snprintf(name, sizeof name, "%s.%04d.obj", node, f);
      want.push_back(name);
    }
  }
  EXPECT_EQ(files, want);
  // The box stands where its node puts it, and the OBJ keeps the mesh's own vertex order.
  std::vector<Point3> box = ObjVertices(own / "Box.0000.obj");
  ASSERT_EQ(box.size(), static_cast<size_t>(CylinderVertexCount(1, 4, true)));
  EXPECT_EQ(box[0], Point3(32.0f, 0.0f, 0.0f));
  EXPECT_EQ(box.back(), Point3(30.0f, 0.0f, 2.0f));
}

TEST_F(StageCommands, EvalGltfHasOneMeshPerNodeAndATargetPerLaterFrame) {
  ASSERT_EQ(rig.status, 0) << rig.err;
  // The range includes its end, so 0:20:4 gives frames 0, 4, 8, 12, 16 and 20: one base and five
  // targets for each mesh.
  Result r = Stage(
      {"eval", "rigged.scene", "--frames", "0:20:4", "--out", own.string(), "--format", "gltf"},
      work);
  ASSERT_EQ(r.status, 0) << r.err;
  Glb g = ReadGlb(own / "rigged.glb");
  ASSERT_TRUE(g.doc.is_object());
  ASSERT_EQ(g.doc["meshes"].size(), 2u);
  for (const json& mesh : g.doc["meshes"]) {
    EXPECT_EQ(mesh["primitives"][0]["targets"].size(), 5u) << mesh["name"];
  }
  const json& anim = g.doc["animations"][0];
  EXPECT_EQ(anim["channels"].size(), 2u);
  std::vector<float> times = Floats(g, anim["samplers"][0]["input"].get<int>());
  EXPECT_EQ(times,
            (std::vector<float>{0.0f, 4.0f / 30, 8.0f / 30, 12.0f / 30, 16.0f / 30, 20.0f / 30}));
}

// A damaged or foreign scene may name nodes in bytes that are not UTF-8; they load as text, each
// bad byte as U+FFFD, so skin's JSON and eval's glTF carry them instead of failing.
TEST_F(StageCommands, NamesThatAreNotUtf8ReachSkinAndGltfAsText) {
  const std::string replacement = "\xEF\xBF\xBD";
  const std::string hip = std::string("Hip").append(replacement);
  const std::string leg = std::string("Leg").append(replacement);
  {
    Scene scene;
    // The byte FF cannot occur in UTF-8 at all, while the C3 further down opens a two-byte
    // character that has no second byte.
    INode* bone = scene.CreateNode("Hip\xFF", new BoneObj());
    INode* knee = scene.CreateNode("Knee", new BoneObj(), bone);
    static_cast<PRSControl*>(knee->GetTMController())->SetPositionKey(0, Point3(0, 0, 10));
    scene.CreateNode("Leg\xC3", new CylinderObject(1.0f, 10.0f, 4, 6));
    std::string error;
    ASSERT_TRUE(SaveScene(scene, (own / "names.scene").string(), error)) << error;
  }
  const std::string rigged = (own / "names-rigged.scene").string();
  // The mesh is asked for by its repaired name, since that is what the node is called once the
  // scene is loaded.
  Result r = Stage({"rig", (own / "names.scene").string(), "--mesh", leg, "-o", rigged}, work);
  ASSERT_EQ(r.status, 0) << r.err;

  json skin = SkinJson(rigged, leg);
  ASSERT_TRUE(skin.is_object());
  EXPECT_EQ(skin["bones"][0]["name"], hip);

  r = Stage({"eval", rigged, "--frames", "0:2", "--out", own.string(), "--format", "gltf"}, work);
  ASSERT_EQ(r.status, 0) << r.err;
  Glb g = ReadGlb(own / "names-rigged.glb");
  ASSERT_TRUE(g.doc.is_object());
  bool named = false;
  // The empty default lets a node without a name pass through the search without an exception.
  for (const json& node : g.doc["nodes"]) named = named || node.value("name", "") == leg;
  EXPECT_TRUE(named) << g.doc["nodes"].dump();
}

TEST_F(StageCommands, ProgressBarDrawsInPlaceOnATerminal) {
  std::string seen =
      StageOnTerminal({"eval", "leg.scene", "--frames", "0:40", "--out", own.string()}, work);
  EXPECT_NE(seen.find("\r["), std::string::npos) << seen;
  // Both ends of 0:40 count, which makes 41 frames.
  EXPECT_NE(seen.find("41/41 frames"), std::string::npos) << seen;
}

// ---------------------------------------------------------------------------------------------
// Faults: one line on stderr, status 1, nothing written.

TEST_F(StageCommands, FaultsAreOneLineAndWriteNothing) {
  ASSERT_EQ(rig.status, 0) << rig.err;
  // A path below a regular file cannot be created whatever the user's permissions. The temporary
  // stream closes at the end of this statement, so the file is there before the first case runs.
  std::ofstream(own / "plain-file") << "x";
  const std::string out = (own / "out").string();
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // The 0:40000 case is refused for size: its weights alone would take 40001 x 40000 x 4 bytes,
  // about 6.4 GB, while the lengths in a binary glTF are 32 bits wide.
  const Case cases[] = {
      {{"rig", "leg.scene", "--mesh", "Nope", "-o", out}, "has no node named 'Nope'"},
      {{"rig", "leg.scene", "--mesh", "Hip", "-o", out}, "Hip holds no mesh (it holds a Bone)"},
      {{"rig", "leg.scene", "--mesh", "Leg", "--bones", "Hip,Shin", "-o", out},
       "has no node named 'Shin'"},
      {{"rig", "leg.scene", "--mesh", "Leg", "--bones", "Hip,,Knee", "-o", out}, "empty name"},
      {{"rig", "leg.scene", "--mesh", "Leg", "--bones", "Knee,Knee", "-o", out}, "Knee twice"},
      {{"rig", "leg.scene", "--mesh", "Leg", "--bones", "Leg", "-o", out}, "the mesh Leg itself"},
      {{"rig", "leg.scene", "--mesh", "Leg", "--frame", "1.5", "-o", out},
       "'1.5' is not a whole frame number"},
      {{"rig", "leg.scene", "--mesh", "Leg", "--frame", "99999999", "-o", out}, "out of range"},
      {{"rig", "leg.scene", "--mesh", "Leg", "--curve", "wavy", "-o", out},
       "neither linear nor smooth"},
      {{"rig", "leg.scene", "--mesh", "Leg", "--curve-points", "0,0,1,1,2,2,3", "-o", out},
       "needs 8 numbers"},
      {{"rig", "leg.scene", "--mesh", "Leg", "--curve-points", "0,0,1,1,x,2,3,0", "-o", out},
       "'x' is not a finite number"},
      {{"rig", "leg.scene", "--mesh", "Leg", "--curve-points", "0,0,1,1,nan,2,3,0", "-o", out},
       "'nan' is not a finite number"},
      {{"rig", "leg.scene", "--mesh", "Leg", "--curve-points", "0,0,0.5,1,0.4,1,1,0", "-o", out},
       "x2 is before x1"},
      {{"rig", "rigged.scene", "--mesh", "Leg", "-o", out}, "already bound to a skin"},
      {{"rig", "bones.scene", "--mesh", "Marker", "-o", out}, "Marker holds no mesh"},
      {{"rig", "missing.scene", "--mesh", "Leg", "-o", out}, "missing.scene"},
      {{"rig", "leg.scene", "--mesh", "Leg", "-o", out + "/no/such/dir/x.scene"}, "no/such/dir"},
      {{"rig", "leg.scene", "-o", out}, "--mesh is required"},
      {{"eval", "leg.scene", "--frames", "10:5", "--out", out}, "ends before it starts"},
      {{"eval", "leg.scene", "--frames", "0:10:0", "--out", out}, "needs a step of 1 or more"},
      {{"eval", "leg.scene", "--frames", "0:10:-2", "--out", out}, "needs a step of 1 or more"},
      {{"eval", "leg.scene", "--frames", "a:b", "--out", out}, "'a' is not a whole frame number"},
      {{"eval", "leg.scene", "--frames", "0:5:1:2", "--out", out}, "more than three parts"},
      {{"eval", "leg.scene", "--frames", "0", "--out", out, "--format", "fbx"},
       "neither obj nor gltf"},
      {{"eval", "leg.scene", "--frames", "0:40000", "--out", out, "--format", "gltf"},
       "more than a binary glTF file can hold"},
      {{"eval", "missing.scene", "--frames", "0", "--out", out}, "missing.scene"},
      {{"eval", "bones.scene", "--frames", "0", "--out", out}, "holds no mesh nodes"},
      {{"eval", "leg.scene", "--frames", "0", "--out", (own / "plain-file" / "sub").string()},
       "cannot make the folder"},
      {{"skin", "leg.scene", "--mesh", "Leg", "-o", out}, "Leg is not bound to a skin modifier"},
      {{"skin", "rigged.scene", "--mesh", "Nope", "-o", out}, "has no node named 'Nope'"},
      {{"skin", "rigged.scene", "--mesh", "Leg", "--frame", "x", "-o", out},
       "'x' is not a whole frame number"},
      {{"skin", "rigged.scene", "--mesh", "Leg", "-o", out + "/no/such/dir/x.json"}, "no/such/dir"},
      {{"demo", "--out", (own / "plain-file" / "sub").string()}, "cannot make the folder"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    Result r = Stage(c.args, work);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.err.rfind("stage", 0), 0u) << r.err;
    // The cases share this path, so it must still be absent after each of them, or a later case
    // would fail for an earlier one's file.
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(fs::exists(own / "plain-file" / "sub"));
  }
  // Nothing was left beside the scenes either.
  for (const auto& e : fs::directory_iterator(work)) {
    EXPECT_NE(e.path().extension(), ".part") << e.path();
  }
}

}  // namespace
