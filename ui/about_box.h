// The About box: dialog 102, the module's version label and its rich-text page, streamed from
// the module's "AboutText" resource of type "RTF" into the rich edit control.
#pragma once

#include "host/richedit.h"

// The bytes still to stream: next up to end, both inside the locked resource. Module-wide,
// cleared each time the box is asked for.
struct AboutTextRange {
  const BYTE* next = nullptr;
  const BYTE* end = nullptr;
};
extern AboutTextRange aboutTextRange;

// Runs the box modally over parent. Nothing at all, and nothing reported, when instance has no
// about page or the dialog cannot be made.
void ShowAboutBox(HINSTANCE instance, HWND parent);
// Dialog 102's procedure.
INT_PTR AboutDlgProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
// The rich edit control's stream callback: delivers up to cb bytes of the range that cookie
// points at and moves past them; 0 bytes once it is used up, which ends the stream.
DWORD StreamAboutText(DWORD_PTR cookie, LPBYTE buffer, LONG cb, LONG* pcb);
