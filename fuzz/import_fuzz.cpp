// Feeds arbitrary bytes to `stage import`'s path as a model file: the checks before assimp, the
// confined file system, assimp itself in its limited child, the conversion and the scene loader
// the answer goes through. The model lies in a folder with a buffer it may read; beside the
// folder lies a file it may not, whose bytes must never reach a scene. Every input must either
// be refused with one line naming the model, or give a scene that saves to the bytes it was
// loaded from, whose names are all UTF-8.
//
// assimp crashes on some inputs (the committed seeds hold such files), so the parse runs in the
// cage as in the stage: a crash there is an answer, not a finding. libFuzzer sees the coverage
// of what runs here, in the parent.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/scene_file.h"
#include "host/utf8.h"
#include "stage/import_cage.h"

namespace {

namespace fs = std::filesystem;

[[noreturn]] void Fault(const char* what, const std::string& detail) {
  std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
  std::abort();
}

// One vertex no model has: the outside file's mark.
constexpr float kSecret[3] = {4242.5f, -3131.25f, 777.125f};

std::string Bytes(const void* p, size_t n) { return std::string(static_cast<const char*>(p), n); }

// The folder of this run: model/ with the buffer the seeds name, and beside it the secrets.
struct Folder {
  fs::path root;
  Folder() {
    root = fs::temp_directory_path() / ("sarkel-import-fuzz-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "model");
    const float triangle[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const uint16_t indices[4] = {0, 1, 2, 0};
    std::ofstream(root / "model" / "triangle.bin", std::ios::binary)
        << Bytes(triangle, sizeof triangle) << Bytes(indices, sizeof indices);
    const float secret[9] = {0, 0, 0, kSecret[0], kSecret[1], kSecret[2], 0, 1, 0};
    std::ofstream(root / "secret.bin", std::ios::binary)
        << Bytes(secret, sizeof secret) << Bytes(indices, sizeof indices);
    std::ofstream(root / "secret.mtl") << "newmtl Red\nKd 1 0 0\n";
  }
  ~Folder() { fs::remove_all(root); }
};

// The extension assimp would see on such a file.
const char* ExtensionFor(const uint8_t* data, size_t size) {
  const std::string head(reinterpret_cast<const char*>(data), size < 1024 ? size : 1024);
  if (head.rfind("glTF", 0) == 0) return ".glb";
  const size_t first = head.find_first_not_of(" \t\r\n");
  if (first != std::string::npos && head[first] == '{') return ".gltf";
  if (head.find("<COLLADA") != std::string::npos) return ".dae";
  if (head.rfind("Kaydara FBX Binary", 0) == 0 || head.find("FBXHeaderExtension") != head.npos) {
    return ".fbx";
  }
  return ".obj";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Folder folder;
  const fs::path model = folder.root / "model" / (std::string("input") + ExtensionFor(data, size));
  {
    std::ofstream out(model, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  ImportLimits limits;
  limits.memoryBytes = uint64_t{512} << 20;
  limits.cpuSeconds = 5;
  limits.wallSeconds = 8;
  CagedImport result;
  std::string error;
  const bool ok = ImportModelCaged(model.string(), ImportSettings(), result, error, limits);
  fs::remove(model);
  if (!ok) {
    if (error.rfind(model.string() + ": ", 0) != 0) Fault("refusal does not name the model", error);
    if (error.find('\n') != std::string::npos) Fault("refusal is more than one line", error);
    return 0;
  }
  if (result.scene == nullptr) Fault("import answered no scene", model.string());
  std::vector<uint8_t> bytes, again;
  if (!SaveSceneToBytes(*result.scene, bytes, error)) Fault("imported scene does not save", error);
  std::unique_ptr<Scene> loaded = LoadSceneFromBytes(bytes.data(), bytes.size(), "again", error);
  if (loaded == nullptr) Fault("imported scene does not load again", error);
  if (!SaveSceneToBytes(*loaded, again, error) || again != bytes) {
    Fault("imported scene saves other bytes after a load", error);
  }
  for (INode* n : result.scene->Nodes()) {
    if (CleanUtf8(n->GetName()) != n->GetName()) Fault("a name is not UTF-8", n->GetName());
  }
  const auto* mark = reinterpret_cast<const uint8_t*>(kSecret);
  for (size_t i = 0; i + sizeof kSecret <= bytes.size(); ++i) {
    if (std::memcmp(bytes.data() + i, mark, sizeof kSecret) == 0) {
      Fault("the outside file reached the scene", model.string());
    }
  }
  return 0;
}
