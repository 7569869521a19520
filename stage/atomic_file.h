// Writing an output file whole or not at all: the bytes go to a temporary file beside it, which
// is renamed over the target only once everything was written, so a failure never leaves a
// half-written file under its final name.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

// Calls write with the open temporary file; false from write, or any failure to write, flush,
// close or rename, answers false with error naming path and the cause, and the target is left
// as it was.
bool WriteFileAtomically(const std::string& path, const std::function<bool(FILE*)>& write,
                         std::string& error);
// The same for bytes already in memory.
bool WriteFileAtomically(const std::string& path, const void* data, size_t size,
                         std::string& error);
