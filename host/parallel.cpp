#include "host/parallel.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace {

int DefaultThreads() {
  if (const char* env = std::getenv("SARKEL_THREADS")) {
    char* end = nullptr;
    long n = std::strtol(env, &end, 10);
    if (end != env && *end == '\0' && n > 0) return static_cast<int>(std::min(n, 1024L));
  }
  // The processors this process may run on (taskset, a container's cpuset), not all the
  // machine has: more threads than that only take turns.
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    const int n = CPU_COUNT(&allowed);
    if (n > 0) return n;
  }
  unsigned hw = std::thread::hardware_concurrency();
  return hw > 0 ? static_cast<int>(hw) : 1;
}

constexpr std::chrono::microseconds kSpinBeforeSleep{200};

// The pool's lock. Every worker reaches for it at the same moment when a call comes in, and a
// sleeping lock would then hand itself on one wake-up at a time (tens of microseconds each on
// a virtual machine); held only for a few instructions, it is cheaper to wait for it awake.
class SpinLock {
 public:
  void lock() {
    for (int round = 0; flag.exchange(true, std::memory_order_acquire); ++round) {
      while (flag.load(std::memory_order_relaxed)) {
        // Whoever holds it may have lost its processor: let it run.
        if (++round % 256 == 0)
          std::this_thread::yield();
        else
          Pause();
      }
    }
  }
  bool try_lock() {
    return !flag.load(std::memory_order_relaxed) && !flag.exchange(true, std::memory_order_acquire);
  }
  void unlock() { flag.store(false, std::memory_order_release); }

  static void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }

 private:
  std::atomic<bool> flag{false};
};

// One ParallelFor call: the next range to claim, the helpers queued for it and not yet done,
// and the first error one of its ranges threw.
struct Job {
  std::atomic<int> next{0};
  int tasks = 0;
  int helpers = 0;  // guarded by the pool's mutex
  std::exception_ptr error;
};

// A queued helper: it claims ranges of job until none are left.
struct Helper {
  Job* job;
  std::function<void()> run;
};

class Pool {
 public:
  Pool() { Start(DefaultThreads()); }
  ~Pool() { Stop(); }

  int Threads() {
    std::lock_guard<SpinLock> g(mutex);
    return threads;
  }

  void SetThreads(int n) {
    if (n <= 0) n = DefaultThreads();
    std::lock_guard<std::mutex> c(configMutex);
    Stop();
    Start(n);
  }

  // Ranges go to whichever thread asks first, not one to each: a worker that wakes late (on a
  // virtual machine that can take a good part of a millisecond) then leaves its share to the
  // threads already running instead of holding up the whole call.
  void Run(int tasks, int helpers, const std::function<void(int)>& task) {
    Job job;
    job.tasks = tasks;
    job.helpers = helpers;
    {
      std::lock_guard<SpinLock> g(mutex);
      for (int k = 0; k < helpers; ++k) {
        queue.push_back({&job, [this, &job, &task] {
                           Drain(job, task);
                           std::lock_guard<SpinLock> g(mutex);
                           if (--job.helpers == 0) cv.notify_all();
                         }});
      }
      Counted();
    }
    cv.notify_all();
    Drain(job, task);
    std::unique_lock<SpinLock> lk(mutex);
    // Helpers no worker has taken up yet would find nothing left to claim.
    for (auto it = queue.begin(); it != queue.end();) {
      if (it->job == &job) {
        it = queue.erase(it);
        --job.helpers;
      } else {
        ++it;
      }
    }
    Counted();
    // Help with other calls' ranges rather than sleep: that keeps nested and concurrent calls
    // moving even when every worker is busy, or while the workers are being replaced.
    while (job.helpers > 0) {
      if (!queue.empty()) {
        Helper next = std::move(queue.front());
        queue.pop_front();
        Counted();
        lk.unlock();
        next.run();
        lk.lock();
      } else {
        cv.wait(lk);
      }
    }
    if (job.error) std::rethrow_exception(job.error);
  }

 private:
  // With mutex held: what the spinning workers watch.
  void Counted() { queued.store(static_cast<int>(queue.size()), std::memory_order_relaxed); }

  void Drain(Job& job, const std::function<void(int)>& task) {
    for (int k; (k = job.next.fetch_add(1, std::memory_order_relaxed)) < job.tasks;) {
      try {
        task(k);
      } catch (...) {
        std::lock_guard<SpinLock> g(mutex);
        if (!job.error) job.error = std::current_exception();
      }
    }
  }

  // A worker that has just finished stays awake a little while before it sleeps: evaluations
  // come as several calls in a row, and waking a sleeping thread costs more than a short call.
  void SpinForWork() {
    const auto until = std::chrono::steady_clock::now() + kSpinBeforeSleep;
    for (int round = 0; queued.load(std::memory_order_relaxed) == 0; ++round) {
      if (round % 64 == 0 && (stopRequested.load(std::memory_order_relaxed) ||
                              std::chrono::steady_clock::now() > until))
        return;
      SpinLock::Pause();
    }
  }

  void WorkerLoop() {
    std::unique_lock<SpinLock> lk(mutex);
    for (;;) {
      if (queue.empty() && !stopping) {
        lk.unlock();
        SpinForWork();
        lk.lock();
      }
      cv.wait(lk, [this] { return stopping || !queue.empty(); });
      // Helpers left in the queue when stopping are taken back by the callers waiting on them.
      if (stopping) return;
      Helper next = std::move(queue.front());
      queue.pop_front();
      Counted();
      lk.unlock();
      next.run();
      lk.lock();
    }
  }

  // Both run with configMutex held (or from the constructor and destructor).
  void Start(int n) {
    {
      std::lock_guard<SpinLock> g(mutex);
      stopping = false;
      stopRequested.store(false);
      threads = n;
    }
    for (int i = 1; i < n; ++i) workers.emplace_back([this] { WorkerLoop(); });
  }
  void Stop() {
    {
      std::lock_guard<SpinLock> g(mutex);
      stopping = true;
      stopRequested.store(true);
    }
    cv.notify_all();
    for (std::thread& w : workers) w.join();
    workers.clear();
  }

  std::mutex configMutex;
  SpinLock mutex;  // guards queue, stopping, threads and every Job
  std::condition_variable_any cv;
  std::deque<Helper> queue;
  std::atomic<int> queued{0};  // queue.size(), for the spinning workers
  std::atomic<bool> stopRequested{false};
  std::vector<std::thread> workers;
  bool stopping = false;
  int threads = 1;
};

Pool& ThePool() {
  static Pool pool;
  return pool;
}

}  // namespace

void ParallelFor(int count, int minPerTask, const std::function<void(int, int)>& body) {
  if (count <= 0) return;
  minPerTask = std::max(1, minPerTask);
  const int threads = WorkerThreads();
  const long long most = threads > 1 ? static_cast<long long>(threads) * kRangesPerThread : 1;
  const int tasks =
      static_cast<int>(std::max(1LL, std::min(most, static_cast<long long>(count / minPerTask))));
  if (tasks == 1) {
    body(0, count);
    return;
  }
  auto bound = [count, tasks](int k) {
    return static_cast<int>(static_cast<long long>(count) * k / tasks);
  };
  ThePool().Run(tasks, std::min(tasks, threads) - 1, [&](int k) { body(bound(k), bound(k + 1)); });
}

void SetWorkerThreads(int n) { ThePool().SetThreads(n); }

int WorkerThreads() { return ThePool().Threads(); }
