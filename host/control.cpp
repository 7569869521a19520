#include "host/control.h"

Matrix3 PRSControl::GetLocalTM(TimeValue t, Interval& valid) {
  Point3 p = position.Value(t, valid);
  Quat q = rotation.Value(t, valid);
  Point3 s = scale.Value(t, valid);
  return ComposeMatrix(p, q, s);
}

void PRSControl::SetLocalTM(TimeValue t, const Matrix3& local) {
  Point3 p, s;
  Quat q;
  DecomposeMatrix(local, p, q, s);
  position.SetKey(t, p);
  rotation.SetKey(t, q);
  scale.SetKey(t, s);
  Changed();
}

void PRSControl::SetPositionKey(TimeValue t, const Point3& p) {
  position.SetKey(t, p);
  Changed();
}

void PRSControl::SetRotationKey(TimeValue t, const Quat& q) {
  rotation.SetKey(t, q);
  Changed();
}

void PRSControl::SetScaleKey(TimeValue t, const Point3& s) {
  scale.SetKey(t, s);
  Changed();
}

void PRSControl::Changed() { NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE); }
