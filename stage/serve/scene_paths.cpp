/*
 * Turns a typed path into an absolute one and decides from the file system's answers whether it
 * may be opened or saved to. ResolveScenePath comes first, since Under matches only paths that
 * begin at the root. Both checks then ask InSystemFolder before they look at the file with stat.
 */
#include "stage/serve/scene_paths.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "host/scene_file.h"

namespace fs = std::filesystem;

namespace {

// Compares whole path components, so /proc and /proc/1/mem are under proc while /process is not.
bool Under(const fs::path& p, const char* folder) {
  auto it = p.begin();
  if (it == p.end() || *it != "/") return false;
  ++it;
  return it != p.end() && *it == folder;
}

}  // namespace

// What looks like a file in the kernel's own folders is a process's memory, a device or a
// setting, never a scene.
bool InSystemFolder(const std::string& path, std::string& error) {
  std::error_code ec;
  const fs::path written = fs::path(path).lexically_normal();
  // weakly_canonical follows links in the part that exists and keeps the rest, so a path to a file
  // not yet there is still checked; a path through a link to /dev is caught here though its
  // written form names another folder.
  const fs::path real = fs::weakly_canonical(written, ec);
  for (const char* folder : {"proc", "sys", "dev"}) {
    if (Under(written, folder) || (!ec && Under(real, folder))) {
      error = path + ": lies under /" + folder + ", where no scene file belongs";
      return true;
    }
  }
  return false;
}

std::string ResolveScenePath(const std::string& path, const std::string& base) {
  if (path.empty()) return "";
  fs::path p(path);
  if (p.is_relative()) p = fs::path(base) / p;
  return p.lexically_normal().string();
}

bool CheckSaveTarget(const std::string& path, SaveTarget& target, std::string& error) {
  if (InSystemFolder(path, error)) return false;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      error = path + ": is a folder, not a scene file";
      return false;
    }
    if (!S_ISREG(st.st_mode)) {
      error = path + ": is not a regular file";
      return false;
    }
    target = IsSceneFile(path) ? SaveTarget::kScene : SaveTarget::kOther;
    return true;
  }
  // ENOENT also comes back when a folder on the way is missing, so the parent is tested below
  // before the target counts as new.
  if (const int err = errno; err != ENOENT) {
    error = path + ": " + std::strerror(err);
    return false;
  }
  const fs::path parent = fs::path(path).parent_path();
  std::error_code ec;
  if (!fs::is_directory(parent, ec)) {
    error = path + ": the folder " + parent.string() + " does not exist";
    return false;
  }
  target = SaveTarget::kNew;
  return true;
}

bool CheckOpenSource(const std::string& path, std::string& error) {
  if (path.empty()) {
    error = "no file named";
    return false;
  }
  if (InSystemFolder(path, error)) return false;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    const int err = errno;
    error = path + (err == ENOENT ? ": no such file" : ": " + std::string(std::strerror(err)));
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    error = path + ": is a folder, not a scene file";
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    error = path + ": is not a regular file";
    return false;
  }
  return true;
}
