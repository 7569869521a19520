#include "host/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr const char* kMark = ".sarkel-";
constexpr const char* kSuffix = ".tmp";

bool IsOurTemporary(const std::string& name) {
  const size_t suffix = std::strlen(kSuffix);
  return name.size() > suffix + 1 && name[0] == '.' && name.find(kMark) != std::string::npos &&
         name.compare(name.size() - suffix, suffix, kSuffix) == 0;
}

// The folder part of path with its slash ("" for a bare name), the folder to open, and the name.
struct Place {
  std::string prefix, dir, base;
  explicit Place(const std::string& path) {
    const size_t slash = path.rfind('/');
    prefix = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    dir = prefix.empty() ? "." : prefix;
    base = slash == std::string::npos ? path : path.substr(slash + 1);
  }
  // A long target name is cut so that the temporary's name still fits in a name.
  std::string Temporary(int attempt) const {
    return prefix + "." + base.substr(0, 200) + kMark + std::to_string(::getpid()) + "-" +
           std::to_string(attempt) + kSuffix;
  }
};

// The temporary being written and what must go when the write is given up.
class Temporary {
 public:
  ~Temporary() { Discard(); }
  void Discard() {
    if (file != nullptr) std::fclose(file);
    file = nullptr;
    if (!name.empty()) ::unlink(name.c_str());
    name.clear();
  }
  // Done: the name now belongs to the target; closing cannot lose what fsync flushed.
  void Keep() {
    name.clear();
    Discard();
  }
  FILE* file = nullptr;
  std::string name;  // empty while it has none
};

}  // namespace

void RemoveStaleTemporaries(const std::string& dir) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return;
  const int dirFd = ::dirfd(d);
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (!IsOurTemporary(name)) continue;
    const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat held {
    }, now{};
    // A writer holds its lock until its temporary is renamed into place; the name must still
    // be the file locked here, or it went to its target meanwhile.
    if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(dirFd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        now.st_ino == held.st_ino && now.st_dev == held.st_dev) {
      ::unlinkat(dirFd, name.c_str(), 0);
    }
    ::close(fd);
  }
  ::closedir(d);
}

namespace {

bool WriteAtomically(const std::string& path, const std::function<bool(FILE*)>& write,
                     std::string& error, TemporaryFile kind,
                     const std::function<bool(std::string&)>& confirm) {
  auto fail = [&](const std::string& what, const std::string& reason) {
    error = path + ": " + what + ": " + reason;
    return false;
  };
  auto failErrno = [&](const std::string& what, int err) { return fail(what, std::strerror(err)); };

  struct stat old {};
  const bool hadOld = ::stat(path.c_str(), &old) == 0;
  if (!hadOld && errno != ENOENT) return failErrno("cannot look at it", errno);
  if (hadOld && !S_ISREG(old.st_mode)) {
    error = path + ": is not a regular file";
    return false;
  }
  const Place place(path);
  RemoveStaleTemporaries(place.dir);

  Temporary temp;
  int fd = -1;
  // The unnamed file is linked through /proc at the end; without /proc it could not be.
  const bool unnamed =
      kind == TemporaryFile::kUnnamedWhereAllowed && ::access("/proc/self/fd", X_OK) == 0;
  if (unnamed) {
    fd = ::open(place.dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    // Old kernels answer EISDIR, file systems without it EOPNOTSUPP: a named one will do.
    if (fd < 0 && errno != EISDIR && errno != EOPNOTSUPP && errno != EINVAL) {
      return failErrno("cannot create a temporary file in its folder", errno);
    }
  }
  for (int attempt = 0; fd < 0; ++attempt) {
    temp.name = place.Temporary(attempt);
    fd = ::open(temp.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && (errno != EEXIST || attempt >= 100)) {
      const int err = errno;
      temp.name.clear();
      return failErrno("cannot create a temporary file in its folder", err);
    }
  }
  // Other saves into this folder leave a locked temporary alone.
  ::flock(fd, LOCK_EX);
  if (hadOld) {
    // What the process may not set stays its own; the permission bits go last, as a change of
    // owner clears set-id bits.
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
      [[maybe_unused]] int ignored = ::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    }
    ::fchmod(fd, old.st_mode & 07777);
  }
  temp.file = ::fdopen(fd, "wb");
  if (temp.file == nullptr) {
    const int err = errno;
    ::close(fd);
    return failErrno("cannot write", err);
  }

  errno = 0;
  const bool wrote = write(temp.file);
  const int writeErr = errno;
  if (!wrote || std::ferror(temp.file)) {
    return fail("cannot write", writeErr != 0 ? std::strerror(writeErr) : "the write failed");
  }
  if (std::fflush(temp.file) != 0) return failErrno("cannot write", errno);
  if (::fsync(fd) != 0) return failErrno("cannot flush it to disk", errno);
  if (confirm && !confirm(error)) return false;

  if (temp.name.empty()) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; temp.name.empty(); ++attempt) {
      const std::string name = place.Temporary(attempt);
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        temp.name = name;
      } else if (errno != EEXIST || attempt >= 100) {
        return failErrno("cannot link the temporary file into its folder", errno);
      }
    }
  }
  if (::rename(temp.name.c_str(), path.c_str()) != 0) return failErrno("cannot replace it", errno);
  temp.Keep();
  // The rename itself lasts once the folder is flushed; the file is whole either way.
  const int dirFd = ::open(place.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  return true;
}

}  // namespace

bool WriteFileAtomically(const std::string& path, const std::function<bool(FILE*)>& write,
                         std::string& error, TemporaryFile kind) {
  return WriteAtomically(path, write, error, kind, nullptr);
}

bool WriteFileAtomically(const std::string& path, const void* data, size_t size, std::string& error,
                         const std::function<bool(std::string&)>& confirm) {
  return WriteAtomically(
      path, [&](FILE* f) { return size == 0 || std::fwrite(data, 1, size, f) == size; }, error,
      TemporaryFile::kUnnamedWhereAllowed, confirm);
}
