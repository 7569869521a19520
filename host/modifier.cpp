/*
 * Supplies the default parameter dimension and the base behaviour of world-space modifiers:
 * storing three references and running an object's points through the subclass's deformer.
 */
#include "host/modifier.h"

#include "host/inode.h"
#include "host/paramblock.h"

namespace {
ParamDimension identityDim;
}  // namespace

// The address is a compile-time constant, so the pointer is already set when static initializers
// in other files read it.
ParamDimension* defaultDim = &identityDim;

RefTargetHandle SimpleWSMMod::GetReference(int i) {
  switch (i) {
    case kRefObject:
      return obRef;
    case kRefNode:
      return nodeRef;
    case kRefParamBlock:
      return pblock;
    default:
      return nullptr;
  }
}

void SimpleWSMMod::SetReference(int i, RefTargetHandle target) {
  switch (i) {
    case kRefObject:
      obRef = target;
      break;
    case kRefNode:
      // A target of another type is stored as null, as is a null target.
      nodeRef = dynamic_cast<INode*>(target);
      break;
    case kRefParamBlock:
      pblock = dynamic_cast<IParamBlock*>(target);
      break;
    default:
      break;
  }
}

Animatable* SimpleWSMMod::SubAnim(int i) { return i == 0 ? pblock : nullptr; }

void SimpleWSMMod::ModifyObject(TimeValue t, ModContext& mc, ObjectState* os, INode*) {
  if (os == nullptr || os->obj == nullptr || !os->obj->IsDeformable()) return;
  // The object already is in world space, so the deformer needs no transform of its own.
  Matrix3 id(true);
  // Both matrix arguments are the same object, so a deformer writing through one changes the
  // other. The returned deformer must stay alive until Deform is done.
  Deformer& d = GetDeformer(t, mc, id, id);
  os->obj->Deform(&d, TRUE);
  os->obj->UpdateValidity(GEOM_CHAN_NUM, GetValidity(t));
}
