// The two class descriptors through which the host learns the module's classes and makes their
// instances. Both are module-wide single instances and hold no data; names come from the
// module's string table at the moment they are asked for.
#pragma once

#include "host/classdesc.h"

class BonesModifierDesc : public ClassDesc {
 public:
  BonesModifierDesc();

  // Not offered for creation: the space warp makes one for every binding.
  int IsPublic() override { return 0; }
  // A new BonesModifier for loading (no object, no node), or none without memory.
  void* Create(BOOL loading = FALSE) override;
  const char* ClassName() override;
  SClass_ID SuperClassID() override;
  Class_ID ClassID() override;
  const char* Category() override;
  void ResetClassParams(BOOL /*fileReset*/ = FALSE) override {}
};

class BonesObjectDesc : public ClassDesc {
 public:
  BonesObjectDesc();

  int IsPublic() override { return 1; }
  // A new BonesObject, or none without memory.
  void* Create(BOOL loading = FALSE) override;
  const char* ClassName() override;
  SClass_ID SuperClassID() override;
  Class_ID ClassID() override;
  const char* Category() override;
  void ResetClassParams(BOOL /*fileReset*/ = FALSE) override {}
};

extern BonesModifierDesc bonesModifierDesc;
extern BonesObjectDesc bonesObjectDesc;
