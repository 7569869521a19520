#include "host/paramblock.h"

#include <cmath>

IParamBlock::IParamBlock(const ParamBlockDescID* desc, int count, DWORD v) : version(v) {
  if (desc == nullptr || count <= 0) return;
  params.resize(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) params[static_cast<size_t>(i)].desc = desc[i];
}

ParamType IParamBlock::GetParameterType(int i) const {
  if (i < 0 || i >= NumParams()) return TYPE_FLOAT;
  return params[static_cast<size_t>(i)].desc.type;
}

namespace {

bool IsIntType(ParamType t) { return t == TYPE_INT || t == TYPE_BOOL; }

}  // namespace

BOOL IParamBlock::GetValue(int i, TimeValue t, float& v, Interval& ivalid) {
  if (i < 0 || i >= NumParams() || GetParameterType(i) != TYPE_FLOAT) return FALSE;
  v = params[static_cast<size_t>(i)].track.Value(t, ivalid);
  return TRUE;
}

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

BOOL IParamBlock::SetValue(int i, TimeValue t, int v) {
  if (i < 0 || i >= NumParams() || !IsIntType(GetParameterType(i))) return FALSE;
  SetStored(i, t, static_cast<float>(v));
  return TRUE;
}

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
      ids.push_back(
          ParamBlockDescID{desc[i].type, desc[i].user, desc[i].animatable, static_cast<DWORD>(i)});
    }
  }
  return new IParamBlock(ids.data(), static_cast<int>(ids.size()), version);
}
