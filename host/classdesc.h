// Class descriptors: how the host learns a class's names and identifiers and makes its
// instances, and the directory of every class the host knows. Describing a class and making an
// instance are separate steps: the scene loader finds a descriptor by the ids a file records,
// then asks it for a blank instance that the instance's Load fills.
#pragma once

#include <span>
#include <vector>

#include "host/animatable.h"
#include "host/windows.h"

class ClassDesc {
 public:
  virtual ~ClassDesc() = default;

  // Nonzero when the user may create instances from the host's panels.
  virtual int IsPublic() = 0;
  // A new instance, owned by the caller, or none when none can be made. loading is TRUE when
  // the instance is about to be filled from a scene file. The pointer is to the instance's own
  // class; the host takes it as the Animatable it derives from along its first base.
  virtual void* Create(BOOL loading = FALSE) = 0;
  virtual int BeginCreate(IObjParam*) { return 0; }
  virtual int EndCreate(IObjParam*) { return 0; }
  virtual const char* ClassName() = 0;
  virtual SClass_ID SuperClassID() = 0;
  virtual Class_ID ClassID() = 0;
  virtual const char* Category() = 0;
  virtual BOOL OkToCreate(IObjParam*) { return TRUE; }
  virtual BOOL HasClassParams() { return FALSE; }
  virtual void EditClassParams(HWND) {}
  // Puts class-wide defaults back; fileReset is TRUE when a new scene is started.
  virtual void ResetClassParams(BOOL fileReset = FALSE) = 0;
  // Extension hooks this host does not use yet.
  virtual int NumInterfaces() { return 0; }
  virtual void* GetInterface(int) { return nullptr; }
  virtual ULONG Flags() { return 0; }
};

// Adds desc to the directory; the caller keeps owning it and unregisters it before it goes.
// False, and nothing added, for none or when a class with the same super class and class id is
// already registered. The host's own classes (nodes, the transform controller, the triangle
// mesh, cylinder, line, bone and point helpers, parameter blocks) are always registered.
bool RegisterClassDesc(ClassDesc* desc);
// Removes each of descs that is registered, as a module does before it unloads.
void UnregisterClassDescs(std::span<ClassDesc* const> descs);
// The descriptor of that class, or none.
ClassDesc* FindClassDesc(SClass_ID superClassID, Class_ID classID);
// Every registered descriptor, in the order of registration, the host's own first.
std::vector<ClassDesc*> ClassDescs();
