// The module loader: plays the platform's part for a plug-in module. It opens the module,
// calls its entry function, reads its exports, registers its class descriptors with the host
// and, at unload, undoes all of that in reverse.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/module_exports.h"

class LoadedModule {
 public:
  // Opens the module file at path, calls its entry with DLL_PROCESS_ATTACH and registers the
  // descriptors it hands out. None, with *error (when given) saying why, when the file cannot
  // be opened, is not a plug-in module (one of the five exports is missing), is already
  // loaded, its entry refuses, a descriptor is missing or its class is already registered.
  // Whatever was done by then is undone.
  static std::unique_ptr<LoadedModule> Load(const std::string& path, std::string* error);

  // Unloads: the entry with DLL_PROCESS_DETACH, the descriptors unregistered, the file closed.
  ~LoadedModule();
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  const std::string& Path() const { return path; }
  // The module's instance handle, as its entry function received it.
  HINSTANCE Instance() const { return instance; }

  // The module's exports, asked anew on every call.
  const char* Description() const { return libDescription(); }
  int NumClasses() const { return libNumberClasses(); }
  ClassDesc* GetClassDesc(int i) const { return libClassDesc(i); }
  ULONG Version() const { return libVersion(); }

  // The descriptors registered for the module, in the module's order.
  const std::vector<ClassDesc*>& Classes() const { return classes; }

  // Calls the module's entry as the platform does for reason (thread attach and detach, say).
  BOOL CallEntry(DWORD reason, LPVOID reserved = nullptr) const {
    return dllMain(instance, reason, reserved);
  }

 private:
  LoadedModule() = default;
  // Closes the file, after the entry has heard DLL_PROCESS_DETACH when it heard the attach.
  void Close(bool entered);

  std::string path;
  void* handle = nullptr;
  HINSTANCE instance = nullptr;
  DllMainProc dllMain = nullptr;
  LibDescriptionProc libDescription = nullptr;
  LibNumberClassesProc libNumberClasses = nullptr;
  LibClassDescProc libClassDesc = nullptr;
  LibVersionProc libVersion = nullptr;
  std::vector<ClassDesc*> classes;
};
