// The table a rig takes from a model file's own skin instead of the automatic assignment, and
// the vertices a table leaves to no bone.
#pragma once

#include <string>
#include <vector>

#include "engine/assignment_table.h"
#include "host/inode.h"
#include "host/mesh_skin.h"
#include "plugin/skin_interface.h"

// One entry per vertex of the mesh's TriObject, from skin: a joint's weight goes to the bone its
// frame moves, the segment that starts at it: the valid bone of skin whose node's parent is that
// joint (the one nearest the vertex at rest when the joint has several); a joint without one
// gives its weight to none. Of what reaches bones, the two strongest are kept, renormalised to
// sum to 1 (stronger first). points are the mesh's vertices as they enter the skin.
std::vector<StoredAssignment> FileWeightEntries(const MeshSkin& skin,
                                                const std::vector<Point3>& points, ISkin& bones);

// Of the entries that hold no bone: how many, and for each valid bone nearest to some of them at
// rest (by distance to its rest segment), how many, most first.
struct Unheld {
  int vertices = 0;
  std::vector<std::pair<std::string, int>> nearest;
};
Unheld FindUnheld(const std::vector<StoredAssignment>& entries, const std::vector<Point3>& points,
                  ISkin& bones);
