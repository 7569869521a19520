// Where `stage serve`'s File > Open and File > Save may read and write. The page types a path;
// these checks stand between it and the file system, so a slip of the keyboard cannot replace
// a file that is not a scene, write into the kernel's folders, or hang on a device.
#pragma once

#include <string>

// path made absolute against base (the folder the stage was started in) and normalised;
// "" stays "".
std::string ResolveScenePath(const std::string& path, const std::string& base);

// What a save would replace at an absolute path.
enum class SaveTarget {
  kNew,    // nothing there yet
  kScene,  // a scene file, replaced without asking
  kOther,  // a regular file that is no scene file: replaced only once the user confirmed it
};

// False, with error naming path, for a path the stage never writes: under /proc, /sys or /dev
// (as written or once links are followed), an existing folder, device, pipe or socket, or a
// folder that does not exist.
bool CheckSaveTarget(const std::string& path, SaveTarget& target, std::string& error);

// True, with error naming path, for a path under /proc, /sys or /dev, as written or once links
// are followed: the kernel's folders, where no scene file belongs.
bool InSystemFolder(const std::string& path, std::string& error);

// False, with error naming path, for a path the stage never reads as a scene: under /proc,
// /sys or /dev, a folder, missing, or anything but a regular file.
bool CheckOpenSource(const std::string& path, std::string& error);
