// Modifiers: operations the host runs on an object as it flows up a node's evaluation.
#pragma once

#include "host/box3.h"
#include "host/deformer.h"
#include "host/object.h"
#include "host/ref.h"

class INode;
class IParamBlock;

// How a parameter's value is shown to the user: units, scale. defaultDim shows it as it is.
class ParamDimension {
 public:
  virtual ~ParamDimension() = default;
  virtual float Convert(float value) { return value; }
  virtual float UnConvert(float value) { return value; }
};
extern ParamDimension* defaultDim;

// What a modifier application keeps between evaluations; this host keeps nothing in it.
class ModContext {
 public:
  Matrix3* tm = nullptr;
  Box3* box = nullptr;
  void* localData = nullptr;
};

class Modifier : public BaseObject {
 public:
  RefResult NotifyRefChanged(Interval, RefTargetHandle, PartID&, RefMessage) override {
    return REF_SUCCEED;
  }
  // How long the modifier's own result at t holds; the host caches a node's evaluation no
  // longer than this. The empty interval makes the host evaluate the modifier on every request.
  virtual Interval LocalValidity(TimeValue) { return FOREVER; }
  virtual ChannelMask ChannelsUsed() = 0;
  virtual ChannelMask ChannelsChanged() = 0;
  // The class of object the modifier wants as input. defObjectClassID: any deformable object.
  virtual Class_ID InputType() = 0;
  // Runs the modifier on the object flowing up the node's evaluation.
  virtual void ModifyObject(TimeValue t, ModContext& mc, ObjectState* os, INode* node) = 0;
  // Whether the modifier changes the topology of the object it is given.
  virtual BOOL ChangeTopology() { return TRUE; }
  virtual BOOL ChangesSelType() { return FALSE; }
  virtual int NeedUseSubselButton() { return 0; }
  virtual BOOL DependOnTopology(ModContext&) { return FALSE; }
  virtual int GetParamBlockIndex(int id) { return id; }
};

// A world-space modifier made by a space-warp object for one bound node. The base keeps its
// first three references: 0 the space-warp object, 1 the bound node, 2 the parameter block.
class SimpleWSMMod : public Modifier {
 public:
  enum { kRefObject = 0, kRefNode = 1, kRefParamBlock = 2, kNumBaseRefs = 3 };

  SClass_ID SuperClassID() override { return WSM_CLASS_ID; }
  int NumRefs() override { return kNumBaseRefs; }
  RefTargetHandle GetReference(int i) override;
  void SetReference(int i, RefTargetHandle target) override;
  int NumSubs() override { return 1; }
  Animatable* SubAnim(int) override;

  // The deformer that moves the points at t, asked for by the base ModifyObject.
  virtual Deformer& GetDeformer(TimeValue t, ModContext& mc, Matrix3& mat, Matrix3& invmat) = 0;
  // How long the deformation computed at t holds; narrows the object's geometry validity.
  virtual Interval GetValidity(TimeValue) { return FOREVER; }

  // Asks for the deformer at t, maps every point of the object through it and narrows the
  // object's geometry validity by GetValidity(t). Objects that are not deformable pass through.
  void ModifyObject(TimeValue t, ModContext& mc, ObjectState* os, INode* node) override;
  ChannelMask ChannelsUsed() override { return GEOM_CHANNEL; }
  ChannelMask ChannelsChanged() override { return GEOM_CHANNEL; }
  Class_ID InputType() override { return defObjectClassID; }

  // How the parameter map shows parameter pbIndex of the block, and what it calls it.
  virtual ParamDimension* GetParameterDim(int /*pbIndex*/) { return defaultDim; }
  virtual CStr GetParameterName(int /*pbIndex*/) { return CStr("Parameter"); }

  ReferenceTarget* obRef = nullptr;
  INode* nodeRef = nullptr;
  IParamBlock* pblock = nullptr;
};
