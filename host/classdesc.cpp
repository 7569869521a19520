/*
 * Keeps one process-wide list of class descriptors, seeded with the host's own, and answers
 * look-ups by super class id and class id. The list holds plain pointers: the host's descriptors
 * are static objects here, and a module's must stay alive until UnregisterClassDescs takes them
 * out. RegisterClassDesc searches before it adds, so a pair of ids leads to one descriptor.
 * Nothing here locks the list.
 */
#include "host/classdesc.h"

#include <algorithm>

#include "host/control.h"
#include "host/cylinder.h"
#include "host/inode.h"
#include "host/object.h"
#include "host/paramblock.h"
#include "host/shape.h"
#include "host/triobj.h"

namespace {

// One descriptor type serves every host class: they differ only in their texts, ids and how a
// blank instance is made.
class HostClassDesc : public ClassDesc {
 public:
  using Factory = void* (*)();
  // The texts are kept as pointers, not copied, so they must outlive the descriptor; the string
  // literals below do.
  HostClassDesc(int isPublic, Factory make, const char* name, SClass_ID super, Class_ID id,
                const char* category)
      : isPublic(isPublic), make(make), name(name), super(super), id(id), category(category) {}

  int IsPublic() override { return isPublic; }
  // The loading flag is ignored: a blank instance is made the same way for a file as for the user.
  void* Create(BOOL) override { return make(); }
  const char* ClassName() override { return name; }
  SClass_ID SuperClassID() override { return super; }
  Class_ID ClassID() override { return id; }
  const char* Category() override { return category; }
  void ResetClassParams(BOOL) override {}

 private:
  int isPublic;
  Factory make;
  const char* name;
  SClass_ID super;
  Class_ID id;
  const char* category;
};

HostClassDesc nodeDesc(
    0, []() -> void* { return new INode(); }, "Node", BASENODE_CLASS_ID,
    Class_ID(BASENODE_CLASS_ID, 0), "");
HostClassDesc prsDesc(
    0, []() -> void* { return new PRSControl(); }, "Position/Rotation/Scale", CTRL_MATRIX3_CLASS_ID,
    PRS_CONTROL_CLASS_ID, "");
HostClassDesc triDesc(
    0, []() -> void* { return CreateNewTriObject(); }, "Editable Mesh", GEOMOBJECT_CLASS_ID,
    triObjectClassID, "");
HostClassDesc cylinderDesc(
    1, []() -> void* { return new CylinderObject(10.0f, 50.0f, kNewCylinderHeightSegments); }, "Cylinder", GEOMOBJECT_CLASS_ID,
    CYLINDER_CLASS_ID, "Standard Primitives");
HostClassDesc lineDesc(
    1, []() -> void* { return new PolyLineShape(); }, "Line", SHAPE_CLASS_ID,
    POLYLINE_SHAPE_CLASS_ID, "Shapes");
HostClassDesc boneDesc(
    1, []() -> void* { return new BoneObj(); }, "Bone", HELPER_CLASS_ID, BONE_OBJ_CLASSID,
    "Systems");
HostClassDesc pointDesc(
    1, []() -> void* { return new PointHelpObj(); }, "Point", HELPER_CLASS_ID, POINTHELP_CLASS_ID,
    "Helpers");
// Made with no description and zero counts.
HostClassDesc paramBlockDesc(
    0, []() -> void* { return new IParamBlock(nullptr, 0, 0); }, "Parameter Block",
    PARAMETER_BLOCK_CLASS_ID, Class_ID(PARAMETER_BLOCK_CLASS_ID, 0), "");

// Built on first use, so a module's static descriptors may register while it is being loaded
// whatever the order of static construction.
std::vector<ClassDesc*>& Directory() {
  static std::vector<ClassDesc*> directory{&nodeDesc, &prsDesc,  &triDesc,   &cylinderDesc,
                                           &lineDesc, &boneDesc, &pointDesc, &paramBlockDesc};
  return directory;
}

}  // namespace

bool RegisterClassDesc(ClassDesc* desc) {
  // The null test must come first, since the search already calls desc for its ids.
  if (desc == nullptr || FindClassDesc(desc->SuperClassID(), desc->ClassID()) != nullptr) {
    return false;
  }
  Directory().push_back(desc);
  return true;
}

void UnregisterClassDescs(std::span<ClassDesc* const> descs) {
  auto& dir = Directory();
  // Matches by address, not by ids, so a descriptor that was refused as a duplicate does not take
  // out the registered one. One that is not in the list changes nothing.
  for (ClassDesc* d : descs) dir.erase(std::remove(dir.begin(), dir.end(), d), dir.end());
}

ClassDesc* FindClassDesc(SClass_ID superClassID, Class_ID classID) {
  for (ClassDesc* d : Directory()) {
    if (d->SuperClassID() == superClassID && d->ClassID() == classID) return d;
  }
  return nullptr;
}

// Returns a copy, so a caller can register or unregister while walking it.
std::vector<ClassDesc*> ClassDescs() { return Directory(); }
