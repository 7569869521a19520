/*
 * Keeps a mesh's vertex and face arrays together with two pieces of derived state: a lazily
 * computed bounding box and a revision number that names the face list. Resizing and setVert mark
 * the box stale, and getBoundingBox rebuilds it on the next request. CopyFrom compares revisions
 * to skip copying faces that have not changed.
 */
#include "host/mesh.h"

#include <atomic>
#include <cstring>

#include "host/parallel.h"

uint64_t Mesh::NextTopology() {
  // One counter for all meshes, so a mesh made where a freed one lay never takes over its
  // revision.
  static std::atomic<uint64_t> last{0};
  // Relaxed order is enough because only the uniqueness of the number matters; it publishes no
  // other data. The first revision is 1.
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

void Mesh::CopyFrom(const Mesh& src, bool vertsToo) {
  if (&src == this) return;
  verts.resize(src.verts.size());
  if (vertsToo && !verts.empty()) {
    const Point3* from = src.verts.data();
    Point3* to = verts.data();
    // Large copies are memory-bound on one core; a few cores move them faster.
    ParallelFor(static_cast<int>(verts.size()), 1 << 16, [from, to](int begin, int end) {
      std::memcpy(to + begin, from + begin, sizeof(Point3) * static_cast<size_t>(end - begin));
    });
  }
  // The count comparison also catches a face vector resized directly, without a new revision.
  if (topology != src.topology || faces.size() != src.faces.size()) {
    faces = src.faces;
    topology = src.topology;
  }
  vertSel = src.vertSel;
  dispFlags = src.dispFlags;
  bounds = src.bounds;
  boundsValid = src.boundsValid;
}

bool Mesh::setNumVerts(int n, int keep, int synchSel) {
  if (n < 0) n = 0;
  if (keep == 0)
    verts.assign(static_cast<size_t>(n), Point3());
  else
    verts.resize(static_cast<size_t>(n));
  // With synchSel 0 the selection keeps its old size, and the hit test then treats every vertex as
  // unselected if the sizes differ.
  if (synchSel != 0) vertSel.SetSize(n, keep);
  boundsValid = false;
  return true;
}

bool Mesh::setNumFaces(int n, int keep, int) {
  if (n < 0) n = 0;
  // This revision is taken before the caller fills in the faces, so writing them afterwards calls
  // for another InvalidateTopologyCache.
  InvalidateTopologyCache();
  if (keep == 0)
    faces.assign(static_cast<size_t>(n), Face());
  else
    faces.resize(static_cast<size_t>(n));
  return true;
}

void Mesh::setVert(int i, const Point3& p) {
  if (i >= 0 && i < getNumVerts()) verts[static_cast<size_t>(i)] = p;
  boundsValid = false;
}

Point3 Mesh::getVert(int i) const {
  if (i < 0 || i >= getNumVerts()) return Point3();
  return verts[static_cast<size_t>(i)];
}

Box3 Mesh::getBoundingBox() {
  if (!boundsValid) {
    bounds.Init();
    for (const Point3& p : verts) bounds += p;
    boundsValid = true;
  }
  return bounds;
}
