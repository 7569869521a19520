#include "host/mesh.h"

bool Mesh::setNumVerts(int n, int keep, int synchSel) {
  if (n < 0) n = 0;
  if (keep == 0)
    verts.assign(static_cast<size_t>(n), Point3());
  else
    verts.resize(static_cast<size_t>(n));
  if (synchSel != 0) vertSel.SetSize(n, keep);
  boundsValid = false;
  return true;
}

bool Mesh::setNumFaces(int n, int keep, int) {
  if (n < 0) n = 0;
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
