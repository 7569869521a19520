// import_in_process MODEL SCENE: stage import's work without its child process (the model read
// by assimp in this process, the scene saved), for bench/import_cage.sh to time a fresh process
// of each kind side by side.
#include <cstdio>
#include <memory>
#include <string>

#include "host/scene_file.h"
#include "stage/importer.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: import_in_process MODEL SCENE\n");
    return 2;
  }
  ImportSettings settings;
  settings.yUp = true;  // as stage import's default, --up y
  ImportReport report;
  std::string error;
  std::unique_ptr<Scene> scene = ImportModel(argv[1], settings, report, error);
  if (scene == nullptr || !SaveScene(*scene, argv[2], error)) {
    std::fprintf(stderr, "import_in_process: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
