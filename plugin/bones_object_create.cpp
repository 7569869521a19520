// The creation callback shared by every BonesObject.
#include <type_traits>

#include "host/viewport.h"
#include "plugin/bones_object.h"
#include "plugin/module.h"

// Nothing to destroy, so no destruction is registered for it.
static_assert(std::is_trivially_destructible_v<BonesObjectCreateCallback>);
[[gnu::init_priority(kCreateCallbackOrder)]] BonesObjectCreateCallback bonesObjectCreateCallback;

int BonesObjectCreateCallback::proc(ViewExp* vpt, int msg, int point, int /*flags*/, IPoint2 m,
                                    Matrix3& mat) {
  if (msg == MOUSE_ABORT) return CREATE_ABORT;
  if (msg != MOUSE_POINT && msg != MOUSE_MOVE) return CREATE_CONTINUE;
  if (point != 0 && point != 1) return CREATE_CONTINUE;
  // Without a viewport there is no plane to place on; the matrix stays as the host gave it.
  if (vpt != nullptr) mat.SetTrans(vpt->GetPointOnCP(m));
  if (point == 0) return CREATE_CONTINUE;
  if (msg == MOUSE_POINT) return CREATE_STOP;
  // The host places the node by the matrix; the notification has the viewports show it there.
  if (targetObject != nullptr)
    targetObject->NotifyDependents(FOREVER, PART_GEOM, REFMSG_CHANGE, NOTIFY_ALL, TRUE, nullptr);
  return CREATE_CONTINUE;
}
