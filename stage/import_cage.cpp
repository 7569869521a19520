#include "stage/import_cage.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "host/atomic_file.h"
#include "host/scene_file.h"
#include "stage/import_command.h"
#include "stage/importer.h"
#include "stage/model_check.h"

namespace {

// The child's answer through the pipe: a kind byte, then for kFailed the message, for kImported
// the lengths of the scene file and of the summary (u64 each), the summary, and kSealed once
// the scene file's bytes are in the memory file, sealed; the pipe's end ends the answer. The
// lengths come first so that the parent maps the bytes' pages while the child writes them.
constexpr uint8_t kFailed = 'E';
constexpr uint8_t kImported = 'S';
constexpr uint8_t kSealed = 'Z';
// A summary is a line per node; a scene file holds at most this many nodes.
constexpr uint64_t kMaxSummaryBytes = uint64_t{256} << 20;
constexpr size_t kImportedHead = 1 + 2 * sizeof(uint64_t);
constexpr uint64_t kMaxAnswerBytes = kImportedHead + kMaxSummaryBytes + 1;

bool WriteAll(int fd, const void* data, size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

bool WriteAllAt(int fd, const uint8_t* p, size_t n) {
  for (off_t at = 0; n > 0;) {
    const ssize_t w = ::pwrite(fd, p, n, at);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    at += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// The memory file the child writes the scene file into, as a pipe is: fds[1] to write it,
// fds[0] to read and map it, whose mappings do not keep the child from sealing it. It holds a
// scene file's size of holes, and cannot grow (the child's bytes are bounded as a file read
// from disk is) nor shrink (a mapping of it cannot lose its pages). False, with why, when there
// is none.
bool MakeSceneMemory(int fds[2], std::string& why) {
  fds[0] = -1;
  fds[1] = ::memfd_create("imported scene", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fds[1] >= 0 && ::ftruncate(fds[1], static_cast<off_t>(kMaxSceneFileBytes)) == 0 &&
      ::fcntl(fds[1], F_ADD_SEALS, F_SEAL_GROW | F_SEAL_SHRINK) == 0) {
    const std::string self = "/proc/self/fd/" + std::to_string(fds[1]);
    fds[0] = ::open(self.c_str(), O_RDONLY | O_CLOEXEC);
  }
  if (fds[0] >= 0) return true;
  why = std::strerror(errno);
  if (fds[1] >= 0) ::close(fds[1]);
  fds[1] = -1;
  return false;
}

// The child's pages when it starts, in bytes; a sanitizer's shadow counts here too.
uint64_t AddressSpaceInUse() {
  FILE* f = std::fopen("/proc/self/statm", "r");
  unsigned long long pages = 0;
  if (f != nullptr) {
    if (std::fscanf(f, "%llu", &pages) != 1) pages = 0;
    std::fclose(f);
  }
  return pages * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
}

// The child's resident memory in bytes, 0 when it cannot be read.
uint64_t ResidentBytes(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/statm";
  FILE* f = std::fopen(path.c_str(), "r");
  unsigned long long size = 0, resident = 0;
  if (f != nullptr) {
    if (std::fscanf(f, "%llu %llu", &size, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
}

std::string OutOfMemory(const ImportLimits& limits) {
  return "importing it needs more than the " + std::to_string(limits.memoryBytes >> 20) +
         " MiB of memory an import may take";
}

[[noreturn]] void RunChild(const std::string& path, const ImportSettings& settings, int out,
                           int sceneFd, const ImportLimits& limits) {
  // A fault here ends the child as the system would end it: no handler of the parent's (a
  // sanitizer's, a fuzzer's) reports it, no core is dumped, and the parent says what happened.
  for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGXCPU}) ::signal(sig, SIG_DFL);
  const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (devNull >= 0) ::dup2(devNull, STDERR_FILENO);
  const rlimit core{0, 0};
  ::setrlimit(RLIMIT_CORE, &core);
  const rlim_t cpu = static_cast<rlim_t>(limits.cpuSeconds);
  const rlimit cpuLimit{cpu, cpu + 1};
  ::setrlimit(RLIMIT_CPU, &cpuLimit);
  // Where a sanitizer reserved its heap up front, new memory adds no address space: the parent
  // watches the child's resident memory as well.
  const rlim_t space = static_cast<rlim_t>(AddressSpaceInUse() + limits.memoryBytes);
  const rlimit spaceLimit{space, space};
  ::setrlimit(RLIMIT_AS, &spaceLimit);

  auto fail = [&](const std::string& message) {
    WriteAll(out, &kFailed, 1);
    WriteAll(out, message.data(), message.size());
    ::_exit(0);
  };
  try {
    ImportReport report;
    std::string error;
    std::unique_ptr<Scene> scene = ImportModel(path, settings, report, error);
    if (scene == nullptr) {
      // assimp turns a failed allocation into an error string of its own.
      if (error.find("bad_alloc") != std::string::npos) throw std::bad_alloc();
      fail(error);
    }
    std::vector<uint8_t> bytes;
    if (!SaveSceneToBytes(*scene, bytes, error)) fail(path + ": " + error);
    const std::string summary = FormatImportSummary(path, report);
    const uint64_t lengths[2] = {bytes.size(), summary.size()};
    if (!WriteAll(out, &kImported, 1) || !WriteAll(out, lengths, sizeof lengths) ||
        !WriteAll(out, summary.data(), summary.size())) {
      ::_exit(2);
    }
    // Sealed, the bytes cannot change once the parent looks at them.
    if (!WriteAllAt(sceneFd, bytes.data(), bytes.size()) ||
        ::fcntl(sceneFd, F_ADD_SEALS, F_SEAL_WRITE) != 0 || !WriteAll(out, &kSealed, 1)) {
      ::_exit(2);
    }
    // The answer is whole: the parent goes on while the child's memory is torn down, of which
    // nothing is worth freeing one by one, not even the scene.
    ::close(out);
    ::_exit(0);
  } catch (const std::bad_alloc&) {
    fail(path + ": " + OutOfMemory(limits));
  }
  ::_exit(2);
}

// How the child ended, as the tail of a message about path.
std::string ChildEnd(int status, const ImportLimits& limits) {
  if (WIFSIGNALED(status)) {
    const int sig = WTERMSIG(status);
    if (sig == SIGXCPU) {
      return "importing it took more than the " + std::to_string(limits.cpuSeconds) +
             " s of CPU time an import may take";
    }
    return "the importer crashed on it (signal " + std::to_string(sig) + ", " + strsignal(sig) +
           ")";
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
    return "the importer failed on it (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
  }
  return "the importer ended without an answer";
}

// Takes a kImported answer apart into result's summary and bytes, mapped already or mapped
// here: false, with error, when it is not one or its scene file is not whole and sealed in
// sceneFd.
bool TakeAnswer(const std::string& path, const std::vector<uint8_t>& answer, int sceneFd,
                SealedBytes& mapped, CagedImport& result, std::string& error) {
  if (answer.empty() || answer[0] != kImported) return false;
  uint64_t lengths[2] = {0, 0};
  if (answer.size() >= kImportedHead) std::memcpy(lengths, answer.data() + 1, sizeof lengths);
  if (answer.size() < kImportedHead + 1 || lengths[0] > kMaxSceneFileBytes ||
      lengths[1] != answer.size() - kImportedHead - 1 || answer.back() != kSealed) {
    error = path + ": the importer's answer is cut short";
    return false;
  }
  std::string why;
  if ((mapped.size() != lengths[0] &&
       !SealedBytes::Map(sceneFd, static_cast<size_t>(lengths[0]), mapped, why)) ||
      !SealedBytes::CheckSealed(sceneFd, why)) {
    error = path + ": " + why;
    return false;
  }
  result.bytes = std::move(mapped);
  result.summary.assign(answer.begin() + kImportedHead, answer.end() - 1);
  return true;
}

// Loads result's bytes into its scene: false, with error, when they do not load.
bool LoadBytes(const std::string& path, CagedImport& result, std::string& error) {
  std::string why;
  result.scene =
      LoadSceneFromBytes(result.bytes.data(), result.bytes.size(), "the imported scene", why);
  if (result.scene != nullptr) return true;
  error = path + ": " + why;
  return false;
}

// ImportModelCaged, and with output the file written while the bytes load.
bool Import(const std::string& path, const ImportSettings& settings, const std::string* output,
            CagedImport& result, std::string& error, const ImportLimits& limits) {
  result = CagedImport();
  // What is refused before assimp is refused without a child.
  if (!CheckModelFile(path, error)) return false;
  std::string why;
  int scene[2];
  if (!MakeSceneMemory(scene, why)) {
    error = path + ": cannot start the import: " + why;
    return false;
  }
  const int sceneFd = scene[0];
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    error = path + ": cannot start the import: " + std::strerror(errno);
    ::close(scene[0]);
    ::close(scene[1]);
    return false;
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    error = path + ": cannot start the import: " + std::strerror(errno);
    for (int fd : {fds[0], fds[1], scene[0], scene[1]}) ::close(fd);
    return false;
  }
  if (pid == 0) {
    ::close(fds[0]);
    ::close(scene[0]);
    RunChild(path, settings, fds[1], scene[1], limits);
  }
  ::close(fds[1]);
  ::close(scene[1]);

  // Read the answer, bounded in size and in time, straight into its buffer; the child ends
  // when the pipe is drained.
  std::vector<uint8_t> answer(size_t{64} << 10);
  size_t got = 0;
  SealedBytes mapped;
  std::string fault;
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::seconds(limits.wallSeconds);
  auto nextLook = Clock::now();
  for (;;) {
    const auto now = Clock::now();
    if (now >= deadline) {
      fault = "importing it took more than the " + std::to_string(limits.wallSeconds) +
              " s an import may take";
      break;
    }
    if (now >= nextLook) {
      if (ResidentBytes(pid) > limits.memoryBytes) {
        fault = OutOfMemory(limits);
        break;
      }
      nextLook = now + std::chrono::milliseconds(50);
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    pollfd p{fds[0], POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), 50)));
    if (ready < 0 && errno != EINTR) {
      fault = std::string("cannot read the import's answer: ") + std::strerror(errno);
      break;
    }
    if (ready <= 0) continue;
    if (got == answer.size()) answer.resize(2 * answer.size());
    const ssize_t r = ::read(fds[0], answer.data() + got, answer.size() - got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      fault = std::string("cannot read the import's answer: ") + std::strerror(errno);
      break;
    }
    if (r == 0) break;
    const size_t before = got;
    got += static_cast<size_t>(r);
    if (got > kMaxAnswerBytes) {
      fault = "the import's answer is larger than a scene file may be";
      break;
    }
    // Once the lengths are in, the whole answer gets its room at once, and a byte to see the
    // pipe's end; the scene file's pages are made on this side while the child fills them (a
    // mapping that fails is tried again, and said, once the answer is in).
    if (before < kImportedHead && got >= kImportedHead && answer[0] == kImported) {
      uint64_t lengths[2];
      std::memcpy(lengths, answer.data() + 1, sizeof lengths);
      if (lengths[1] <= kMaxSummaryBytes) {
        answer.resize(std::max(answer.size(), kImportedHead + lengths[1] + 2));
      }
      std::string unused;
      if (lengths[0] <= kMaxSceneFileBytes) {
        SealedBytes::Map(sceneFd, static_cast<size_t>(lengths[0]), mapped, unused);
      }
    }
  }
  answer.resize(got);
  ::close(fds[0]);
  if (!fault.empty()) ::kill(pid, SIGKILL);
  // A whole answer that loads is the import, however the child ends: it is still tearing down
  // its memory, and is reaped on the side meanwhile. Anything else needs its status.
  bool loaded = false, wrote = true;
  std::string writeError;
  if (fault.empty() && TakeAnswer(path, answer, sceneFd, mapped, result, error)) {
    if (output == nullptr) {
      loaded = LoadBytes(path, result, error);
    } else {
      // The load and the disk take about as long: side by side, the import waits for one.
      std::string loadError;
      std::future<bool> check =
          std::async(std::launch::async, [&] { return LoadBytes(path, result, loadError); });
      bool asked = false;
      wrote = WriteFileAtomically(*output, result.bytes.data(), result.bytes.size(), writeError,
                                  [&](std::string& e) {
                                    asked = true;
                                    loaded = check.get();
                                    if (!loaded) e = loadError;
                                    return loaded;
                                  });
      if (!asked) loaded = check.get();
      if (!loaded) error = loadError;
    }
  }
  ::close(sceneFd);
  if (loaded) {
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
    if (wrote) return true;
    result = CagedImport();
    error = writeError;
    return false;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!fault.empty()) {
    error = path + ": " + fault;
    return false;
  }
  const bool exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  result = CagedImport();
  if (exited && !answer.empty() && answer[0] == kFailed) {
    error.assign(answer.begin() + 1, answer.end());
    // One line, whatever assimp said.
    for (char& c : error) {
      if (c == '\n' || c == '\r') c = ' ';
    }
    return false;
  }
  if (!exited || answer.empty() || answer[0] != kImported) {
    error = path + ": " + ChildEnd(status, limits);
  }
  return false;
}

}  // namespace

SealedBytes::SealedBytes(SealedBytes&& other) noexcept
    : mapped(std::exchange(other.mapped, nullptr)), length(std::exchange(other.length, 0)) {}

SealedBytes& SealedBytes::operator=(SealedBytes&& other) noexcept {
  if (this != &other) {
    this->~SealedBytes();
    mapped = std::exchange(other.mapped, nullptr);
    length = std::exchange(other.length, 0);
  }
  return *this;
}

SealedBytes::~SealedBytes() {
  if (mapped != nullptr) ::munmap(const_cast<uint8_t*>(mapped), length);
}

bool SealedBytes::CheckSealed(int fd, std::string& why) {
  constexpr int kSealedSeals = F_SEAL_WRITE | F_SEAL_SHRINK;
  const int seals = ::fcntl(fd, F_GET_SEALS);
  if (seals < 0 || (seals & kSealedSeals) != kSealedSeals) {
    why = "the importer's answer is not sealed";
    return false;
  }
  return true;
}

bool SealedBytes::Map(int fd, size_t size, SealedBytes& bytes, std::string& why) {
  bytes = SealedBytes();
  struct stat st {};
  if (::fstat(fd, &st) != 0 || static_cast<uint64_t>(st.st_size) < size) {
    why = "the importer's answer is cut short";
    return false;
  }
  if (size == 0) return true;
  // Populated at once, as the load and the write read every page.
  void* p = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) {
    why = std::string("cannot map the importer's answer: ") + std::strerror(errno);
    return false;
  }
  // From the end back: a writer filling fd from the front meanwhile makes its pages while this
  // makes the others, and the two meet half-way. A kernel without it faults them in as read.
  constexpr size_t kPiece = size_t{2} << 20;
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  auto* base = static_cast<uint8_t*>(p);
  for (size_t end = (size + page - 1) / page * page; end > 0;) {
    const size_t begin = end > kPiece ? end - kPiece : 0;
    if (::madvise(base + begin, end - begin, MADV_POPULATE_READ) != 0) break;
    end = begin;
  }
  bytes.mapped = static_cast<const uint8_t*>(p);
  bytes.length = size;
  return true;
}

bool ImportModelCaged(const std::string& path, const ImportSettings& settings, CagedImport& result,
                      std::string& error, const ImportLimits& limits) {
  return Import(path, settings, nullptr, result, error, limits);
}

bool ImportModelCagedToFile(const std::string& path, const ImportSettings& settings,
                            const std::string& output, CagedImport& result, std::string& error,
                            const ImportLimits& limits) {
  return Import(path, settings, &output, result, error, limits);
}
