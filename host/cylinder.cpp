/*
 * Builds the triangle mesh of a cylinder or capsule from its radius, height and counts, and lets
 * the user drag one out, convert it, save it and load it. Mouse creation and loading change the
 * object through SetParams and SetCapsule, which clamp the counts and notify dependents; no mesh
 * is kept here, BuildMesh makes it on request. The count functions size the arrays that the
 * builders then fill by index, so a change to the ring or cap layout has to be made in both
 * places.
 */
#include "host/cylinder.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "host/createmouse.h"
#include "host/ioapi.h"
#include "host/triobj.h"
#include "host/viewport.h"

namespace {

int ClampSides(int sides) { return std::max(3, sides); }
int ClampSegments(int segments) { return std::max(1, segments); }
// The body has heightSegments + 1 rings, its end rings also closing the caps, and each cap adds
// capSegments - 1 more; the poles are not rings. One height and three cap segments give 2 + 2 * 2
// = 6.
int CapsuleRings(int heightSegments, int capSegments) {
  return ClampSegments(heightSegments) + 1 + 2 * (ClampSegments(capSegments) - 1);
}

}  // namespace

// Caps reuse the end rings and add only a centre vertex each: 2 segments and 8 sides, capped, give
// 3 * 8 + 2 = 26.
int CylinderVertexCount(int heightSegments, int sides, bool capped) {
  return (ClampSegments(heightSegments) + 1) * ClampSides(sides) + (capped ? 2 : 0);
}

// Two triangles per side quad and one per side for each cap: 2 segments and 8 sides, capped, give
// 8 * (4 + 2) = 48.
int CylinderFaceCount(int heightSegments, int sides, bool capped) {
  return ClampSides(sides) * (2 * ClampSegments(heightSegments) + (capped ? 2 : 0));
}

// Inverts CylinderVertexCount to the nearest whole ring. For 100 vertices and 12 capped sides, 98
// / 12 rounds to 8 rings, so 7 segments and 98 vertices. Targets too small for two rings still
// give one segment.
int CylinderSegmentsForVertices(int targetVertices, int sides, bool capped) {
  const int s = ClampSides(sides);
  const int rings =
      static_cast<int>(std::lround(static_cast<double>(targetVertices - (capped ? 2 : 0)) / s));
  return ClampSegments(rings - 1);
}

int CapsuleVertexCount(int heightSegments, int sides, int capSegments) {
  return CapsuleRings(heightSegments, capSegments) * ClampSides(sides) + 2;
}

// The quads between rings give 2 * sides * (rings - 1) triangles and the two pole fans 2 * sides
// more, which sums to this product.
int CapsuleFaceCount(int heightSegments, int sides, int capSegments) {
  return ClampSides(sides) * 2 * CapsuleRings(heightSegments, capSegments);
}

// Takes the cap rings off after rounding: 100 vertices, 12 sides and 3 cap segments give 8 rings,
// less 1 and less 4, so 3 height segments.
int CapsuleSegmentsForVertices(int targetVertices, int sides, int capSegments) {
  const int s = ClampSides(sides);
  const int rings = static_cast<int>(std::lround(static_cast<double>(targetVertices - 2) / s));
  return ClampSegments(rings - 1 - 2 * (ClampSegments(capSegments) - 1));
}

CylinderObject::CylinderObject(float r, float h, int segments, int s, bool caps)
    : radius(std::max(0.0f, r)),
      height(h),
      heightSegments(ClampSegments(segments)),
      sides(ClampSides(s)),
      capped(caps) {}

// A negative radius becomes 0, but height keeps its sign, so a cylinder may extend below its base.
// Dependents are told even when no value differs.
void CylinderObject::SetParams(float r, float h, int segments, int s, bool caps) {
  radius = std::max(0.0f, r);
  height = h;
  heightSegments = ClampSegments(segments);
  sides = ClampSides(s);
  capped = caps;
  NotifyDependents(FOREVER, PART_TOPO | PART_GEOM, REFMSG_CHANGE);
}

namespace {

// Pixels the base's centre moves on screen for one unit along axis, through the view.
float PixelsPerUnit(ViewExp* vpt, const Point3& base, const Point3& axis) {
  GraphicsWindow* gw = vpt->getGW();
  // With the identity set, base and axis are taken as world coordinates instead of through
  // whatever transform was set before.
  gw->setTransform(Matrix3(true));
  float x0, y0, d0, x1, y1, d1;
  if (!gw->TransformToPixel(base, &x0, &y0, &d0) || !gw->TransformToPixel(base + axis, &x1, &y1, &d1))
    return 0.0f;
  return std::hypot(x1 - x0, y1 - y0);
}

class CylinderCreateCallBack : public CreateMouseCallBack {
 public:
  CylinderObject* target = nullptr;

  // Point 0 places the base, point 1 sets the radius and point 2 the height. Moves update the
  // object live; the click at point 1 freezes the radius and the next one ends the creation.
  int proc(ViewExp* vpt, int msg, int point, int, IPoint2 m, Matrix3& mat) override {
    if (msg == MOUSE_ABORT || target == nullptr) return CREATE_ABORT;
    if ((msg != MOUSE_POINT && msg != MOUSE_MOVE) || vpt == nullptr) return CREATE_CONTINUE;
    const Point3 at = vpt->GetPointOnCP(m);
    switch (point) {
      case 0:
        base = at;
        mat.SetTrans(base);
        radius = 0.0f;
        Set(radius, 0.0f);
        break;
      case 1:
        radius = Length(at - base);
        Set(radius, 0.0f);
        if (msg == MOUSE_POINT) {
          heightFrom = m;
          // Up the screen is along the view's vertical; in a view from straight above, the
          // radius's own scale stands in.
          perUnit = PixelsPerUnit(vpt, base, Point3(0.0f, 0.0f, 1.0f));
          if (perUnit < 1e-3f) perUnit = PixelsPerUnit(vpt, base, Point3(1.0f, 0.0f, 0.0f));
          // Reached also when neither projection worked, as PixelsPerUnit answers 0 then; it keeps
          // the division below from dividing by zero.
          if (perUnit < 1e-3f) perUnit = 1.0f;
        }
        break;
      default:
        // Client y grows downwards, so moving up gives a positive height: 50 pixels up at 2 pixels
        // per unit is 25.
        Set(radius, static_cast<float>(heightFrom.y - m.y) / perUnit);
        if (msg == MOUSE_POINT) return CREATE_STOP;
        break;
    }
    return CREATE_CONTINUE;
  }

 private:
  void Set(float r, float h) {
    target->SetParams(r, h, target->HeightSegments(), target->Sides(), target->Capped());
  }
  Point3 base;
  float radius = 0.0f;
  IPoint2 heightFrom;
  float perUnit = 1.0f;
};

CylinderCreateCallBack cylinderCreateCallBack;

}  // namespace

CreateMouseCallBack* CylinderObject::GetCreateMouseCallBack() {
  // The callback is a single shared instance, so it works on whichever object asked for it last.
  cylinderCreateCallBack.target = this;
  return &cylinderCreateCallBack;
}

void CylinderObject::SetCapsule(bool on, int segments) {
  capsule = on;
  capSegments = ClampSegments(segments);
  NotifyDependents(FOREVER, PART_TOPO | PART_GEOM, REFMSG_CHANGE);
}

namespace {

void BuildCapsuleMesh(Mesh& mesh, float radius, float height, int heightSegments, int sides,
                      int capSegments) {
  const int rings = CapsuleRings(heightSegments, capSegments);
  mesh.setNumVerts(CapsuleVertexCount(heightSegments, sides, capSegments));
  mesh.setNumFaces(CapsuleFaceCount(heightSegments, sides, capSegments));
  // A capsule shorter than its diameter keeps its poles where asked and flattens its caps.
  const double depth = std::min<double>(radius, std::max(0.0f, height) / 2.0);
  // The body runs from depth to top. Radius 10 and height 12 give depth 6 and top 6, a body of no
  // length whose rings coincide.
  const double top = height - depth;
  for (int r = 0; r < rings; ++r) {
    // A cap ring m steps of the cap's angle from its pole; the top cap mirrors the bottom one.
    double ringRadius = radius, z = 0.0;
    // Rings run from bottom to top. With 3 cap and 1 height segments, rings 0 and 1 are the bottom
    // cap, 2 and 3 the body, 4 and 5 the top cap.
    const int bodyFirst = capSegments - 1, bodyLast = bodyFirst + heightSegments;
    if (r < bodyFirst || r > bodyLast) {
      const int m = r < bodyFirst ? r + 1 : rings - r;
      // The pole would be m = 0 and the body's end ring m = capSegments, so neither is made here:
      // with 3 cap segments the rings lie at 30 and 60 degrees.
      const double a = std::numbers::pi / 2.0 * m / capSegments;
      ringRadius = radius * std::sin(a);
      z = r < bodyFirst ? depth - depth * std::cos(a) : top + depth * std::cos(a);
    } else {
      z = depth + (top - depth) * (r - bodyFirst) / heightSegments;
    }
    for (int j = 0; j < sides; ++j) {
      const double a = 2.0 * std::numbers::pi * j / sides;
      mesh.setVert(r * sides + j, static_cast<float>(ringRadius * std::cos(a)),
                   static_cast<float>(ringRadius * std::sin(a)), static_cast<float>(z));
    }
  }
  const int bottomPole = rings * sides;
  const int topPole = bottomPole + 1;
  mesh.setVert(bottomPole, 0.0f, 0.0f, 0.0f);
  mesh.setVert(topPole, 0.0f, 0.0f, height);

  int f = 0;
  // One smoothing group for all faces lets the caps shade smoothly into the body.
  auto face = [&](int a, int b, int c, int va, int vb, int vc) {
    Face& face = mesh.faces[static_cast<size_t>(f++)];
    face.setVerts(a, b, c);
    face.setSmGroup(1);
    face.setEdgeVisFlags(va, vb, vc);
  };
  for (int r = 0; r + 1 < rings; ++r) {
    for (int j = 0; j < sides; ++j) {
      const int j1 = (j + 1) % sides;
      const int a = r * sides + j, b = r * sides + j1;
      const int c = (r + 1) * sides + j1, d = (r + 1) * sides + j;
      // Both triangles wind counter-clockwise seen from outside, and the zero flag hides the
      // diagonal a-c they share.
      face(a, b, c, 1, 1, 0);
      face(a, c, d, 0, 1, 1);
    }
  }
  const int last = (rings - 1) * sides;
  for (int j = 0; j < sides; ++j) {
    const int j1 = (j + 1) % sides;
    // The bottom fan takes j1 before j, the reverse of the top one, so that its faces point down.
    face(bottomPole, j1, j, 1, 1, 1);
    face(topPole, last + j, last + j1, 1, 1, 1);
  }
  // Vertices and faces were written directly, so anything the mesh cached from its earlier shape
  // is stale.
  mesh.InvalidateGeomCache();
  mesh.InvalidateTopologyCache();
}

}  // namespace

void CylinderObject::BuildMesh(Mesh& mesh) const {
  if (capsule) {
    BuildCapsuleMesh(mesh, radius, height, heightSegments, sides, capSegments);
    return;
  }
  const int rings = heightSegments + 1;
  mesh.setNumVerts(CylinderVertexCount(heightSegments, sides, capped));
  mesh.setNumFaces(CylinderFaceCount(heightSegments, sides, capped));
  for (int j = 0; j < sides; ++j) {
    const double a = 2.0 * std::numbers::pi * j / sides;
    const float x = static_cast<float>(radius * std::cos(a));
    const float y = static_cast<float>(radius * std::sin(a));
    for (int k = 0; k < rings; ++k) {
      // Ring k starts at index k * sides, the layout the face loops below count on.
      mesh.setVert(k * sides + j, x, y, height * static_cast<float>(k) / heightSegments);
    }
  }
  const int bottomCentre = rings * sides;
  const int topCentre = bottomCentre + 1;
  if (capped) {
    mesh.setVert(bottomCentre, 0.0f, 0.0f, 0.0f);
    mesh.setVert(topCentre, 0.0f, 0.0f, height);
  }

  int f = 0;
  // Side, bottom and top get groups 1, 2 and 4, which share no bit, so the rims stay sharp.
  auto face = [&](int a, int b, int c, DWORD group, int va, int vb, int vc) {
    Face& face = mesh.faces[static_cast<size_t>(f++)];
    face.setVerts(a, b, c);
    face.setSmGroup(group);
    face.setEdgeVisFlags(va, vb, vc);
  };
  for (int k = 0; k < heightSegments; ++k) {
    for (int j = 0; j < sides; ++j) {
      const int j1 = (j + 1) % sides;
      const int a = k * sides + j, b = k * sides + j1;
      const int c = (k + 1) * sides + j1, d = (k + 1) * sides + j;
      face(a, b, c, 1, 1, 1, 0);
      face(a, c, d, 1, 0, 1, 1);
    }
  }
  if (capped) {
    const int top = heightSegments * sides;
    for (int j = 0; j < sides; ++j) {
      const int j1 = (j + 1) % sides;
      // Only the rim edge is visible; the spokes to the centre are hidden.
      face(bottomCentre, j1, j, 2, 0, 1, 0);
      face(topCentre, top + j, top + j1, 4, 0, 1, 0);
    }
  }
  mesh.InvalidateGeomCache();
  mesh.InvalidateTopologyCache();
}

// Has to name the same classes that ConvertToType handles.
int CylinderObject::CanConvertToType(Class_ID c) {
  return c == triObjectClassID || c == ClassID() ? 1 : 0;
}

// Returns this object itself for its own class but a new TriObject for the mesh class, so a caller
// must compare pointers before disposing of the result.
Object* CylinderObject::ConvertToType(TimeValue, Class_ID c) {
  if (c == ClassID()) return this;
  if (c != triObjectClassID) return nullptr;
  TriObject* tri = CreateNewTriObject();
  BuildMesh(tri->mesh);
  return tri;
}

namespace {

constexpr USHORT kCylinderParamsChunk = 0x0400;
constexpr USHORT kCapsuleChunk = 0x0401;

struct CylinderParams {
  float radius;
  float height;
  int32_t heightSegments;
  int32_t sides;
  uint8_t capped;
};
// The bytes as written, four 4-byte values and one flag; sizeof(CylinderParams) would also count
// padding.
constexpr size_t kParamsBytes = 4 * 4 + 1;

// In 64 bits: the clamped counts multiply past an int long before they are refused. Either
// chunk may come first in a damaged file, so each checks against what the other left.
int64_t LoadedVertexCount(int32_t heightSegments, int32_t sides, bool capsule,
                          int32_t capSegments) {
  // Repeats the clamps of the int versions: 2147483647 segments and 3 sides come to 6442450946.
  // The two centre vertices are counted even for an open cylinder.
  int64_t rings = std::max<int64_t>(1, heightSegments) + 1;
  if (capsule) rings += 2 * (std::max<int64_t>(1, capSegments) - 1);
  return rings * std::max<int64_t>(3, sides) + 2;
}

}  // namespace

IOResult CylinderObject::Save(ISave* isave) {
  const uint8_t caps = capped ? 1 : 0;
  bool ok = isave->BeginChunk(kCylinderParamsChunk) == IO_OK;
  ok = ok && WriteValue(isave, radius) == IO_OK && WriteValue(isave, height) == IO_OK &&
       WriteValue(isave, static_cast<int32_t>(heightSegments)) == IO_OK &&
       WriteValue(isave, static_cast<int32_t>(sides)) == IO_OK && WriteValue(isave, caps) == IO_OK;
  // EndChunk comes before && ok so that a failed write cannot skip it.
  ok = isave->EndChunk() == IO_OK && ok;
  // Only capsules write it, so a plain cylinder's file stays as it was.
  if (capsule) {
    ok = ok && isave->BeginChunk(kCapsuleChunk) == IO_OK;
    ok = ok && WriteValue(isave, static_cast<int32_t>(capSegments)) == IO_OK;
    ok = isave->EndChunk() == IO_OK && ok;
  }
  return ok ? IO_OK : IO_ERROR;
}

// Chunks with other ids are passed over. Values from chunks read before an error stay applied.
IOResult CylinderObject::Load(ILoad* iload) {
  IOResult r;
  while ((r = iload->OpenChunk()) == IO_OK) {
    if (iload->CurChunkID() == kCylinderParamsChunk) {
      CylinderParams p{};
      // Only a shorter chunk is refused; a longer one still loads its first fields.
      if (iload->CurChunkBytesLeft() < kParamsBytes || !ReadValue(iload, p.radius) ||
          !ReadValue(iload, p.height) || !ReadValue(iload, p.heightSegments) ||
          !ReadValue(iload, p.sides) || !ReadValue(iload, p.capped)) {
        iload->SetError("cylinder parameters are cut short");
        return IO_ERROR;
      }
      // Checked before SetParams, so a refused size never reaches the object.
      if (LoadedVertexCount(p.heightSegments, p.sides, capsule, capSegments) >
          kMaxCylinderVertices) {
        iload->SetError("cylinder of " + std::to_string(p.heightSegments) + " segments and " +
                        std::to_string(p.sides) + " sides is too large");
        return IO_ERROR;
      }
      SetParams(p.radius, p.height, p.heightSegments, p.sides, p.capped != 0);
    } else if (iload->CurChunkID() == kCapsuleChunk) {
      int32_t segments = 0;
      if (!ReadValue(iload, segments)) {
        iload->SetError("capsule parameters are cut short");
        return IO_ERROR;
      }
      if (LoadedVertexCount(heightSegments, sides, true, segments) > kMaxCylinderVertices) {
        iload->SetError("capsule of " + std::to_string(segments) + " cap segments is too large");
        return IO_ERROR;
      }
      // The chunk's presence alone turns the capsule on, as Save writes no flag for it.
      SetCapsule(true, segments);
    }
    iload->CloseChunk();
  }
  // Any result but IO_ERROR that ends the loop counts as the normal end of the chunks.
  return r == IO_ERROR ? IO_ERROR : IO_OK;
}
