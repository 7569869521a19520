// Bone records made by hand, for tests that need no scene.
#pragma once

#include "engine/bone_record.h"

// A valid bone from start to end with the default linear curve.
inline BoneRecord Bone(Point3 start, Point3 end, INode* node = nullptr) {
  BoneRecord b;
  b.node = node;
  b.restStart = start;
  b.restEnd = end;
  b.restAxis = end - start;
  b.restLength = Length(b.restAxis);
  b.valid = 1;
  return b;
}
