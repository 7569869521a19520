// The platform's basic types and the calls the module makes on the platform itself, as a
// module written for it spells them. Only what this system uses. The window layer's calls are
// in host/win.h.
#pragma once

#include <cstdint>

using BOOL = int;
inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using UINT = unsigned int;
using LONG = int32_t;
using ULONG = uint32_t;
using ATOM = WORD;
using INT_PTR = intptr_t;
using UINT_PTR = uintptr_t;
using LONG_PTR = intptr_t;
using ULONG_PTR = uintptr_t;
using DWORD_PTR = uintptr_t;
using LPVOID = void*;
using LPSTR = char*;
using LPCSTR = const char*;
using LPBYTE = BYTE*;
using WPARAM = UINT_PTR;
using LPARAM = LONG_PTR;
using LRESULT = LONG_PTR;
using COLORREF = DWORD;

// Handles are opaque: the platform keeps a table of what each names and checks every handle it
// is given against it, so a stale or made-up handle is refused rather than followed.
struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;  // a loaded module's handle: where its resources are found
using HMODULE = HINSTANCE;
struct HWND__;
using HWND = HWND__*;
struct HMENU__;
using HMENU = HMENU__*;
struct HCURSOR__;
using HCURSOR = HCURSOR__*;
using HICON = HCURSOR;
struct HDC__;
using HDC = HDC__*;
// Drawing objects: any of them passes as an HGDIOBJ.
using HGDIOBJ = void*;
struct HPEN__;
using HPEN = HPEN__*;
struct HBRUSH__;
using HBRUSH = HBRUSH__*;
struct HRGN__;
using HRGN = HRGN__*;
struct HFONT__;
using HFONT = HFONT__*;
struct HRSRC__;
using HRSRC = HRSRC__*;
using HGLOBAL = void*;

struct POINT {
  LONG x = 0;
  LONG y = 0;
};
struct SIZE {
  LONG cx = 0;
  LONG cy = 0;
};
// Right and bottom are exclusive.
struct RECT {
  LONG left = 0;
  LONG top = 0;
  LONG right = 0;
  LONG bottom = 0;
};
using LPPOINT = POINT*;
using LPRECT = RECT*;

constexpr WORD LOWORD(DWORD_PTR l) { return static_cast<WORD>(l & 0xFFFF); }
constexpr WORD HIWORD(DWORD_PTR l) { return static_cast<WORD>((l >> 16) & 0xFFFF); }
constexpr DWORD MAKELONG(WORD lo, WORD hi) { return DWORD(lo) | (DWORD(hi) << 16); }
constexpr WPARAM MAKEWPARAM(WORD lo, WORD hi) { return MAKELONG(lo, hi); }
constexpr LPARAM MAKELPARAM(WORD lo, WORD hi) { return static_cast<LPARAM>(MAKELONG(lo, hi)); }
constexpr LRESULT MAKELRESULT(WORD lo, WORD hi) { return static_cast<LRESULT>(MAKELONG(lo, hi)); }
// Mouse positions travel as signed 16-bit pixels in the two words of lParam.
constexpr int GET_X_LPARAM(LPARAM l) { return static_cast<int16_t>(LOWORD(l)); }
constexpr int GET_Y_LPARAM(LPARAM l) { return static_cast<int16_t>(HIWORD(l)); }

constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
  return COLORREF(r) | (COLORREF(g) << 8) | (COLORREF(b) << 16);
}
constexpr BYTE GetRValue(COLORREF c) { return static_cast<BYTE>(c & 0xFF); }
constexpr BYTE GetGValue(COLORREF c) { return static_cast<BYTE>((c >> 8) & 0xFF); }
constexpr BYTE GetBValue(COLORREF c) { return static_cast<BYTE>((c >> 16) & 0xFF); }

// Numeric resource ids travel disguised as pointers below 0x10000.
inline LPSTR MAKEINTRESOURCEA(int id) {
  return reinterpret_cast<LPSTR>(static_cast<uintptr_t>(static_cast<WORD>(id)));
}
inline LPSTR MAKEINTRESOURCE(int id) { return MAKEINTRESOURCEA(id); }
inline bool IS_INTRESOURCE(const void* p) { return reinterpret_cast<uintptr_t>(p) <= 0xFFFF; }
// A numeric resource id as a constant: it converts to the disguised pointer where a name is
// taken, and needs no code to run before it can be used (as in a module's static objects).
struct IntResource {
  WORD id;
  operator LPCSTR() const { return MAKEINTRESOURCEA(id); }  // NOLINT: converts like the pointer
};

// Reasons the platform gives a module's entry function.
inline constexpr DWORD DLL_PROCESS_DETACH = 0;
inline constexpr DWORD DLL_PROCESS_ATTACH = 1;
inline constexpr DWORD DLL_THREAD_ATTACH = 2;
inline constexpr DWORD DLL_THREAD_DETACH = 3;

// Copies string id of instance's string table into buffer, cut to bufferMax - 1 characters
// and terminated. Answers the number of characters copied: 0 when the module has no such
// string, the string is empty, or the module has no resources.
int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int bufferMax);
inline int LoadString(HINSTANCE instance, UINT id, LPSTR buffer, int bufferMax) {
  return LoadStringA(instance, id, buffer, bufferMax);
}

// A module's resources, found through its instance handle. Names and types are texts or
// MAKEINTRESOURCE numbers ("#123" stands for 123); texts match without regard to case.
// FindResourceA answers the resource's handle, or none when instance has no table or no such
// resource. LoadResource answers the resource's bytes as a handle and LockResource the address
// of those bytes (they stay mapped while the module is loaded); SizeofResource their count.
// A handle that instance's table did not hand out gives none (or 0).
HRSRC FindResourceA(HMODULE instance, LPCSTR name, LPCSTR type);
HGLOBAL LoadResource(HMODULE instance, HRSRC resource);
LPVOID LockResource(HGLOBAL data);
DWORD SizeofResource(HMODULE instance, HRSRC resource);
inline HRSRC FindResource(HMODULE instance, LPCSTR name, LPCSTR type) {
  return FindResourceA(instance, name, type);
}

// The platform's own libraries, which modules load by name. Only the rich edit library
// ("RICHED32.DLL", registering the "RICHEDIT" window class) and the common controls
// ("COMCTL32.DLL") are known; any other name answers none. They stay loaded for the process;
// FreeLibrary answers TRUE for their handles and FALSE for anything else.
HMODULE LoadLibraryA(LPCSTR name);
BOOL FreeLibrary(HMODULE module);
inline HMODULE LoadLibrary(LPCSTR name) { return LoadLibraryA(name); }
