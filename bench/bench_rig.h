// What the benchmark programs share: an animated chain of bone nodes with a modifier bound to
// it, tube-shaped point clouds around the chain, cache eviction between timed runs, and a
// record of measured throughputs for the closing summaries.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "host/control.h"
#include "host/parallel.h"
#include "host/quat.h"
#include "host/scene.h"
#include "host/time.h"
#include "plugin/bones_modifier.h"

namespace bench {

// The rest pose is taken at kRestTime; the deformation is evaluated at kPoseTime, where every
// joint has turned.
inline constexpr TimeValue kRestTime = 0;
inline constexpr TimeValue kPoseTime = FrameToTime(10);

// Root - J1 - ... - Jn, all bone objects: picking J1 .. Jn gives n valid bones, bone k spanning
// from its parent to J(k+1). The rest chain zigzags a little in XZ so that neighbouring bones
// do not share a line (the assignment measures distance to the line). At kPoseTime each node
// is turned about X and the chain curls, so no bone's deformTM is the identity.
class BoneChain {
 public:
  Scene scene;
  INode* root = nullptr;
  std::vector<INode*> joints;
  float segment;

  BoneChain(int numBones, float segmentLength) : segment(segmentLength) {
    root = scene.CreateNode("Root", new BoneObj());
    // Keys at the rest time for every node, so the pose keys below do not hold at rest too.
    root->SetNodeTM(kRestTime, Matrix3(true));
    INode* parent = root;
    Point3 at(0.0f, 0.0f, 0.0f);
    for (int k = 0; k < numBones; ++k) {
      float lean = (k % 2 == 0 ? 0.15f : -0.15f);
      at += Point3(std::sin(lean), 0.0f, std::cos(lean)) * segment;
      char name[16];
      std::snprintf(name, sizeof name, "J%d", k + 1);
      INode* joint = scene.CreateNode(name, new BoneObj(), parent);
      joint->SetNodeTM(kRestTime, TransMatrix(at));
      joints.push_back(joint);
      parent = joint;
    }
    auto turn = [](INode* node, float angle) {
      static_cast<PRSControl*>(node->GetTMController())
          ->SetRotationKey(kPoseTime, QFromAngAxis(angle, Point3(1.0f, 0.0f, 0.0f)));
    };
    turn(root, 0.2f);
    for (INode* joint : joints) turn(joint, 0.04f);
  }
};

// A modifier with the chain's joints as its bones, rest pose at kRestTime. It is never deleted:
// it lives as long as the benchmark program, and no teardown order needs getting right.
inline BonesModifier* NewChainModifier(BoneChain& chain) {
  auto* mod = new BonesModifier();
  mod->SetBones(kRestTime, chain.joints.data(), static_cast<int>(chain.joints.size()));
  return mod;
}

// Where a tube of points around the rest chain puts its samples: bone k (0-based) and the
// fraction t along it.
struct TubeSample {
  int bone;
  float t;
};

// The point at fraction t along bone's rest segment, radius away from its line at angle phi.
inline Point3 AroundBone(const BoneRecord& bone, float t, float radius, float phi) {
  Point3 axis = Normalize(bone.restAxis);
  Point3 u = Normalize(CrossProd(axis, Point3(0.0f, 1.0f, 0.0f)));
  Point3 v = CrossProd(u, axis);
  return bone.restStart + t * bone.restAxis + radius * (std::cos(phi) * u + std::sin(phi) * v);
}

// The size of the largest cache of cpu0, in bytes: the highest-level data or unified cache the
// kernel lists under /sys, else what sysconf says, else 0. A hypervisor may report a size to
// sysconf that the machine does not have, so /sys comes first.
inline size_t LastLevelCacheBytes() {
  size_t best = 0;
  int bestLevel = 0;
  for (int index = 0; index < 16; ++index) {
    const std::string dir =
        "/sys/devices/system/cpu/cpu0/cache/index" + std::to_string(index) + "/";
    std::ifstream levelFile(dir + "level"), typeFile(dir + "type"), sizeFile(dir + "size");
    int level = 0;
    std::string type, size;
    if (!(levelFile >> level) || !(typeFile >> type) || !(sizeFile >> size)) break;
    if (type == "Instruction" || level < bestLevel) continue;
    char* end = nullptr;
    unsigned long long n = std::strtoull(size.c_str(), &end, 10);
    if (end != nullptr && (*end == 'K' || *end == 'k'))
      n <<= 10;
    else if (end != nullptr && *end == 'M')
      n <<= 20;
    bestLevel = level;
    best = static_cast<size_t>(n);
  }
  if (best > 0) return best;
  for (int name : {_SC_LEVEL4_CACHE_SIZE, _SC_LEVEL3_CACHE_SIZE, _SC_LEVEL2_CACHE_SIZE}) {
    long n = sysconf(name);
    if (n > 0) return static_cast<size_t>(n);
  }
  return 0;
}

// Runs body(thread) once on each of the worker threads, thread from 0 to WorkerThreads() - 1,
// and none starts until all have theirs: ranges go to whichever thread is free, and a core
// that woke late and took none would be left out. The wait gives up after a second, should a
// thread be busy elsewhere.
inline void OnEveryThread(const std::function<void(int thread)>& body) {
  const int threads = WorkerThreads();
  std::atomic<int> started{0};
  ParallelFor(threads, 1, [&](int begin, int end) {
    started += end - begin;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (started.load() < threads && std::chrono::steady_clock::now() < until)
      std::this_thread::yield();
    for (int thread = begin; thread < end; ++thread) body(thread);
  });
}

// Keeps every worker thread's core busy with arithmetic in registers for a few milliseconds,
// touching no memory, so that the timed run after it starts at the clock a busy core runs at.
// A core that sat idle or did other work runs the next stretch of arithmetic slower for a
// while, and only runs bound by arithmetic pay for it: on the machine this was measured on, a
// calibrated loop after 16 ms idle ran at 1.6 to 2.1 GHz against 3.2, and with floor passes
// run between a mapping's own the one-bone mapping took up to 40% longer while Floor16 in a
// mapping's place kept its time. These 5 ms took most of that back.
inline void BringClocksUp() {
  OnEveryThread([](int) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(5);
    uint64_t a = 1, b = 2, c = 3, d = 4;
    while (std::chrono::steady_clock::now() < until) {
      for (int i = 0; i < 4096; ++i) {
        a = a * 3 + 1;
        b = b * 5 + 1;
        c = c * 7 + 1;
        d = d * 9 + 1;
      }
      benchmark::DoNotOptimize(a);
      benchmark::DoNotOptimize(b);
      benchmark::DoNotOptimize(c);
      benchmark::DoNotOptimize(d);
    }
  });
}

// Streams over a buffer twice the size of the last-level cache (64 MB when the machine does not
// say) so that neither the points nor the table a timed run reads is still cached. The pass is
// spread over the worker threads so that the other cores' private caches lose their lines too.
class CacheEvictor {
 public:
  CacheEvictor() : CacheEvictor(DefaultBytes()) {}
  explicit CacheEvictor(size_t bytes) : buffer(bytes / sizeof(uint64_t), 1) {}

  static size_t DefaultBytes() {
    const size_t llc = LastLevelCacheBytes();
    return llc > 0 ? 2 * llc : size_t{64} << 20;
  }
  size_t Bytes() const { return buffer.size() * sizeof(uint64_t); }

  void Evict() {
    const int threads = WorkerThreads();
    const size_t perChunk = buffer.size() / static_cast<size_t>(threads);
    OnEveryThread([&](int thread) {
      uint64_t sum = 0;
      const uint64_t* p = buffer.data() + perChunk * static_cast<size_t>(thread);
      const uint64_t* stop = p + perChunk;
      // One word per 64-byte line is enough to bring the line in.
      for (; p < stop; p += 8) sum += *p;
      benchmark::DoNotOptimize(sum);
    });
  }

 private:
  std::vector<uint64_t> buffer;
};

// Wall-clock time of one timed region, for manual timing: with several threads working, the
// calling thread's CPU time says nothing.
class Stopwatch {
 public:
  void Start() { begin = Clock::now(); }
  double Seconds() const { return std::chrono::duration<double>(Clock::now() - begin).count(); }

 private:
  using Clock = std::chrono::steady_clock;
  Clock::time_point begin;
};

// Items per second of each benchmark, by name (without the "/manual_time" the library adds),
// and its other counters by name#counter: the median over repetitions when
// --benchmark_repetitions asks for several, else the last run's. RunAndRecord fills it as the
// benchmarks finish, so a benchmark may read the figures of those registered before it (the floors,
// say).
inline std::map<std::string, double>& Results() {
  static std::map<std::string, double> results;
  return results;
}

inline const double* Find(const std::string& name) {
  auto it = Results().find(name);
  return it != Results().end() && it->second > 0.0 ? &it->second : nullptr;
}

// What the recorded figures are, for the summaries: "median of N runs" or "one run".
inline std::string& StatisticLabel() {
  static std::string label = "one run";
  return label;
}

// The console output as usual, and every figure recorded on the way.
class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only for a terminal, as the library's own reporter does by default.
  RecordingReporter() : benchmark::ConsoleReporter(isatty(1) ? OO_ColorTabular : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    benchmark::ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      if (!median && !single) continue;
      // Rates under the benchmark's name, its other counters under name#counter.
      for (const auto& [counter, value] : run.counters) {
        if (counter == "items_per_second")
          Results()[run.run_name.function_name] = value.value;
        else
          Results()[run.run_name.function_name + "#" + counter] = value.value;
      }
      if (median) StatisticLabel() = "median of " + std::to_string(run.repetitions) + " runs";
    }
  }
};

// Runs the benchmarks the command line selects, recording their figures.
inline void RunAndRecord() {
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
}

// The thread count "all" stands for: the pool's default.
inline int AllThreads() {
  SetWorkerThreads(0);
  return WorkerThreads();
}

inline std::string ThreadsLabel(int threads) {
  char label[32];
  std::snprintf(label, sizeof label, "threads:%d", threads);
  return label;
}

}  // namespace bench
