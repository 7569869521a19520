// Parameter blocks: a small set of numbered, animatable parameters of a plug-in instance.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "host/control.h"
#include "host/ref.h"

using DWORD = uint32_t;

enum ParamType { TYPE_INT = 0, TYPE_FLOAT = 1, TYPE_POINT3 = 2, TYPE_RGBA = 3, TYPE_BOOL = 4 };

struct ParamBlockDesc {
  ParamType type;
  void* user;       // no user type when none
  BOOL animatable;  // animatable parameters are keyed over time
};

struct ParamBlockDescID {
  ParamType type;
  void* user;
  BOOL animatable;
  DWORD id;
};

struct LerpFloat {
  float operator()(float a, float b, float u) const { return a + (b - a) * u; }
};
struct SameFloat {
  bool operator()(float a, float b) const { return a == b; }
};
using FloatTrack = KeyTrack<float, LerpFloat, SameFloat>;

class IParamBlock;

// What a parameter map reads and writes its bound parameters through.
class IParamArray {
 public:
  virtual IParamBlock* GetParamBlock() = 0;

 protected:
  ~IParamArray() = default;
};

class IParamBlock : public ReferenceTarget, public IParamArray {
 public:
  IParamBlock(const ParamBlockDescID* desc, int count, DWORD version);

  IParamBlock* GetParamBlock() override { return this; }

  SClass_ID SuperClassID() override { return PARAMETER_BLOCK_CLASS_ID; }
  Class_ID ClassID() override { return Class_ID(PARAMETER_BLOCK_CLASS_ID, 0); }
  RefResult NotifyRefChanged(Interval, RefTargetHandle, PartID&, RefMessage) override {
    return REF_SUCCEED;
  }

  int NumParams() const { return static_cast<int>(params.size()); }
  DWORD Version() const { return version; }
  // TYPE_FLOAT for an index out of range.
  ParamType GetParameterType(int i) const;
  // The value at t; ivalid shrinks to where it stays the same. Answers false for an index out
  // of range or a parameter of another type, leaving v and ivalid alone. The float overloads
  // serve TYPE_FLOAT, the int ones TYPE_INT and TYPE_BOOL; every parameter starts at 0.
  BOOL GetValue(int i, TimeValue t, float& v, Interval& ivalid);
  BOOL GetValue(int i, TimeValue t, int& v, Interval& ivalid);
  // Sets the value at t: a key when the parameter is animatable, the constant otherwise. Tells
  // the dependents (REFMSG_CHANGE, PART_ALL).
  BOOL SetValue(int i, TimeValue t, float v);
  BOOL SetValue(int i, TimeValue t, int v);

  // The version and every parameter's type, animatable flag, id and keys (user types are not
  // kept). Load refuses an unknown type and keys whose times do not rise.
  IOResult Save(ISave* isave) override;
  IOResult Load(ILoad* iload) override;

 private:
  struct Param {
    ParamBlockDescID desc;
    FloatTrack track{0.0f};
  };
  void SetStored(int i, TimeValue t, float v);

  std::vector<Param> params;
  DWORD version;
};

// A new parameter block over count descriptions; the caller makes a reference to it.
IParamBlock* CreateParameterBlock(const ParamBlockDescID* desc, int count, DWORD version);
IParamBlock* CreateParameterBlock(const ParamBlockDesc* desc, int count, DWORD version);
