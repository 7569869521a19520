// The Bone Editor: dialog 103, run modally by the panel's Edit Bones inside the panel's hold. It
// lists editModifier's valid bones with their curves, opens the curve editor on a copy of the
// selected bone's curve, resets every curve to the default and applies the curves to the
// viewports. Changes go straight into editModifier's bones; Cancel is the panel's to undo.
#pragma once

#include "host/win.h"

// The dialog procedure of template 103; no creation parameter. Ends with 1 (OK) or 2 (Cancel).
// A row's item data is its bone's index in editModifier's bone array.
INT_PTR BoneEditorDlgProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
