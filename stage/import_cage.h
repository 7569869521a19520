// Importing a model in a child process, so that whatever assimp does with a hostile file (a
// crash, a memory bomb, a parse that never ends) costs the child and not the stage.
//
// The child gets an address-space and a CPU-time limit and no core file, runs the whole import
// (ImportModel: the file checks, assimp through the confined file system, the conversion), and
// hands the scene back as scene-file bytes in a shared memory file, saying through a pipe how
// long they are, with the import's summary, and when they are in and sealed against writing.
// The parent maps the bytes as they are written, takes them only once sealed (the kernel then
// keeps them from changing under it), and loads them through the scene loader's checks, so
// what it answers is a scene the stage can also read back from disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "host/scene.h"
#include "stage/importer.h"

struct ImportLimits {
  // Address space the child may take beyond what it has when it starts.
  uint64_t memoryBytes = uint64_t{2} << 30;
  // CPU time, and the time on the clock the parent waits for an answer.
  int cpuSeconds = 60;
  int wallSeconds = 120;
};

// The bytes of a memory file, mapped read only, held as long as this lives; those of a
// CagedImport were sealed before they were read, so the child could no longer change them.
class SealedBytes {
 public:
  // The first size bytes of the memory file fd, mapped, when it holds them; false, with why,
  // otherwise. The mapping shows what fd holds, now and as it changes; fd open for reading
  // only, it does not keep a writer from sealing it.
  static bool Map(int fd, size_t size, SealedBytes& bytes, std::string& why);
  // True when the memory file fd is sealed against writing and shrinking, so that its bytes and
  // its mappings stay as they are; false, with why, otherwise.
  static bool CheckSealed(int fd, std::string& why);

  SealedBytes() = default;
  SealedBytes(SealedBytes&& other) noexcept;
  SealedBytes& operator=(SealedBytes&& other) noexcept;
  ~SealedBytes();
  const uint8_t* data() const { return mapped; }
  size_t size() const { return length; }

 private:
  const uint8_t* mapped = nullptr;
  size_t length = 0;
};

struct CagedImport {
  std::unique_ptr<Scene> scene;
  // The scene file's bytes as the child wrote them, which scene was loaded from: what a save
  // of scene would write.
  SealedBytes bytes;
  // What FormatImportSummary says about the import.
  std::string summary;
};

// Imports the model at path as ImportModel does with settings, in a child held to limits. False,
// with error as one line "PATH: what is wrong", when the file is refused or cannot be imported, or
// when the child crashes, runs out of memory or time, or answers something that is not a whole
// scene. Nothing is written anywhere.
bool ImportModelCaged(const std::string& path, const ImportSettings& settings, CagedImport& result,
                      std::string& error, const ImportLimits& limits = ImportLimits());

// ImportModelCaged, and the scene file written to output as WriteFileAtomically writes it. The
// bytes go to disk while they are loaded, and the file takes output's name only once they
// loaded: what lands there, the stage reads back. False, with error, also when the file cannot
// be written; output is then as it was.
bool ImportModelCagedToFile(const std::string& path, const ImportSettings& settings,
                            const std::string& output, CagedImport& result, std::string& error,
                            const ImportLimits& limits = ImportLimits());
