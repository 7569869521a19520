/*
 * Writes to the target's name plus ".part" and renames that over the target once the callback, the
 * flush and the close have all succeeded; otherwise the temporary file is removed. The overload
 * for bytes in memory wraps fwrite in such a callback.
 */
#include "stage/atomic_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

bool WriteFileAtomically(const std::string& path, const std::function<bool(FILE*)>& write,
                         std::string& error) {
  std::string temp = path + ".part";
  FILE* f = std::fopen(temp.c_str(), "wb");
  if (f == nullptr) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  bool ok = write(f);
  // The flush and the close stand before ok in their conditions, so both run even after a failed
  // write.
  ok = std::fflush(f) == 0 && !std::ferror(f) && ok;
  ok = std::fclose(f) == 0 && ok;
  std::error_code ec;
  if (ok) std::filesystem::rename(temp, path, ec);
  if (!ok || ec) {
    error = path + ": " + (ec ? ec.message() : std::string("write failed"));
    std::filesystem::remove(temp, ec);
    return false;
  }
  return true;
}

bool WriteFileAtomically(const std::string& path, const void* data, size_t size,
                         std::string& error) {
  return WriteFileAtomically(
      path, [&](FILE* f) { return size == 0 || std::fwrite(data, 1, size, f) == size; }, error);
}
