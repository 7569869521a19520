// Importing a model in a child process, so that whatever assimp does with a hostile file (a
// crash, a memory bomb, a parse that never ends) costs the child and not the stage.
//
// The child gets an address-space and a CPU-time limit and no core file, runs the whole import
// (ImportModel: the file checks, assimp through the confined file system, the conversion), and
// hands the scene back through a pipe as scene-file bytes, with the import's summary. The
// parent reads at most what a scene file may hold, and loads the bytes through the scene
// loader's checks, so what it answers is a scene the stage can also read back from disk.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/scene.h"
#include "stage/importer.h"

struct ImportLimits {
  // Address space the child may take beyond what it has when it starts.
  uint64_t memoryBytes = uint64_t{2} << 30;
  // CPU time, and the time on the clock the parent waits for an answer.
  int cpuSeconds = 60;
  int wallSeconds = 120;
};

struct CagedImport {
  std::unique_ptr<Scene> scene;
  // The scene file's bytes as the child wrote them, which scene was loaded from: what a save
  // of scene would write.
  std::vector<uint8_t> bytes;
  // What FormatImportSummary says about the import.
  std::string summary;
};

// Imports the model at path as ImportModel does with settings, in a child held to limits. False, with error
// as one line "PATH: what is wrong", when the file is refused or cannot be imported, or when the
// child crashes, runs out of memory or time, or answers something that is not a whole scene.
// Nothing is written anywhere.
bool ImportModelCaged(const std::string& path, const ImportSettings& settings,
                      CagedImport& result, std::string& error,
                      const ImportLimits& limits = ImportLimits());
