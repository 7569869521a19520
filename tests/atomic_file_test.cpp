// Files written whole or not at all: a writer killed half-way leaves the old file and, once the
// next save into that folder ran, nothing else; failures name the system's reason; a replaced
// file keeps its mode and owner.
#include "host/atomic_file.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Each test gets a folder of its own, so Entries() shows exactly what the test and its saves left
// there, and a stray temporary shows up as an extra name.
class AtomicFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/atomic_file_test.XXXXXX";
    // mkdtemp writes the unique name over the X's in place, so pattern has to be a writable array
    // and is copied into dir only afterwards.
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override { fs::remove_all(dir); }

  // directory_iterator gives no fixed order, hence the sort; it skips only "." and "..", so a
  // temporary with a leading dot is listed too.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static bool Write(const std::string& path, const std::string& text) {
    std::string error;
    const bool ok = WriteFileAtomically(path, text.data(), text.size(), error);
    EXPECT_TRUE(ok) << error;
    return ok;
  }

  // A child that starts to save path, writes a megabyte and is killed there.
  static void KillMidWay(const std::string& path, TemporaryFile kind) {
    // The pipe fixes the moment of the kill: the child sends one byte once its megabyte has left
    // the stdio buffer, and the parent's read blocks until that byte is there.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::string error;
      // The callback never returns, so the save cannot get past its writing step. pause() sits in
      // a loop because it returns after any handled signal.
      WriteFileAtomically(
          path,
          [&](FILE* f) {
            const std::string chunk(1 << 20, 'k');
            std::fwrite(chunk.data(), 1, chunk.size(), f);
            std::fflush(f);
            [[maybe_unused]] ssize_t n = ::write(ready[1], "x", 1);
            for (;;) ::pause();
            return true;
          },
          error, kind);
      ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::kill(child, SIGKILL);
    // kill() only sends the signal. Once waitpid returns, the child is gone and its descriptors
    // are closed, so the checks that follow don't race with its end.
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(ready[0]);
    ::close(ready[1]);
  }

  std::string dir;
};

TEST_F(AtomicFile, AKilledSaveLeavesNothingOnceTheNextSaveRan) {
  for (TemporaryFile kind : {TemporaryFile::kUnnamedWhereAllowed, TemporaryFile::kNamed}) {
    const bool named = kind == TemporaryFile::kNamed;
    SCOPED_TRACE(named ? "named temporary" : "unnamed temporary");
    // The second kind starts from an empty folder too; otherwise other.obj from the first pass
    // would spoil the entry counts.
    fs::remove_all(dir);
    fs::create_directory(dir);
    const std::string target = dir + "/a.scene";
    ASSERT_TRUE(Write(target, "old"));
    KillMidWay(target, kind);
    EXPECT_EQ(Read(target), "old");
    // The unnamed temporary went with the process; the named one stays until the next save.
    EXPECT_EQ(Entries().size(), named ? 2u : 1u);
    // The save that cleans up goes to another name than the killed one, so the clean-up must cover
    // the folder and not just leftovers of its own target.
    ASSERT_TRUE(Write(dir + "/other.obj", "new"));
    EXPECT_EQ(Entries(), (std::vector<std::string>{"a.scene", "other.obj"}));
  }
}

// Two pipes put the saves in order: ready tells the parent that the child's temporary exists, done
// lets the child finish. The save of other.obj falls in between, when a sweep that ignored the
// living writer would take the child's file away.
TEST_F(AtomicFile, ATemporaryItsWriterStillHoldsIsLeftAlone) {
  const std::string target = dir + "/a.scene";
  int ready[2], done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::string error;
    const bool ok = WriteFileAtomically(
        target,
        [&](FILE* f) {
          std::fputs("slow", f);
          char byte = 0;
          [[maybe_unused]] ssize_t n = ::write(ready[1], "x", 1);
          // Blocks with the temporary still open until the parent has finished its own save.
          n = ::read(done[0], &byte, 1);
          return true;
        },
        error, TemporaryFile::kNamed);
    ::_exit(ok ? 0 : 1);
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ASSERT_TRUE(Write(dir + "/other.obj", "meanwhile"));
  ASSERT_EQ(::write(done[1], "x", 1), 1);
  int status = 0;
  ::waitpid(child, &status, 0);
  // The child exits with 0 only if its own save returned true, so this carries the result across
  // the process border.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other save removed its file";
  EXPECT_EQ(Read(target), "slow");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"a.scene", "other.obj"}));
  for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
}

// Runs f in a child process and hands back the error it reports.
std::string ErrorInChild(const std::function<std::string()>& f) {
  // The cases change the signal handling, the size limit and the user id, which belong to the
  // whole process. In a child they end with it and don't reach the later tests.
  int out[2];
  if (::pipe(out) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    const std::string error = f();
    [[maybe_unused]] ssize_t n = ::write(out[1], error.data(), error.size());
    ::_exit(0);
  }
  ::close(out[1]);
  // The parent's copy of the write end has to be closed by now, or the read loop would never see
  // the end of the data. A child that exits without writing, as when it can't become nobody, gives
  // an empty string.
  std::string error;
  char buf[512];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) error.append(buf, size_t(n));
  ::close(out[0]);
  ::waitpid(child, nullptr, 0);
  return error;
}

TEST_F(AtomicFile, FailuresGiveTheSystemsReasonAndKeepTheOldFile) {
  const std::string target = dir + "/a.obj";
  ASSERT_TRUE(Write(target, "old"));
  // 65536 bytes, well past the 1024 byte limit of the first case.
  const std::string big(1 << 16, 'b');
  struct Case {
    const char* name;
    std::function<void()> setUp;
    const char* reason;
  } cases[] = {
      {"full: past the file size limit",
       [] {
         ::signal(SIGXFSZ, SIG_IGN);
         struct rlimit small {};
         ::getrlimit(RLIMIT_FSIZE, &small);
         // Only the soft limit is lowered. With SIGXFSZ ignored, a write beyond it fails with
         // EFBIG, "File too large", where the default action would kill the child.
         small.rlim_cur = 1024;
         ::setrlimit(RLIMIT_FSIZE, &small);
       },
       ": cannot write: File too large"},
      {"read-only folder",
       [&] {
         // Root writes anywhere, so the child gives that up first.
         if (::geteuid() == 0) {
           ::chmod(dir.c_str(), 0755);
           // The group goes first, since a process that has given up root may no longer change it.
           // With mode 0755 and root as owner, nobody can enter the folder but not create files in
           // it.
           const passwd* nobody = ::getpwnam("nobody");
           if (nobody == nullptr || ::setgid(nobody->pw_gid) != 0 ||
               ::setuid(nobody->pw_uid) != 0) {
             ::_exit(1);
           }
         } else {
           ::chmod(dir.c_str(), 0555);
         }
       },
       ": cannot create a temporary file in its folder: Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A save that succeeds against expectation returns "saved", which can't match a reason. The
    // folder's mode, unlike the limits, outlives the child and is put back after each case.
    const std::string error = ErrorInChild([&] {
      c.setUp();
      std::string e;
      if (WriteFileAtomically(target, big.data(), big.size(), e)) return std::string("saved");
      return e;
    });
    ::chmod(dir.c_str(), 0700);
    EXPECT_EQ(error, target + c.reason);
    EXPECT_EQ(Read(target), "old");
    EXPECT_EQ(Entries(), std::vector<std::string>{"a.obj"});
  }
  std::string error;
  EXPECT_FALSE(WriteFileAtomically(dir + "/no/such/b.obj", "x", 1, error));
  EXPECT_EQ(error, dir +
                       "/no/such/b.obj: cannot create a temporary file in its folder: "
                       "No such file or directory");
  // A target that exists but is a pipe is refused for its type, so the message ends without a
  // system reason.
  ASSERT_EQ(::mkfifo((dir + "/pipe").c_str(), 0644), 0);
  EXPECT_FALSE(WriteFileAtomically(dir + "/pipe", "x", 1, error));
  EXPECT_EQ(error, dir + "/pipe: is not a regular file");
}

TEST_F(AtomicFile, TheConfirmationHasTheLastWord) {
  const std::string target = dir + "/a.scene";
  ASSERT_TRUE(Write(target, "old"));
  std::string seen, error;
  // Runs while the save waits for its verdict, and notes what the target holds at that moment. Its
  // text must arrive as the error unchanged, with no path in front.
  auto refuse = [&](std::string& e) {
    seen = Read(target);
    e = "checked: the bytes are wrong";
    return false;
  };
  EXPECT_FALSE(WriteFileAtomically(target, "new", 3, error, refuse));
  EXPECT_EQ(error, "checked: the bytes are wrong");
  EXPECT_EQ(seen, "old") << "the target was replaced before it was asked";
  EXPECT_EQ(Read(target), "old");
  EXPECT_EQ(Entries(), std::vector<std::string>{"a.scene"});
  EXPECT_TRUE(WriteFileAtomically(target, "new", 3, error, [](std::string&) { return true; }))
      << error;
  EXPECT_EQ(Read(target), "new");
}

TEST_F(AtomicFile, AReplacedFileKeepsItsModeAndOwner) {
  const std::string target = dir + "/a.scene";
  ASSERT_TRUE(Write(target, "old"));
  // 0604 is a mode a newly created file is unlikely to get from the umask, so finding it
  // afterwards means it was carried over.
  ASSERT_EQ(::chmod(target.c_str(), 0604), 0);
  struct stat before {};
  ASSERT_EQ(::stat(target.c_str(), &before), 0);
  // Root may hand the file to another owner, which the save must then keep.
  const passwd* nobody = ::getpwnam("nobody");
  const bool chowned = ::geteuid() == 0 && nobody != nullptr &&
                       ::chown(target.c_str(), nobody->pw_uid, nobody->pw_gid) == 0;
  // Read again because the chown may have changed the owner since the first stat.
  ASSERT_EQ(::stat(target.c_str(), &before), 0);
  ASSERT_TRUE(Write(target, "new"));
  struct stat after {};
  ASSERT_EQ(::stat(target.c_str(), &after), 0);
  EXPECT_EQ(Read(target), "new");
  // The mask drops the file type bits, which st_mode holds beside the permissions.
  EXPECT_EQ(after.st_mode & 07777, 0604u);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  if (!chowned) GTEST_LOG_(INFO) << "not root: the owner was ours already";
}

}  // namespace
