// The parametric cylinder: a geometric object built along +Z, from z = 0 at its base to
// z = height, around the Z axis. It converts to a triangle mesh.
#pragma once

#include <cstdint>

#include "host/mesh.h"
#include "host/object.h"

class TriObject;

class CylinderObject : public Object {
 public:
  // Sides below 3 are taken as 3, height segments below 1 as 1, a negative radius as 0.
  explicit CylinderObject(float radius = 10.0f, float height = 50.0f, int heightSegments = 1,
                          int sides = 18, bool capped = true);

  Class_ID ClassID() override { return CYLINDER_CLASS_ID; }
  void GetClassName(CStr& s) override { s = CStr("Cylinder"); }

  // Tells the dependents that topology and geometry changed.
  void SetParams(float radius, float height, int heightSegments, int sides, bool capped);
  float Radius() const { return radius; }
  float Height() const { return height; }
  int HeightSegments() const { return heightSegments; }
  int Sides() const { return sides; }
  bool Capped() const { return capped; }

  // Vertices: one ring of sides per height step (heightSegments + 1 rings), ring k at
  // z = height * k / heightSegments, vertex k * sides + j at angle 2 pi j / sides from +X
  // towards +Y; then, when capped, the bottom centre and the top centre. Faces: two per side
  // quad (outer edges visible, the diagonal hidden, smoothing group 1), then, when capped, a
  // bottom and a top fan triangle per side (groups 2 and 4, only the rim edge visible). Faces
  // wind outwards.
  void BuildMesh(Mesh& mesh) const;

  int CanConvertToType(Class_ID c) override;
  // A new TriObject (the caller owns it) for triObjectClassID, this object for its own class.
  Object* ConvertToType(TimeValue t, Class_ID c) override;

  // The five parameters. Load refuses a cylinder of more than kMaxCylinderVertices vertices.
  IOResult Save(ISave* isave) override;
  IOResult Load(ILoad* iload) override;

 private:
  float radius;
  float height;
  int heightSegments;
  int sides;
  bool capped;
};

// A file asking for a larger cylinder is damaged: its mesh would not fit in memory.
inline constexpr int64_t kMaxCylinderVertices = int64_t{1} << 22;

// The number of vertices and faces BuildMesh makes for those parameters (clamped as the object
// clamps them).
int CylinderVertexCount(int heightSegments, int sides, bool capped);
int CylinderFaceCount(int heightSegments, int sides, bool capped);
// The height segment count whose vertex count comes closest to targetVertices for that many
// sides (at least 1).
int CylinderSegmentsForVertices(int targetVertices, int sides, bool capped);
