/*
 * Edits a polyline and moves it to and from a scene file as two chunks, the points and the closed
 * flag, which Load takes in either order; Load sets the members directly and, unlike SetPoints,
 * notifies no dependents itself.
 */
#include "host/shape.h"

#include <utility>

#include "host/ioapi.h"

void PolyLineShape::SetPoints(std::vector<Point3> p, bool isClosed) {
  points = std::move(p);
  closed = isClosed;
  NotifyDependents(FOREVER, PART_GEOM, REFMSG_CHANGE);
}

int PolyLineShape::NumSegments() const {
  const int n = static_cast<int>(points.size());
  if (n < 2) return 0;
  // Three points make 3 segments closed and 2 open; two points make 1 either way, since a closing
  // segment would only retrace the first.
  return closed && n > 2 ? n : n - 1;
}

namespace {

constexpr USHORT kLinePointsChunk = 0x0500;
constexpr USHORT kLineClosedChunk = 0x0510;

}  // namespace

IOResult PolyLineShape::Save(ISave* isave) {
  bool ok = isave->BeginChunk(kLinePointsChunk) == IO_OK;
  ok = ok && WriteValue(isave, static_cast<uint32_t>(points.size())) == IO_OK;
  for (const Point3& p : points) {
    const float f[3] = {p.x, p.y, p.z};
    ok = ok && WriteValue(isave, f) == IO_OK;
  }
  // EndChunk stands before ok so that a failed write cannot skip it; ok then carries that failure
  // on.
  ok = isave->EndChunk() == IO_OK && ok;
  const uint8_t isClosed = closed ? 1 : 0;
  ok = ok && WriteChunk(isave, kLineClosedChunk, &isClosed, 1) == IO_OK;
  return ok ? IO_OK : IO_ERROR;
}

IOResult PolyLineShape::Load(ILoad* iload) {
  IOResult r;
  while ((r = iload->OpenChunk()) == IO_OK) {
    if (iload->CurChunkID() == kLinePointsChunk) {
      uint32_t count = 0;
      // Checked at 12 bytes a point before assign allocates anything.
      if (!ReadCount(iload, count, 3 * sizeof(float), "line point")) return IO_ERROR;
      points.assign(count, Point3());
      for (size_t i = 0; i < points.size(); ++i) {
        float f[3];
        if (!ReadFiniteFloats(iload, f, 3, "line point " + std::to_string(i))) return IO_ERROR;
        points[i] = Point3(f[0], f[1], f[2]);
      }
    } else if (iload->CurChunkID() == kLineClosedChunk) {
      uint8_t isClosed = 0;
      if (!ReadValue(iload, isClosed)) {
        iload->SetError("line closed flag is cut short");
        return IO_ERROR;
      }
      closed = isClosed != 0;
    }
    iload->CloseChunk();
  }
  // The loop also stops when the chunks run out, which is the normal end; only IO_ERROR fails the
  // load.
  return r == IO_ERROR ? IO_ERROR : IO_OK;
}
