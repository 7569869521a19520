// Mesh: vertices, triangular faces, a vertex selection and display flags.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/bitarray.h"
#include "host/box3.h"
#include "host/point3.h"

using DWORD = uint32_t;
using MtlID = uint16_t;

class GraphicsWindow;
class Material;
class SubObjHitList;
struct HitRegion;

// Edge-visibility bits of a face: edge a runs v0-v1, b v1-v2, c v2-v0.
inline constexpr DWORD EDGE_A = 1;
inline constexpr DWORD EDGE_B = 2;
inline constexpr DWORD EDGE_C = 4;
inline constexpr DWORD EDGE_ALL = EDGE_A | EDGE_B | EDGE_C;

// Display flags: while both are set the vertices are drawn as ticks and the selected ones
// highlighted.
inline constexpr DWORD DISP_VERTTICKS = 1;
inline constexpr DWORD DISP_SELVERTS = 1024;

class Face {
 public:
  DWORD v[3] = {0, 0, 0};
  DWORD smGroup = 0;
  DWORD flags = 0;  // edge visibility in the low three bits
  MtlID matID = 0;

  void setVerts(int a, int b, int c) {
    v[0] = static_cast<DWORD>(a);
    v[1] = static_cast<DWORD>(b);
    v[2] = static_cast<DWORD>(c);
  }
  void setSmGroup(DWORD group) { smGroup = group; }
  void setMatID(MtlID id) { matID = id; }
  // Each argument nonzero makes that edge visible.
  void setEdgeVisFlags(int va, int vb, int vc) {
    flags = (flags & ~EDGE_ALL) | (va ? EDGE_A : 0) | (vb ? EDGE_B : 0) | (vc ? EDGE_C : 0);
  }
  // Edges 0 to 2; any other index reads hidden (and never shifts past the word).
  bool getEdgeVis(int edge) const {
    return edge >= 0 && edge < 3 && (flags & (DWORD{1} << edge)) != 0;
  }
  bool operator==(const Face& o) const {
    return v[0] == o.v[0] && v[1] == o.v[1] && v[2] == o.v[2] && smGroup == o.smGroup &&
           flags == o.flags && matID == o.matID;
  }
};

class Mesh {
 public:
  std::vector<Point3> verts;
  std::vector<Face> faces;
  BitArray vertSel;
  DWORD dispFlags = 0;

  Mesh() = default;
  // Construction, destruction and assignment copy everything: vertices, faces, selection, flags
  // (and the topology revision, below).
  Mesh(const Mesh&) = default;
  Mesh& operator=(const Mesh&) = default;
  Mesh(Mesh&&) = default;
  Mesh& operator=(Mesh&&) = default;

  // What *this = src leaves, for a mesh copied again and again from one that changes only its
  // vertices: the storage already held is reused, and the faces are copied only when src's
  // topology revision is not this mesh's. The vertices are copied over the worker threads,
  // unless vertsToo is false: then the caller has copied them already.
  void CopyFrom(const Mesh& src, bool vertsToo = true);
  // Names the faces as they are. A new mesh has a revision no other mesh has had; setNumFaces
  // and InvalidateTopologyCache move it on; a copy takes its source's. So two meshes with one
  // revision hold the same faces as long as whoever writes faces in place calls
  // InvalidateTopologyCache when done, as builders do.
  uint64_t TopologyRevision() const { return topology; }

  int getNumVerts() const { return static_cast<int>(verts.size()); }
  int getNumFaces() const { return static_cast<int>(faces.size()); }
  // The mesh then holds n vertices (or faces). keep 0 drops the old contents; synchSel nonzero
  // resizes the vertex selection to match. Negative n is taken as 0. Answers true.
  bool setNumVerts(int n, int keep = 0, int synchSel = 1);
  bool setNumFaces(int n, int keep = 0, int synchSel = 1);

  // Out-of-range indices are ignored by the setter; the getter answers the origin for them.
  void setVert(int i, const Point3& p);
  void setVert(int i, float x, float y, float z) { setVert(i, Point3(x, y, z)); }
  Point3 getVert(int i) const;
  Point3& operator[](int i) { return verts[static_cast<size_t>(i)]; }

  void SetDispFlag(DWORD f) { dispFlags |= f; }
  void ClearDispFlag(DWORD f) { dispFlags &= ~f; }
  DWORD GetDispFlag(DWORD f) const { return dispFlags & f; }

  // Builders call these when done: the bounding box is computed again, and the faces get a new
  // topology revision.
  void InvalidateGeomCache() { boundsValid = false; }
  void InvalidateTopologyCache() { topology = NextTopology(); }

  Box3 getBoundingBox();

  // Vertex hit test (flags holds SUBHIT_VERTS, host/viewport.h): projects every vertex through
  // gw's transform and camera and adds one record per vertex whose pixel lies in region, in
  // vertex order, to hits. SUBHIT_SELONLY and SUBHIT_UNSELONLY pick by the vertex selection,
  // SUBHIT_ABORTONHIT stops at the first hit. Faces and edges are not tested. Answers TRUE,
  // and sets gw's hit code, when anything was hit. ma and numMat play no part.
  int SubObjectHitTest(GraphicsWindow* gw, Material* ma, HitRegion* region, DWORD flags,
                       SubObjHitList& hits, int numMat = 1);

 private:
  Box3 bounds;
  bool boundsValid = false;
  uint64_t topology = NextTopology();

  static uint64_t NextTopology();
};
