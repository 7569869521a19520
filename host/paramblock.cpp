/*
 * Holds a list of typed parameters, each a descriptor with a track of float keys, and reads,
 * changes, saves and loads them. Floats, integers and booleans share that one storage; the typed
 * GetValue and SetValue overloads check index and type before touching it. Both setters end in
 * SetStored, which notifies dependents. A parameter is known by its position, so Save writes the
 * list in order and Load rebuilds it in the same order.
 */
#include "host/paramblock.h"

#include <cmath>

#include "host/ioapi.h"

// A null desc or a count of zero or less gives a block with no parameters that still keeps its
// version.
IParamBlock::IParamBlock(const ParamBlockDescID* desc, int count, DWORD v) : version(v) {
  if (desc == nullptr || count <= 0) return;
  params.resize(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) params[static_cast<size_t>(i)].desc = desc[i];
}

// An index out of range also answers TYPE_FLOAT, so the callers here test the range themselves
// first.
ParamType IParamBlock::GetParameterType(int i) const {
  if (i < 0 || i >= NumParams()) return TYPE_FLOAT;
  return params[static_cast<size_t>(i)].desc.type;
}

namespace {

bool IsIntType(ParamType t) { return t == TYPE_INT || t == TYPE_BOOL; }

}  // namespace

// On FALSE neither v nor ivalid is touched.
BOOL IParamBlock::GetValue(int i, TimeValue t, float& v, Interval& ivalid) {
  if (i < 0 || i >= NumParams() || GetParameterType(i) != TYPE_FLOAT) return FALSE;
  v = params[static_cast<size_t>(i)].track.Value(t, ivalid);
  return TRUE;
}

// A track value of 2.5 reads as 3 and -2.5 as -3, because lround takes halves away from zero.
BOOL IParamBlock::GetValue(int i, TimeValue t, int& v, Interval& ivalid) {
  if (i < 0 || i >= NumParams() || !IsIntType(GetParameterType(i))) return FALSE;
  // Integers are keyed as floats; between keys they take the nearest whole value.
  v = static_cast<int>(std::lround(params[static_cast<size_t>(i)].track.Value(t, ivalid)));
  return TRUE;
}

BOOL IParamBlock::SetValue(int i, TimeValue t, float v) {
  if (i < 0 || i >= NumParams() || GetParameterType(i) != TYPE_FLOAT) return FALSE;
  SetStored(i, t, v);
  return TRUE;
}

// The value is kept as a float, which holds every whole number exactly only up to 16777216 in
// magnitude.
BOOL IParamBlock::SetValue(int i, TimeValue t, int v) {
  if (i < 0 || i >= NumParams() || !IsIntType(GetParameterType(i))) return FALSE;
  SetStored(i, t, static_cast<float>(v));
  return TRUE;
}

// Expects i to be checked already. The notification comes after the key is set, so a dependent
// that reads back at once gets the new value.
void IParamBlock::SetStored(int i, TimeValue t, float v) {
  Param& p = params[static_cast<size_t>(i)];
  // A constant is a track with one key: the same value at every time, valid forever.
  if (!p.desc.animatable) p.track.Clear();
  p.track.SetKey(t, v);
  NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
}

IParamBlock* CreateParameterBlock(const ParamBlockDescID* desc, int count, DWORD version) {
  return new IParamBlock(desc, count, version);
}

IParamBlock* CreateParameterBlock(const ParamBlockDesc* desc, int count, DWORD version) {
  std::vector<ParamBlockDescID> ids;
  if (desc != nullptr && count > 0) {
    ids.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
      // This descriptor form has no id of its own, so the position serves: three entries get ids
      // 0, 1 and 2.
      ids.push_back(
          ParamBlockDescID{desc[i].type, desc[i].user, desc[i].animatable, static_cast<DWORD>(i)});
    }
  }
  return new IParamBlock(ids.data(), static_cast<int>(ids.size()), version);
}

namespace {

constexpr USHORT kBlockVersionChunk = 0x0600;
constexpr USHORT kParamChunk = 0x0610;
constexpr size_t kKeyBytes = sizeof(int32_t) + sizeof(float);

}  // namespace

IOResult IParamBlock::Save(ISave* isave) {
  bool ok = WriteChunk(isave, kBlockVersionChunk, &version, sizeof version) == IO_OK;
  for (const Param& p : params) {
    // Load reads these four values back in the same order, the key count last. The descriptor's
    // user field is not written.
    const uint32_t head[4] = {static_cast<uint32_t>(p.desc.type),
                              static_cast<uint32_t>(p.desc.animatable), p.desc.id,
                              static_cast<uint32_t>(p.track.Keys().size())};
    ok = ok && isave->BeginChunk(kParamChunk) == IO_OK;
    ok = ok && WriteValue(isave, head) == IO_OK;
    for (const Key<float>& k : p.track.Keys()) {
      ok = ok && WriteValue(isave, static_cast<int32_t>(k.time)) == IO_OK &&
           WriteValue(isave, k.value) == IO_OK;
    }
    ok = isave->EndChunk() == IO_OK && ok;
  }
  return ok ? IO_OK : IO_ERROR;
}

// Existing parameters are dropped first, and chunks with other ids are closed without being read.
IOResult IParamBlock::Load(ILoad* iload) {
  params.clear();
  IOResult r;
  while ((r = iload->OpenChunk()) == IO_OK) {
    if (iload->CurChunkID() == kBlockVersionChunk) {
      if (!ReadValue(iload, version)) {
        iload->SetError("parameter block version is cut short");
        return IO_ERROR;
      }
    } else if (iload->CurChunkID() == kParamChunk) {
      uint32_t head[3];
      uint32_t count = 0;
      if (!ReadValue(iload, head)) {
        iload->SetError("parameter " + std::to_string(params.size()) + " is cut short");
        return IO_ERROR;
      }
      // Checked before the cast to ParamType below, so that no value above TYPE_BOOL enters a
      // descriptor.
      if (head[0] > TYPE_BOOL) {
        iload->SetError("parameter " + std::to_string(params.size()) + " has unknown type " +
                        std::to_string(head[0]));
        return IO_ERROR;
      }
      if (!ReadCount(iload, count, kKeyBytes, "parameter key")) return IO_ERROR;
      Param p;
      p.desc = ParamBlockDescID{static_cast<ParamType>(head[0]), nullptr,
                                head[1] != 0 ? TRUE : FALSE, head[2]};
      // Equal times are refused as well: keys at 0, 160 and 160 fail at key 2.
      for (uint32_t i = 0; i < count; ++i) {
        int32_t time = 0;
        float value = 0.0f;
        if (!ReadValue(iload, time)) return IO_ERROR;
        if (!ReadFiniteFloats(iload, &value, 1, "parameter key " + std::to_string(i))) {
          return IO_ERROR;
        }
        // Rising times keep the track sorted, and each key goes on its end at once.
        if (i > 0 && time <= p.track.Keys().back().time) {
          iload->SetError("parameter key " + std::to_string(i) +
                          " does not come after the key before it");
          return IO_ERROR;
        }
        // Goes straight to the track instead of through SetStored, so loading sends no change
        // message for each key.
        p.track.SetKey(time, value);
      }
      params.push_back(std::move(p));
    }
    iload->CloseChunk();
  }
  // The loop stops at the first result other than IO_OK; only IO_ERROR counts as failure, so
  // running out of chunks is success.
  return r == IO_ERROR ? IO_ERROR : IO_OK;
}
