// The window layer's screen as JSON for the browser, and the browser's input events read
// back into the layer's form. Handles travel as decimal strings: they are 64-bit and
// JavaScript numbers hold 53 bits.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

// screen.h uses the list view constants without including them.
#include "host/commctrl.h"
#include "host/window/screen.h"

nlohmann::json ScreenJson(const ScreenSnapshot& screen);
// Parts of it, for answers that carry less than the whole screen.
nlohmann::json CursorJson(const CursorInfo& cursor);
nlohmann::json DisplayListJson(const std::vector<DrawOp>& ops);

// Reads one event; false, with error, for anything malformed (an unknown kind, a missing or
// mistyped field, a value out of range). Whether the window exists is for the layer to say.
bool ParseInputEvent(const nlohmann::json& j, InputEvent& out, std::string& error);
