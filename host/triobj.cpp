/*
 * Copies triangle-mesh objects and moves them to and from scene file chunks. Large arrays pass
 * through WriteRecords and ReadRecords, which pack and unpack records in a fixed buffer with Put
 * and Get. Load takes the chunks in any order, so the checks that span chunks, face corners
 * against vertices and skin against mesh, wait until all are read. The skin is gathered apart and
 * attached only once it passes, whereas the mesh is filled in place, so a failed Load can leave it
 * partly changed.
 */
#include "host/triobj.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "host/ioapi.h"

TriObject* CreateNewTriObject() { return new TriObject(); }

TriObject* CopyTriObject(TriObject* src) {
  if (src == nullptr) return nullptr;
  TriObject* copy = CreateNewTriObject();
  copy->mesh = src->mesh;
  // Copies the pointer alone; the skin is const through it, so neither object can alter it for the
  // other.
  copy->skin = src->skin;
  for (int c = 0; c < NUM_OBJ_CHANS; ++c) copy->SetChannelValidity(c, src->ChannelValidity(0, c));
  return copy;
}

namespace {

constexpr USHORT kVertsChunk = 0x0300;
constexpr USHORT kFacesChunk = 0x0310;
constexpr size_t kVertBytes = 3 * sizeof(float);
// Packed sizes, with no padding. Each must equal what the Put calls in Save lay down and the Get
// calls in Load take up, because the buffer is divided and advanced by it.
constexpr size_t kFaceBytes = 5 * sizeof(uint32_t) + sizeof(MtlID);
// The three skin ids must stay consecutive: Load turns each one's distance from this first id into
// a bit.
constexpr USHORT kSkinJointsChunk = 0x0320;
constexpr USHORT kSkinRangesChunk = 0x0321;
constexpr USHORT kSkinInfluencesChunk = 0x0322;
constexpr size_t kInfluenceBytes = sizeof(uint32_t) + sizeof(float);
// The longest joint name a file may give; names come from model files, which keep them short.
constexpr uint32_t kMaxJointName = 1 << 16;

// Meshes run to millions of records: they go in and out a piece at a time through a buffer of
// a few pages, so that neither side holds a second copy of a whole chunk.
constexpr size_t kPieceBytes = size_t{64} << 10;

// Packed fields can fall on unaligned addresses, so values are copied bytewise rather than stored
// through a cast pointer.
template <class T>
void Put(uint8_t*& p, const T& v) {
  std::memcpy(p, &v, sizeof v);
  p += sizeof v;
}
// T decides how many bytes are consumed, so it must be as wide as the type that was written, or
// every later field shifts.
template <class T>
T Get(const uint8_t*& p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  p += sizeof v;
  return v;
}

// Writes n records of recordSize bytes into the open chunk, put(i, p) writing record i at p and
// moving p past it.
template <class PutRecord>
bool WriteRecords(ISave* isave, size_t n, size_t recordSize, PutRecord put) {
  uint8_t piece[kPieceBytes];
  // Only whole records go into a piece: at 12 bytes a vertex that is 5461 records, 65532 bytes,
  // with the last 4 bytes of the buffer unused.
  const size_t perPiece = kPieceBytes / recordSize;
  for (size_t i = 0; i < n;) {
    const size_t k = std::min(perPiece, n - i);
    uint8_t* p = piece;
    // This inner loop is what advances i, so the outer one has no step of its own. 10000 vertices
    // go out as 5461 and then 4539; with n at 0 nothing is written.
    for (const size_t end = i + k; i < end; ++i) put(i, p);
    if (isave->Write(piece, static_cast<ULONG>(k * recordSize), nullptr) != IO_OK) return false;
  }
  return true;
}

// Reads the n records of recordSize bytes that ReadCount found room for, take(i, p) reading
// record i at p and moving p past it; false when take refuses one, having told iload why.
template <class TakeRecord>
bool ReadRecords(ILoad* iload, size_t n, size_t recordSize, TakeRecord take) {
  uint8_t piece[kPieceBytes];
  const size_t perPiece = kPieceBytes / recordSize;
  for (size_t i = 0; i < n;) {
    const size_t k = std::min(perPiece, n - i);
    if (iload->Read(piece, static_cast<ULONG>(k * recordSize), nullptr) != IO_OK) return false;
    const uint8_t* p = piece;
    for (const size_t end = i + k; i < end; ++i) {
      // Records before the refused one have already been stored by take.
      if (!take(i, p)) return false;
    }
  }
  return true;
}

bool SaveSkin(ISave* isave, const MeshSkin& skin) {
  bool ok = isave->BeginChunk(kSkinJointsChunk) == IO_OK;
  ok = ok && WriteValue(isave, static_cast<uint32_t>(skin.joints.size())) == IO_OK;
  for (const std::string& name : skin.joints) {
    ok = ok && WriteValue(isave, static_cast<uint32_t>(name.size())) == IO_OK;
    ok = ok && isave->Write(name.data(), static_cast<ULONG>(name.size()), nullptr) == IO_OK;
  }
  ok = isave->EndChunk() == IO_OK && ok;
  ok = ok && isave->BeginChunk(kSkinRangesChunk) == IO_OK;
  ok = ok && WriteValue(isave, static_cast<uint32_t>(skin.first.size())) == IO_OK;
  // The ranges are already a flat array of 32-bit words, so they go out in one call without the
  // piece buffer.
  ok = ok &&
       isave->Write(skin.first.data(), static_cast<ULONG>(skin.first.size() * sizeof(uint32_t)),
                    nullptr) == IO_OK;
  ok = isave->EndChunk() == IO_OK && ok;
  ok = ok && isave->BeginChunk(kSkinInfluencesChunk) == IO_OK;
  ok = ok && WriteValue(isave, static_cast<uint32_t>(skin.influences.size())) == IO_OK;
  ok = ok &&
       WriteRecords(isave, skin.influences.size(), kInfluenceBytes, [&](size_t i, uint8_t*& p) {
         Put(p, skin.influences[i].joint);
         Put(p, skin.influences[i].weight);
       });
  return isave->EndChunk() == IO_OK && ok;
}

bool LoadJoints(ILoad* iload, MeshSkin& skin) {
  uint32_t count = 0;
  // A joint takes at least the 4 bytes of its name's length, so that is the record size the count
  // is checked with: 40 bytes can hold at most 10 joints, all with empty names.
  if (!ReadCount(iload, count, sizeof(uint32_t), "skin joint")) return false;
  skin.joints.resize(count);
  for (std::string& name : skin.joints) {
    uint32_t length = 0;
    if (!ReadValue(iload, length)) {
      iload->SetError("skin joint names are cut short");
      return false;
    }
    // Both bounds are tested before resize, so a damaged length cannot force a large allocation.
    // The bytes left are counted after the length itself: with 12 left, a name of 20 is refused.
    if (length > kMaxJointName || length > iload->CurChunkBytesLeft()) {
      iload->SetError("skin joint name of " + std::to_string(length) +
                      " bytes runs past its chunk");
      return false;
    }
    name.resize(length);
    if (iload->Read(name.data(), length, nullptr) != IO_OK) return false;
  }
  return true;
}

bool LoadRanges(ILoad* iload, MeshSkin& skin) {
  uint32_t count = 0;
  if (!ReadCount(iload, count, sizeof(uint32_t), "skin range")) return false;
  skin.first.resize(count);
  // An empty vector may give a null data(), so a count of zero succeeds without a Read.
  return count == 0 || iload->Read(skin.first.data(), static_cast<ULONG>(count * sizeof(uint32_t)),
                                   nullptr) == IO_OK;
}

bool LoadInfluences(ILoad* iload, MeshSkin& skin) {
  uint32_t count = 0;
  if (!ReadCount(iload, count, kInfluenceBytes, "skin influence")) return false;
  skin.influences.resize(count);
  // Joint indices and weights are taken as they come, since the other skin chunks may not be in
  // yet; Load hands the complete skin to CheckMeshSkin.
  return ReadRecords(iload, count, kInfluenceBytes, [&](size_t i, const uint8_t*& p) {
    SkinInfluence& in = skin.influences[i];
    in.joint = Get<decltype(in.joint)>(p);
    in.weight = Get<decltype(in.weight)>(p);
    return true;
  });
}

}  // namespace

IOResult TriObject::Save(ISave* isave) {
  bool ok = isave->BeginChunk(kVertsChunk) == IO_OK;
  ok = ok && WriteValue(isave, static_cast<uint32_t>(mesh.verts.size())) == IO_OK;
  ok = ok && WriteRecords(isave, mesh.verts.size(), kVertBytes, [&](size_t i, uint8_t*& p) {
         const Point3& v = mesh.verts[i];
         // Going through a plain array keeps the file's x, y, z order independent of how Point3 is
         // laid out.
         const float f[3] = {v.x, v.y, v.z};
         Put(p, f);
       });
  ok = isave->EndChunk() == IO_OK && ok;
  ok = ok && isave->BeginChunk(kFacesChunk) == IO_OK;
  ok = ok && WriteValue(isave, static_cast<uint32_t>(mesh.faces.size())) == IO_OK;
  ok = ok && WriteRecords(isave, mesh.faces.size(), kFaceBytes, [&](size_t i, uint8_t*& p) {
         const Face& f = mesh.faces[i];
         // Load must read these back in the same order: three corners, smoothing group, flags,
         // then the material id.
         const uint32_t words[5] = {f.v[0], f.v[1], f.v[2], f.smGroup, f.flags};
         Put(p, words);
         Put(p, f.matID);
       });
  ok = isave->EndChunk() == IO_OK && ok;
  // Only skinned meshes write it, so the file of a mesh without one stays as it was.
  if (skin != nullptr) ok = ok && SaveSkin(isave, *skin);
  return ok ? IO_OK : IO_ERROR;
}

IOResult TriObject::Load(ILoad* iload) {
  IOResult r;
  auto loaded = std::make_shared<MeshSkin>();
  unsigned skinParts = 0;  // one bit per skin chunk read
  while ((r = iload->OpenChunk()) == IO_OK) {
    uint32_t count = 0;
    const USHORT id = iload->CurChunkID();
    if (id == kSkinJointsChunk || id == kSkinRangesChunk || id == kSkinInfluencesChunk) {
      const bool ok = id == kSkinJointsChunk   ? LoadJoints(iload, *loaded)
                      : id == kSkinRangesChunk ? LoadRanges(iload, *loaded)
                                               : LoadInfluences(iload, *loaded);
      if (!ok) return IO_ERROR;
      // The ids give bits 1, 2 and 4, so a whole skin adds up to 7. A chunk that comes twice sets
      // its bit again and replaces the earlier data.
      skinParts |= 1u << (id - kSkinJointsChunk);
    } else if (iload->CurChunkID() == kVertsChunk) {
      if (!ReadCount(iload, count, kVertBytes, "vertex")) return IO_ERROR;
      // The array must have its full size before the reads below index into it.
      mesh.setNumVerts(static_cast<int>(count));
      const bool ok = ReadRecords(iload, count, kVertBytes, [&](size_t i, const uint8_t*& p) {
        // A braced list evaluates its items left to right, so the three reads are sure to come in
        // x, y, z order; function arguments would not promise that.
        const float f[3] = {Get<float>(p), Get<float>(p), Get<float>(p)};
        // NaN or an infinity in a point is damage that every evaluation would pass on.
        if (!std::isfinite(f[0]) || !std::isfinite(f[1]) || !std::isfinite(f[2])) {
          iload->SetError("vertex " + std::to_string(i) + " is not a finite number");
          return false;
        }
        mesh.verts[i] = Point3(f[0], f[1], f[2]);
        return true;
      });
      if (!ok) return IO_ERROR;
    } else if (iload->CurChunkID() == kFacesChunk) {
      if (!ReadCount(iload, count, kFaceBytes, "face")) return IO_ERROR;
      mesh.setNumFaces(static_cast<int>(count));
      const bool ok = ReadRecords(iload, count, kFaceBytes, [&](size_t i, const uint8_t*& p) {
        Face& f = mesh.faces[i];
        f.v[0] = Get<uint32_t>(p);
        f.v[1] = Get<uint32_t>(p);
        f.v[2] = Get<uint32_t>(p);
        f.smGroup = Get<uint32_t>(p);
        f.flags = Get<uint32_t>(p);
        f.matID = Get<MtlID>(p);
        return true;
      });
      if (!ok) return IO_ERROR;
    }
    // Chunks with an unknown id arrive here unread and are passed over.
    iload->CloseChunk();
  }
  if (r == IO_ERROR) return IO_ERROR;
  // Checked once both chunks are in, whichever came first.
  const DWORD numVerts = static_cast<DWORD>(mesh.verts.size());
  for (size_t i = 0; i < mesh.faces.size(); ++i) {
    const Face& f = mesh.faces[i];
    // Corners are indices from 0: with 8 vertices, 7 is the last allowed and 8 is refused. In a
    // mesh without vertices any face is refused.
    if (f.v[0] >= numVerts || f.v[1] >= numVerts || f.v[2] >= numVerts) {
      iload->SetError("face " + std::to_string(i) + " names a vertex past the " +
                      std::to_string(numVerts) + " of the mesh");
      return IO_ERROR;
    }
  }
  // Without skin chunks the skin member is left as it was. Joints and ranges alone give 3, which
  // is refused before CheckMeshSkin is asked.
  if (skinParts != 0) {
    const std::string fault = skinParts != 7u
                                  ? "skin is missing some of its three chunks"
                                  : CheckMeshSkin(*loaded, static_cast<int>(mesh.verts.size()));
    if (!fault.empty()) {
      iload->SetError(fault);
      return IO_ERROR;
    }
    skin = std::move(loaded);
  }
  // Vertices and faces were written straight into the mesh's arrays, so anything cached from the
  // earlier contents has to be dropped here.
  mesh.InvalidateGeomCache();
  mesh.InvalidateTopologyCache();
  return IO_OK;
}
