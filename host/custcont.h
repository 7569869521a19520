// The host's custom controls (spinners, edit fields) and the platform's common controls, which
// a module readies once before it shows any dialog. Until the window layer has these controls
// the calls are only counted, so a module's start-up can be checked.
#pragma once

#include "host/windows.h"

// Readies the host's custom controls for the module whose handle is instance.
void InitCustomControls(HINSTANCE instance);
// Readies the platform's common controls (list views and the like).
void InitCommonControls();

// How often each was called in this process, and the handle of the last InitCustomControls.
int CustomControlsInitCount();
int CommonControlsInitCount();
HINSTANCE LastCustomControlsInstance();
