// The rich edit control ("RICHEDIT", registered by LoadLibraryA("RICHED32.DLL")): it keeps the
// formatted text streamed into it, as bytes, for the front end to render; read-only here, as
// modules use it to show a page.
#pragma once

#include "host/win.h"

inline constexpr const char* RICHEDIT_CLASSA = "RICHEDIT";

inline constexpr UINT EM_EXLIMITTEXT = WM_USER + 53;
inline constexpr UINT EM_STREAMIN = WM_USER + 73;
inline constexpr UINT EM_STREAMOUT = WM_USER + 74;

// Stream formats.
inline constexpr WPARAM SF_TEXT = 0x0001;
inline constexpr WPARAM SF_RTF = 0x0002;

// The stream callback: copies at most cb bytes into buffer and sets *pcb to the count; a
// count of 0 ends the stream, a nonzero answer aborts it (kept in dwError).
using EDITSTREAMCALLBACK = DWORD (*)(DWORD_PTR cookie, LPBYTE buffer, LONG cb, LONG* pcb);

struct EDITSTREAM {
  DWORD_PTR dwCookie = 0;
  DWORD dwError = 0;
  EDITSTREAMCALLBACK pfnCallback = nullptr;
};

// Most bytes a rich edit control keeps; a longer stream is cut there.
inline constexpr LONG kRichEditMaxBytes = 1 << 20;
