/*
 * Judges a model file by its shape before a parser sees it. CheckModelFile opens the path, rules
 * out what is not a regular file with content, then picks a check from the first bytes: CheckGlb
 * for the GLB magic, CheckJsonDepth for text that starts with a brace, neither for the rest.
 * CheckGlb walks the lengths in the file and hands the JSON it meets to CheckJsonDepth. Both read
 * through File, which owns the descriptor, and the first failure fills error and ends the check.
 */
#include "stage/model_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kGlbMagic = 0x46546C67;      // "glTF"
constexpr uint32_t kGlbJsonChunk = 0x4E4F534A;  // "JSON"
// Bounds the memory of the JSON scan to one block of 1 MiB, whatever length the file claims.
constexpr size_t kReadBlock = size_t{1} << 20;

// Little-endian whatever the host's byte order, and p needs no alignment: 67 6C 54 46 gives
// 0x46546C67.
uint32_t U32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// An open file read from any offset, with the path for messages.
class File {
 public:
  // Takes over fd and closes it when destroyed. The path is kept by reference, so the caller's
  // string must outlive this object.
  File(int fd, const std::string& path, uint64_t size) : fd(fd), path(path), size(size) {}
  ~File() { ::close(fd); }

  // Fills all n bytes or fails. pread leaves no file position behind, so reads may come in any
  // order; a short read goes on from where it stopped.
  bool ReadAt(uint64_t at, void* buf, size_t n, std::string& error) const {
    auto* p = static_cast<uint8_t*>(buf);
    while (n > 0) {
      const ssize_t r = ::pread(fd, p, n, static_cast<off_t>(at));
      if (r < 0 && errno == EINTR) continue;
      // Zero means the file ended before n bytes came, though the size taken earlier promised
      // them.
      if (r <= 0) {
        error = path + ": cannot be read: " + (r < 0 ? std::strerror(errno) : "it got shorter");
        return false;
      }
      p += r;
      at += static_cast<uint64_t>(r);
      n -= static_cast<size_t>(r);
    }
    return true;
  }

  // The JSON in [begin, end) nests no deeper than kMaxModelJsonDepth. Only brackets outside
  // strings count, so this holds for any text, well-formed or not; assimp judges the rest.
  bool CheckJsonDepth(uint64_t begin, uint64_t end, std::string& error) const {
    std::vector<uint8_t> block;
    int depth = 0;
    // These and depth live outside the block loop, since a string, or a backslash and the
    // character it escapes, may straddle two blocks.
    bool inString = false, escaped = false;
    for (uint64_t at = begin; at < end;) {
      block.resize(static_cast<size_t>(std::min<uint64_t>(kReadBlock, end - at)));
      if (!ReadAt(at, block.data(), block.size(), error)) return false;
      for (size_t i = 0; i < block.size(); ++i) {
        const uint8_t c = block[i];
        if (inString) {
          if (escaped) {
            escaped = false;
          } else if (c == '\\') {
            escaped = true;
          } else if (c == '"') {
            inString = false;
          }
        } else if (c == '"') {
          inString = true;
        } else if (c == '{' || c == '[') {
          // The 64th open bracket passes and the 65th is refused. The byte reported counts from
          // the start of the file, not of the JSON.
          if (++depth > kMaxModelJsonDepth) {
            error = path + ": byte " + std::to_string(at + i) + ": JSON nested deeper than " +
                    std::to_string(kMaxModelJsonDepth) + " levels";
            return false;
          }
        } else if ((c == '}' || c == ']') && depth > 0) {
          --depth;
        }
      }
      at += block.size();
    }
    return true;
  }

  bool CheckGlb(std::string& error) const;

  int fd;
  const std::string& path;
  uint64_t size;
};

// A binary glTF: a 12-byte header (magic, version, total length), then chunks of a length, a
// type and the data, the JSON chunk first. glTF 1.0's binary form has a 20-byte header giving
// the JSON's length, the body after it.
bool File::CheckGlb(std::string& error) const {
  uint8_t head[20] = {};
  if (size < 12) {
    error = path + ": a binary glTF of " + std::to_string(size) + " bytes is shorter than its " +
            "12-byte header";
    return false;
  }
  // A file of 12 to 19 bytes fills only part of head; the bytes from 12 on are used only once
  // length, and so size, is known to be at least 20.
  if (!ReadAt(0, head, std::min<uint64_t>(size, sizeof head), error)) return false;
  const uint32_t version = U32(head + 4), length = U32(head + 8);
  // From here on a range inside length is also inside the file. A file longer than its header says
  // is accepted, and the rest is not looked at.
  if (length > size) {
    error = path + ": byte 8: the binary glTF header gives a length of " + std::to_string(length) +
            " bytes, the file has " + std::to_string(size);
    return false;
  }
  if (version == 1) {
    if (length < 20) {
      error = path + ": byte 8: a binary glTF 1.0 of " + std::to_string(length) +
              " bytes is shorter than its 20-byte header";
      return false;
    }
    const uint32_t json = U32(head + 12);
    // The subtraction cannot wrap, as length is at least 20 here.
    if (json > length - 20) {
      error = path + ": byte 12: the JSON of " + std::to_string(json) + " bytes runs past the " +
              std::to_string(length) + " bytes of the file";
      return false;
    }
    return CheckJsonDepth(20, 20 + uint64_t{json}, error);
  }
  if (version != 2) {
    error = path + ": byte 4: binary glTF version " + std::to_string(version) + " is not 1 or 2";
    return false;
  }
  // Each chunk in turn, padded to four bytes as the reader skips it.
  uint64_t at = 12;
  for (int index = 0; at < length; ++index) {
    uint8_t chunk[8];
    if (length - at < sizeof chunk) {
      error = path + ": byte " + std::to_string(at) + ": chunk " + std::to_string(index) +
              " is cut short before its 8-byte header ends";
      return false;
    }
    if (!ReadAt(at, chunk, sizeof chunk, error)) return false;
    const uint64_t n = U32(chunk), type = U32(chunk + 4);
    const uint64_t data = at + sizeof chunk;
    // Comparing with what is left avoids adding an unchecked length; data is at most length
    // because the 8-byte header fitted.
    if (n > length - data) {
      error = path + ": byte " + std::to_string(at) + ": chunk " + std::to_string(index) + " of " +
              std::to_string(n) + " bytes runs past the " + std::to_string(length) +
              " bytes of the file";
      return false;
    }
    if (index == 0 && type != kGlbJsonChunk) {
      error = path + ": byte " + std::to_string(at + 4) + ": the first chunk is not JSON";
      return false;
    }
    if (type == kGlbJsonChunk && !CheckJsonDepth(data, data + n, error)) return false;
    // A chunk of 5 bytes moves on by 8. The padding may carry at past length, which simply ends
    // the loop.
    at = data + ((n + 3) & ~uint64_t{3});
  }
  // The loop never ran: length was 12 or less, a header with nothing after it.
  if (at == 12) {
    error = path + ": byte 12: the binary glTF holds no JSON chunk";
    return false;
  }
  return true;
}

}  // namespace

bool CheckModelFile(const std::string& path, std::string& error) {
  if (path.empty()) {
    error = "no file given";
    return false;
  }
  // Not blocking: a FIFO or a device is refused, not waited on.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    // Saved at once, because the stat call below may overwrite errno.
    const int err = errno;
    struct stat st {};
    if (err == ENOENT) {
      error = path + ": no such file";
    } else if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      error = path + ": is a folder, not a file";
    } else {
      error = path + ": cannot be opened: " + std::strerror(err);
    }
    return false;
  }
  struct stat st {};
  // Asks about the open descriptor, not the path, so the answer is for the very file that will be
  // read.
  if (::fstat(fd, &st) != 0) {
    error = path + ": cannot be read: " + std::strerror(errno);
    ::close(fd);
    return false;
  }
  // From here each return closes fd through File; the failure above had to close it by hand.
  File file(fd, path, static_cast<uint64_t>(st.st_size));
  if (S_ISDIR(st.st_mode)) {
    error = path + ": is a folder, not a file";
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    error = path + ": is not a regular file";
    return false;
  }
  if (file.size == 0) {
    error = path + ": is empty";
    return false;
  }
  // The first bytes tell a GLB, and a JSON text past a byte-order mark and white space.
  uint8_t head[64] = {};
  const size_t n = static_cast<size_t>(std::min<uint64_t>(file.size, sizeof head));
  if (!file.ReadAt(0, head, n, error)) return false;
  if (n >= 4 && U32(head) == kGlbMagic) return file.CheckGlb(error);
  // Starts past the three bytes of a UTF-8 byte-order mark when there is one, so that the brace
  // behind it is found.
  size_t i = n >= 3 && std::memcmp(head, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
  while (i < n && (head[i] == ' ' || head[i] == '\t' || head[i] == '\n' || head[i] == '\r')) ++i;
  if (i < n && head[i] == '{') return file.CheckJsonDepth(i, file.size, error);
  return true;
}
