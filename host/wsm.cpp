/*
 * Keeps a space warp's icon mesh in step with its parameter block through one shared interval:
 * replacing or changing the block empties ivalid, and GetMesh rebuilds only when ivalid does not
 * hold the asked time.
 */
#include "host/wsm.h"

#include "host/paramblock.h"

RefTargetHandle SimpleWSMObject::GetReference(int i) { return i == 0 ? pblock : nullptr; }

void SimpleWSMObject::SetReference(int i, RefTargetHandle target) {
  if (i == 0) {
    pblock = dynamic_cast<IParamBlock*>(target);
    ivalid = NEVER;
  }
}

Animatable* SimpleWSMObject::SubAnim(int i) { return i == 0 ? pblock : nullptr; }

RefResult SimpleWSMObject::NotifyRefChanged(Interval, RefTargetHandle hTarget, PartID&,
                                            RefMessage message) {
  // A parameter changed: the icon must be rebuilt before it is next shown.
  if (message == REFMSG_CHANGE && hTarget == pblock) ivalid = NEVER;
  return REF_SUCCEED;
}

Mesh& SimpleWSMObject::GetMesh(TimeValue t) {
  if (!ivalid.InInterval(t)) BuildMesh(t);
  return mesh;
}

Interval SimpleWSMObject::ObjectValidity(TimeValue t) {
  // The build has to come first, because it is what sets ivalid for t.
  GetMesh(t);
  return ivalid;
}

Box3 SimpleWSMObject::GetLocalBoundBox(TimeValue t) { return GetMesh(t).getBoundingBox(); }
