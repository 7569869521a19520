// What can be checked of a model file before assimp reads it, in our words rather than its.
//
// assimp trusts lengths and nesting it finds in a file: a GLB whose JSON chunk claims 4 GB makes
// it allocate 4 GB, and JSON nested thousands deep runs its parser off the stack. Those are
// refused here, with the byte where the file goes wrong.
#pragma once

#include <string>

// JSON nested deeper than this is no model: glTF itself nests a handful of levels.
inline constexpr int kMaxModelJsonDepth = 64;

// True when the file at path may go to assimp. False, with error "PATH: what is wrong", when it
// is missing, not a regular file, unreadable or empty; when it is a binary glTF (GLB) whose
// header or chunk lengths do not fit the file or each other; or when its JSON (a text glTF, or a
// GLB's JSON chunk) nests deeper than kMaxModelJsonDepth. Never blocks on a FIFO or device.
bool CheckModelFile(const std::string& path, std::string& error);
