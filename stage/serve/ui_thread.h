// The UI thread: the one thread that touches the scene, the hold and the windows. The server's
// request threads never do; they hand their work over here and wait for the answer, so the
// scene needs no locks and a module sees every call on the thread it expects.
#pragma once

#include <atomic>
#include <functional>
#include <future>
#include <optional>
#include <type_traits>

class UIThread {
 public:
  // Runs posted tasks on the calling thread, in order, until Quit. Becomes the UI thread; the
  // window layer's message loops, modal ones too, run the same tasks.
  void Run();
  // Makes Run return once the task it is running (if any) is done; later posts are refused.
  void Quit();
  // Queues task for the UI thread; false, and the task dropped, once Quit was asked.
  bool Post(std::function<void()> task);

  // Runs f on the UI thread and answers its result, or nothing when the thread is stopping.
  // Called on the UI thread itself, f runs at once (a waiting post would never be served).
  template <class F>
  auto Call(F&& f) -> std::optional<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    if (OnUIThread()) return f();
    auto promise = std::make_shared<std::promise<R>>();
    std::future<R> answer = promise->get_future();
    bool posted = Post([promise, &f] {
      try {
        promise->set_value(f());
      } catch (...) {
        promise->set_exception(std::current_exception());
      }
    });
    if (!posted) return std::nullopt;
    return answer.get();
  }

  bool OnUIThread() const;

 private:
  std::atomic<bool> quitting{false};
};
