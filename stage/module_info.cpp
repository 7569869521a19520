/*
 * Loads one module, asks it for its texts, version and class descriptors, and prints each answer
 * as it comes.
 */
#include "stage/module_info.h"

#include <cinttypes>
#include <cstdio>

#include "host/classdesc.h"
#include "host/module_loader.h"

namespace {

// Stands in for a null text, which printf's %s must not be given.
const char* OrNone(const char* text) { return text != nullptr ? text : "(none)"; }

}  // namespace

int RunInfo(const std::string& path) {
  std::string error;
  // Held until the function returns, since the descriptors and texts printed below come from the
  // module.
  std::unique_ptr<LoadedModule> module = LoadedModule::Load(path, &error);
  if (module == nullptr) {
    std::fprintf(stderr, "stage info: %s\n", error.c_str());
    return 1;
  }
  const ULONG v = module->Version();
  std::printf("module       %s\n", path.c_str());
  std::printf("description  %s\n", OrNone(module->Description()));
  std::printf("version      release %" PRIu32 ", interface %" PRIu32 ", revision %" PRIu32
              " (0x%08" PRIX32 ")\n",
              HostVersionRelease(v), HostVersionInterface(v), HostVersionRevision(v), v);
  const int n = module->NumClasses();
  std::printf("classes      %d\n", n);
  for (int i = 0; i < n; ++i) {
    ClassDesc* d = module->GetClassDesc(i);
    // A null descriptor is skipped but keeps its number, so the listing can go from class 0 to
    // class 2 while the count above includes the gap.
    if (d == nullptr) continue;
    // Each text is printed before the next is asked for: the module may return one buffer.
    std::printf("class %d\n", i);
    std::printf("  name         %s\n", OrNone(d->ClassName()));
    std::printf("  category     %s\n", OrNone(d->Category()));
    const Class_ID id = d->ClassID();
    std::printf("  super class  0x%" PRIX32 "\n", d->SuperClassID());
    std::printf("  Class_ID     (0x%08" PRIX32 ", 0x%08" PRIX32 ")\n", id.PartA(), id.PartB());
    std::printf("  public       %d\n", d->IsPublic());
  }
  return 0;
}
