/*
 * Routes the two edit hooks to whichever function pointers are installed, falling back to the
 * SimpleWSMMod base.
 */
#include "plugin/modifier_panel.h"

#include "plugin/bones_modifier.h"

// Constant initialisation happens before any dynamic initialiser runs, so this null cannot
// overwrite a pointer stored by one.
void (*openModifierPanel)(BonesModifier*, IObjParam*, ULONG, Animatable*) = nullptr;
void (*closeModifierPanel)(BonesModifier*, IObjParam*, ULONG, Animatable*) = nullptr;

void BonesModifier::BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev) {
  if (openModifierPanel != nullptr)
    openModifierPanel(this, ip, flags, prev);
  else
    SimpleWSMMod::BeginEditParams(ip, flags, prev);
}

void BonesModifier::EndEditParams(IObjParam* ip, ULONG flags, Animatable* next) {
  if (closeModifierPanel != nullptr)
    closeModifierPanel(this, ip, flags, next);
  else
    SimpleWSMMod::EndEditParams(ip, flags, next);
}
