// Objects: what a node holds and what its evaluation yields.
#pragma once

#include "host/interval.h"
#include "host/matrix3.h"
#include "host/ref.h"

class Object;
class INode;

// What an evaluation answers: the object at that time (none when the node holds nothing) and
// the transform that carries it into world space (the identity once it is there).
class ObjectState {
 public:
  Object* obj = nullptr;
  Matrix3 tm{true};
  bool tmIsIdentity = true;

  ObjectState() = default;
  explicit ObjectState(Object* o) : obj(o) {}
};

class Object : public ReferenceTarget {
 public:
  RefResult NotifyRefChanged(Interval, RefTargetHandle, PartID&, RefMessage) override {
    return REF_SUCCEED;
  }

  // Nonzero when ConvertToType can make an object of class c from this one.
  virtual int CanConvertToType(Class_ID c) { return ClassID() == c ? 1 : 0; }
  // This object itself when it already is of class c, otherwise a new object that the caller
  // owns, or none when no conversion exists.
  virtual Object* ConvertToType(TimeValue, Class_ID c) { return ClassID() == c ? this : nullptr; }
  // The object as it stands at t.
  virtual ObjectState Eval(TimeValue) { return ObjectState(this); }
  virtual Interval ObjectValidity(TimeValue) { return FOREVER; }
  virtual bool IsWorldSpaceObject() { return false; }
};

class HelperObject : public Object {
 public:
  SClass_ID SuperClassID() override { return HELPER_CLASS_ID; }
};

// The host's bone: a helper that marks a node as a joint of a skeleton.
class BoneObj : public HelperObject {
 public:
  Class_ID ClassID() override { return BONE_OBJ_CLASSID; }
  void GetClassName(CStr& s) override { s = CStr("Bone"); }
};

// A point helper: a marker with no geometry.
class PointHelpObj : public HelperObject {
 public:
  Class_ID ClassID() override { return POINTHELP_CLASS_ID; }
  void GetClassName(CStr& s) override { s = CStr("Point"); }
};
