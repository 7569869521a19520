// Saving and loading the modifier's own data. The bone nodes are references, which the host
// saves and hands back through SetReference after Load.
#include "plugin/scene_chunk.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/bones_modifier.h"
#include "host/ioapi.h"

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

void GetBone(ByteReader& r, BoneRecord& b) {
  b.node = nullptr;
  b.restStart = r.GetPoint();
  b.restEnd = r.GetPoint();
  b.restAxis = r.GetPoint();
  b.restLength = r.Get<float>();
  b.valid = r.Get<uint8_t>() != 0 ? 1 : 0;
  b.curve.SetParams(r.Get<CurveParams>());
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

IOResult BonesModifier::Load(ILoad* iload) {
  Modifier::Load(iload);
  while (iload->OpenChunk() == IO_OK) {
    if (iload->CurChunkID() == kBonesChunkID) {
      // The whole chunk is read at once; every count is checked against its length before
      // anything is made, so a damaged chunk is refused rather than read past.
      std::vector<uint8_t> data(iload->CurChunkLength());
      ULONG got = 0;
      iload->Read(data.data(), static_cast<ULONG>(data.size()), &got);
      size_t left = got;
      int32_t n = 0, m = 0;
      if (left < 4) {
        iload->SetError("bone chunk 1004 ends before its bone count");
        return IO_ERROR;
      }
      std::memcpy(&n, data.data(), 4);
      left -= 4;
      if (n < 0 || static_cast<uint64_t>(n) * kStoredBoneSize > left) {
        iload->SetError("bone count " + std::to_string(n) + " does not fit the " +
                        std::to_string(left) + " bytes left in chunk 1004");
        return IO_ERROR;
      }
      left -= static_cast<size_t>(n) * kStoredBoneSize;
      if (left < 4) {
        iload->SetError("bone chunk 1004 ends before its table count");
        return IO_ERROR;
      }
      std::memcpy(&m, data.data() + 4 + static_cast<size_t>(n) * kStoredBoneSize, 4);
      left -= 4;
      if (m < 0 || static_cast<uint64_t>(m) * kStoredEntrySize > left) {
        iload->SetError("table count " + std::to_string(m) + " does not fit the " +
                        std::to_string(left) + " bytes left in chunk 1004");
        return IO_ERROR;
      }
      ByteReader r{data.data() + 4};
      numBones = n;
      bones.reset(n > 0 ? new BoneRecord[static_cast<size_t>(n)] : nullptr);
      for (int i = 0; i < n; ++i) GetBone(r, bones[i]);
      r.at += 4;  // the table count, read above
      // An empty table would pass for current (stamp 0) and never be rebuilt: build one instead.
      if (m == 0) {
        table.reset();
      } else {
        table = std::make_unique<AssignmentTable>();
        table->Allocate(m);
        table->stamp = 0;
        for (int k = 0; k < m; ++k) {
          table->entries[k].FromStored(r.Get<StoredAssignment>(), bones.get(), numBones);
        }
        table->MarkChanged();
      }
      if (shownBone >= numBones) shownBone = -1;
    }
    iload->CloseChunk();
  }
  return IO_OK;
}
