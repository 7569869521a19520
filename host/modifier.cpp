#include "host/modifier.h"

#include "host/inode.h"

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
      nodeRef = dynamic_cast<INode*>(target);
      break;
    case kRefParamBlock:
      pblock = target;
      break;
    default:
      break;
  }
}
