#include "host/cylinder.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "host/ioapi.h"
#include "host/triobj.h"

namespace {

int ClampSides(int sides) { return std::max(3, sides); }
int ClampSegments(int segments) { return std::max(1, segments); }

}  // namespace

int CylinderVertexCount(int heightSegments, int sides, bool capped) {
  return (ClampSegments(heightSegments) + 1) * ClampSides(sides) + (capped ? 2 : 0);
}

int CylinderFaceCount(int heightSegments, int sides, bool capped) {
  return ClampSides(sides) * (2 * ClampSegments(heightSegments) + (capped ? 2 : 0));
}

int CylinderSegmentsForVertices(int targetVertices, int sides, bool capped) {
  const int s = ClampSides(sides);
  const int rings =
      static_cast<int>(std::lround(static_cast<double>(targetVertices - (capped ? 2 : 0)) / s));
  return ClampSegments(rings - 1);
}

CylinderObject::CylinderObject(float r, float h, int segments, int s, bool caps)
    : radius(std::max(0.0f, r)),
      height(h),
      heightSegments(ClampSegments(segments)),
      sides(ClampSides(s)),
      capped(caps) {}

void CylinderObject::SetParams(float r, float h, int segments, int s, bool caps) {
  radius = std::max(0.0f, r);
  height = h;
  heightSegments = ClampSegments(segments);
  sides = ClampSides(s);
  capped = caps;
  NotifyDependents(FOREVER, PART_TOPO | PART_GEOM, REFMSG_CHANGE);
}

void CylinderObject::BuildMesh(Mesh& mesh) const {
  const int rings = heightSegments + 1;
  mesh.setNumVerts(CylinderVertexCount(heightSegments, sides, capped));
  mesh.setNumFaces(CylinderFaceCount(heightSegments, sides, capped));
  for (int j = 0; j < sides; ++j) {
    const double a = 2.0 * std::numbers::pi * j / sides;
    const float x = static_cast<float>(radius * std::cos(a));
    const float y = static_cast<float>(radius * std::sin(a));
    for (int k = 0; k < rings; ++k) {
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
      face(bottomCentre, j1, j, 2, 0, 1, 0);
      face(topCentre, top + j, top + j1, 4, 0, 1, 0);
    }
  }
  mesh.InvalidateGeomCache();
  mesh.InvalidateTopologyCache();
}

int CylinderObject::CanConvertToType(Class_ID c) {
  return c == triObjectClassID || c == ClassID() ? 1 : 0;
}

Object* CylinderObject::ConvertToType(TimeValue, Class_ID c) {
  if (c == ClassID()) return this;
  if (c != triObjectClassID) return nullptr;
  TriObject* tri = CreateNewTriObject();
  BuildMesh(tri->mesh);
  return tri;
}

namespace {

constexpr USHORT kCylinderParamsChunk = 0x0400;

struct CylinderParams {
  float radius;
  float height;
  int32_t heightSegments;
  int32_t sides;
  uint8_t capped;
};
constexpr size_t kParamsBytes = 4 * 4 + 1;

}  // namespace

IOResult CylinderObject::Save(ISave* isave) {
  const uint8_t caps = capped ? 1 : 0;
  bool ok = isave->BeginChunk(kCylinderParamsChunk) == IO_OK;
  ok = ok && WriteValue(isave, radius) == IO_OK && WriteValue(isave, height) == IO_OK &&
       WriteValue(isave, static_cast<int32_t>(heightSegments)) == IO_OK &&
       WriteValue(isave, static_cast<int32_t>(sides)) == IO_OK && WriteValue(isave, caps) == IO_OK;
  ok = isave->EndChunk() == IO_OK && ok;
  return ok ? IO_OK : IO_ERROR;
}

IOResult CylinderObject::Load(ILoad* iload) {
  IOResult r;
  while ((r = iload->OpenChunk()) == IO_OK) {
    if (iload->CurChunkID() == kCylinderParamsChunk) {
      CylinderParams p{};
      if (iload->CurChunkBytesLeft() < kParamsBytes || !ReadValue(iload, p.radius) ||
          !ReadValue(iload, p.height) || !ReadValue(iload, p.heightSegments) ||
          !ReadValue(iload, p.sides) || !ReadValue(iload, p.capped)) {
        iload->SetError("cylinder parameters are cut short");
        return IO_ERROR;
      }
      // In 64 bits: the clamped counts multiply past an int long before they are refused.
      const int64_t rings = std::max<int64_t>(1, p.heightSegments) + 1;
      const int64_t verts = rings * std::max<int64_t>(3, p.sides) + 2;
      if (verts > kMaxCylinderVertices) {
        iload->SetError("cylinder of " + std::to_string(p.heightSegments) + " segments and " +
                        std::to_string(p.sides) + " sides is too large");
        return IO_ERROR;
      }
      SetParams(p.radius, p.height, p.heightSegments, p.sides, p.capped != 0);
    }
    iload->CloseChunk();
  }
  return r == IO_ERROR ? IO_ERROR : IO_OK;
}
