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

namespace {

// The entry a resource handle names, when instance's table handed it out.
const ResourceEntry* EntryOf(HMODULE instance, HRSRC resource) {
  const HostResourceTable* table = FindModuleResources(instance);
  if (!table || !table->entries || !resource) return nullptr;
  const auto* e = reinterpret_cast<const ResourceEntry*>(resource);
  // Compared as addresses only: a handle from elsewhere is never followed.
  const auto at = reinterpret_cast<uintptr_t>(e);
  const auto first = reinterpret_cast<uintptr_t>(table->entries);
  const auto end = reinterpret_cast<uintptr_t>(table->entries + table->count);
  if (at < first || at >= end || (at - first) % sizeof(ResourceEntry) != 0) return nullptr;
  return e;
}

}  // namespace

HRSRC FindResourceA(HMODULE instance, LPCSTR name, LPCSTR type) {
  const HostResourceTable* table = FindModuleResources(instance);
  if (!table || !name || !type) return nullptr;
  const ResourceEntry* e =
      FindResourceEntry(table, ResourceId::FromPointer(type), ResourceId::FromPointer(name));
  return reinterpret_cast<HRSRC>(const_cast<ResourceEntry*>(e));
}

HGLOBAL LoadResource(HMODULE instance, HRSRC resource) {
  const ResourceEntry* e = EntryOf(instance, resource);
  return e ? const_cast<uint8_t*>(e->data) : nullptr;
}

LPVOID LockResource(HGLOBAL data) { return data; }

DWORD SizeofResource(HMODULE instance, HRSRC resource) {
  const ResourceEntry* e = EntryOf(instance, resource);
  return e ? e->size : 0;
}
