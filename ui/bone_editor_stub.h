// Dialog 103, the Bone Editor, as far as the panel's Edit Bones needs it: OK and Cancel end it
// with their ids. The list of bones and the curve editor come with the editor itself.
#pragma once

#include "host/win.h"

INT_PTR BoneEditorDlgProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
