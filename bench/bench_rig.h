// What the benchmark programs share: an animated chain of bone nodes with a modifier bound to
// it, tube-shaped point clouds around the chain, cache eviction between timed runs, and a
// record of measured throughputs for the closing summaries.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "plugin/bones_modifier.h"
#include "host/control.h"
#include "host/parallel.h"
#include "host/quat.h"
#include "host/scene.h"
#include "host/time.h"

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

// Streams over a buffer twice the size of the last-level cache so that neither the points nor
// the table a timed run reads is still cached. The pass is spread over the worker threads so
// that the other cores' private caches lose their lines too.
class CacheEvictor {
 public:
  explicit CacheEvictor(size_t bytes = size_t{64} << 20) : buffer(bytes / sizeof(uint64_t), 1) {}

  void Evict() {
    constexpr int kChunks = 256;
    const size_t perChunk = buffer.size() / kChunks;
    ParallelFor(kChunks, 1, [this, perChunk](int begin, int end) {
      uint64_t sum = 0;
      const uint64_t* p = buffer.data() + perChunk * static_cast<size_t>(begin);
      const uint64_t* stop = buffer.data() + perChunk * static_cast<size_t>(end);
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

// Items per second of the last completed run of each benchmark, by key; the library runs a
// benchmark function several times while it settles the iteration count, and the last run is
// the one it reports.
struct Throughput {
  double items = 0.0;
  double seconds = 0.0;
  double PerSecond() const { return seconds > 0.0 ? items / seconds : 0.0; }
};

inline std::map<std::string, Throughput>& Results() {
  static std::map<std::string, Throughput> results;
  return results;
}

inline void Record(const std::string& key, double items, double seconds) {
  Results()[key] = Throughput{items, seconds};
}

inline const Throughput* Find(const std::string& key) {
  auto it = Results().find(key);
  return it != Results().end() ? &it->second : nullptr;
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
