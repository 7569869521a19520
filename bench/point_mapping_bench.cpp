// Point mapping through the host's deformation path, from cold caches, against a floor kernel
// that moves the same bytes and does nothing else.
//
// A million points in a tube around a 64-bone animated chain; every point has two bones (or,
// in the one-bone variants, one). The table is made once and stamped with the modifier's
// boneSetVersion, so no run rebuilds it. Before each timed run the points are restored from a
// pristine copy and a 64 MB buffer is streamed to push points and table out of every cache.
//
// Each benchmark runs on one thread and on all of them. The closing summary gives each
// mapping's throughput as a fraction of the floor's at the same thread count.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_rig.h"
#include "engine/bones_deformer.h"
#include "plugin/bones_modifier.h"
#include "host/object.h"
#include "host/parallel.h"
#include "host/triobj.h"

namespace {

using bench::kPoseTime;

constexpr int kVerts = 1'000'000;
constexpr int kBones = 64;
constexpr int kRingSize = 64;

// The per-vertex record the floor reads: as much as a compact assignment entry (two bone
// indices and two weights).
struct Record16 {
  uint64_t lo;
  uint64_t hi;
};
static_assert(sizeof(Record16) == 16);

// Zero, but only known at run time: the floor folds each record into its point through it, so
// the compiler has to load the record and store the point, and the point comes out unchanged.
volatile uint64_t opaqueZero = 0;

inline void FoldInto(Point3& p, uint64_t bits) {
  uint32_t lo = static_cast<uint32_t>(bits), hi = static_cast<uint32_t>(bits >> 32);
  uint32_t x, y, z;
  std::memcpy(&x, &p.x, 4);
  std::memcpy(&y, &p.y, 4);
  std::memcpy(&z, &p.z, 4);
  x |= lo;
  y |= hi;
  z |= lo;
  std::memcpy(&p.x, &x, 4);
  std::memcpy(&p.y, &y, 4);
  std::memcpy(&p.z, &z, 4);
}

// Reads 12 bytes of point and 16 of record, writes 12 back: the least any mapping from a
// 16-byte entry must move. The fold is a couple of bitwise operations a memory-bound loop
// hides entirely.
void Floor16(const Record16* records, Point3* points, int begin, int end, uint64_t zero) {
  for (int i = begin; i < end; ++i) FoldInto(points[i], (records[i].lo | records[i].hi) & zero);
}

// The same over the engine's own 24-byte entries: what the present table layout costs before
// any arithmetic.
void Floor24(const VertexAssignment* entries, Point3* points, int begin, int end, uint64_t zero) {
  for (int i = begin; i < end; ++i) {
    uint64_t w[3];
    std::memcpy(w, &entries[i], sizeof w);
    FoldInto(points[i], (w[0] | w[1] | w[2]) & zero);
  }
}
static_assert(sizeof(VertexAssignment) == 24);

// Hands the host every point one at a time through the bones deformer's Map, as it would for
// a deformer with no batch path.
class PerPointDeformer : public Deformer {
 public:
  Deformer* inner = nullptr;
  Point3 Map(int i, Point3 p) override { return inner->Map(i, p); }
};

struct MappingScene {
  bench::BoneChain chain{kBones, 10.0f};
  BonesModifier* twoBones = bench::NewChainModifier(chain);
  BonesModifier* oneBone = bench::NewChainModifier(chain);
  TriObject* tri = CreateNewTriObject();
  std::vector<Point3> pristine;
  std::vector<Record16> records;
  bench::CacheEvictor evictor;
  bool agree = true;

  MappingScene() {
    // Rings of kRingSize points along the chain, in order, as a tube mesh numbers them.
    const int rings = kVerts / kRingSize;
    pristine.resize(kVerts);
    auto* two = new AssignmentTable();
    auto* one = new AssignmentTable();
    two->Allocate(kVerts);
    one->Allocate(kVerts);
    records.resize(kVerts);
    for (int i = 0; i < kVerts; ++i) {
      float s = static_cast<float>(i / kRingSize) * kBones / rings;
      int k = std::min(static_cast<int>(s), kBones - 1);
      float t = s - static_cast<float>(k);
      float phi = 6.2831853f * static_cast<float>(i % kRingSize) / kRingSize;
      pristine[i] = bench::AroundBone(twoBones->bones[k], t, 3.0f, phi);
      // The second bone is the neighbour on the nearer side, weighted most at the joint.
      int other = t < 0.5f ? k - 1 : k + 1;
      if (other < 0) other = 1;
      if (other >= kBones) other = kBones - 2;
      float w1 = 0.5f - 0.9f * std::min(t, 1.0f - t);
      two->entries[i] = {&twoBones->bones[k], &twoBones->bones[other], 1.0f - w1, w1};
      one->entries[i] = {&oneBone->bones[k], nullptr, 1.0f, 0.0f};
      StoredAssignment stored = two->entries[i].ToStored(twoBones->bones.get(), kBones);
      std::memcpy(&records[i], &stored, sizeof stored);
    }
    two->MarkChanged();
    one->MarkChanged();
    two->stamp = twoBones->boneSetVersion;
    one->stamp = oneBone->boneSetVersion;
    twoBones->table.reset(two);
    oneBone->table.reset(one);
    tri->mesh.verts = pristine;
    agree = BatchMatchesPerPoint(twoBones) && BatchMatchesPerPoint(oneBone);
  }

  void Restore() { std::memcpy(tri->mesh.verts.data(), pristine.data(), sizeof(Point3) * kVerts); }

  // The batch and per-point paths must do the same work for the comparison to mean anything.
  bool BatchMatchesPerPoint(BonesModifier* mod) {
    ModContext mc;
    Matrix3 id(true);
    BonesDeformer& d = static_cast<BonesDeformer&>(mod->GetDeformer(kPoseTime, mc, id, id));
    std::vector<Point3> batch = pristine;
    d.MapPoints(0, kVerts, batch.data());
    for (int i = 0; i < kVerts; ++i) {
      Point3 p = d.Map(i, pristine[i]);
      if (std::memcmp(&p, &batch[i], sizeof p) != 0) return false;
    }
    // And the pose must move the points, or the benchmark would measure a no-op.
    return std::memcmp(batch.data(), pristine.data(), sizeof(Point3) * kVerts) != 0;
  }
};

MappingScene& TheScene() {
  static MappingScene* scene = new MappingScene();  // lives as long as the program
  return *scene;
}

std::string KeyOf(const std::string& kernel, int threads) {
  std::string key = kernel;
  key += '/';
  key += bench::ThreadsLabel(threads);
  return key;
}

// Runs one timed pass per iteration from cold caches; pass is what is timed.
void ColdRuns(benchmark::State& state, const std::string& kernel, int threads,
              const std::function<void()>& pass) {
  MappingScene& scene = TheScene();
  if (!scene.agree) {
    state.SkipWithError("batch and per-point mapping disagree, or the pose moves nothing");
    return;
  }
  // Every core evicts once first, so that no idle core's private cache still holds lines an
  // earlier many-thread benchmark left there. Within the run the same threads evict as map:
  // restarting the pool for each pass would put the timed thread to sleep just before it
  // starts, and a core just woken runs slow for a while.
  bench::AllThreads();
  scene.evictor.Evict();
  SetWorkerThreads(threads);
  double seconds = 0.0;
  for (auto _ : state) {
    scene.Restore();
    scene.evictor.Evict();
    bench::Stopwatch watch;
    watch.Start();
    pass();
    double s = watch.Seconds();
    state.SetIterationTime(s);
    seconds += s;
  }
  double items = static_cast<double>(state.iterations()) * kVerts;
  state.SetItemsProcessed(static_cast<int64_t>(items));
  bench::Record(KeyOf(kernel, threads), items, seconds);
  // Against the floor at the same thread count, when that ran first.
  if (const bench::Throughput* floor = bench::Find(KeyOf("Floor16", threads))) {
    if (kernel != "Floor16" && seconds > 0.0)
      state.counters["vs_floor16"] = (items / seconds) / floor->PerSecond();
  }
  SetWorkerThreads(0);
}

void RunFloor16(benchmark::State& state, int threads) {
  MappingScene& scene = TheScene();
  ColdRuns(state, "Floor16", threads, [&scene] {
    const Record16* records = scene.records.data();
    Point3* points = scene.tri->mesh.verts.data();
    const uint64_t zero = opaqueZero;
    // The same split as the host's Deform.
    ParallelFor(kVerts, kDeformPointsPerTask,
                [=](int begin, int end) { Floor16(records, points, begin, end, zero); });
  });
}

void RunFloor24(benchmark::State& state, int threads) {
  MappingScene& scene = TheScene();
  ColdRuns(state, "Floor24", threads, [&scene] {
    const VertexAssignment* entries = scene.twoBones->table->entries;
    Point3* points = scene.tri->mesh.verts.data();
    const uint64_t zero = opaqueZero;
    ParallelFor(kVerts, kDeformPointsPerTask,
                [=](int begin, int end) { Floor24(entries, points, begin, end, zero); });
  });
}

// The whole base evaluation: deformer with its matrices for the pose, Deform over the worker
// threads, validity.
void RunBatch(benchmark::State& state, BonesModifier* mod, const std::string& kernel, int threads) {
  MappingScene& scene = TheScene();
  ColdRuns(state, kernel, threads, [mod, &scene] {
    ModContext mc;
    ObjectState os(scene.tri);
    mod->SimpleWSMMod::ModifyObject(kPoseTime, mc, &os, nullptr);
  });
}

// The same steps, but every point goes through Map.
void RunPerPoint(benchmark::State& state, BonesModifier* mod, const std::string& kernel,
                 int threads) {
  MappingScene& scene = TheScene();
  ColdRuns(state, kernel, threads, [mod, &scene] {
    ModContext mc;
    Matrix3 id(true);
    PerPointDeformer perPoint;
    perPoint.inner = &mod->GetDeformer(kPoseTime, mc, id, id);
    scene.tri->Deform(&perPoint, TRUE);
    scene.tri->UpdateValidity(GEOM_CHAN_NUM, mod->GetValidity(kPoseTime));
  });
}

// The fixed cost of each evaluation, whatever the point count: sampling every bone for its
// matrix, then again for the validity. Warm, one thread.
void RunBoneSetup(benchmark::State& state) {
  MappingScene& scene = TheScene();
  BonesModifier* mod = scene.twoBones;
  double seconds = 0.0;
  for (auto _ : state) {
    bench::Stopwatch watch;
    watch.Start();
    ModContext mc;
    Matrix3 id(true);
    Deformer& d = mod->GetDeformer(kPoseTime, mc, id, id);
    Interval iv = mod->GetValidity(kPoseTime);
    benchmark::DoNotOptimize(&d);
    benchmark::DoNotOptimize(iv);
    double s = watch.Seconds();
    state.SetIterationTime(s);
    seconds += s;
  }
  state.SetItemsProcessed(state.iterations() * kBones);
  state.SetLabel("items are bones");
  bench::Record("BoneSetup", static_cast<double>(state.iterations()), seconds);
}

void Summary(const std::vector<int>& threadCounts) {
  const char* kernels[][2] = {
      {"MapPoints/TwoBones", "two bones, batch (ModifyObject)"},
      {"MapPoints/OneBone", "one bone, batch (ModifyObject)"},
      {"Map/TwoBones", "two bones, per-point Map"},
      {"Map/OneBone", "one bone, per-point Map"},
      {"Floor24", "24-byte-entry floor"},
  };
  std::printf("\nThroughput as a fraction of the 16-byte floor at the same thread count\n");
  std::printf("%-36s", "");
  for (int n : threadCounts) std::printf("  %12s", bench::ThreadsLabel(n).c_str());
  std::printf("\n%-36s", "floor, Mvertices/s");
  for (int n : threadCounts) {
    const bench::Throughput* f = bench::Find(KeyOf("Floor16", n));
    if (f != nullptr)
      std::printf("  %12.1f", f->PerSecond() / 1e6);
    else
      std::printf("  %12s", "-");
  }
  std::printf("\n");
  for (auto& k : kernels) {
    std::printf("%-36s", k[1]);
    for (int n : threadCounts) {
      const bench::Throughput* f = bench::Find(KeyOf("Floor16", n));
      const bench::Throughput* m = bench::Find(KeyOf(k[0], n));
      if (f != nullptr && m != nullptr && f->PerSecond() > 0.0)
        std::printf("  %12.3f", m->PerSecond() / f->PerSecond());
      else
        std::printf("  %12s", "-");
    }
    std::printf("\n");
  }
  // The batch and per-point figures include it, once per evaluation.
  if (const bench::Throughput* setup = bench::Find("BoneSetup"))
    std::printf("%-36s  %9.3f ms a call, on the calling thread only\n",
                "bone setup (matrices, validity)",
                setup->PerSecond() > 0.0 ? 1e3 / setup->PerSecond() : 0.0);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const int all = bench::AllThreads();
  std::vector<int> threadCounts = {1};
  if (all > 1) threadCounts.push_back(all);

  auto add = [](const std::string& name, auto fn) {
    benchmark::RegisterBenchmark(name.c_str(), fn)->UseManualTime()->Unit(benchmark::kMillisecond);
  };
  // The floors first: the mappings read theirs as they finish.
  for (int n : threadCounts) {
    add(KeyOf("Floor16", n), [n](benchmark::State& s) { RunFloor16(s, n); });
  }
  for (int n : threadCounts) {
    add(KeyOf("Floor24", n), [n](benchmark::State& s) { RunFloor24(s, n); });
  }
  for (int n : threadCounts) {
    add(KeyOf("MapPoints/TwoBones", n),
        [n](benchmark::State& s) { RunBatch(s, TheScene().twoBones, "MapPoints/TwoBones", n); });
    add(KeyOf("MapPoints/OneBone", n),
        [n](benchmark::State& s) { RunBatch(s, TheScene().oneBone, "MapPoints/OneBone", n); });
  }
  for (int n : threadCounts) {
    add(KeyOf("Map/TwoBones", n),
        [n](benchmark::State& s) { RunPerPoint(s, TheScene().twoBones, "Map/TwoBones", n); });
    add(KeyOf("Map/OneBone", n),
        [n](benchmark::State& s) { RunPerPoint(s, TheScene().oneBone, "Map/OneBone", n); });
  }
  benchmark::RegisterBenchmark("BoneSetup/64bones", RunBoneSetup)
      ->UseManualTime()
      ->Unit(benchmark::kMicrosecond);

  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  Summary(threadCounts);
  return 0;
}
