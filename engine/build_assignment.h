// The automatic vertex assignment: every vertex gets the nearest bone whose influence curve has
// a value at the vertex's position along the bone, and the second nearest too when the two are
// parent and child, with weights from the curves scaled to sum to 1.
#pragma once

#include "engine/assignment_table.h"
#include "engine/bone_record.h"
#include "host/point3.h"

// Builds a table of numVerts entries from verts, stamped with stamp, in one allocation; the
// caller owns it. Reads the valid bones' rest segments, curves and nodes and refreshes each
// valid bone's curve top line once; changes nothing else. Vertices are spread over the host's
// worker threads; the table is the same, bit for bit, whatever the number of threads and
// whichever kernels run (kernel_level.h).
AssignmentTable* BuildAssignmentTable(BoneRecord* bones, int numBones, const Point3* verts,
                                      int numVerts, int stamp);

// The plain form of the same build, one vertex and one bone at a time; the fast build is
// checked against it.
AssignmentTable* BuildAssignmentTableReference(BoneRecord* bones, int numBones,
                                               const Point3* verts, int numVerts, int stamp);

// Refreshes the top line of every valid bone's curve; the build does it once before any vertex.
void RefreshTopLines(BoneRecord* bones, int numBones);

// One vertex's entry, as the plain build makes it; the top lines must be fresh.
VertexAssignment AssignVertex(BoneRecord* bones, int numBones, const Point3& v);

// The weights of the two slots' influences. They sum to 1; an entry whose influences sum to 0
// (curve values may be 0 or cancel) gets 1 and 0 for one bone, 0.5 each for two and 0 and 0
// for none, rather than a division by zero.
void SlotWeights(bool hasA, bool hasB, float iA, float iB, float& weight0, float& weight1);
