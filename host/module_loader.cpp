/*
 * Loads a plug-in module through dlopen, checks that it exports the five required functions, runs
 * its entry function and registers its class descriptors. A LoadedModule owns the handle and the
 * registrations, and Close undoes them both for a failed load and on destruction. The list of open
 * handles is shared by all loads and has no lock of its own.
 */
#include "host/module_loader.h"

#include <dlfcn.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "host/classdesc.h"
#include "host/module_resources.h"

namespace {

// Handles of the modules loaded through LoadedModule. Opening one again would hand back the
// same handle and run nothing of its start-up, so a second load is refused.
std::vector<void*>& OpenHandles() {
  static auto* handles = new std::vector<void*>();  // never destroyed, like the modules' notes
  return *handles;
}

std::string ClassText(ClassDesc* d) {
  const char* name = d->ClassName();
  Class_ID id = d->ClassID();
  char ids[64];
  // The text takes at most 48 characters, so it fits in ids.
  std::snprintf(ids, sizeof ids, "(0x%08" PRIX32 ", 0x%08" PRIX32 "), super class 0x%" PRIX32,
                id.PartA(), id.PartB(), d->SuperClassID());
  return std::string("class '") + (name != nullptr ? name : "") + "' " + ids;
}

template <class Proc>
Proc FindExport(void* handle, const char* name) {
  return reinterpret_cast<Proc>(dlsym(handle, name));
}

}  // namespace

std::unique_ptr<LoadedModule> LoadedModule::Load(const std::string& path, std::string* error) {
  auto fail = [&](const std::string& why) -> std::unique_ptr<LoadedModule> {
    if (error != nullptr) *error = why;
    return nullptr;
  };
  if (path.empty()) return fail("no module path given");
  // A bare file name would send dlopen searching the library path instead of opening the file.
  const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
  // RTLD_NOW makes unresolved symbols fail here rather than at a later call. RTLD_LOCAL keeps the
  // module's symbols out of other modules' lookups, which matters since each one exports the same
  // names.
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* text = dlerror();
    std::string why = text != nullptr ? text : "unknown error";
    // dlopen names the file itself; the message names it once.
    if (why.starts_with(file + ": ")) why.erase(0, file.size() + 2);
    return fail("cannot load module " + path + ": " + why);
  }
  auto& open = OpenHandles();
  if (std::find(open.begin(), open.end(), handle) != open.end()) {
    // The repeated dlopen added a reference to the handle; this drops it and leaves the module
    // loaded for its first owner.
    dlclose(handle);
    return fail("module " + path + " is already loaded");
  }

  std::unique_ptr<LoadedModule> m(new LoadedModule());
  m->path = path;
  m->handle = handle;
  m->dllMain = FindExport<DllMainProc>(handle, "DllMain");
  m->libDescription = FindExport<LibDescriptionProc>(handle, "LibDescription");
  m->libNumberClasses = FindExport<LibNumberClassesProc>(handle, "LibNumberClasses");
  m->libClassDesc = FindExport<LibClassDescProc>(handle, "LibClassDesc");
  m->libVersion = FindExport<LibVersionProc>(handle, "LibVersion");
  const std::pair<const char*, bool> exports[] = {
      {"DllMain", m->dllMain != nullptr},
      {"LibDescription", m->libDescription != nullptr},
      {"LibNumberClasses", m->libNumberClasses != nullptr},
      {"LibClassDesc", m->libClassDesc != nullptr},
      {"LibVersion", m->libVersion != nullptr},
  };
  for (const auto& [name, found] : exports) {
    if (!found) {
      // The entry function has not run and may be the missing export, so no detach is sent. Close
      // also clears the handle, which makes the destructor's own Close(true) do nothing.
      m->Close(false);
      return fail(path + " is not a plug-in module: it does not export " + name);
    }
  }
  m->instance = ModuleHandleOf(reinterpret_cast<const void*>(m->dllMain));
  open.push_back(handle);

  if (!m->dllMain(m->instance, DLL_PROCESS_ATTACH, nullptr)) {
    // A module that refuses the attach still gets the detach call before it is unloaded.
    m->Close(true);
    return fail("module " + path + " refused to load: its entry function answered FALSE");
  }
  const int n = m->libNumberClasses();
  if (n < 0) {
    m->Close(true);
    return fail("module " + path + " reports " + std::to_string(n) + " classes");
  }
  for (int i = 0; i < n; ++i) {
    ClassDesc* d = m->libClassDesc(i);
    if (d == nullptr) {
      m->Close(true);
      return fail("module " + path + " has no class descriptor " + std::to_string(i) + " of " +
                  std::to_string(n));
    }
    if (!RegisterClassDesc(d)) {
      // The text is built before Close, because the descriptor comes from the module and may not
      // outlive it.
      std::string what = ClassText(d);
      m->Close(true);
      return fail("module " + path + ": " + what + " is already registered");
    }
    // Only descriptors that registered are listed, so closing after a clash withdraws this
    // module's own and not the one that already held the place.
    m->classes.push_back(d);
  }
  return m;
}

LoadedModule::~LoadedModule() { Close(true); }

void LoadedModule::Close(bool entered) {
  if (handle == nullptr) return;
  if (entered) dllMain(instance, DLL_PROCESS_DETACH, nullptr);
  // Descriptors must leave the registry before dlclose, or it would keep pointers into unloaded
  // memory.
  UnregisterClassDescs(classes);
  classes.clear();
  // Removing the handle from the list lets the same module be loaded again later.
  std::erase(OpenHandles(), handle);
  // The module's static objects go now, their registered destructions in reverse order.
  dlclose(handle);
  handle = nullptr;
}
