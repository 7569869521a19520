// Point mapping through the host's deformation path, from cold caches, against floor kernels
// that move the same bytes and do nothing else.
//
// A million points in a tube around a 64-bone animated chain; every point has two bones (or,
// in the one-bone variants, one). Three vertex orders: "ring", rings of points along the chain
// as a tube mesh numbers them, each vertex's bones those of its place, so neighbours share
// their bones; "random", the same points shuffled, each vertex's bones drawn at random among
// the 64, as no two neighbours share them; and "shuffled", the ring's vertices with their own
// bones and weights in random order, as an importer numbers a skinned mesh that knew nothing
// of its bones. The tables are made once and stamped with the modifier's boneSetVersion, so no
// run rebuilds them. Before each timed run the points are restored from a pristine copy, a
// buffer twice the last-level cache is streamed to push points and table out of every cache,
// and every timed thread then computes in registers for a few milliseconds, so that each run
// starts at the clock a busy core runs at whatever ran before it.
//
// Each benchmark runs on one thread and on all of them. The closing summary gives each
// mapping's throughput as a fraction of each floor at the same thread count: Floor16, a plain
// loop, and Floor16Wide, the same bytes moved 32 at a time with prefetching.
#include <benchmark/benchmark.h>
#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_rig.h"
#include "engine/bones_deformer.h"
#include "host/object.h"
#include "host/parallel.h"
#include "host/triobj.h"
#include "plugin/bones_modifier.h"

namespace {

using bench::kPoseTime;

constexpr int kVerts = 1'000'000;
constexpr int kBones = 64;
constexpr int kRingSize = 64;
// Manual time each benchmark gathers before it reports: a pass takes milliseconds, and every
// pass also pays an untimed eviction.
constexpr double kMinSeconds = 0.2;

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

// The same bytes, eight points and eight records a step in 32-byte loads and stores, asking
// for both streams as far ahead as the mapping does: what the plain loop would reach with the
// mapping's own means of moving memory.
__attribute__((target("avx2"))) void Floor16Wide(const Record16* records, Point3* points, int begin,
                                                 int end, uint64_t zero) {
  constexpr size_t kAhead = 256;
  const __m256i z = _mm256_set1_epi64x(static_cast<long long>(zero));
  auto ask = [](const void* at, size_t bytes) {
    _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(at) + bytes),
                 _MM_HINT_T0);
  };
  int i = begin;
  for (; i + 8 <= end; i += 8) {
    const Record16* r = records + i;
    float* f = reinterpret_cast<float*>(points + i);
    ask(r, kAhead * sizeof(Record16));
    ask(r, (kAhead + 4) * sizeof(Record16));
    ask(f, kAhead * sizeof(Point3));
    ask(f, (kAhead + 5) * sizeof(Point3));
    const auto* q = reinterpret_cast<const __m256i*>(r);
    __m256i fold =
        _mm256_or_si256(_mm256_or_si256(_mm256_loadu_si256(q), _mm256_loadu_si256(q + 1)),
                        _mm256_or_si256(_mm256_loadu_si256(q + 2), _mm256_loadu_si256(q + 3)));
    fold = _mm256_and_si256(fold, z);
    auto* out = reinterpret_cast<__m256i*>(f);
    for (int k = 0; k < 3; ++k)
      _mm256_storeu_si256(out + k, _mm256_or_si256(_mm256_loadu_si256(out + k), fold));
  }
  Floor16(records, points, i, end, zero);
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

// The batch and per-point paths must do the same work for the comparison to mean anything.
bool BatchMatchesPerPoint(BonesModifier* mod, const std::vector<Point3>& pristine) {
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

// Installs a table made by hand, stamped so that no evaluation rebuilds it.
void Install(BonesModifier* mod, AssignmentTable* table) {
  table->MarkChanged();
  table->stamp = mod->boneSetVersion;
  mod->table.reset(table);
}

// One vertex order: its points, and a modifier with two bones on every vertex and one with
// one bone.
struct OrderCase {
  BonesModifier* twoBones;
  BonesModifier* oneBone;
  TriObject* tri = CreateNewTriObject();
  std::vector<Point3> pristine;

  OrderCase(BonesModifier* two, BonesModifier* one) : twoBones(two), oneBone(one) {}

  void Restore() { std::memcpy(tri->mesh.verts.data(), pristine.data(), sizeof(Point3) * kVerts); }
};

struct MappingScene {
  bench::BoneChain chain{kBones, 10.0f};
  OrderCase ring{bench::NewChainModifier(chain), bench::NewChainModifier(chain)};
  OrderCase random{bench::NewChainModifier(chain), bench::NewChainModifier(chain)};
  OrderCase shuffled{bench::NewChainModifier(chain), bench::NewChainModifier(chain)};
  std::vector<Record16> records;
  bench::CacheEvictor evictor;
  bool agree = true;

  MappingScene() {
    BuildRing();
    BuildRandom();
    BuildShuffled();
    for (OrderCase* c : {&ring, &random, &shuffled}) {
      c->tri->mesh.verts = c->pristine;
      agree = agree && BatchMatchesPerPoint(c->twoBones, c->pristine) &&
              BatchMatchesPerPoint(c->oneBone, c->pristine);
    }
  }

  // Rings of kRingSize points along the chain, in order, as a tube mesh numbers them.
  void BuildRing() {
    const int rings = kVerts / kRingSize;
    ring.pristine.resize(kVerts);
    auto* two = new AssignmentTable();
    auto* one = new AssignmentTable();
    two->Allocate(kVerts);
    one->Allocate(kVerts);
    records.resize(kVerts);
    BoneRecord* twoArray = ring.twoBones->bones.get();
    BoneRecord* oneArray = ring.oneBone->bones.get();
    for (int i = 0; i < kVerts; ++i) {
      float s = static_cast<float>(i / kRingSize) * kBones / rings;
      int k = std::min(static_cast<int>(s), kBones - 1);
      float t = s - static_cast<float>(k);
      float phi = 6.2831853f * static_cast<float>(i % kRingSize) / kRingSize;
      ring.pristine[i] = bench::AroundBone(twoArray[k], t, 3.0f, phi);
      // The second bone is the neighbour on the nearer side, weighted most at the joint.
      int other = t < 0.5f ? k - 1 : k + 1;
      if (other < 0) other = 1;
      if (other >= kBones) other = kBones - 2;
      float w1 = 0.5f - 0.9f * std::min(t, 1.0f - t);
      two->entries[i] = {&twoArray[k], &twoArray[other], 1.0f - w1, w1};
      one->entries[i] = {&oneArray[k], nullptr, 1.0f, 0.0f};
      StoredAssignment stored = two->entries[i].ToStored(twoArray, kBones);
      std::memcpy(&records[i], &stored, sizeof stored);
    }
    Install(ring.twoBones, two);
    Install(ring.oneBone, one);
  }

  // The ring's points shuffled; each vertex's bones drawn at random, two different ones.
  void BuildRandom() {
    std::mt19937 rng(2024);
    random.pristine = ring.pristine;
    std::shuffle(random.pristine.begin(), random.pristine.end(), rng);
    std::uniform_int_distribution<int> anyBone(0, kBones - 1), otherBone(1, kBones - 1);
    std::uniform_real_distribution<float> weight(0.0f, 0.5f);
    auto* two = new AssignmentTable();
    auto* one = new AssignmentTable();
    two->Allocate(kVerts);
    one->Allocate(kVerts);
    BoneRecord* twoArray = random.twoBones->bones.get();
    BoneRecord* oneArray = random.oneBone->bones.get();
    for (int i = 0; i < kVerts; ++i) {
      int k = anyBone(rng);
      int other = (k + otherBone(rng)) % kBones;
      float w1 = weight(rng);
      two->entries[i] = {&twoArray[k], &twoArray[other], 1.0f - w1, w1};
      one->entries[i] = {&oneArray[anyBone(rng)], nullptr, 1.0f, 0.0f};
    }
    Install(random.twoBones, two);
    Install(random.oneBone, one);
  }

  // The ring's vertices in random order, each keeping its bones and weights.
  void BuildShuffled() {
    std::vector<int> order(kVerts);
    std::iota(order.begin(), order.end(), 0);
    std::mt19937 rng(7);
    std::shuffle(order.begin(), order.end(), rng);
    shuffled.pristine.resize(kVerts);
    for (int i = 0; i < kVerts; ++i) shuffled.pristine[i] = ring.pristine[order[i]];
    for (bool two : {true, false}) {
      BonesModifier* from = two ? ring.twoBones : ring.oneBone;
      BonesModifier* to = two ? shuffled.twoBones : shuffled.oneBone;
      // The same bone of the other modifier's array.
      auto same = [&](BoneRecord* b) {
        return b == nullptr ? nullptr : to->bones.get() + (b - from->bones.get());
      };
      auto* table = new AssignmentTable();
      table->Allocate(kVerts);
      for (int i = 0; i < kVerts; ++i) {
        const VertexAssignment& e = from->table->entries[order[i]];
        table->entries[i] = {same(e.bone0), same(e.bone1), e.weight0, e.weight1};
      }
      Install(to, table);
    }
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

// One pass of a floor kernel over the points of order (the ring case's unless told) and the
// records, split as the host's Deform splits a mapping.
template <class Kernel>
std::function<void()> FloorPass(Kernel kernel, OrderCase* order = nullptr) {
  return [kernel, order] {
    MappingScene& scene = TheScene();
    const Record16* records = scene.records.data();
    Point3* points = (order != nullptr ? order : &scene.ring)->tri->mesh.verts.data();
    const uint64_t zero = opaqueZero;
    ParallelFor(kVerts, kDeformPointsPerTask,
                [=](int begin, int end) { kernel(records, points, begin, end, zero); });
  };
}

// The floors every mapping is read against, by name and counter.
struct Floor {
  const char* name;
  const char* counter;
  std::function<void()> pass;
};

const std::vector<Floor>& Floors() {
  static const std::vector<Floor> floors = [] {
    std::vector<Floor> all = {{"Floor16", "vs_floor16", FloorPass(Floor16)}};
    if (__builtin_cpu_supports("avx2"))
      all.push_back({"Floor16Wide", "vs_floor16wide", FloorPass(Floor16Wide)});
    return all;
  }();
  return floors;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const size_t m = v.size() / 2;
  return v.size() % 2 == 1 ? v[m] : 0.5 * (v[m - 1] + v[m]);
}

// Restores the points of order, pushes everything out of the caches and brings the clocks up,
// then times pass.
double ColdPass(OrderCase& order, const std::function<void()>& pass) {
  order.Restore();
  TheScene().evictor.Evict();
  bench::BringClocksUp();
  bench::Stopwatch watch;
  watch.Start();
  pass();
  return watch.Seconds();
}

// Runs one timed pass per iteration from cold caches; pass is what is timed, after points
// restored from the case's pristine copy. A mapping (withFloors) also runs a pass of each
// floor after each of its own, untimed for the library: its counters are the floors' median
// pass time over its own, so machine load that comes and goes falls on both alike.
void ColdRuns(benchmark::State& state, OrderCase& order, int threads,
              const std::function<void()>& pass, bool withFloors = true) {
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
  std::vector<double> own;
  std::vector<std::vector<double>> floors(Floors().size());
  for (auto _ : state) {
    own.push_back(ColdPass(order, pass));
    state.SetIterationTime(own.back());
    if (!withFloors) continue;
    for (size_t f = 0; f < Floors().size(); ++f)
      floors[f].push_back(ColdPass(scene.ring, Floors()[f].pass));
  }
  state.SetItemsProcessed(state.iterations() * kVerts);
  const double mine = Median(own);
  for (size_t f = 0; withFloors && f < Floors().size() && mine > 0.0; ++f)
    state.counters[Floors()[f].counter] = Median(floors[f]) / mine;
  SetWorkerThreads(0);
}

void RunFloor24(benchmark::State& state, int threads) {
  MappingScene& scene = TheScene();
  ColdRuns(state, scene.ring, threads, [&scene] {
    const VertexAssignment* entries = scene.ring.twoBones->table->entries;
    Point3* points = scene.ring.tri->mesh.verts.data();
    const uint64_t zero = opaqueZero;
    ParallelFor(kVerts, kDeformPointsPerTask,
                [=](int begin, int end) { Floor24(entries, points, begin, end, zero); });
  });
}

// The whole base evaluation: deformer with its matrices for the pose, Deform over the worker
// threads, validity.
void RunBaseEval(benchmark::State& state, OrderCase& order, BonesModifier* mod, int threads) {
  ColdRuns(state, order, threads, [mod, &order] {
    ModContext mc;
    ObjectState os(order.tri);
    mod->SimpleWSMMod::ModifyObject(kPoseTime, mc, &os, nullptr);
  });
}

// The same steps, but every point goes through Map.
void RunPerPoint(benchmark::State& state, OrderCase& order, BonesModifier* mod, int threads) {
  ColdRuns(state, order, threads, [mod, &order] {
    ModContext mc;
    Matrix3 id(true);
    PerPointDeformer perPoint;
    perPoint.inner = &mod->GetDeformer(kPoseTime, mc, id, id);
    order.tri->Deform(&perPoint, TRUE);
    order.tri->UpdateValidity(GEOM_CHAN_NUM, mod->GetValidity(kPoseTime));
  });
}

// The fixed cost of each evaluation, whatever the point count: sampling every bone for its
// matrix, then again for the validity. Warm, one thread.
void RunBoneSetup(benchmark::State& state) {
  MappingScene& scene = TheScene();
  BonesModifier* mod = scene.ring.twoBones;
  for (auto _ : state) {
    bench::Stopwatch watch;
    watch.Start();
    ModContext mc;
    Matrix3 id(true);
    Deformer& d = mod->GetDeformer(kPoseTime, mc, id, id);
    Interval iv = mod->GetValidity(kPoseTime);
    benchmark::DoNotOptimize(&d);
    benchmark::DoNotOptimize(iv);
    state.SetIterationTime(watch.Seconds());
  }
  state.SetItemsProcessed(state.iterations() * kBones);
  state.SetLabel("items are bones");
}

// Which mapping benchmarks exist, by name, and how the summary calls them.
struct Mapping {
  std::string name;
  std::string label;
};

std::vector<Mapping> Mappings() {
  std::vector<Mapping> all;
  for (const char* order : {"Ring", "Random", "Shuffled"}) {
    for (const char* bones : {"TwoBones", "OneBone"}) {
      std::string what = std::string(bones) == "TwoBones" ? "two bones" : "one bone";
      const std::string o = order;
      std::string where = o == "Ring"     ? "ring order"
                          : o == "Random" ? "random order"
                                          : "ring's bones, random order";
      all.push_back({std::string("BaseEval/") + order + "/" + bones,
                     what + ", " + where + ", base evaluation"});
      all.push_back({std::string("Map/") + order + "/" + bones,
                     what + ", " + where + ", point by point (Map)"});
    }
  }
  all.push_back({"Floor24", "24-byte-entry floor"});
  all.push_back({"Control/Floor16", "Floor16 in a mapping's place (reads 1)"});
  return all;
}

void Summary(const std::vector<int>& threadCounts) {
  std::printf("\nFigures: %s each (--benchmark_repetitions=N for medians).\n",
              bench::StatisticLabel().c_str());
  std::printf("%-50s", "Mvertices/s");
  for (int n : threadCounts) std::printf("  %12s", bench::ThreadsLabel(n).c_str());
  std::printf("\n");
  for (const Floor& floor : Floors()) {
    std::printf("%-50s", floor.name);
    for (int n : threadCounts) {
      if (const double* f = bench::Find(KeyOf(floor.name, n)))
        std::printf("  %12.1f", *f / 1e6);
      else
        std::printf("  %12s", "-");
    }
    std::printf("\n");
  }
  for (const Floor& floor : Floors()) {
    std::printf(
        "\nThroughput as a fraction of %s at the same thread count, each against floor passes\n"
        "run between its own\n",
        floor.name);
    std::printf("%-50s", "");
    for (int n : threadCounts) std::printf("  %12s", bench::ThreadsLabel(n).c_str());
    std::printf("\n");
    for (const Mapping& m : Mappings()) {
      std::printf("%-50s", m.label.c_str());
      for (int n : threadCounts) {
        if (const double* r = bench::Find(KeyOf(m.name, n) + "#" + floor.counter))
          std::printf("  %12.3f", *r);
        else
          std::printf("  %12s", "-");
      }
      std::printf("\n");
    }
  }
  // The base evaluation and per-point figures include it, once per evaluation.
  if (const double* setup = bench::Find("BoneSetup/64bones"))
    std::printf("\n%-50s  %9.3f ms a call, on the calling thread only\n",
                "bone setup (matrices, validity)", 1e3 * kBones / *setup);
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
    benchmark::RegisterBenchmark(name.c_str(), fn)
        ->UseManualTime()
        ->MinTime(kMinSeconds)
        ->Unit(benchmark::kMillisecond);
  };
  // The floors on their own, for their rates.
  for (int n : threadCounts) {
    for (const Floor& floor : Floors()) {
      const std::function<void()> pass = floor.pass;
      add(KeyOf(floor.name, n),
          [n, pass](benchmark::State& s) { ColdRuns(s, TheScene().ring, n, pass, false); });
    }
    add(KeyOf("Floor24", n), [n](benchmark::State& s) { RunFloor24(s, n); });
    // Floor16 timed as a mapping is, over the random case's points: its fractions read 1 when
    // the floor passes between a mapping's own neither help nor hinder it.
    add(KeyOf("Control/Floor16", n), [n](benchmark::State& s) {
      ColdRuns(s, TheScene().random, n, FloorPass(Floor16, &TheScene().random));
    });
  }
  MappingScene* scene = &TheScene();
  struct Case {
    const char* order;
    OrderCase* c;
  } cases[] = {{"Ring", &scene->ring}, {"Random", &scene->random}, {"Shuffled", &scene->shuffled}};
  for (const char* kind : {"BaseEval", "Map"}) {
    for (int n : threadCounts) {
      for (const Case& c : cases) {
        for (bool two : {true, false}) {
          std::string name = std::string(kind) + "/" + c.order + (two ? "/TwoBones" : "/OneBone");
          BonesModifier* mod = two ? c.c->twoBones : c.c->oneBone;
          OrderCase* order = c.c;
          const bool batch = std::string(kind) == "BaseEval";
          add(KeyOf(name, n), [=](benchmark::State& s) {
            if (batch)
              RunBaseEval(s, *order, mod, n);
            else
              RunPerPoint(s, *order, mod, n);
          });
        }
      }
    }
  }
  benchmark::RegisterBenchmark("BoneSetup/64bones", RunBoneSetup)
      ->UseManualTime()
      ->Unit(benchmark::kMicrosecond);

  std::printf("Cache eviction streams %.0f MB between timed runs.\n",
              static_cast<double>(scene->evictor.Bytes()) / (1 << 20));
  bench::RunAndRecord();
  benchmark::Shutdown();
  Summary(threadCounts);
  return 0;
}
