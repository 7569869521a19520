// The automatic assignment: 100,000 vertices scattered around a 32-bone chain, every bone valid,
// most curves the default linear one and every fourth smooth. Throughput is in vertex-bone
// pairs (vertices times valid bones) per second: the build weighs every pair once.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_rig.h"
#include "engine/build_assignment.h"
#include "host/parallel.h"

namespace {

constexpr int kVerts = 100'000;
constexpr int kBones = 32;

struct AssignmentScene {
  bench::BoneChain chain{kBones, 10.0f};
  BonesModifier* mod = bench::NewChainModifier(chain);
  std::vector<Point3> verts;
  int validBones = 0;
  bool agree = false;
  double twoBoneShare = 0.0;

  AssignmentScene() {
    BoneRecord* bones = mod->bones.get();
    for (int i = 0; i < kBones; ++i) {
      validBones += bones[i].valid ? 1 : 0;
      if (i % 4 == 3) {
        // A wider smooth reach, so smooth bones win some vertices off their neighbours.
        bones[i].curve.type = Smooth;
        bones[i].curve.points[0] = {-0.25f, 0.0f};
        bones[i].curve.points[1] = {0.1f, 1.0f};
        bones[i].curve.points[2] = {0.9f, 1.0f};
        bones[i].curve.points[3] = {1.25f, 0.0f};
      }
    }
    // Scattered through a thick tube round the chain and a little past both ends, the way a
    // skin's vertices sit round its skeleton.
    std::mt19937 rng(12345);
    std::uniform_real_distribution<float> along(-0.2f, kBones + 0.2f), radius(0.0f, 6.0f),
        angle(0.0f, 6.2831853f);
    verts.resize(kVerts);
    for (Point3& v : verts) {
      float s = along(rng);
      int k = s < 0.0f ? 0 : (s >= kBones ? kBones - 1 : static_cast<int>(s));
      v = bench::AroundBone(bones[k], s - static_cast<float>(k), radius(rng), angle(rng));
    }
    // The fast build promises the reference's table bit for bit; a benchmark of a build that
    // answers something else would mean nothing.
    std::unique_ptr<AssignmentTable> fast(
        BuildAssignmentTable(bones, kBones, verts.data(), kVerts, 1));
    std::unique_ptr<AssignmentTable> reference(
        BuildAssignmentTableReference(bones, kBones, verts.data(), kVerts, 1));
    agree = fast->count == reference->count &&
            std::memcmp(fast->entries, reference->entries,
                        sizeof(VertexAssignment) * static_cast<size_t>(kVerts)) == 0;
    int two = 0;
    for (int i = 0; i < kVerts; ++i) two += fast->entries[i].bone1 != nullptr ? 1 : 0;
    twoBoneShare = static_cast<double>(two) / kVerts;
  }
};

AssignmentScene& TheScene() {
  static AssignmentScene* scene = new AssignmentScene();  // lives as long as the program
  return *scene;
}

using Builder = AssignmentTable* (*)(BoneRecord*, int, const Point3*, int, int);

void RunBuild(benchmark::State& state, Builder build, int threads) {
  AssignmentScene& scene = TheScene();
  if (!scene.agree) {
    state.SkipWithError("the fast build's table differs from the reference's");
    return;
  }
  SetWorkerThreads(threads);
  for (auto _ : state) {
    bench::Stopwatch watch;
    watch.Start();
    AssignmentTable* table = build(scene.mod->bones.get(), kBones, scene.verts.data(), kVerts, 1);
    state.SetIterationTime(watch.Seconds());
    // Freeing the table is its owner's business, not the build's.
    delete table;
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kVerts) * scene.validBones);
  state.counters["two_bone_share"] = scene.twoBoneShare;
  SetWorkerThreads(0);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const int all = bench::AllThreads();
  std::vector<int> threadCounts = {1};
  if (all > 1) threadCounts.push_back(all);
  for (int n : threadCounts) {
    std::string name = "BuildAssignmentTable/";
    name += bench::ThreadsLabel(n);
    benchmark::RegisterBenchmark(
        name.c_str(), [n](benchmark::State& s) { RunBuild(s, &BuildAssignmentTable, n); })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark(
      "BuildAssignmentTableReference/threads:1",
      [](benchmark::State& s) { RunBuild(s, &BuildAssignmentTableReference, 1); })
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
