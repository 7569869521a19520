// The module's exports: what the host asks a module for once it is loaded. Kept in the order
// the host numbers them; the export list (Sarkel.map) names them in the same order.
#include "host/module_exports.h"
#include "plugin/class_descs.h"
#include "plugin/module.h"
#include "resources/resource.h"

extern "C" {

const char* LibDescription() { return GetResString(IDS_LIB_DESCRIPTION); }

int LibNumberClasses() { return 2; }

ClassDesc* LibClassDesc(int i) {
  switch (i) {
    case 0:
      return &bonesObjectDesc;
    case 1:
      return &bonesModifierDesc;
    default:
      return nullptr;
  }
}

ULONG LibVersion() { return kHostVersion; }

}  // extern "C"
