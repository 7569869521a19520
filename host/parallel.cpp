#include "host/parallel.h"

#include <algorithm>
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
  unsigned hw = std::thread::hardware_concurrency();
  return hw > 0 ? static_cast<int>(hw) : 1;
}

// One ParallelFor call: its ranges still running and the first error one of them threw.
struct Job {
  int remaining = 0;
  std::exception_ptr error;
};

class Pool {
 public:
  Pool() { Start(DefaultThreads()); }
  ~Pool() { Stop(); }

  int Threads() {
    std::lock_guard<std::mutex> g(mutex);
    return threads;
  }

  void SetThreads(int n) {
    if (n <= 0) n = DefaultThreads();
    std::lock_guard<std::mutex> c(configMutex);
    Stop();
    Start(n);
  }

  void Run(int tasks, const std::function<void(int)>& task) {
    Job job;
    job.remaining = tasks;
    {
      std::lock_guard<std::mutex> g(mutex);
      for (int k = 1; k < tasks; ++k)
        queue.push_back([this, &job, &task, k] { RunOne(job, task, k); });
    }
    cv.notify_all();
    RunOne(job, task, 0);
    // Help with queued ranges rather than sleep: that keeps nested and concurrent calls moving
    // even when every worker is busy, or while the workers are being replaced.
    std::unique_lock<std::mutex> lk(mutex);
    while (job.remaining > 0) {
      if (!queue.empty()) {
        std::function<void()> next = std::move(queue.front());
        queue.pop_front();
        lk.unlock();
        next();
        lk.lock();
      } else {
        cv.wait(lk);
      }
    }
    if (job.error) std::rethrow_exception(job.error);
  }

 private:
  void RunOne(Job& job, const std::function<void(int)>& task, int k) {
    std::exception_ptr error;
    try {
      task(k);
    } catch (...) {
      error = std::current_exception();
    }
    std::lock_guard<std::mutex> g(mutex);
    if (error && !job.error) job.error = error;
    if (--job.remaining == 0) cv.notify_all();
  }

  void WorkerLoop() {
    std::unique_lock<std::mutex> lk(mutex);
    for (;;) {
      cv.wait(lk, [this] { return stopping || !queue.empty(); });
      // Ranges left in the queue when stopping are run by the callers waiting on them.
      if (stopping) return;
      std::function<void()> next = std::move(queue.front());
      queue.pop_front();
      lk.unlock();
      next();
      lk.lock();
    }
  }

  // Both run with configMutex held (or from the constructor and destructor).
  void Start(int n) {
    {
      std::lock_guard<std::mutex> g(mutex);
      stopping = false;
      threads = n;
    }
    for (int i = 1; i < n; ++i) workers.emplace_back([this] { WorkerLoop(); });
  }
  void Stop() {
    {
      std::lock_guard<std::mutex> g(mutex);
      stopping = true;
    }
    cv.notify_all();
    for (std::thread& w : workers) w.join();
    workers.clear();
  }

  std::mutex configMutex;
  std::mutex mutex;  // guards queue, stopping, threads and every Job
  std::condition_variable cv;
  std::deque<std::function<void()>> queue;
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
  const int tasks = std::max(1, std::min(WorkerThreads(), count / minPerTask));
  if (tasks == 1) {
    body(0, count);
    return;
  }
  auto bound = [count, tasks](int k) {
    return static_cast<int>(static_cast<long long>(count) * k / tasks);
  };
  ThePool().Run(tasks, [&](int k) { body(bound(k), bound(k + 1)); });
}

void SetWorkerThreads(int n) { ThePool().SetThreads(n); }

int WorkerThreads() { return ThePool().Threads(); }
