// The module's entry and strings. The entry function stores moduleInstance, through which every
// resource of the module is found, and readies the controls its dialogs use; GetResString loads
// the module's strings into one shared buffer.
#pragma once

#include "host/module_exports.h"
#include "host/windows.h"

// The module's own handle; none until the entry function first runs.
extern HINSTANCE moduleInstance;

// String id of the module's string table, or none before the entry has run and for an id with
// no (or an empty) string. Every call reuses one 256-character buffer: a caller that keeps the
// text copies it before the next call.
const char* GetResString(int id);

// Module-wide objects are built while the library is attached, before the entry function's
// first call, in this order whichever source file defines them; each definition carries
// [[gnu::init_priority(its order)]]. Destructions registered while they are built run in
// reverse when the library is detached.
enum ModuleObjectOrder : int {
  kModifierDescOrder = 1000,
  kObjectDescOrder,
  kCreateCallbackOrder,
  kEditVertexMouseProcOrder,
  kEditVertexModeOrder,
  kBonesDlgProcOrder,
};
