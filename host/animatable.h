// Animatable: the root of every host class: identity, sub-animatables, the edit hooks and
// self-deletion.
#pragma once

#include <cstdint>

#include "host/class_id.h"
#include "host/cstr.h"
#include "host/windows.h"

class IObjParam;

class Animatable {
 public:
  Animatable() = default;
  Animatable(const Animatable&) = delete;
  Animatable& operator=(const Animatable&) = delete;
  virtual ~Animatable() = default;

  virtual void GetClassName(CStr& s) { s = CStr(""); }
  virtual Class_ID ClassID() { return Class_ID(0, 0); }
  virtual SClass_ID SuperClassID() = 0;
  // The host deletes instances only through this, so a plug-in may free them its own way.
  virtual void DeleteThis() { delete this; }
  virtual int NumSubs() { return 0; }
  virtual Animatable* SubAnim(int) { return nullptr; }
  virtual CStr SubAnimName(int) { return CStr(""); }
  virtual void BeginEditParams(IObjParam*, ULONG /*flags*/, Animatable* /*prev*/) {}
  virtual void EndEditParams(IObjParam*, ULONG /*flags*/, Animatable* /*next*/) {}

  // An interface of the instance's own, named by id; none when it has no such interface.
  virtual void* GetInterface(ULONG /*id*/) { return nullptr; }

  // True when this instance's class is c (the host has no deeper class tree by id).
  virtual bool IsSubClassOf(Class_ID c) { return ClassID() == c; }
};
