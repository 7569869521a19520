// Where the server's File > Open and Save may go: relative paths start in the stage's folder,
// the kernel's folders and anything but a regular file are refused, and a file that is no
// scene is told apart from a scene before a save replaces it.
#include "stage/serve/scene_paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "host/scene.h"
#include "host/scene_file.h"

namespace fs = std::filesystem;

namespace {

// Each test works in a folder of its own, made before it runs and removed after it, so files left
// by one cannot change what another finds.
class ScenePaths : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/scene_paths_test.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  // remove_all deletes symbolic links themselves without following them, so the link to /dev goes
  // and /dev stays.
  void TearDown() override { fs::remove_all(dir); }
  std::string dir;
};

TEST_F(ScenePaths, RelativePathsStartInTheGivenFolder) {
  EXPECT_EQ(ResolveScenePath("a.scene", "/home/u/work"), "/home/u/work/a.scene");
  EXPECT_EQ(ResolveScenePath("../b/./a.scene", "/home/u/work"), "/home/u/b/a.scene");
  EXPECT_EQ(ResolveScenePath("/tmp//x/../a.scene", "/home/u"), "/tmp/a.scene");
  EXPECT_EQ(ResolveScenePath("", "/home/u"), "");
}

TEST_F(ScenePaths, SavesGoOnlyWhereAFileCanBeAndSayWhatTheyWouldReplace) {
  Scene scene;
  scene.CreateNode("A");
  std::string error;
  ASSERT_TRUE(SaveScene(scene, dir + "/a.scene", error)) << error;
  std::ofstream(dir + "/notes.txt") << "not a scene";
  std::ofstream(dir + "/empty");
  ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0644), 0);
  fs::create_directory(dir + "/sub");
  // Both links have harmless names in the test folder; only by following them can the check find
  // /proc and /dev.
  fs::create_symlink("/proc/self/mem", dir + "/mem");
  fs::create_symlink("/dev", dir + "/devices");

  // The target is compared only where ok is true, so refused rows leave it as {}; fault is a part
  // of the message, not the whole.
  struct Case {
    std::string path;
    bool ok;
    SaveTarget target;
    std::string fault;
  } cases[] = {
      {dir + "/new.scene", true, SaveTarget::kNew, ""},
      {dir + "/a.scene", true, SaveTarget::kScene, ""},
      {dir + "/notes.txt", true, SaveTarget::kOther, ""},
      {dir + "/empty", true, SaveTarget::kOther, ""},
      {dir + "/sub", false, {}, "is a folder"},
      {dir + "/fifo", false, {}, "is not a regular file"},
      {dir + "/missing/a.scene", false, {}, "does not exist"},
      {"/proc/self/environ", false, {}, "lies under /proc"},
      {"/sys/kernel/a.scene", false, {}, "lies under /sys"},
      {"/dev/null", false, {}, "lies under /dev"},
      {"/dev/shm/a.scene", false, {}, "lies under /dev"},
      {"/tmp/../proc/self/mem", false, {}, "lies under /proc"},
      {dir + "/mem", false, {}, "lies under /proc"},
      {dir + "/devices/a.scene", false, {}, "lies under /dev"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    SaveTarget target = SaveTarget::kNew;
    error.clear();
    EXPECT_EQ(CheckSaveTarget(c.path, target, error), c.ok) << error;
    if (c.ok) {
      EXPECT_EQ(target, c.target);
    } else {
      // rfind from position 0 matches only at the start: the message must open with the path as it
      // was given, so a link is named by its own path, not its target's.
      EXPECT_EQ(error.rfind(c.path + ": ", 0), 0u) << error;
      EXPECT_NE(error.find(c.fault), std::string::npos) << error;
    }
  }
  // Nothing creates dir/nothing: a missing file may be saved to, as new.scene shows, but not
  // opened.
  for (const std::string& path : {dir + "/fifo", dir + "/sub", std::string("/proc/self/environ"),
                                  std::string("/dev/zero"), dir + "/nothing"}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(CheckOpenSource(path, error));
  }
  EXPECT_TRUE(CheckOpenSource(dir + "/a.scene", error)) << error;
}

}  // namespace
