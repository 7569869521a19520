/*
 * Resolves the asked folder, refuses system folders, then gathers its sub-folders and scene files
 * into a local listing. The caller's out is assigned only at the end, so a failure leaves it as it
 * was.
 */
#include "stage/serve/folder_list.h"

#include <algorithm>
#include <filesystem>

#include "host/scene_file.h"
#include "stage/serve/scene_paths.h"

namespace fs = std::filesystem;

bool ListSceneFolder(const std::string& path, const std::string& base, FolderListing& out,
                     std::string& error) {
  std::error_code ec;
  fs::path asked = path.empty() ? fs::path(base) : fs::path(path);
  if (asked.is_relative()) asked = fs::path(base) / asked;
  // Links are resolved before the system folder check, so a link is judged by where it leads. A
  // path that does not exist fails here.
  const fs::path folder = fs::canonical(asked, ec);
  if (ec) {
    error = asked.string() + ": " + ec.message();
    return false;
  }
  if (InSystemFolder(folder.string(), error)) return false;
  if (!fs::is_directory(folder, ec)) {
    error = folder.string() + ": is no folder";
    return false;
  }
  FolderListing listing;
  listing.path = folder.string();
  listing.parent = folder.has_relative_path() ? folder.parent_path().string() : "";
  fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  if (ec) {
    error = folder.string() + ": " + ec.message();
    return false;
  }
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path p = it->path();
    const std::string name = p.filename().string();
    if (name.empty() || name[0] == '.') continue;
    // Kept apart from ec, so one unreadable entry or broken link is passed over without ending the
    // listing.
    std::error_code e;
    std::string ignored;
    if (it->is_symlink(e) && InSystemFolder(p.string(), ignored)) continue;
    if (it->is_directory(e)) {
      listing.entries.push_back({name, true});
    } else if (it->is_regular_file(e) && IsSceneFile(p.string())) {
      listing.entries.push_back({name, false});
    }
  }
  // A failed increment ends the loop early; the partial listing is refused here.
  if (ec) {
    error = folder.string() + ": " + ec.message();
    return false;
  }
  std::sort(listing.entries.begin(), listing.entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) {
              return a.folder != b.folder ? a.folder : a.name < b.name;
            });
  out = std::move(listing);
  return true;
}
