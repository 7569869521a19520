// What the scene writer writes, the loader reads: the writer keeps the loader's bounds (node
// depth, instances), the loader refuses numbers that are not finite, and names that are not
// UTF-8 come out of a load as text.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "host/scene_file.h"
#include "host/shape.h"
#include "host/triobj.h"
#include "host/utf8.h"

namespace {

using Bytes = std::vector<uint8_t>;

// pattern with every '*' standing for U+FFFD, the replacement character.
std::string Replaced(const std::string& pattern) {
  std::string out;
  for (char c : pattern) {
    if (c == '*') {
      out += "\xEF\xBF\xBD";
    } else {
      out += c;
    }
  }
  return out;
}

PRSControl* Prs(INode* node) { return static_cast<PRSControl*>(node->GetTMController()); }

// A chain of depth nodes, each the only child of the one before.
void Chain(Scene& scene, int depth) {
  INode* parent = nullptr;
  for (int i = 0; i < depth; ++i) {
    std::string name = "N";
    name += std::to_string(i);
    parent = scene.CreateNode(name.c_str(), new BoneObj(), parent);
  }
}

TEST(SceneBounds, TheDeepestChainTheLoaderTakesIsSavedAndADeeperOneNever) {
  for (int depth : {kMaxNodeDepth, kMaxNodeDepth + 3}) {
    SCOPED_TRACE(depth);
    Scene scene;
    Chain(scene, depth);
    Bytes bytes;
    std::string error;
    const bool saved = SaveSceneToBytes(scene, bytes, error);
    if (depth <= kMaxNodeDepth) {
      ASSERT_TRUE(saved) << error;
      EXPECT_NE(LoadSceneFromBytes(bytes.data(), bytes.size(), "chain.scene", error), nullptr)
          << error;
      continue;
    }
    EXPECT_FALSE(saved);
    EXPECT_NE(error.find("node \"N1000\" lies 1001 levels deep, deeper than the 1000"),
              std::string::npos)
        << error;
    // Nor on disk, where the file named stays as it was: here, not there.
    const std::string path = ::testing::TempDir() + "/sarkel-deep-chain.scene";
    std::remove(path.c_str());
    EXPECT_FALSE(SaveScene(scene, path, error));
    EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
    EXPECT_FALSE(std::filesystem::exists(path)) << "a refused scene was written";
  }
}

// Patches the first occurrence of a float's bytes in the saved scene with another value.
bool Patch(Bytes& bytes, float from, float to) {
  uint8_t want[4], put[4];
  std::memcpy(want, &from, 4);
  std::memcpy(put, &to, 4);
  for (size_t i = 0; i + 4 <= bytes.size(); ++i) {
    if (std::memcmp(bytes.data() + i, want, 4) == 0) {
      std::memcpy(bytes.data() + i, put, 4);
      return true;
    }
  }
  return false;
}

TEST(SceneBounds, NumbersThatAreNotFiniteAreRefused) {
  // Each value below stands once in the file, so a patch finds the one it means.
  Scene scene;
  INode* node = scene.CreateNode("Moved", new BoneObj());
  Prs(node)->SetPositionKey(0, Point3(1.25f, 2.0f, 3.0f));
  Prs(node)->SetRotationKey(0, Quat(0.0f, 0.6f, 0.0f, 0.8f));
  Prs(node)->SetScaleKey(0, Point3(1.5f, 1.0f, 1.0f));
  TriObject* tri = CreateNewTriObject();
  tri->mesh.setNumVerts(1);
  tri->mesh.setVert(0, 7.5f, 0.0f, 0.0f);
  scene.CreateNode("Mesh", tri);
  auto* line = new PolyLineShape();
  line->SetPoints({Point3(9.5f, 0.0f, 0.0f)}, false);
  scene.CreateNode("Line", line);
  Bytes good;
  std::string error;
  ASSERT_TRUE(SaveSceneToBytes(scene, good, error)) << error;

  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float value, bad;
    const char* fault;
  };
  const Case cases[] = {
      {1.25f, nan, "position key 0 is not a finite number"},
      {0.6f, inf, "rotation key 0 is not a finite number"},
      {1.5f, -inf, "scale key 0 is not a finite number"},
      {7.5f, nan, "vertex 0 is not a finite number"},
      {9.5f, inf, "line point 0 is not a finite number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    Bytes bytes = good;
    ASSERT_TRUE(Patch(bytes, c.value, c.bad));
    EXPECT_EQ(LoadSceneFromBytes(bytes.data(), bytes.size(), "bad.scene", error), nullptr);
    EXPECT_EQ(error.rfind("bad.scene: byte ", 0), 0u) << error;
    EXPECT_NE(error.find(c.fault), std::string::npos) << error;
  }
}

TEST(SceneBounds, NamesThatAreNotUtf8LoadAsText) {
  Scene scene;
  // A stray continuation byte, a sequence cut short, an overlong slash, a surrogate.
  const std::string raw = "Arm\x80-\xC3-\xC0\xAF-\xED\xA0\x80-\xC3\xA9";
  scene.CreateNode(raw.c_str(), new BoneObj());
  Bytes bytes;
  std::string error;
  ASSERT_TRUE(SaveSceneToBytes(scene, bytes, error)) << error;
  std::unique_ptr<Scene> loaded = LoadSceneFromBytes(bytes.data(), bytes.size(), "n", error);
  ASSERT_NE(loaded, nullptr) << error;
  EXPECT_EQ(std::string(loaded->Nodes()[0]->GetName()), Replaced("Arm*-*-**-***-\xC3\xA9"));
}

TEST(Utf8, WellFormedTextIsKeptAndEveryBadByteReplaced) {
  struct Case {
    std::string in, out;  // '*' in out stands for U+FFFD
  };
  const Case cases[] = {
      {"", ""},
      {"plain ASCII", "plain ASCII"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},  // U+10FFFF, the last code point
      {"\xF4\x90\x80\x80", "****"},              // past it
      {"\xE0\x80\xAF", "***"},                   // overlong
      {"\xE2\x82", "**"},                        // cut short at the end
      {"\xE2\x82x", "**x"},                      // cut short before ASCII
      {"\xFF\xFE", "**"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(CleanUtf8(c.in), Replaced(c.out));
  }
}

}  // namespace
