// The mesh's vertex hit test, through a graphics window's transform and camera.
#include "host/mesh.h"
#include "host/viewport.h"

int Mesh::SubObjectHitTest(GraphicsWindow* gw, Material* /*ma*/, HitRegion* region, DWORD flags,
                           SubObjHitList& hits, int /*numMat*/) {
  // These early returns leave gw's hit code as it was; a completed test sets it either way.
  if (!gw || !region) return FALSE;
  if (!(flags & SUBHIT_VERTS)) return FALSE;  // only vertices are tested
  const bool bySelection = (flags & (SUBHIT_SELONLY | SUBHIT_UNSELONLY)) != 0;
  // A selection of another size counts as empty: SUBHIT_SELONLY then finds nothing and
  // SUBHIT_UNSELONLY tests every vertex. It also keeps vertSel from being indexed past its end.
  const bool sized = vertSel.GetSize() == getNumVerts();
  const PixelProjector project(*gw);
  const HitRegion r = *region;
  const int n = getNumVerts();
  bool any = false;
  for (int i = 0; i < n; ++i) {
    if (bySelection) {
      const bool selected = sized && vertSel[i];
      // With both selection flags set, each vertex fails one of the two checks and nothing is hit.
      if ((flags & SUBHIT_SELONLY) && !selected) continue;
      if ((flags & SUBHIT_UNSELONLY) && selected) continue;
    }
    float x = 0, y = 0;
    if (!project(verts[static_cast<size_t>(i)], &x, &y)) continue;
    DWORD dist = 0;
    if (!PixelInHitRegion(r, x, y, &dist)) continue;
    hits.AddHit(dist, i);
    any = true;
    if (flags & SUBHIT_ABORTONHIT) break;
  }
  gw->setHitCode(any ? TRUE : FALSE);
  return any ? TRUE : FALSE;
}
