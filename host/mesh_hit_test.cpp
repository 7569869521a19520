// The mesh's vertex hit test, through a graphics window's transform and camera.
#include "host/mesh.h"
#include "host/viewport.h"

int Mesh::SubObjectHitTest(GraphicsWindow* gw, Material* /*ma*/, HitRegion* region, DWORD flags,
                           SubObjHitList& hits, int /*numMat*/) {
  if (!gw || !region) return FALSE;
  if (!(flags & SUBHIT_VERTS)) return FALSE;  // only vertices are tested
  const bool sized = vertSel.GetSize() == getNumVerts();
  bool any = false;
  for (int i = 0; i < getNumVerts(); ++i) {
    const bool selected = sized && vertSel[i];
    if ((flags & SUBHIT_SELONLY) && !selected) continue;
    if ((flags & SUBHIT_UNSELONLY) && selected) continue;
    float x = 0, y = 0;
    if (!gw->TransformToPixel(verts[static_cast<size_t>(i)], &x, &y, nullptr)) continue;
    DWORD dist = 0;
    if (!PixelInHitRegion(*region, x, y, &dist)) continue;
    hits.AddHit(dist, i);
    any = true;
    if (flags & SUBHIT_ABORTONHIT) break;
  }
  gw->setHitCode(any ? TRUE : FALSE);
  return any ? TRUE : FALSE;
}
