#include "stage/import_cage.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "host/scene_file.h"
#include "stage/import_command.h"
#include "stage/importer.h"
#include "stage/model_check.h"

namespace {

// The child's answer: a kind byte, then for kFailed the message, for kImported the summary's
// length (u64), the summary and the scene file's bytes; the pipe's end ends the answer.
constexpr uint8_t kFailed = 'E';
constexpr uint8_t kImported = 'S';
// A summary is a line per node; a scene file holds at most this many nodes.
constexpr uint64_t kMaxSummaryBytes = uint64_t{256} << 20;
constexpr uint64_t kMaxAnswerBytes = 1 + 8 + kMaxSummaryBytes + kMaxSceneFileBytes;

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
                           const ImportLimits& limits) {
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
    const uint64_t summaryBytes = summary.size();
    if (!WriteAll(out, &kImported, 1) || !WriteAll(out, &summaryBytes, sizeof summaryBytes) ||
        !WriteAll(out, summary.data(), summary.size()) ||
        !WriteAll(out, bytes.data(), bytes.size())) {
      ::_exit(2);
    }
  } catch (const std::bad_alloc&) {
    fail(path + ": " + OutOfMemory(limits));
  }
  // Nothing of the child is worth tearing down.
  ::_exit(0);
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

}  // namespace

bool ImportModelCaged(const std::string& path, const ImportSettings& settings,
                      CagedImport& result, std::string& error, const ImportLimits& limits) {
  result = CagedImport();
  // What is refused before assimp is refused without a child.
  if (!CheckModelFile(path, error)) return false;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    error = path + ": cannot start the import: " + std::strerror(errno);
    return false;
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    error = path + ": cannot start the import: " + std::strerror(errno);
    ::close(fds[0]);
    ::close(fds[1]);
    return false;
  }
  if (pid == 0) {
    ::close(fds[0]);
    RunChild(path, settings, fds[1], limits);
  }
  ::close(fds[1]);

  // Read the answer, bounded in size and in time; the child ends when the pipe is drained.
  std::vector<uint8_t> answer;
  std::string fault;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limits.wallSeconds);
  std::vector<uint8_t> block(size_t{1} << 20);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      fault = "importing it took more than the " + std::to_string(limits.wallSeconds) +
              " s an import may take";
      break;
    }
    if (ResidentBytes(pid) > limits.memoryBytes) {
      fault = OutOfMemory(limits);
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), 50)));
    if (ready < 0 && errno != EINTR) {
      fault = std::string("cannot read the import's answer: ") + std::strerror(errno);
      break;
    }
    if (ready <= 0) continue;
    const ssize_t r = ::read(fds[0], block.data(), block.size());
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      fault = std::string("cannot read the import's answer: ") + std::strerror(errno);
      break;
    }
    if (r == 0) break;
    if (answer.size() + static_cast<size_t>(r) > kMaxAnswerBytes) {
      fault = "the import's answer is larger than a scene file may be";
      break;
    }
    answer.insert(answer.end(), block.data(), block.data() + r);
  }
  ::close(fds[0]);
  if (!fault.empty()) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!fault.empty()) {
    error = path + ": " + fault;
    return false;
  }

  const bool exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (exited && !answer.empty() && answer[0] == kFailed) {
    error.assign(answer.begin() + 1, answer.end());
    // One line, whatever assimp said.
    for (char& c : error) {
      if (c == '\n' || c == '\r') c = ' ';
    }
    return false;
  }
  uint64_t summaryBytes = 0;
  if (!exited || answer.size() < 1 + sizeof summaryBytes || answer[0] != kImported) {
    error = path + ": " + ChildEnd(status, limits);
    return false;
  }
  std::memcpy(&summaryBytes, answer.data() + 1, sizeof summaryBytes);
  const size_t sceneAt = 1 + sizeof summaryBytes;
  if (summaryBytes > answer.size() - sceneAt) {
    error = path + ": the importer's answer is cut short";
    return false;
  }
  result.summary.assign(answer.begin() + static_cast<ptrdiff_t>(sceneAt),
                        answer.begin() + static_cast<ptrdiff_t>(sceneAt + summaryBytes));
  const size_t at = sceneAt + static_cast<size_t>(summaryBytes);
  std::string why;
  result.scene =
      LoadSceneFromBytes(answer.data() + at, answer.size() - at, "the imported scene", why);
  if (result.scene == nullptr) {
    error = path + ": " + why;
    return false;
  }
  return true;
}
