/*
 * Defines the two descriptors the host queries for class IDs and names, and through which it makes
 * instances. The loading flag changes nothing: Create builds the same default object either way.
 */
#include "plugin/class_descs.h"

#include <new>

#include "plugin/bones_modifier.h"
#include "host/module_trace.h"
#include "plugin/bones_object.h"
#include "plugin/module.h"
#include "resources/resource.h"

// The priorities fix when each descriptor is constructed relative to the module's other
// prioritised static objects.
[[gnu::init_priority(kModifierDescOrder)]] BonesModifierDesc bonesModifierDesc;
[[gnu::init_priority(kObjectDescOrder)]] BonesObjectDesc bonesObjectDesc;

BonesModifierDesc::BonesModifierDesc() { NoteModuleObject("BonesModifierDesc"); }

void* BonesModifierDesc::Create(BOOL /*loading*/) {
  // A void pointer carries no type, so the address handed out is that of the Animatable base; it
  // must be cast back to that same type.
  return static_cast<Animatable*>(new (std::nothrow) BonesModifier());
}

const char* BonesModifierDesc::ClassName() { return GetResString(IDS_CLASS_NAME); }
SClass_ID BonesModifierDesc::SuperClassID() { return WSM_CLASS_ID; }
Class_ID BonesModifierDesc::ClassID() { return kBonesModifierClassID; }
const char* BonesModifierDesc::Category() { return GetResString(IDS_CATEGORY); }

BonesObjectDesc::BonesObjectDesc() { NoteModuleObject("BonesObjectDesc"); }

void* BonesObjectDesc::Create(BOOL /*loading*/) {
  return static_cast<Animatable*>(new (std::nothrow) BonesObject());
}

const char* BonesObjectDesc::ClassName() { return GetResString(IDS_OBJECT_CLASS_NAME); }
SClass_ID BonesObjectDesc::SuperClassID() { return WSM_OBJECT_CLASS_ID; }
Class_ID BonesObjectDesc::ClassID() { return kBonesObjectClassID; }
const char* BonesObjectDesc::Category() { return GetResString(IDS_CATEGORY); }
