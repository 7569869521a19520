// Shapes: line objects with no surface. They neither convert to a triangle mesh nor deform, so
// a modifier that wants a mesh lets them pass.
#pragma once

#include <utility>
#include <vector>

#include "host/object.h"

inline constexpr SClass_ID SHAPE_CLASS_ID = 0x40;
inline constexpr Class_ID POLYLINE_SHAPE_CLASS_ID(0x3B71A2E4, 0);

// An open or closed polyline through its points, in the object's own coordinates.
class PolyLineShape : public Object {
 public:
  PolyLineShape() = default;
  explicit PolyLineShape(std::vector<Point3> points, bool closed = false)
      : points(std::move(points)), closed(closed) {}

  SClass_ID SuperClassID() override { return SHAPE_CLASS_ID; }
  Class_ID ClassID() override { return POLYLINE_SHAPE_CLASS_ID; }
  void GetClassName(CStr& s) override { s = CStr("Line"); }
  // Only its own class: there is no surface to make a mesh of.
  int CanConvertToType(Class_ID c) override { return c == ClassID() ? 1 : 0; }

  // Tells the dependents that the geometry changed.
  void SetPoints(std::vector<Point3> p, bool isClosed);
  const std::vector<Point3>& GetPoints() const { return points; }
  bool IsClosed() const { return closed; }
  // The number of line segments: one less than the points, or as many when closed (closing
  // takes at least three points).
  int NumSegments() const;

  // The points and the closed flag; Load refuses a point count the chunk cannot hold.
  IOResult Save(ISave* isave) override;
  IOResult Load(ILoad* iload) override;

 private:
  std::vector<Point3> points;
  bool closed = false;
};
