#include "stage/serve/ui_thread.h"

// The window layer's own UI thread: its message loops, modal ones too, run the tasks posted
// here, so a request is served even while a dialog of a module waits for the user.
#include "host/window/ui_thread.h"

bool UIThread::OnUIThread() const { return ::OnUIThread(); }
// A new outer loop clears the window layer's quit, so a Quit that comes before Run (a Ctrl+C
// right at start) is kept here as well and ends the loop as soon as it runs.
void UIThread::Run() {
  RunUITasksUntil([this] { return quitting.load(); });
}
void UIThread::Quit() {
  quitting = true;
  QuitUITasks();
}
bool UIThread::Post(std::function<void()> task) { return PostUITask(std::move(task)); }

