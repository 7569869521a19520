#include "stage/serve/ui_thread.h"

// The window layer's own UI thread: its message loops, modal ones too, run the tasks posted
// here, so a request is served even while a dialog of a module waits for the user.
#include "host/window/ui_thread.h"

bool UIThread::OnUIThread() const { return ::OnUIThread(); }
void UIThread::Run() {
  RunUITasksUntil([] { return false; });
}
void UIThread::Quit() { QuitUITasks(); }
bool UIThread::Post(std::function<void()> task) { return PostUITask(std::move(task)); }

