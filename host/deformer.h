// Deformer: what a deforming modifier hands the host to move an object's points.
#pragma once

#include "host/point3.h"

class Deformer {
 public:
  virtual ~Deformer() = default;
  // The new position of point i, which is at p now.
  virtual Point3 Map(int i, Point3 p) = 0;
  // Maps points first to first + count - 1, held in points[0 .. count - 1], in place. Every
  // point must get exactly what Map gives it; a deformer overrides this only to do the same
  // work faster. The host may call it from several threads at once on disjoint ranges, so it
  // must only read shared state.
  virtual void MapPoints(int first, int count, Point3* points) {
    for (int k = 0; k < count; ++k) points[k] = Map(first + k, points[k]);
  }
};
