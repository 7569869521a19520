/*
 * Registers the control window classes through winsys and keeps process-wide call counts and the
 * latest module handle for the getters at the end.
 */
#include "host/custcont.h"

#include "host/window/window_system.h"

namespace {

// Counts of calls, not of registrations: a repeated call still adds one.
int customControlsInits = 0;
int commonControlsInits = 0;
HINSTANCE lastCustomControlsInstance = nullptr;

}  // namespace

void InitCustomControls(HINSTANCE instance) {
  ++customControlsInits;
  lastCustomControlsInstance = instance;
  winsys::RegisterCustomControlClasses();
}

void InitCommonControls() {
  ++commonControlsInits;
  winsys::FindClass("Static");  // the standard classes first
  winsys::RegisterCommonControlClasses();
}

int CustomControlsInitCount() { return customControlsInits; }
int CommonControlsInitCount() { return commonControlsInits; }
HINSTANCE LastCustomControlsInstance() { return lastCustomControlsInstance; }
