// Models made to hurt: references that reach out of the model's folder, lengths and nesting
// that lie, and files that crash assimp or make it eat memory. Each is refused with one line
// naming the model, exit status 1 and nothing written; the stage itself never goes down.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host/scene_file.h"
#include "host/triobj.h"
#include "stage/import_cage.h"
#include "stage/import_command.h"
#include "stage/importer.h"
#include "tests/support/run_stage.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using stage_test::ReadFile;
using stage_test::Stage;

const fs::path kSeeds = fs::path(SARKEL_TEST_DATA) / ".." / ".." / "fuzz" / "corpus" / "import";

// Three vertices and a triangle's indices; the outside copy has vertices no model here has.
std::string TriangleBuffer(float x) {
  const float v[9] = {0, 0, 0, x, 0, 0, 0, 1, 0};
  const uint16_t i[4] = {0, 1, 2, 0};
  std::string b(reinterpret_cast<const char*>(v), sizeof v);
  return b.append(reinterpret_cast<const char*>(i), sizeof i);
}

json TriangleGltf(const std::string& uri) {
  json doc = json::parse(R"({
    "asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0]}],
    "nodes": [{"name": "Tri", "mesh": 0}],
    "meshes": [{"primitives": [{"attributes": {"POSITION": 0}, "indices": 1}]}],
    "accessors": [
      {"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3",
       "min": [0, 0, 0], "max": [1, 1, 0]},
      {"bufferView": 1, "componentType": 5123, "count": 3, "type": "SCALAR"}],
    "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 36},
                    {"buffer": 0, "byteOffset": 36, "byteLength": 6}],
    "buffers": [{"byteLength": 44}]})");
  doc["buffers"][0]["uri"] = uri;
  return doc;
}

// The refusal `stage import` must give: one line naming the model, status 1, nothing written.
void ExpectRefused(const stage_test::Result& r, const std::string& model, const std::string& fault,
                   const fs::path& out) {
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.err.rfind("stage import: " + model + ": ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find(fault), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_TRUE(r.out.empty()) << r.out;
  EXPECT_FALSE(fs::exists(out)) << "a refused import wrote " << out;
}

// model/ holds the models and what they may read; outside/ what they may not.
class ImportHostile : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir = fs::temp_directory_path() /
          ("sarkel-hostile-" + std::string(info->name()) + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "model");
    fs::create_directories(dir / "outside");
    Write("model/inside.bin", TriangleBuffer(1.0f));
    Write("outside/secret.bin", TriangleBuffer(123.25f));
    Write("outside/secret.mtl", "newmtl Red\nKd 1 0 0\n");
  }
  void TearDown() override { fs::remove_all(dir); }

  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
  }

  fs::path dir;
};

TEST_F(ImportHostile, ReferencesOutsideTheModelsFolderAreRefused) {
  const std::string secret = (dir / "outside" / "secret.bin").string();
  fs::create_symlink("../outside/secret.bin", dir / "model" / "link.bin");
  ASSERT_EQ(::mkfifo((dir / "model" / "fifo.bin").c_str(), 0600), 0);
  struct Case {
    std::string model, text, fault;
  };
  const Case cases[] = {
      {"climb.gltf", TriangleGltf("../outside/secret.bin").dump(),
       "refers to \"../outside/secret.bin\", outside the model's folder"},
      {"absolute.gltf", TriangleGltf(secret).dump(),
       "refers to \"" + secret + "\", outside the model's folder"},
      {"file-uri.gltf", TriangleGltf("file://" + secret).dump(),
       "refers to \"file://" + secret + "\", outside the model's folder"},
      {"device.gltf", TriangleGltf("/dev/zero").dump(), "refers to \"/dev/zero\", outside"},
      {"link.gltf", TriangleGltf("link.bin").dump(),
       "refers to \"link.bin\", outside the model's folder"},
      {"fifo.gltf", TriangleGltf("fifo.bin").dump(),
       "refers to \"fifo.bin\", which is not a regular file"},
      {"climb.obj",
       "mtllib ../outside/secret.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl Red\nf 1 2 3\n",
       "refers to \"../outside/secret.mtl\", outside the model's folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    Write("model/" + c.model, c.text);
    ExpectRefused(Stage({"import", "model/" + c.model, "-o", "out.scene"}, dir), "model/" + c.model,
                  c.fault, dir / "out.scene");
  }

  // What lies inside is read, from the folder it lies in whatever the current folder is.
  Write("model/inside.gltf", TriangleGltf("inside.bin").dump());
  stage_test::Result r = Stage({"import", "inside.gltf", "-o", "../in.scene"}, dir / "model");
  ASSERT_EQ(r.status, 0) << r.err;
  std::string error;
  std::unique_ptr<Scene> scene = LoadScene((dir / "in.scene").string(), error);
  ASSERT_NE(scene, nullptr) << error;
  auto* tri = static_cast<TriObject*>(scene->FindNode("Tri")->GetObjectRef());
  EXPECT_EQ(tri->mesh.getVert(1), Point3(1.0f, 0.0f, 0.0f));

  // A FIFO given as the model is refused at once, not waited on.
  ExpectRefused(Stage({"import", "model/fifo.bin", "-o", "out.scene"}, dir), "model/fifo.bin",
                "is not a regular file", dir / "out.scene");
}

// A GLB's header and chunk lengths, and the nesting of JSON, are checked before assimp sees
// the file: it would allocate what a length claims and recurse as deep as the nesting goes.
TEST_F(ImportHostile, LengthsAndNestingAreCheckedBeforeAssimp) {
  const std::string glb = ReadFile(kSeeds / "triangle.glb");
  ASSERT_GT(glb.size(), 28u);
  uint32_t jsonLength = 0;
  std::memcpy(&jsonLength, glb.data() + 12, 4);
  auto patched = [&](size_t at, uint32_t value) {
    std::string b = glb;
    std::memcpy(b.data() + at, &value, 4);
    return b;
  };
  auto nested = [](int depth, const std::string& inside) {
    return std::string(static_cast<size_t>(depth), '[') + inside +
           std::string(static_cast<size_t>(depth), ']');
  };
  auto gltfWith = [&](const std::string& extras) {
    std::string text = TriangleGltf("inside.bin").dump();
    return text.insert(text.size() - 1, ",\"extras\":" + extras);
  };
  std::string deepGlb = glb;
  const std::string deepJson = "{\"a\":" + nested(70, "") + "}";
  deepGlb.replace(20, jsonLength, deepJson + std::string(jsonLength - deepJson.size(), ' '));
  struct Case {
    std::string name, bytes, fault;  // fault "" for a file the checks pass
  };
  const Case cases[] = {
      {"json_length.glb", patched(12, 0xFFFFFFF0u),
       "byte 12: chunk 0 of 4294967280 bytes runs past the"},
      {"total_length.glb", patched(8, static_cast<uint32_t>(glb.size() + 1)),
       "byte 8: the binary glTF header gives a length of"},
      {"bin_length.glb", patched(20 + jsonLength, 0x7FFFFFFFu), "chunk 1 of 2147483647 bytes"},
      {"cut_header.glb", patched(8, 16).substr(0, 16), "chunk 0 is cut short"},
      {"short.glb", glb.substr(0, 10), "shorter than its 12-byte header"},
      {"bin_first.glb", patched(16, 0x004E4942u), "the first chunk is not JSON"},
      {"version.glb", patched(4, 3), "binary glTF version 3 is not 1 or 2"},
      {"deep.glb", deepGlb, "JSON nested deeper than 64 levels"},
      {"deep.gltf", gltfWith(nested(64, "")), "JSON nested deeper than 64 levels"},
      {"deep_enough.gltf", gltfWith(nested(62, "")), ""},
      {"brackets_in_text.gltf",
       gltfWith(std::string("\"").append(nested(100, "\\\"")).append("\"")), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write("model/" + c.name, c.bytes);
    ImportReport report;
    std::string error;
    std::unique_ptr<Scene> scene = ImportModel((dir / "model" / c.name).string(), report, error);
    if (c.fault.empty()) {
      EXPECT_NE(scene, nullptr) << error;
      continue;
    }
    EXPECT_EQ(scene, nullptr);
    EXPECT_EQ(error.rfind((dir / "model" / c.name).string() + ": ", 0), 0u) << error;
    EXPECT_NE(error.find(c.fault), std::string::npos) << error;
  }
}

// The committed seeds that crash assimp or drive it to gigabytes, through `stage import`.
TEST_F(ImportHostile, CrashesAndMemoryBombsCostOnlyTheChild) {
  for (const auto& e : fs::directory_iterator(kSeeds)) fs::copy(e.path(), dir / "model");
  struct Case {
    std::string seed, fault;
  };
  const Case cases[] = {
      {"zero_count.dae", "the importer crashed on it"},
      {"node_chain_20000.gltf", ""},  // a crash, or the depth refused: either is one line
      {"instance_bomb.dae", ""},      // out of memory, or a crash where a sanitizer aborts
      {"glb_json_length.glb", "chunk 0 of 4294967280 bytes runs past"},
      {"glb_truncated.glb", "the binary glTF header gives a length of 540 bytes"},
      {"glb_damaged.glb", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seed);
    ExpectRefused(Stage({"import", "model/" + c.seed, "-o", "out.scene"}, dir), "model/" + c.seed,
                  c.fault, dir / "out.scene");
  }
  // The bomb's child was held to its limit: the largest process this test waited for, the
  // stage's child among them, stayed near the import's 2 GiB of address space.
  rusage use{};
  ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &use), 0);
  EXPECT_LT(use.ru_maxrss, 2600L * 1024) << "KiB";
}

TEST_F(ImportHostile, TheCageHandsBackWhatTheImportMade) {
  const std::string path = (kSeeds / "skinned.gltf").string();
  CagedImport caged;
  std::string error;
  ASSERT_TRUE(ImportModelCaged(path, ImportSettings(), caged, error)) << error;
  ImportReport report;
  std::unique_ptr<Scene> direct = ImportModel(path, report, error);
  ASSERT_NE(direct, nullptr) << error;
  std::vector<uint8_t> a, b;
  ASSERT_TRUE(SaveSceneToBytes(*caged.scene, a, error)) << error;
  ASSERT_TRUE(SaveSceneToBytes(*direct, b, error)) << error;
  EXPECT_EQ(a, b);
  EXPECT_EQ(std::vector<uint8_t>(caged.bytes.data(), caged.bytes.data() + caged.bytes.size()), b);
  EXPECT_EQ(caged.summary, FormatImportSummary(path, report));

  // Written to a file, the same bytes; a file that cannot be written is the import's failure.
  const std::string out = (dir / "out.scene").string();
  ASSERT_TRUE(ImportModelCagedToFile(path, ImportSettings(), out, caged, error)) << error;
  EXPECT_NE(caged.scene, nullptr);
  EXPECT_EQ(ReadFile(out), std::string(b.begin(), b.end()));
  const std::string nowhere = (dir / "no" / "out.scene").string();
  EXPECT_FALSE(ImportModelCagedToFile(path, ImportSettings(), nowhere, caged, error));
  EXPECT_EQ(caged.scene, nullptr);
  EXPECT_EQ(error.rfind(nowhere + ": cannot create a temporary file", 0), 0u) << error;

  // The memory limit is the caller's to set.
  ImportLimits tight;
  tight.memoryBytes = uint64_t{256} << 20;
  const std::string bomb = (kSeeds / "instance_bomb.dae").string();
  EXPECT_FALSE(ImportModelCaged(bomb, ImportSettings(), caged, error, tight));
  EXPECT_EQ(caged.scene, nullptr);
  EXPECT_EQ(error.rfind(bomb + ": ", 0), 0u) << error;
}

// The parent maps the child's bytes as they come, and takes them only once the kernel keeps the
// child from changing them.
TEST(ImportCage, TheChildsBytesAreTakenOnlyOnceSealed) {
  const int fd = ::memfd_create("answer", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "scene", 5), 5);
  const int reader = ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY);
  ASSERT_GE(reader, 0);
  SealedBytes bytes, longer;
  std::string why;
  ASSERT_TRUE(SealedBytes::Map(reader, 5, bytes, why)) << why;
  EXPECT_FALSE(SealedBytes::Map(reader, 6, longer, why));
  EXPECT_EQ(why, "the importer's answer is cut short");
  EXPECT_FALSE(SealedBytes::CheckSealed(fd, why));
  EXPECT_EQ(why, "the importer's answer is not sealed");
  // Sealed against writing, it could still be cut short under the mapping.
  ASSERT_EQ(::fcntl(fd, F_ADD_SEALS, F_SEAL_WRITE), 0);
  EXPECT_FALSE(SealedBytes::CheckSealed(fd, why));
  ASSERT_EQ(::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK), 0);
  EXPECT_TRUE(SealedBytes::CheckSealed(fd, why)) << why;
  EXPECT_EQ(::pwrite(fd, "S", 1, 0), -1);
  EXPECT_NE(::ftruncate(fd, 0), 0);
  ::close(fd);
  ::close(reader);
  ASSERT_EQ(bytes.size(), 5u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()), "scene");
}

// A chain deeper than a scene file holds is refused by the import, before anything is saved.
TEST_F(ImportHostile, AChainDeeperThanASceneFileHoldsIsNeverSaved) {
  json doc = TriangleGltf("inside.bin");
  doc["nodes"] = json::array();
  for (int i = 0; i < 1003; ++i) {
    json node = {{"name", std::string("J").append(std::to_string(i))}};
    if (i + 1 < 1003) node["children"] = {i + 1};
    doc["nodes"].push_back(node);
  }
  Write("model/deep.gltf", doc.dump());
  ExpectRefused(Stage({"import", "model/deep.gltf", "-o", "out.scene"}, dir), "model/deep.gltf",
                "node \"J1001\" lies 1001 levels deep, deeper than the 1000 a scene file holds",
                dir / "out.scene");
}

}  // namespace
