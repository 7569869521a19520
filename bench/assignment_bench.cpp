// The automatic assignment: 100,000 vertices scattered around a chain of 8, 32 or 128 bones,
// every bone valid, most curves the default linear one and every fourth smooth. Throughput is
// in vertex-bone pairs (vertices times valid bones) per second: the build weighs every pair
// once. The closing table gives millions of pairs per second for each chain and thread count.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_rig.h"
#include "engine/build_assignment.h"
#include "host/parallel.h"

namespace {

constexpr int kVerts = 100'000;
constexpr int kBoneCounts[] = {8, 32, 128};

struct AssignmentScene {
  int numBones;
  bench::BoneChain chain{numBones, 10.0f};
  BonesModifier* mod = bench::NewChainModifier(chain);
  std::vector<Point3> verts;
  int validBones = 0;
  bool agree = false;
  double twoBoneShare = 0.0;

  explicit AssignmentScene(int boneCount) : numBones(boneCount) {
    BoneRecord* bones = mod->bones.get();
    for (int i = 0; i < numBones; ++i) {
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
    std::uniform_real_distribution<float> along(-0.2f, numBones + 0.2f), radius(0.0f, 6.0f),
        angle(0.0f, 6.2831853f);
    verts.resize(kVerts);
    for (Point3& v : verts) {
      float s = along(rng);
      int k = s < 0.0f ? 0 : (s >= numBones ? numBones - 1 : static_cast<int>(s));
      v = bench::AroundBone(bones[k], s - static_cast<float>(k), radius(rng), angle(rng));
    }
    // The fast build promises the reference's table bit for bit; a benchmark of a build that
    // answers something else would mean nothing.
    std::unique_ptr<AssignmentTable> fast(
        BuildAssignmentTable(bones, numBones, verts.data(), kVerts, 1));
    std::unique_ptr<AssignmentTable> reference(
        BuildAssignmentTableReference(bones, numBones, verts.data(), kVerts, 1));
    agree = fast->count == reference->count &&
            std::memcmp(fast->entries, reference->entries,
                        sizeof(VertexAssignment) * static_cast<size_t>(kVerts)) == 0;
    int two = 0;
    for (int i = 0; i < kVerts; ++i) two += fast->entries[i].bone1 != nullptr ? 1 : 0;
    twoBoneShare = static_cast<double>(two) / kVerts;
  }
};

AssignmentScene& SceneOf(int bones) {
  static std::map<int, AssignmentScene*> scenes;  // each lives as long as the program
  AssignmentScene*& scene = scenes[bones];
  if (scene == nullptr) scene = new AssignmentScene(bones);
  return *scene;
}

std::string NameOf(const char* build, int bones, int threads) {
  return std::string(build) + "/" + std::to_string(bones) + "bones/" + bench::ThreadsLabel(threads);
}

using Builder = AssignmentTable* (*)(BoneRecord*, int, const Point3*, int, int);

void RunBuild(benchmark::State& state, Builder build, int bones, int threads) {
  AssignmentScene& scene = SceneOf(bones);
  if (!scene.agree) {
    state.SkipWithError("the fast build's table differs from the reference's");
    return;
  }
  SetWorkerThreads(threads);
  for (auto _ : state) {
    bench::Stopwatch watch;
    watch.Start();
    AssignmentTable* table = build(scene.mod->bones.get(), bones, scene.verts.data(), kVerts, 1);
    state.SetIterationTime(watch.Seconds());
    // Freeing the table is its owner's business, not the build's.
    delete table;
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kVerts) * scene.validBones);
  state.counters["two_bone_share"] = scene.twoBoneShare;
  SetWorkerThreads(0);
}

void Summary(const std::vector<int>& threadCounts) {
  std::printf("\nFigures: %s each (--benchmark_repetitions=N for medians).\n",
              bench::StatisticLabel().c_str());
  std::printf("\nMillions of vertex-bone pairs a second, %d vertices\n%-36s", kVerts, "");
  for (int bones : kBoneCounts) std::printf("  %10s", (std::to_string(bones) + " bones").c_str());
  std::printf("\n");
  auto row = [](const char* build, const char* label, int threads) {
    std::printf("%-36s", label);
    for (int bones : kBoneCounts) {
      if (const double* rate = bench::Find(NameOf(build, bones, threads)))
        std::printf("  %10.1f", *rate / 1e6);
      else
        std::printf("  %10s", "-");
    }
    std::printf("\n");
  };
  for (int n : threadCounts)
    row("BuildAssignmentTable", ("build, " + bench::ThreadsLabel(n)).c_str(), n);
  row("BuildAssignmentTableReference", "reference build, threads:1", 1);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const int all = bench::AllThreads();
  std::vector<int> threadCounts = {1};
  if (all > 1) threadCounts.push_back(all);
  for (int bones : kBoneCounts) {
    for (int n : threadCounts) {
      benchmark::RegisterBenchmark(
          NameOf("BuildAssignmentTable", bones, n).c_str(),
          [=](benchmark::State& s) { RunBuild(s, &BuildAssignmentTable, bones, n); })
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark(
        NameOf("BuildAssignmentTableReference", bones, 1).c_str(),
        [=](benchmark::State& s) { RunBuild(s, &BuildAssignmentTableReference, bones, 1); })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
  bench::RunAndRecord();
  benchmark::Shutdown();
  Summary(threadCounts);
  return 0;
}
