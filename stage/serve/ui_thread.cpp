#include "stage/serve/ui_thread.h"

#if SARKEL_WINDOW_LAYER
// The window layer's own UI thread: its message loops, modal ones too, run the tasks posted
// here, so a request is served even while a dialog of a module waits for the user.
#include "host/window/ui_thread.h"

bool UIThread::OnUIThread() const { return ::OnUIThread(); }
void UIThread::Run() {
  RunUITasksUntil([] { return false; });
}
void UIThread::Quit() { QuitUITasks(); }
bool UIThread::Post(std::function<void()> task) { return PostUITask(std::move(task)); }

#else
#include <atomic>
#include <thread>

namespace {
std::atomic<std::thread::id> uiThreadId{};
}

bool UIThread::OnUIThread() const { return uiThreadId.load() == std::this_thread::get_id(); }

void UIThread::Run() {
  uiThreadId = std::this_thread::get_id();
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex);
      wake.wait(lock, [this] { return quitting || !tasks.empty(); });
      if (quitting) break;
      task = std::move(tasks.front());
      tasks.pop_front();
    }
    task();
  }
  // Tasks still queued belong to requests whose callers wait: run them so each gets its
  // answer, rather than leaving a thread blocked on a promise that is never kept.
  std::deque<std::function<void()> > rest;
  {
    std::lock_guard lock(mutex);
    rest.swap(tasks);
  }
  for (auto& task : rest) task();
  uiThreadId = std::thread::id{};
}

void UIThread::Quit() {
  std::lock_guard lock(mutex);
  quitting = true;
  wake.notify_all();
}

bool UIThread::Post(std::function<void()> task) {
  std::lock_guard lock(mutex);
  if (quitting) return false;
  tasks.push_back(std::move(task));
  wake.notify_one();
  return true;
}
#endif
