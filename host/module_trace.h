// Notes a module's module-wide objects leave as they come and go ("BonesModifierDesc" when it
// is built, "~EditVertexMouseProc" when it is destroyed), so the order of a load and an unload
// can be checked from outside the module. With no sink set the notes are dropped.
#pragma once

#include <functional>

void NoteModuleObject(const char* note);
// Replaces the sink; an empty function drops the notes from then on.
void SetModuleObjectSink(std::function<void(const char*)> sink);
