// The About box: its version label, and the rich-text page streamed whole from the module's
// resource into rich edit control 1037.
#include "ui/about_box.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "host/module_resources.h"
#include "host/window/screen.h"
#include "host/window/ui_thread.h"
#include "plugin/module.h"
#include "resources/resource.h"

namespace {

// The about page as the module's resources hold it.
std::string AboutTextBytes() {
  HRSRC found = FindResourceA(moduleInstance, "AboutText", "RTF");
  const auto* bytes = static_cast<const char*>(LockResource(LoadResource(moduleInstance, found)));
  return bytes != nullptr ? std::string(bytes, SizeofResource(moduleInstance, found)) : "";
}

// The window of the screen with that handle, or that id under it.
const WindowInfo* Find(const ScreenSnapshot& s, uint64_t handle) {
  for (const WindowInfo& w : s.windows)
    if (w.handle == handle) return &w;
  return nullptr;
}
const WindowInfo* Child(const ScreenSnapshot& s, uint64_t parent, int id) {
  for (const WindowInfo& w : s.windows)
    if (w.parent == parent && w.id == id) return &w;
  return nullptr;
}

// What the About box showed while it was open.
struct Seen {
  bool open = false;
  std::string caption;
  std::string version;
  std::string page;
  bool rtf = false;
  bool readOnly = false;
};

class AboutBox : public ::testing::Test {
 protected:
  void SetUp() override { DllMain(ModuleHandleOf(&moduleInstance), DLL_PROCESS_ATTACH, nullptr); }
  void TearDown() override { PumpUIMessages(); }

  // Shows the box and, from inside its modal loop, notes what it shows and presses closeId.
  Seen ShowAndClose(HINSTANCE instance, int closeId = IDOK) {
    Seen seen;
    PostUITask([&seen, closeId] {
      const ScreenSnapshot s = DescribeScreen();
      const WindowInfo* box = Find(s, s.modal);
      if (box == nullptr) return;
      seen.open = true;
      seen.caption = box->text;
      if (const WindowInfo* label = Child(s, box->handle, IDC_VERSION_LABEL))
        seen.version = label->text;
      if (const WindowInfo* page = Child(s, box->handle, IDC_ABOUT_TEXT); page && page->richEdit) {
        seen.page = page->richEdit->content;
        seen.rtf = page->richEdit->rtf;
        seen.readOnly = page->richEdit->readOnly;
      }
      SendMessageA(reinterpret_cast<HWND>(box->handle), WM_COMMAND, MAKEWPARAM(closeId, 0), 0);
    });
    ShowAboutBox(instance, nullptr);
    // A box that never opened leaves the task queued; it must not reach the next test.
    PumpUIMessages();
    return seen;
  }
};

TEST_F(AboutBox, ShowsTheVersionAndTheWholePage) {
  const std::string expected = AboutTextBytes();
  ASSERT_FALSE(expected.empty());
  ASSERT_EQ(expected.rfind("{\\rtf1", 0), 0u);
  const Seen seen = ShowAndClose(moduleInstance);
  ASSERT_TRUE(seen.open);
  EXPECT_EQ(seen.caption, "About Sarkel Plugin");
  EXPECT_EQ(seen.version, "Version: Aug 30 1998");
  EXPECT_EQ(seen.page, expected);
  EXPECT_TRUE(seen.rtf);
  EXPECT_TRUE(seen.readOnly);
  EXPECT_EQ(DescribeScreen().modal, 0u) << "closed";
}

TEST_F(AboutBox, EveryOpeningShowsTheWholePageAndEitherButtonCloses) {
  const std::string expected = AboutTextBytes();
  for (int closeId : {IDCANCEL, IDOK}) {
    SCOPED_TRACE(closeId);
    const Seen seen = ShowAndClose(moduleInstance, closeId);
    ASSERT_TRUE(seen.open);
    EXPECT_EQ(seen.page, expected);
    EXPECT_EQ(aboutTextRange.next, aboutTextRange.end) << "streamed to the end";
    EXPECT_EQ(DescribeScreen().modal, 0u);
  }
}

TEST_F(AboutBox, ModuleWithoutThePageShowsNothing) {
  const Seen seen = ShowAndClose(nullptr);
  EXPECT_FALSE(seen.open);
  EXPECT_EQ(aboutTextRange.next, nullptr);
}

TEST(AboutTextStream, DeliversTheRangeInChunksOfAnySize) {
  const std::string text = "{\\rtf1 Bone by bone}";
  for (LONG chunk : {1, 3, 7, 4096}) {
    SCOPED_TRACE(chunk);
    AboutTextRange range{reinterpret_cast<const BYTE*>(text.data()),
                         reinterpret_cast<const BYTE*>(text.data() + text.size())};
    std::string got;
    BYTE buffer[4096];
    LONG count = -1;
    int calls = 0;
    do {
      ASSERT_EQ(StreamAboutText(reinterpret_cast<DWORD_PTR>(&range), buffer, chunk, &count), 0u);
      ASSERT_GE(count, 0);
      ASSERT_LE(count, chunk);
      got.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(count));
      ASSERT_LT(++calls, 1000);
    } while (count > 0);
    EXPECT_EQ(got, text);
    EXPECT_EQ(range.next, range.end);
  }
}

}  // namespace
