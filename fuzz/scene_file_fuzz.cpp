// Feeds arbitrary bytes to the scene loader, which knows the host's classes and the plug-in's
// (the skin modifier's bones and table, and its space warp). A file is either refused with a
// message that names it and an offset, or it loads into a scene that can be used, saved, and
// loaded again to save the very same bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/classdesc.h"
#include "host/module_exports.h"
#include "host/module_resources.h"
#include "host/scene_file.h"
#include "plugin/module.h"

namespace {

[[noreturn]] void Fault(const char* what, const std::string& detail) {
  std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
  std::abort();
}

}  // namespace

// The plug-in is linked in, so it is set up as loading its module would: the entry stores the
// handle its string table registered under (class names come from there), and its classes join
// the directory.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  DllMain(ModuleHandleOf(&moduleInstance), DLL_PROCESS_ATTACH, nullptr);
  for (int i = 0; i < LibNumberClasses(); ++i) {
    ClassDesc* d = LibClassDesc(i);
    if (d == nullptr || d->ClassName() == nullptr) Fault("the plug-in's class has no name", "");
    if (!RegisterClassDesc(d)) Fault("a plug-in class does not register", d->ClassName());
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string error;
  std::unique_ptr<Scene> scene = LoadSceneFromBytes(data, size, "fuzz", error);
  if (scene == nullptr) {
    if (error.rfind("fuzz: byte ", 0) != 0) Fault("refusal without an offset", error);
    return 0;
  }
  // What loaded must be safe to use.
  for (INode* n : scene->Nodes()) {
    for (TimeValue t : {-100, 0, 4800}) {
      Interval valid = FOREVER;
      n->GetNodeTM(t, &valid);
    }
    n->EvalWorldState(0);
  }
  std::vector<uint8_t> first, second;
  if (!SaveSceneToBytes(*scene, first, error)) Fault("a loaded scene does not save", error);
  std::unique_ptr<Scene> again = LoadSceneFromBytes(first.data(), first.size(), "fuzz", error);
  if (again == nullptr) Fault("a saved scene does not load", error);
  if (!SaveSceneToBytes(*again, second, error)) Fault("a reloaded scene does not save", error);
  if (first != second) Fault("saving is not stable", std::to_string(first.size()));
  return 0;
}
