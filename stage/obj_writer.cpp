#include "stage/obj_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "stage/atomic_file.h"

bool WriteObj(const std::string& path, const Mesh& mesh, const std::string& objectName,
              std::string& error) {
  auto write = [&](FILE* f) {
    std::fprintf(f, "# %d vertices, %d faces\no %s\n", mesh.getNumVerts(), mesh.getNumFaces(),
                 objectName.c_str());
    // Nine significant digits give back every float exactly.
    for (const Point3& p : mesh.verts) {
      std::fprintf(f, "v %.9g %.9g %.9g\n", static_cast<double>(p.x), static_cast<double>(p.y),
                   static_cast<double>(p.z));
    }
    for (const Face& face : mesh.faces) {
      std::fprintf(f, "f %u %u %u\n", face.v[0] + 1, face.v[1] + 1, face.v[2] + 1);
    }
    return true;
  };
  return WriteFileAtomically(path, write, error);
}

std::string FileSafeName(const std::string& name) {
  std::string safe = name.empty() ? "_" : name;
  for (char& c : safe) {
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '_';
  }
  // Not hidden, and never "." or "..".
  if (safe[0] == '.') safe[0] = '_';
  return safe;
}

std::string ObjFrameFileName(const std::string& nodeName, int frame) {
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, ".%04d.obj", frame);
  return FileSafeName(nodeName) + suffix;
}
