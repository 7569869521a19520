// Writes a mesh as a Wavefront OBJ file: vertices in the mesh's own order, every float written
// so that it reads back to the same value, then the faces.
#pragma once

#include <string>

#include "host/mesh.h"

// Answers false, with why in error, when the file cannot be written; a file is never left
// half-written under its final name.
bool WriteObj(const std::string& path, const Mesh& mesh, const std::string& objectName,
              std::string& error);

// The file name of a node's frame, "NODE.FFFF.obj" (frame zero-padded to four digits), with
// what a file name cannot hold in the node's name replaced by '_'.
std::string ObjFrameFileName(const std::string& nodeName, int frame);
// name with path separators, control characters and a leading dot replaced by '_'; "_" for
// an empty name.
std::string FileSafeName(const std::string& name);
