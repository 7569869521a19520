// Writes a mesh as a Wavefront OBJ file: vertices in the mesh's own order, every float written
// so that it reads back to the same value, then the faces.
#pragma once

#include <string>

#include "host/mesh.h"

// Answers false, with why in error, when the file cannot be written; a file is never left
// half-written under its final name.
bool WriteObj(const std::string& path, const Mesh& mesh, const std::string& objectName,
              std::string& error);
