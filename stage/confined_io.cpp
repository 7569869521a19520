/*
 * Gives assimp a file system that reads only the model and regular files under its folder. The
 * constructor resolves both paths once; Exists and Open then pass each name to Judge, which
 * resolves it, compares it with them and records the first refusal. Open hands out a ReadStream
 * that owns its FILE, and Close deletes it.
 */
#include "stage/confined_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// The path with every link and "." or ".." resolved; "" when it leads nowhere.
std::string Resolve(const std::string& path) {
  // With a null buffer realpath allocates the result with malloc, hence the release through free.
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  return real ? std::string(real.get()) : std::string();
}

// A file opened for reading through stdio, which buffers the small reads parsers make.
class ReadStream : public Assimp::IOStream {
 public:
  ReadStream(FILE* f, size_t size) : file(f), size(size) {}
  ~ReadStream() override { std::fclose(file); }

  size_t Read(void* buffer, size_t itemSize, size_t count) override {
    if (itemSize == 0 || count == 0) return 0;
    return std::fread(buffer, itemSize, count, file);
  }
  size_t Write(const void*, size_t, size_t) override { return 0; }
  aiReturn Seek(size_t offset, aiOrigin origin) override {
    const int whence = origin == aiOrigin_SET   ? SEEK_SET
                       : origin == aiOrigin_CUR ? SEEK_CUR
                                                : SEEK_END;
    // fseek takes a long, and a larger offset could turn negative in the cast.
    if (offset > static_cast<size_t>(LONG_MAX)) return aiReturn_FAILURE;
    return std::fseek(file, static_cast<long>(offset), whence) == 0 ? aiReturn_SUCCESS
                                                                    : aiReturn_FAILURE;
  }
  size_t Tell() const override {
    const long at = std::ftell(file);
    return at < 0 ? 0 : static_cast<size_t>(at);
  }
  size_t FileSize() const override { return size; }
  void Flush() override {}

 private:
  FILE* file;
  size_t size;
};

}  // namespace

ConfinedIOSystem::ConfinedIOSystem(const std::string& modelPath) {
  const size_t slash = modelPath.rfind('/');
  modelFolder = slash == std::string::npos ? std::string() : modelPath.substr(0, slash + 1);
  realModel = Resolve(modelPath);
  const std::string folder = Resolve(modelFolder.empty() ? std::string(".") : modelFolder);
  // The trailing slash keeps a folder /a/rig from matching /a/rig2/x.bin as a prefix. The root
  // already ends in one, and an empty result makes Judge answer kMissing for every name.
  realFolder = folder.empty() ? std::string() : folder == "/" ? folder : folder + "/";
}

std::string ConfinedIOSystem::AsWritten(const std::string& file) const {
  if (!modelFolder.empty() && file.size() > modelFolder.size() &&
      file.compare(0, modelFolder.size(), modelFolder) == 0) {
    return file.substr(modelFolder.size());
  }
  return file;
}

ConfinedIOSystem::Verdict ConfinedIOSystem::Judge(const char* file, std::string& resolved) const {
  if (file == nullptr || *file == '\0' || realFolder.empty()) return Verdict::kMissing;
  const std::string name(file);
  resolved = Resolve(name);
  auto refuse = [&](const std::string& why) {
    if (refusal.empty()) refusal = "refers to \"" + AsWritten(name) + "\", " + why;
    return Verdict::kRefused;
  };
  auto inside = [&](const std::string& real) {
    // The model is compared on its own because its path may be a symbolic link whose target lies
    // in another folder.
    return real == realModel ||
           (real.size() > realFolder.size() && real.compare(0, realFolder.size(), realFolder) == 0);
  };
  // assimp puts the model's folder before an absolute reference too, which then leads nowhere;
  // the file meant it as written, and is told so.
  const std::string written = AsWritten(name);
  const std::string literal = written.rfind("file://", 0) == 0 ? written.substr(7) : written;
  if (literal != name && !literal.empty() && literal[0] == '/') {
    const std::string real = Resolve(literal);
    if (!real.empty() && !inside(real)) return refuse("outside the model's folder");
  }
  // Comes after the check of the literal path, so that an absolute reference outside the folder is
  // reported as refused even though the prefixed name resolves to nothing.
  if (resolved.empty()) return Verdict::kMissing;
  if (!inside(resolved)) return refuse("outside the model's folder");
  struct stat st {};
  if (::stat(resolved.c_str(), &st) != 0) return Verdict::kMissing;
  if (!S_ISREG(st.st_mode)) return refuse("which is not a regular file");
  return Verdict::kAllowed;
}

bool ConfinedIOSystem::Exists(const char* file) const {
  std::string resolved;
  return Judge(file, resolved) == Verdict::kAllowed;
}

Assimp::IOStream* ConfinedIOSystem::Open(const char* file, const char* mode) {
  // "r" and "rb" pass; "wb" and "r+b" do not.
  if (mode == nullptr || mode[0] != 'r' || std::strchr(mode, '+') != nullptr) return nullptr;
  std::string resolved;
  if (Judge(file, resolved) != Verdict::kAllowed) return nullptr;
  // Not blocking, and checked again once open: what was judged may have been swapped since.
  const int fd = ::open(resolved.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return nullptr;
  struct stat st {};
  // fstat asks the open descriptor rather than the name, so the answer and the size below belong
  // to the file that will be read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    if (refusal.empty())
      refusal = "refers to \"" + AsWritten(file) + "\", which is not a regular file";
    return nullptr;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // On success the stream owns fd, and the fclose in ReadStream's destructor closes both; on
  // failure fd must still be closed here.
  FILE* f = ::fdopen(fd, "rb");
  if (f == nullptr) {
    ::close(fd);
    return nullptr;
  }
  return new ReadStream(f, static_cast<size_t>(st.st_size));
}

void ConfinedIOSystem::Close(Assimp::IOStream* stream) { delete stream; }
