#include "host/module_resources.h"

#include <dlfcn.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "host/resources.h"

namespace {

using Registration = std::pair<HINSTANCE, const HostResourceTable*>;

// Built on first use and never destroyed: modules register from their static constructors and
// unregister from their static destructors, whatever the order in which the process builds and
// tears down its statics.
std::vector<Registration>& Registrations() {
  static auto* registrations = new std::vector<Registration>();
  return *registrations;
}

}  // namespace

HINSTANCE ModuleHandleOf(const void* address) {
  Dl_info info{};
  if (address == nullptr || dladdr(address, &info) == 0) return nullptr;
  return static_cast<HINSTANCE>(info.dli_fbase);
}

void RegisterModuleResources(HINSTANCE instance, const HostResourceTable* table) {
  if (instance == nullptr) return;
  auto& regs = Registrations();
  auto it = std::find_if(regs.begin(), regs.end(),
                         [&](const Registration& r) { return r.first == instance; });
  if (it != regs.end())
    it->second = table;
  else
    regs.emplace_back(instance, table);
}

void UnregisterModuleResources(HINSTANCE instance, const HostResourceTable* table) {
  auto& regs = Registrations();
  std::erase_if(regs,
                [&](const Registration& r) { return r.first == instance && r.second == table; });
}

const HostResourceTable* FindModuleResources(HINSTANCE instance) {
  if (instance == nullptr) return nullptr;
  for (const Registration& r : Registrations()) {
    if (r.first == instance) return r.second;
  }
  return nullptr;
}

int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int bufferMax) {
  // Ids past the 16-bit range name no string; -1 makes the table say so.
  const int n = id > 0xFFFF ? -1 : static_cast<int>(id);
  return LoadStringFromTable(FindModuleResources(instance), n, buffer, bufferMax);
}
