// The platform's basic types and the calls the module makes on the platform itself, as a
// module written for it spells them. Only what this system uses.
#pragma once

#include <cstdint>

using BOOL = int;
using DWORD = uint32_t;
using UINT = unsigned int;
using LPVOID = void*;
using LPSTR = char*;

// A loaded module's instance handle: where the platform finds the module's resources.
struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;
using HMODULE = HINSTANCE;

// Reasons the platform gives a module's entry function.
inline constexpr DWORD DLL_PROCESS_DETACH = 0;
inline constexpr DWORD DLL_PROCESS_ATTACH = 1;
inline constexpr DWORD DLL_THREAD_ATTACH = 2;
inline constexpr DWORD DLL_THREAD_DETACH = 3;

// Copies string id of instance's string table into buffer, cut to bufferMax - 1 characters
// and terminated. Answers the number of characters copied: 0 when the module has no such
// string, the string is empty, or the module has no resources.
int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int bufferMax);
