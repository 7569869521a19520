// What every plug-in module defines for the host, with C linkage so the loader finds them by
// their plain names. The module's entry function is the platform's part; the four Lib functions
// are the host's, in the order the host numbers them.
#pragma once

#include "host/class_id.h"
#include "host/windows.h"

class ClassDesc;

extern "C" {
// The platform calls this after loading the module (DLL_PROCESS_ATTACH), before unloading it
// (DLL_PROCESS_DETACH) and as threads come and go. TRUE lets the load go on.
BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);

// A line describing the module, or none.
const char* LibDescription();
// How many class descriptors LibClassDesc hands out, numbered from 0.
int LibNumberClasses();
// Descriptor i, or none for a number outside 0 .. LibNumberClasses() - 1.
ClassDesc* LibClassDesc(int i);
// The host interface the module was built for: see MakeHostVersion.
ULONG LibVersion();
}

using DllMainProc = decltype(&DllMain);
using LibDescriptionProc = decltype(&LibDescription);
using LibNumberClassesProc = decltype(&LibNumberClasses);
using LibClassDescProc = decltype(&LibClassDesc);
using LibVersionProc = decltype(&LibVersion);

// A host version stamp: the release in the high 16 bits, the interface in the next 8 and the
// revision in the low 8.
constexpr ULONG MakeHostVersion(ULONG release, ULONG iface, ULONG revision) {
  return (release << 16) + (iface << 8) + revision;
}
constexpr ULONG HostVersionRelease(ULONG v) { return v >> 16; }
constexpr ULONG HostVersionInterface(ULONG v) { return (v >> 8) & 0xFF; }
constexpr ULONG HostVersionRevision(ULONG v) { return v & 0xFF; }

// The interface this host offers and its modules are built against.
inline constexpr ULONG kHostRelease = 2000;
inline constexpr ULONG kHostInterface = 5;
inline constexpr ULONG kHostRevision = 0;
inline constexpr ULONG kHostVersion = MakeHostVersion(kHostRelease, kHostInterface, kHostRevision);
static_assert(kHostVersion == 0x07D00500);
