// How a module's instance handle leads to its resources. A module's handle is the base address
// at which it is mapped, so the module and the loader reach the same handle from any address
// inside it. The module's generated resource table registers itself under that handle while
// the module's static objects are built, and unregisters as they go; every resource call of
// the platform (LoadStringA and the window layer's) looks the table up here.
#pragma once

#include "host/windows.h"

struct HostResourceTable;

// The handle of the module mapped at address (an executable counts as a module too), or none
// when no loaded object holds it.
HINSTANCE ModuleHandleOf(const void* address);

// Makes table the resources of instance, replacing what it had. Nothing for a null instance.
void RegisterModuleResources(HINSTANCE instance, const HostResourceTable* table);
// Forgets instance's resources, when they are still table (a newer registration stays).
void UnregisterModuleResources(HINSTANCE instance, const HostResourceTable* table);
// The resources of instance, or none.
const HostResourceTable* FindModuleResources(HINSTANCE instance);
