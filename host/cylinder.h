// The parametric cylinder: a geometric object built along +Z, from z = 0 at its base to
// z = height, around the Z axis. It converts to a triangle mesh. As a capsule its ends are
// hemispheres instead of flat caps.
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

  // With capsule set the ends become hemispheres of the cylinder's radius (half-ellipsoids
  // when the height is less than the diameter), each capSegments rings deep from the rim to
  // the pole (below 1 taken as 1); the poles sit at z = 0 and z = height and capped no longer
  // matters. Tells the dependents that topology and geometry changed.
  void SetCapsule(bool capsule, int capSegments = 8);
  bool Capsule() const { return capsule; }
  int CapSegments() const { return capSegments; }

  // Vertices: one ring of sides per height step (heightSegments + 1 rings), ring k at
  // z = height * k / heightSegments, vertex k * sides + j at angle 2 pi j / sides from +X
  // towards +Y; then, when capped, the bottom centre and the top centre. Faces: two per side
  // quad (outer edges visible, the diagonal hidden, smoothing group 1), then, when capped, a
  // bottom and a top fan triangle per side (groups 2 and 4, only the rim edge visible). Faces
  // wind outwards.
  // A capsule: rings from the bottom to the top, capSegments - 1 on each hemisphere (evenly
  // spaced in angle) and heightSegments + 1 on the straight part between, then the bottom pole
  // and the top pole. Faces: two per quad between neighbouring rings (the diagonal hidden),
  // then a bottom and a top fan triangle per side, every face in smoothing group 1.
  void BuildMesh(Mesh& mesh) const;

  // Creation by mouse: the first point sets the base's centre on the construction plane, the
  // mouse then sets the radius until the second point, and the height (up the screen) until
  // the third, which ends it.
  CreateMouseCallBack* GetCreateMouseCallBack() override;

  int CanConvertToType(Class_ID c) override;
  // A new TriObject (the caller owns it) for triObjectClassID, this object for its own class.
  Object* ConvertToType(TimeValue t, Class_ID c) override;

  // The five parameters, and for a capsule its cap segments in a chunk of their own, which an
  // older reader passes over. Load refuses a cylinder of more than kMaxCylinderVertices
  // vertices.
  IOResult Save(ISave* isave) override;
  IOResult Load(ILoad* iload) override;

 private:
  float radius;
  float height;
  int heightSegments;
  int sides;
  bool capped;
  bool capsule = false;
  int capSegments = 8;
};

// The height segments a cylinder made in a viewport starts with: enough to bend smoothly.
inline constexpr int kNewCylinderHeightSegments = 12;

// A file asking for a larger cylinder is damaged: its mesh would not fit in memory.
inline constexpr int64_t kMaxCylinderVertices = int64_t{1} << 22;

// The number of vertices and faces BuildMesh makes for those parameters (clamped as the object
// clamps them).
int CylinderVertexCount(int heightSegments, int sides, bool capped);
int CylinderFaceCount(int heightSegments, int sides, bool capped);
// The height segment count whose vertex count comes closest to targetVertices for that many
// sides (at least 1).
int CylinderSegmentsForVertices(int targetVertices, int sides, bool capped);
// The same for a capsule of that many cap segments.
int CapsuleVertexCount(int heightSegments, int sides, int capSegments);
int CapsuleFaceCount(int heightSegments, int sides, int capSegments);
int CapsuleSegmentsForVertices(int targetVertices, int sides, int capSegments);
