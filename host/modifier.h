// Modifiers: operations the host runs on an object as it flows up a node's evaluation.
#pragma once

#include "host/object.h"
#include "host/ref.h"

class INode;

class Modifier : public ReferenceTarget {
 public:
  RefResult NotifyRefChanged(Interval, RefTargetHandle, PartID&, RefMessage) override {
    return REF_SUCCEED;
  }
};

// A world-space modifier made by a space-warp object for one bound node. The base keeps its
// first three references: 0 the space-warp object, 1 the bound node, 2 the parameter block.
class SimpleWSMMod : public Modifier {
 public:
  enum { kRefObject = 0, kRefNode = 1, kRefParamBlock = 2, kNumBaseRefs = 3 };

  SClass_ID SuperClassID() override { return WSM_CLASS_ID; }
  int NumRefs() override { return kNumBaseRefs; }
  RefTargetHandle GetReference(int i) override;
  void SetReference(int i, RefTargetHandle target) override;

  ReferenceTarget* obRef = nullptr;
  INode* nodeRef = nullptr;
  ReferenceTarget* pblock = nullptr;
};
