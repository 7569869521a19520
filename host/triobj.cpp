#include "host/triobj.h"

TriObject* CreateNewTriObject() { return new TriObject(); }

TriObject* CopyTriObject(TriObject* src) {
  if (src == nullptr) return nullptr;
  TriObject* copy = CreateNewTriObject();
  copy->mesh = src->mesh;
  for (int c = 0; c < NUM_OBJ_CHANS; ++c) copy->SetChannelValidity(c, src->ChannelValidity(0, c));
  return copy;
}
