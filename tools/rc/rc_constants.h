// The named values a resource script may use without defining them: window, dialog and control
// styles, the usual dialog button ids, languages and the version block's fixed values.
#pragma once

#include <cstdint>
#include <string>

// Sets *value and returns true when name is one of them (names match exactly, as macros do).
bool LookUpConstant(const std::string& name, uint32_t* value);
