// Steps of a test that drives modal dialogs and drag loops as a user does: each step runs on the
// UI thread once what the step before queued has been dispatched, from inside whatever loop that
// opened (a modal dialog's, a message box's, a drag's). Input goes in as the browser sends it.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "host/win.h"
#include "host/window/screen.h"
#include "host/window/ui_thread.h"

namespace ui_steps {

// The topmost open modal dialog or message box, or none.
inline HWND Modal() { return reinterpret_cast<HWND>(DescribeScreen().modal); }

inline const WindowInfo* FindWindowInfo(const ScreenSnapshot& s, HWND hwnd) {
  for (const WindowInfo& w : s.windows)
    if (w.handle == reinterpret_cast<uint64_t>(hwnd)) return &w;
  return nullptr;
}

// One input event for window (or its control), which must be accepted.
inline void Send(HWND window, InputEvent e) {
  e.window = reinterpret_cast<uint64_t>(window);
  const InputResult r = ApplyInput(e);
  EXPECT_TRUE(r.accepted) << InputKindName(e.kind) << ": " << r.reason;
}

inline void ClickControl(HWND dialog, int id) {
  InputEvent e;
  e.kind = InputKind::kClick;
  e.control = id;
  Send(dialog, e);
}

inline void Mouse(HWND window, InputKind kind, int x, int y, int button = kButtonLeft) {
  InputEvent e;
  e.kind = kind;
  e.x = x;
  e.y = y;
  e.button = button;
  if (kind == InputKind::kMouseMove) e.buttons = 1u << kButtonLeft;
  Send(window, e);
}

inline void Key(HWND window, int key) {
  InputEvent e;
  e.kind = InputKind::kKey;
  e.key = key;
  Send(window, e);
}

// Runs the steps in order and returns once all have run and every dialog they opened has
// closed. Should the steps leave a dialog open or a capture held, the test fails and the dialog
// is cancelled, so that a broken step never hangs the test.
class Steps {
 public:
  explicit Steps(std::vector<std::function<void()>> steps) : steps_(std::move(steps)) {
    PostUITask([this] { Next(); });
    PumpUIMessages();
  }

 private:
  void Next() {
    if (next_ < steps_.size()) {
      steps_[next_++]();
    } else if (HWND modal = Modal()) {
      ADD_FAILURE() << "the steps left a modal dialog open";
      EndDialog(modal, IDCANCEL);
    } else if (GetCapture() != nullptr) {
      ADD_FAILURE() << "the steps left the mouse captured";
      ReleaseCapture();
    } else {
      return;
    }
    // After what this step queued, and inside any loop it opened.
    PostUITask([this] { Next(); });
  }

  std::vector<std::function<void()>> steps_;
  size_t next_ = 0;
};

}  // namespace ui_steps
