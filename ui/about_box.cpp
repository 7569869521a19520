/*
 * Shows the About dialog and fills its rich edit control from an RTF resource. ShowAboutBox locks
 * the resource and records its bounds in aboutTextRange before opening the dialog; WM_INITDIALOG
 * then gives the control that range's address, and the control pulls the text through
 * StreamAboutText. Reading moves the shared range forward, so it has to be set anew before each
 * showing.
 */
#include "ui/about_box.h"

#include <cstring>

#include "resources/resource.h"

AboutTextRange aboutTextRange;

namespace {

constexpr const char* kVersionText = "Version: Aug 30 1998";

}  // namespace

void ShowAboutBox(HINSTANCE instance, HWND parent) {
  aboutTextRange = AboutTextRange();
  HRSRC found = FindResourceA(instance, "AboutText", "RTF");
  HGLOBAL loaded = found != nullptr ? LoadResource(instance, found) : nullptr;
  const auto* bytes = static_cast<const BYTE*>(loaded != nullptr ? LockResource(loaded) : nullptr);
  if (bytes == nullptr) return;
  aboutTextRange.next = bytes;
  aboutTextRange.end = bytes + SizeofResource(instance, found);
  // Registers the rich edit class; it stays loaded, as the page may be shown again.
  LoadLibraryA("RICHED32.DLL");
  // The library load has to come first: a dialog isn't created when the window class of one of its
  // controls is unregistered.
  DialogBoxParamA(instance, MAKEINTRESOURCE(IDD_ABOUT), parent, AboutDlgProc, 0);
}

INT_PTR AboutDlgProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG: {
      SendDlgItemMessageA(hWnd, IDC_VERSION_LABEL, WM_SETTEXT, 0,
                          reinterpret_cast<LPARAM>(kVersionText));
      CenterWindow(hWnd, GetParent(hWnd));
      EDITSTREAM stream;
      stream.dwCookie = reinterpret_cast<DWORD_PTR>(&aboutTextRange);
      stream.dwError = 0;
      stream.pfnCallback = StreamAboutText;
      SendDlgItemMessageA(hWnd, IDC_ABOUT_TEXT, EM_STREAMIN, SF_RTF,
                          reinterpret_cast<LPARAM>(&stream));
      return TRUE;
    }
    case WM_COMMAND:
      // Close, and the close box or Escape alike.
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) EndDialog(hWnd, 1);
      return TRUE;
    default:
      return FALSE;
  }
}

DWORD StreamAboutText(DWORD_PTR cookie, LPBYTE buffer, LONG cb, LONG* pcb) {
  auto* range = reinterpret_cast<AboutTextRange*>(cookie);
  LONG count = 0;
  if (range != nullptr && range->next != nullptr && buffer != nullptr && cb > 0) {
    const auto left = range->end - range->next;
    // With 5000 bytes left and cb at 4096, successive calls deliver 4096, 904 and then 0.
    count = static_cast<LONG>(left < cb ? left : cb);
    std::memcpy(buffer, range->next, static_cast<size_t>(count));
    range->next += count;
  }
  if (pcb != nullptr) *pcb = count;
  return 0;
}
