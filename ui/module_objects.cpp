#include "ui/module_objects.h"

#include <type_traits>

#include "plugin/module.h"

// A static object's destruction is registered with the process's exit list (the same list
// atexit feeds) as soon as it is built, so it runs when the library is detached, in reverse
// order of registration. The mode and the dialog procedure have nothing to destroy.
static_assert(std::is_trivially_destructible_v<EditVertexMode> &&
              std::is_trivially_destructible_v<BonesDlgProc>);

[[gnu::init_priority(kEditVertexMouseProcOrder)]] EditVertexMouseProc editVertexMouseProc;
[[gnu::init_priority(kEditVertexModeOrder)]] EditVertexMode editVertexMode;
[[gnu::init_priority(kBonesDlgProcOrder)]] BonesDlgProc bonesDlgProc;
