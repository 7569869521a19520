// What the file dialog of `stage serve` shows of a folder: its sub-folders and its scene files,
// nothing else, read only.
#pragma once

#include <string>
#include <vector>

struct FolderEntry {
  std::string name;
  bool folder = false;
};

struct FolderListing {
  std::string path;    // the folder, absolute and with links resolved
  std::string parent;  // its parent folder, "" at the root
  std::vector<FolderEntry> entries;  // folders first, then files, each by name
};

// Lists the folder at path (relative paths against base). Hidden entries (".name") are left
// out; a file is listed only when it begins with a scene file's header; an entry whose links
// lead under /proc, /sys or /dev is left out. False, with error naming the folder, for a path
// that is no folder, cannot be read, or lies under /proc, /sys or /dev.
bool ListSceneFolder(const std::string& path, const std::string& base, FolderListing& out,
                     std::string& error);
