// Saving and loading the modifier's own data. The bone nodes are references, which the host
// saves and hands back through SetReference after Load.
#include "plugin/scene_chunk.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/ioapi.h"
#include "plugin/bones_modifier.h"

namespace {

// Appends plain values in file order.
struct ByteWriter {
  std::vector<uint8_t> bytes;
  template <class T>
  void Put(const T& v) {
    static_assert(std::is_trivially_copyable_v<T>);
    const auto* p = reinterpret_cast<const uint8_t*>(&v);
    bytes.insert(bytes.end(), p, p + sizeof(T));
  }
  void Put(const Point3& p) {
    Put(p.x);
    Put(p.y);
    Put(p.z);
  }
};

// Takes plain values out of a buffer whose length was checked up front.
struct ByteReader {
  const uint8_t* at;
  template <class T>
  T Get() {
    T v;
    std::memcpy(&v, at, sizeof(T));
    at += sizeof(T);
    return v;
  }
  Point3 GetPoint() {
    float x = Get<float>(), y = Get<float>(), z = Get<float>();
    return Point3(x, y, z);
  }
};

void PutBone(ByteWriter& w, const BoneRecord& b) {
  w.Put(b.restStart);
  w.Put(b.restEnd);
  w.Put(b.restAxis);
  w.Put(b.restLength);
  w.Put(static_cast<uint8_t>(b.valid ? 1 : 0));
  CurveParams c;
  b.curve.GetParams(c);
  w.Put(c);
}

bool Finite(const Point3& p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// False when a float of the record is NaN or infinite: the rest pose and the curve feed every
// deformed vertex.
bool GetBone(ByteReader& r, BoneRecord& b) {
  b.node = nullptr;
  b.restStart = r.GetPoint();
  b.restEnd = r.GetPoint();
  b.restAxis = r.GetPoint();
  b.restLength = r.Get<float>();
  b.valid = r.Get<uint8_t>() != 0 ? 1 : 0;
  const CurveParams c = r.Get<CurveParams>();
  b.curve.SetParams(c);
  bool finite =
      Finite(b.restStart) && Finite(b.restEnd) && Finite(b.restAxis) && std::isfinite(b.restLength);
  for (float v : {c.x0, c.y0, c.x1, c.y1, c.x2, c.y2, c.x3, c.y3})
    finite = finite && std::isfinite(v);
  return finite;
}

static_assert(sizeof(CurveParams) == kStoredBoneSize - 41);
static_assert(sizeof(StoredAssignment) == kStoredEntrySize);

}  // namespace

IOResult BonesModifier::Save(ISave* isave) {
  Modifier::Save(isave);
  ByteWriter w;
  w.Put(static_cast<int32_t>(numBones));
  for (int i = 0; i < numBones; ++i) PutBone(w, bones[i]);
  // Without a table the section is empty; the loader then builds one at the first evaluation.
  int32_t count = table != nullptr ? table->count : 0;
  w.Put(count);
  for (int k = 0; k < count; ++k) w.Put(table->entries[k].ToStored(bones.get(), numBones));
  WriteChunk(isave, kBonesChunkID, w.bytes.data(), static_cast<ULONG>(w.bytes.size()));
  return IO_OK;
}

namespace {

// Reads a count of records of size bytes that must fit in what is left of the open chunk, so
// nothing is allocated for records that are not there; then reads those records into out. A
// fault is set at the count's own offset.
bool ReadRecords(ILoad* iload, size_t size, const char* what, int32_t& count,
                 std::vector<uint8_t>& out) {
  if (!ReadValue(iload, count)) {
    iload->SetError(std::string("bone chunk 1004 ends before its ") + what + " count");
    return false;
  }
  const size_t left = iload->CurChunkBytesLeft();
  if (count < 0 || static_cast<uint64_t>(count) * size > left) {
    iload->SetError(std::string(what) + " count " + std::to_string(count) + " does not fit the " +
                    std::to_string(left) + " bytes left in chunk 1004");
    return false;
  }
  out.resize(static_cast<size_t>(count) * size);
  ULONG got = 0;
  return out.empty() || iload->Read(out.data(), static_cast<ULONG>(out.size()), &got) == IO_OK;
}

}  // namespace

IOResult BonesModifier::Load(ILoad* iload) {
  Modifier::Load(iload);
  while (iload->OpenChunk() == IO_OK) {
    if (iload->CurChunkID() == kBonesChunkID) {
      // Both counts are checked against the chunk before anything is made, and the modifier
      // changes only once the whole chunk has been read.
      int32_t n = 0, m = 0;
      std::vector<uint8_t> boneBytes, entryBytes;
      if (!ReadRecords(iload, kStoredBoneSize, "bone", n, boneBytes) ||
          !ReadRecords(iload, kStoredEntrySize, "table", m, entryBytes)) {
        return IO_ERROR;
      }
      ByteReader r{boneBytes.data()};
      std::unique_ptr<BoneRecord[]> loaded(n > 0 ? new BoneRecord[static_cast<size_t>(n)]
                                                 : nullptr);
      for (int i = 0; i < n; ++i) {
        if (!GetBone(r, loaded[i])) {
          iload->SetError("bone " + std::to_string(i) + " has a rest pose or curve that is not " +
                          "finite");
          return IO_ERROR;
        }
      }
      for (size_t k = 0; k < entryBytes.size(); k += kStoredEntrySize) {
        StoredAssignment e;
        std::memcpy(&e, entryBytes.data() + k, sizeof e);
        if (!std::isfinite(e.weight0) || !std::isfinite(e.weight1)) {
          iload->SetError("table entry " + std::to_string(k / kStoredEntrySize) +
                          " has a weight that is not finite");
          return IO_ERROR;
        }
      }
      numBones = n;
      bones = std::move(loaded);
      // An empty table would pass for current (stamp 0) and never be rebuilt: build one instead.
      if (m == 0) {
        table.reset();
      } else {
        r = ByteReader{entryBytes.data()};
        table = std::make_unique<AssignmentTable>();
        table->Allocate(m);
        table->stamp = 0;
        for (int k = 0; k < m; ++k) {
          table->entries[k].FromStored(r.Get<StoredAssignment>(), bones.get(), numBones);
        }
        table->MarkChanged();
      }
      KeepShownBoneInSet();
    }
    iload->CloseChunk();
  }
  return IO_OK;
}
