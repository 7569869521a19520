// The UI thread's queue: posted messages and UI tasks in one order, paints once nothing else
// is queued, the loops that retrieve and dispatch them, and quitting.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "host/window/ui_thread.h"
#include "host/window/window_system.h"

namespace winsys {

namespace {

struct Entry {
  bool isTask = false;
  MSG msg;
  bool hasInput = false;
  InputState input;
  std::function<void()> task;
};

struct Queue {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Entry> entries;
  uint64_t pushes = 0;  // counts entries ever queued, so a waiter sees that one came
  bool quitPosted = false;
  bool shutdown = false;
  DWORD tick = 0;
};
Queue& TheQueue() {
  static auto* queue = new Queue();
  return *queue;
}

std::atomic<std::thread::id> uiThread{};

enum class Got { kMessage, kTaskRan, kNothing, kQuit };

bool MatchesFilter(HWND filter, UINT min, UINT max, const MSG& m) {
  if (min != 0 || max != 0) {
    if (m.message < min || m.message > max) return false;
  }
  if (!filter) return true;
  return m.hwnd == filter || IsChild(filter, m.hwnd);
}

bool IsMouseMessage(UINT m) { return m >= WM_MOUSEFIRST && m <= WM_MOUSELAST; }

// The next thing to do for a loop with this filter: a message to return, a task that was run,
// nothing (when not waiting) or quit. Tasks queued before the first matching message run
// first, but only once no window of the filter awaits painting, so a task sees the screen
// painted.
Got NextEntry(HWND filter, UINT min, UINT max, bool remove, bool wait, MSG* out) {
  Queue& q = TheQueue();
  for (;;) {
    MSG paint;
    if (HWND p = FirstWindowAwaitingPaint(filter)) {
      paint.hwnd = p;
      paint.message = WM_PAINT;
      paint.pt = CurrentInput().cursor;
      if (!MatchesFilter(filter, min, max, paint)) paint.hwnd = nullptr;
    }
    std::unique_lock lock(q.mutex);
    for (auto it = q.entries.begin(); it != q.entries.end();) {
      if (it->isTask) {
        if (paint.hwnd) {
          *out = paint;
          return Got::kMessage;
        }
        std::function<void()> task = std::move(it->task);
        q.entries.erase(it);
        lock.unlock();
        task();
        return Got::kTaskRan;
      }
      if (it->msg.hwnd && !Find(it->msg.hwnd)) {
        it = q.entries.erase(it);  // its window is gone
        continue;
      }
      if (!MatchesFilter(filter, min, max, it->msg)) {
        ++it;
        continue;
      }
      Entry e = *it;
      if (remove) q.entries.erase(it);
      lock.unlock();
      if (remove && e.hasInput) {
        CurrentInput() = e.input;
        Touch();
      }
      e.msg.pt = CurrentInput().cursor;
      *out = e.msg;
      // The window under the pointer sets the cursor before it sees the mouse, unless a
      // window holds the capture.
      if (remove && e.hasInput && IsMouseMessage(e.msg.message) && !GetCapture()) {
        SendMessageA(e.msg.hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(e.msg.hwnd),
                     MAKELPARAM(WORD(HTCLIENT), WORD(e.msg.message)));
      }
      return Got::kMessage;
    }
    if (paint.hwnd) {
      *out = paint;
      return Got::kMessage;
    }
    if (q.quitPosted || q.shutdown) return Got::kQuit;
    if (!wait) return Got::kNothing;
    const uint64_t seen = q.pushes;
    q.wake.wait(lock, [&] { return q.pushes != seen || q.quitPosted || q.shutdown; });
  }
}

void ConsumeQuit() {
  Queue& q = TheQueue();
  std::lock_guard lock(q.mutex);
  q.quitPosted = false;
}

bool ShuttingDown() {
  Queue& q = TheQueue();
  std::lock_guard lock(q.mutex);
  return q.shutdown;
}

MSG QuitMessage() {
  MSG m;
  m.message = WM_QUIT;
  m.pt = CurrentInput().cursor;
  return m;
}

void Push(Entry e) {
  Queue& q = TheQueue();
  {
    std::lock_guard lock(q.mutex);
    e.msg.time = ++q.tick;
    q.entries.push_back(std::move(e));
    ++q.pushes;
  }
  q.wake.notify_all();
}

// Keys go to the dialog they are typed in first, as every loop of the platform's does.
void HandleLoopMessage(MSG& m) {
  if (m.message >= WM_KEYDOWN && m.message <= WM_CHAR) {
    if (HWND dialog = DialogOf(m.hwnd); dialog && IsDialogMessageA(dialog, &m)) return;
  }
  TranslateMessage(&m);
  DispatchMessageA(&m);
}

}  // namespace

void ClaimUIThread() {
  std::thread::id none{};
  uiThread.compare_exchange_strong(none, std::this_thread::get_id());
}

void PostInputMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                      const InputState& state) {
  Entry e;
  e.msg.hwnd = hwnd;
  e.msg.message = message;
  e.msg.wParam = wParam;
  e.msg.lParam = lParam;
  e.hasInput = true;
  e.input = state;
  Push(std::move(e));
}

bool RunModalLoop(const std::function<bool()>& done) {
  ClaimUIThread();
  for (;;) {
    if (done()) return true;
    MSG m;
    switch (NextEntry(nullptr, 0, 0, true, true, &m)) {
      case Got::kMessage:
        HandleLoopMessage(m);
        break;
      case Got::kTaskRan:
      case Got::kNothing:
        break;
      case Got::kQuit:
        return false;  // left pending: the loops outside end too
    }
  }
}

}  // namespace winsys

using namespace winsys;

BOOL PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Only the UI thread may look at the windows; elsewhere a dead window is caught when the
  // message is retrieved.
  if (OnUIThread() && hwnd && !Find(hwnd)) return FALSE;
  if (ShuttingDown()) return FALSE;
  Entry e;
  e.msg.hwnd = hwnd;
  e.msg.message = message;
  e.msg.wParam = wParam;
  e.msg.lParam = lParam;
  Push(std::move(e));
  return TRUE;
}

BOOL GetMessageA(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax) {
  ClaimUIThread();
  if (!msg) return -1;
  if (hwnd && !Find(hwnd)) return -1;
  for (;;) {
    switch (NextEntry(hwnd, filterMin, filterMax, true, true, msg)) {
      case Got::kMessage:
        return TRUE;
      case Got::kTaskRan:
      case Got::kNothing:
        if (hwnd && !Find(hwnd)) return -1;  // a task destroyed the window waited on
        break;
      case Got::kQuit:
        ConsumeQuit();
        *msg = QuitMessage();
        return FALSE;
    }
  }
}

BOOL PeekMessageA(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags) {
  ClaimUIThread();
  if (!msg) return FALSE;
  if (hwnd && !Find(hwnd)) return FALSE;
  const bool remove = (removeFlags & PM_REMOVE) != 0;
  for (;;) {
    switch (NextEntry(hwnd, filterMin, filterMax, remove, false, msg)) {
      case Got::kMessage:
        return TRUE;
      case Got::kTaskRan:
        if (hwnd && !Find(hwnd)) return FALSE;
        break;
      case Got::kNothing:
        return FALSE;
      case Got::kQuit:
        if (remove) ConsumeQuit();
        *msg = QuitMessage();
        return TRUE;
    }
  }
}

BOOL TranslateMessage(const MSG* /*msg*/) { return FALSE; }

LRESULT DispatchMessageA(const MSG* msg) {
  if (!msg || !msg->hwnd) return 0;
  if (msg->message == WM_PAINT) {
    DispatchPaint(msg->hwnd);
    return 0;
  }
  return SendMessageA(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

void PostQuitMessage(int /*exitCode*/) {
  Queue& q = TheQueue();
  {
    std::lock_guard lock(q.mutex);
    q.quitPosted = true;
  }
  q.wake.notify_all();
}

bool PostUITask(std::function<void()> task) {
  if (!task) return false;
  Queue& q = TheQueue();
  {
    std::lock_guard lock(q.mutex);
    if (q.shutdown) return false;
    Entry e;
    e.isTask = true;
    e.task = std::move(task);
    q.entries.push_back(std::move(e));
    ++q.pushes;
  }
  q.wake.notify_all();
  return true;
}

bool OnUIThread() { return uiThread.load() == std::this_thread::get_id(); }

bool RunUITasksUntil(const std::function<bool()>& done) {
  uiThread.store(std::this_thread::get_id());
  {
    Queue& q = TheQueue();
    std::lock_guard lock(q.mutex);
    q.shutdown = false;  // a new outer loop serves tasks again
  }
  for (;;) {
    if (done && done()) return true;
    MSG m;
    switch (NextEntry(nullptr, 0, 0, true, true, &m)) {
      case Got::kMessage:
        HandleLoopMessage(m);
        break;
      case Got::kTaskRan:
      case Got::kNothing:
        break;
      case Got::kQuit: {
        if (!ShuttingDown()) {
          ConsumeQuit();
          return false;
        }
        // Every task still queued belongs to a caller waiting for it.
        for (;;) {
          std::function<void()> task;
          {
            Queue& q = TheQueue();
            std::lock_guard lock(q.mutex);
            auto it = q.entries.begin();
            while (it != q.entries.end() && !it->isTask) it = q.entries.erase(it);
            if (it == q.entries.end()) break;
            task = std::move(it->task);
            q.entries.erase(it);
          }
          task();
        }
        return false;
      }
    }
  }
}

int PumpUIMessages() {
  ClaimUIThread();
  int count = 0;
  for (;;) {
    MSG m;
    switch (NextEntry(nullptr, 0, 0, true, false, &m)) {
      case Got::kMessage:
        HandleLoopMessage(m);
        ++count;
        break;
      case Got::kTaskRan:
        ++count;
        break;
      case Got::kNothing:
      case Got::kQuit:
        return count;
    }
  }
}

void QuitUITasks() {
  Queue& q = TheQueue();
  {
    std::lock_guard lock(q.mutex);
    q.shutdown = true;
  }
  q.wake.notify_all();
}
