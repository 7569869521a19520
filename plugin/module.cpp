#include "plugin/module.h"

#include "host/animatable.h"
#include "host/custcont.h"
#include "host/module_resources.h"
#include "host/resources.h"

// The table sarkel-rc compiles from resources/Sarkel.rc.
extern "C" const HostResourceTable kSarkelResources;

HINSTANCE moduleInstance = nullptr;

namespace {

bool controlsReady = false;
char stringBuffer[256];

// Makes the resource table reachable through the module's handle for as long as the module is
// loaded. The handle is found from the table's own address, which is how the loader finds it
// from the entry function's, so nothing beyond the entry and the four exports need be exported.
class ResourceRegistration {
 public:
  ResourceRegistration() : instance(ModuleHandleOf(&kSarkelResources)) {
    RegisterModuleResources(instance, &kSarkelResources);
  }
  ~ResourceRegistration() { UnregisterModuleResources(instance, &kSarkelResources); }
  ResourceRegistration(const ResourceRegistration&) = delete;
  ResourceRegistration& operator=(const ResourceRegistration&) = delete;

 private:
  HINSTANCE instance;
};

ResourceRegistration resourceRegistration;

}  // namespace

BOOL DllMain(HINSTANCE hinstDLL, DWORD /*fdwReason*/, LPVOID /*lpvReserved*/) {
  // Thread attach and detach come here too; they only store the same handle again.
  moduleInstance = hinstDLL;
  if (!controlsReady) {
    controlsReady = true;
    InitCustomControls(moduleInstance);
    InitCommonControls();
  }
  return TRUE;
}

const char* GetResString(int id) {
  if (moduleInstance == nullptr) return nullptr;
  // A negative id becomes a number past the table's range, which loads nothing.
  if (LoadStringA(moduleInstance, static_cast<UINT>(id), stringBuffer, int(sizeof stringBuffer)) >
      0) {
    return stringBuffer;
  }
  return nullptr;
}
