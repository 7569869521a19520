// The modifier's rollup panel as the user interface provides it. BeginEditParams and
// EndEditParams hand over to these two ends, which the user interface's module-wide objects set
// as they are built; in a program built without them they are none and the modifier shows no
// panel. Each end calls the SimpleWSMMod base's hook itself, at its place among its steps.
#pragma once

#include "host/windows.h"

class Animatable;
class BonesModifier;
class IObjParam;

extern void (*openModifierPanel)(BonesModifier* mod, IObjParam* ip, ULONG flags, Animatable* prev);
extern void (*closeModifierPanel)(BonesModifier* mod, IObjParam* ip, ULONG flags, Animatable* next);
