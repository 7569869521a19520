// stage import of a large skinned character beside what assimp alone needs to read it, in
// process and in the import's limited child. The
// character (bench/character_glb.h) is written here, once, as a binary glTF in the temporary
// folder: a tube of 3,000 rings of 100 vertices (300,000) around a chain of 32 joints.
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <assimp/Importer.hpp>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/character_glb.h"
#include "host/scene_file.h"
#include "stage/import_cage.h"
#include "stage/importer.h"

namespace {

const bench::CharacterShape kShape;  // 3,000 rings of 100 vertices, 32 joints

// Written at the first ask, removed when the program ends.
struct TempCharacter {
  std::string path = (std::filesystem::temp_directory_path() /
                      ("sarkel-character-" + std::to_string(::getpid()) + ".glb"))
                         .string();
  TempCharacter() { bench::WriteCharacterGlb(path, kShape); }
  ~TempCharacter() { std::filesystem::remove(path); }
};

const std::string& Character() {
  static const TempCharacter character;
  return character.path;
}

// What assimp alone needs: the reader and the steps the import asks of it.
void AssimpRead(benchmark::State& state) {
  for (auto _ : state) {
    Assimp::Importer importer;
    const aiScene* s =
        importer.ReadFile(Character(), aiProcess_Triangulate | aiProcess_ValidateDataStructure);
    if (s == nullptr) state.SkipWithError(importer.GetErrorString());
    benchmark::DoNotOptimize(s);
  }
  state.counters["vertices"] = kShape.Vertices();
}

void Import(benchmark::State& state) {
  for (auto _ : state) {
    ImportReport report;
    std::string error;
    auto scene = ImportModel(Character(), report, error);
    if (scene == nullptr) state.SkipWithError(error.c_str());
    benchmark::DoNotOptimize(scene);
  }
  state.counters["vertices"] = kShape.Vertices();
}

// The character imported and written as scene-file bytes; false with error set when either
// step fails.
bool ImportedBytes(std::vector<uint8_t>& bytes, std::string& error) {
  ImportReport report;
  auto scene = ImportModel(Character(), report, error);
  return scene != nullptr && SaveSceneToBytes(*scene, bytes, error);
}

// stage import's whole work but the disk: the import and the scene file's bytes.
void ImportAndSave(benchmark::State& state) {
  for (auto _ : state) {
    std::string error;
    std::vector<uint8_t> bytes;
    if (!ImportedBytes(bytes, error)) state.SkipWithError(error.c_str());
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["vertices"] = kShape.Vertices();
}

// The caged import's own parts: the child's scene-file bytes, loaded back in the parent.
void LoadImportedBytes(benchmark::State& state) {
  std::string error;
  std::vector<uint8_t> bytes;
  if (!ImportedBytes(bytes, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  for (auto _ : state) {
    auto loaded = LoadSceneFromBytes(bytes.data(), bytes.size(), "character", error);
    if (loaded == nullptr) state.SkipWithError(error.c_str());
    benchmark::DoNotOptimize(loaded);
  }
  state.counters["bytes"] = static_cast<double>(bytes.size());
}

// What stage import does: the same import in the limited child, handed back as scene-file bytes
// and loaded through the scene loader.
void CagedImport(benchmark::State& state) {
  for (auto _ : state) {
    ::CagedImport result;
    std::string error;
    if (!ImportModelCaged(Character(), ImportSettings(), result, error)) {
      state.SkipWithError(error.c_str());
    }
    benchmark::DoNotOptimize(result.scene);
  }
  state.counters["vertices"] = kShape.Vertices();
}

BENCHMARK(AssimpRead)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(Import)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(ImportAndSave)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(LoadImportedBytes)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(CagedImport)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
