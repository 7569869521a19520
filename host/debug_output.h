// Debugger output: where diagnostics go that are meant for a developer, not the user. The host
// routes them to one sink; with none set they are discarded.
#pragma once

#include <functional>

// Sends text, as it is, to the current sink. None is ignored.
void OutputDebugStringA(const char* text);
// Replaces the sink; an empty function discards from then on.
void SetDebugOutputSink(std::function<void(const char*)> sink);
