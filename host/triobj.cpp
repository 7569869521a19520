#include "host/triobj.h"

#include "host/ioapi.h"

TriObject* CreateNewTriObject() { return new TriObject(); }

TriObject* CopyTriObject(TriObject* src) {
  if (src == nullptr) return nullptr;
  TriObject* copy = CreateNewTriObject();
  copy->mesh = src->mesh;
  for (int c = 0; c < NUM_OBJ_CHANS; ++c) copy->SetChannelValidity(c, src->ChannelValidity(0, c));
  return copy;
}

namespace {

constexpr USHORT kVertsChunk = 0x0300;
constexpr USHORT kFacesChunk = 0x0310;
constexpr size_t kVertBytes = 3 * sizeof(float);
constexpr size_t kFaceBytes = 5 * sizeof(uint32_t) + sizeof(MtlID);

}  // namespace

IOResult TriObject::Save(ISave* isave) {
  bool ok = isave->BeginChunk(kVertsChunk) == IO_OK;
  ok = ok && WriteValue(isave, static_cast<uint32_t>(mesh.verts.size())) == IO_OK;
  for (const Point3& p : mesh.verts) {
    const float f[3] = {p.x, p.y, p.z};
    ok = ok && WriteValue(isave, f) == IO_OK;
  }
  ok = isave->EndChunk() == IO_OK && ok;
  ok = ok && isave->BeginChunk(kFacesChunk) == IO_OK;
  ok = ok && WriteValue(isave, static_cast<uint32_t>(mesh.faces.size())) == IO_OK;
  for (const Face& f : mesh.faces) {
    const uint32_t words[5] = {f.v[0], f.v[1], f.v[2], f.smGroup, f.flags};
    ok = ok && WriteValue(isave, words) == IO_OK && WriteValue(isave, f.matID) == IO_OK;
  }
  ok = isave->EndChunk() == IO_OK && ok;
  return ok ? IO_OK : IO_ERROR;
}

IOResult TriObject::Load(ILoad* iload) {
  IOResult r;
  while ((r = iload->OpenChunk()) == IO_OK) {
    uint32_t count = 0;
    if (iload->CurChunkID() == kVertsChunk) {
      if (!ReadCount(iload, count, kVertBytes, "vertex")) return IO_ERROR;
      mesh.setNumVerts(static_cast<int>(count));
      for (Point3& p : mesh.verts) {
        float f[3];
        if (!ReadValue(iload, f)) return IO_ERROR;
        p = Point3(f[0], f[1], f[2]);
      }
    } else if (iload->CurChunkID() == kFacesChunk) {
      if (!ReadCount(iload, count, kFaceBytes, "face")) return IO_ERROR;
      mesh.setNumFaces(static_cast<int>(count));
      for (Face& f : mesh.faces) {
        uint32_t words[5];
        if (!ReadValue(iload, words) || !ReadValue(iload, f.matID)) return IO_ERROR;
        f.v[0] = words[0];
        f.v[1] = words[1];
        f.v[2] = words[2];
        f.smGroup = words[3];
        f.flags = words[4];
      }
    }
    iload->CloseChunk();
  }
  if (r == IO_ERROR) return IO_ERROR;
  // Checked once both chunks are in, whichever came first.
  const DWORD numVerts = static_cast<DWORD>(mesh.verts.size());
  for (size_t i = 0; i < mesh.faces.size(); ++i) {
    const Face& f = mesh.faces[i];
    if (f.v[0] >= numVerts || f.v[1] >= numVerts || f.v[2] >= numVerts) {
      iload->SetError("face " + std::to_string(i) + " names a vertex past the " +
                      std::to_string(numVerts) + " of the mesh");
      return IO_ERROR;
    }
  }
  mesh.InvalidateGeomCache();
  mesh.InvalidateTopologyCache();
  return IO_OK;
}
