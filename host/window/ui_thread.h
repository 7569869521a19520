// The UI thread: the one thread that touches windows (and the scene the procedures edit). Other
// threads hand it work as tasks. Every message loop runs the tasks queued before the message
// it takes next: the outer loop (RunUITasksUntil), a modal dialog's, a popup menu's, a message
// box's and a module's own GetMessage loop. So a request from an HTTP thread is served even
// while a modal dialog waits for the user, and tasks and posted messages keep one order.
#pragma once

#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <type_traits>

// Queues task for the UI thread; any thread may call it. False, and the task dropped, once
// QuitUITasks was called.
bool PostUITask(std::function<void()> task);

// True on the UI thread: the thread that runs the loops (the first to run one or to make a
// window becomes it).
bool OnUIThread();

// The outer loop: makes the calling thread the UI thread, then runs tasks and dispatches
// messages until done() answers true (asked first and after every task and message), WM_QUIT
// is retrieved or QuitUITasks is called. True when done() ended it. A task changes what done()
// reads, so no lock is needed for it.
bool RunUITasksUntil(const std::function<bool()>& done);

// Runs the tasks and dispatches the messages (paints included) that are queued now, without
// waiting; answers how many there were. For tests and for a caller's own loop.
int PumpUIMessages();

// Stops the UI tasks for good: later posts are refused, every loop (modal ones too) ends as it
// would for WM_QUIT, and tasks still queued are run before RunUITasksUntil returns, so no
// caller of RunOnUIThread is left waiting.
void QuitUITasks();

// Runs f on the UI thread and answers its result: optional<R> for a result of type R, bool
// for none; empty (false) when the UI tasks were quit before f could run. On the UI thread f
// runs at once. An exception from f is thrown to the caller.
template <class F>
auto RunOnUIThread(F&& f) {
  using R = std::invoke_result_t<F&>;
  using Answer = std::conditional_t<std::is_void_v<R>, bool, std::optional<R>>;
  if (OnUIThread()) {
    if constexpr (std::is_void_v<R>) {
      f();
      return Answer(true);
    } else {
      return Answer(f());
    }
  }
  auto promise = std::make_shared<std::promise<R>>();
  std::future<R> answer = promise->get_future();
  bool posted = PostUITask([promise, &f] {
    try {
      if constexpr (std::is_void_v<R>) {
        f();
        promise->set_value();
      } else {
        promise->set_value(f());
      }
    } catch (...) {
      promise->set_exception(std::current_exception());
    }
  });
  if (!posted) return Answer();
  if constexpr (std::is_void_v<R>) {
    answer.get();
    return Answer(true);
  } else {
    return Answer(answer.get());
  }
}
