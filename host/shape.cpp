#include "host/shape.h"

#include <utility>

void PolyLineShape::SetPoints(std::vector<Point3> p, bool isClosed) {
  points = std::move(p);
  closed = isClosed;
  NotifyDependents(FOREVER, PART_GEOM, REFMSG_CHANGE);
}

int PolyLineShape::NumSegments() const {
  const int n = static_cast<int>(points.size());
  if (n < 2) return 0;
  return closed && n > 2 ? n : n - 1;
}
