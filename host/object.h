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

class Deformer;
class CreateMouseCallBack;

// What objects and modifiers share towards the host's panels and viewports.
class BaseObject : public ReferenceTarget {
 public:
  // The mouse callback that places a new instance in a viewport, or none when the class is
  // not created by mouse.
  virtual CreateMouseCallBack* GetCreateMouseCallBack() { return nullptr; }
  // The name the host shows for the instance in its panels and stack.
  virtual const char* GetObjectName() { return "Object"; }
  // Whether the instance yields texture mapping coordinates; the form with a map channel
  // answers for that channel.
  virtual BOOL HasUVW() { return FALSE; }
  virtual BOOL HasUVW(int /*mapChannel*/) { return HasUVW(); }
};

// Channels of an object that modifiers read and change; the masks are PartIDs.
using ChannelMask = PartID;
inline constexpr ChannelMask TOPO_CHANNEL = PART_TOPO;
inline constexpr ChannelMask GEOM_CHANNEL = PART_GEOM;
inline constexpr ChannelMask SELECT_CHANNEL = PART_SELECT;
inline constexpr ChannelMask DISP_ATTRIB_CHANNEL = PART_DISPLAY;
inline constexpr int TOPO_CHAN_NUM = 0;
inline constexpr int GEOM_CHAN_NUM = 1;
inline constexpr int SELECT_CHAN_NUM = 3;
inline constexpr int DISP_ATTRIB_CHAN_NUM = 7;
inline constexpr int NUM_OBJ_CHANS = 8;

// Deform maps fewer points than this on the calling thread; more are split over the worker
// threads in ranges of at least kDeformPointsPerTask points.
inline constexpr int kParallelDeformPoints = 32768;
inline constexpr int kDeformPointsPerTask = 8192;

class Object : public BaseObject {
 public:
  RefResult NotifyRefChanged(Interval, RefTargetHandle, PartID&, RefMessage) override {
    return REF_SUCCEED;
  }
  SClass_ID SuperClassID() override { return GEOMOBJECT_CLASS_ID; }

  // Nonzero when ConvertToType can make an object of class c from this one.
  virtual int CanConvertToType(Class_ID c) { return ClassID() == c ? 1 : 0; }
  // This object itself when it already is of class c, otherwise a new object that the caller
  // owns, or none when no conversion exists.
  virtual Object* ConvertToType(TimeValue, Class_ID c) { return ClassID() == c ? this : nullptr; }
  // The object as it stands at t.
  virtual ObjectState Eval(TimeValue) { return ObjectState(this); }
  // The validity of the object as a whole: the intersection of its channels' validities.
  virtual Interval ObjectValidity(TimeValue t);
  virtual bool IsWorldSpaceObject() { return false; }
  // Whether the renderer draws the object; helpers and space warps it does not.
  virtual int IsRenderable() { return 0; }
  // The name the host proposes for a new node holding the object.
  virtual void InitNodeName(CStr& s) { s = CStr(GetObjectName()); }
  // Nonzero when the object draws its own highlight while selected, so the host draws none.
  virtual int DrawsOwnSelection() { return 0; }

  // Deformable objects: their points can be read, moved and mapped through a deformer.
  virtual int IsDeformable() { return 0; }
  virtual int NumPoints() { return 0; }
  virtual Point3 GetPoint(int) { return Point3(); }
  virtual void SetPoint(int, const Point3&) {}
  virtual Point3* Points() { return nullptr; }
  // Maps every point through deformer (useSel is unused by this host) and marks the geometry
  // changed. Contiguous points (Points() not none) go through MapPoints in ranges, split over
  // several threads when there are many; otherwise each goes through GetPoint, Map, SetPoint.
  virtual void Deform(Deformer* deformer, int useSel = 0);
  virtual void PointsWereChanged() {}

  // Channel validity: each channel's value holds over an interval; modifiers narrow it.
  // Channel numbers out of range read as NEVER and are not stored.
  Interval ChannelValidity(TimeValue t, int nchan);
  void SetChannelValidity(int nchan, Interval v);
  void UpdateValidity(int nchan, Interval v);

 private:
  Interval channelValidity[NUM_OBJ_CHANS] = {FOREVER, FOREVER, FOREVER, FOREVER,
                                             FOREVER, FOREVER, FOREVER, FOREVER};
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
