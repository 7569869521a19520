#include "host/custcont.h"

namespace {

int customControlsInits = 0;
int commonControlsInits = 0;
HINSTANCE lastCustomControlsInstance = nullptr;

}  // namespace

void InitCustomControls(HINSTANCE instance) {
  ++customControlsInits;
  lastCustomControlsInstance = instance;
}

void InitCommonControls() { ++commonControlsInits; }

int CustomControlsInitCount() { return customControlsInits; }
int CommonControlsInitCount() { return commonControlsInits; }
HINSTANCE LastCustomControlsInstance() { return lastCustomControlsInstance; }
