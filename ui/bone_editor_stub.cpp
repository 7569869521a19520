/*
 * Centres a modal dialog and ends it, leaving editModifier's bones untouched.
 */
#include "ui/bone_editor_stub.h"

INT_PTR BoneEditorDlgProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG:
      CenterWindow(hWnd, GetParent(hWnd));
      return TRUE;
    case WM_COMMAND:
      // Escape also arrives as IDCANCEL, so EditBones cancels its hold.
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) EndDialog(hWnd, LOWORD(wParam));
      return TRUE;
    default:
      return FALSE;
  }
}
