#include "host/ik_control.h"

void IKChainControl::EnumIKParams(IKEnumCallback& callback) {
  for (int i = 0; i < IKDofParams::kAxes; ++i) callback.proc(this, i);
}

BOOL IKChainControl::GetIKDofParams(TimeValue t, const Matrix3& parentTM, IKDofParams& dof, BOOL) {
  Interval valid = FOREVER;
  const Matrix3 world = GetLocalTM(t, valid) * parentTM;
  const Point3 pivot = world.GetTrans();
  // The local rotation turns about the parent's axes, so those are the joint's axes in the world.
  for (int i = 0; i < IKDofParams::kAxes; ++i) {
    IKDofAxis& r = dof.rotation[i];
    r.active = TRUE;
    r.axis = Normalize(parentTM.GetRow(i));
    r.pivot = pivot;
    r.limited = FALSE;
    dof.position[i].active = FALSE;
  }
  dof.endEffector = endEffector;
  dof.endEffectorPos = pivot;
  return TRUE;
}
