// Writing a file whole or not at all. The bytes go to a temporary file in the target's folder,
// flushed to disk, and the temporary is renamed over the target only once all of it was
// written, so the target holds either the old file or the whole new one, whenever the process
// dies.
//
// The temporary has no name while it is written (O_TMPFILE) where the file system allows it,
// so a killed save leaves nothing; it gets one only for the rename at the end. Elsewhere it is
// a hidden file named ".TARGET.sarkel-PID-N.tmp", locked while its writer lives; every save
// removes the unlocked ones of that naming from its folder, which killed saves left behind.
//
// A replaced file keeps its permission bits, and its owner and group where the process may
// set them.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>

// How the temporary file is made; tests ask for the named one to see its clean-up.
enum class TemporaryFile { kUnnamedWhereAllowed, kNamed };

// Calls write with the open temporary file. False from write, or any failure to create, write,
// flush, link or rename, answers false with error "PATH: what failed: the system's reason"
// and leaves the target as it was and no temporary behind. An existing target that is not a
// regular file is refused.
bool WriteFileAtomically(const std::string& path, const std::function<bool(FILE*)>& write,
                         std::string& error,
                         TemporaryFile temporary = TemporaryFile::kUnnamedWhereAllowed);
// The same for bytes already in memory. confirm, when given, has the last word: it is asked
// once the bytes are flushed, before the temporary takes the target's name, and its false gives
// the write up with the error it set, leaving the target as it was. A caller checking the bytes
// meanwhile lets the check and the disk work side by side.
bool WriteFileAtomically(const std::string& path, const void* data, size_t size, std::string& error,
                         const std::function<bool(std::string& error)>& confirm = nullptr);

// Removes from folder dir the temporary files of the naming above that no living writer holds.
void RemoveStaleTemporaries(const std::string& dir);
