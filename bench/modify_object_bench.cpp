// One whole evaluation of the modifier on one thread: a 100,000-vertex, 199,500-face tube
// skinned to a 32-bone animated chain, with one bone shown, its table already built. Timed:
// the shown bone's selection, the base evaluation (bone matrices, the mapping of every point,
// validity) and the copy kept for picking. The input mesh is restored before each call,
// untimed: the host copies it for the modifier, the modifier does not.
//
// The split benchmarks time the parts on their own so the whole can be read against them.
#include <benchmark/benchmark.h>

#include "bench/bench_rig.h"
#include "plugin/bones_modifier.h"
#include "host/parallel.h"
#include "host/triobj.h"

namespace {

using bench::kPoseTime;

constexpr int kBones = 32;
constexpr int kAround = 250;
constexpr int kRings = 400;
constexpr int kVerts = kAround * kRings;
constexpr int kFaces = 2 * kAround * (kRings - 1);
constexpr int kShownBone = 10;

struct TubeScene {
  bench::BoneChain chain{kBones, 10.0f};
  BonesModifier* mod = bench::NewChainModifier(chain);
  TriObject* tri = CreateNewTriObject();
  Mesh pristine;
  // Where the split benchmarks copy to, kept between calls as hitMesh is.
  Mesh copy;
  bool built = false;

  TubeScene() {
    // Rings along the rest chain, kAround points each, joined ring to ring by two triangles a
    // quad, closed round the tube.
    pristine.setNumVerts(kVerts);
    pristine.setNumFaces(kFaces);
    for (int j = 0; j < kRings; ++j) {
      float s = static_cast<float>(j) * kBones / (kRings - 1);
      int k = s >= kBones ? kBones - 1 : static_cast<int>(s);
      for (int a = 0; a < kAround; ++a) {
        float phi = 6.2831853f * static_cast<float>(a) / kAround;
        pristine.setVert(j * kAround + a,
                         bench::AroundBone(mod->bones[k], s - static_cast<float>(k), 4.0f, phi));
      }
    }
    int f = 0;
    for (int j = 0; j + 1 < kRings; ++j) {
      for (int a = 0; a < kAround; ++a) {
        int v00 = j * kAround + a, v01 = j * kAround + (a + 1) % kAround;
        int v10 = v00 + kAround, v11 = v01 + kAround;
        Face& lower = pristine.faces[f++];
        lower.setVerts(v00, v01, v11);
        lower.setEdgeVisFlags(1, 1, 0);
        lower.setSmGroup(1);
        Face& upper = pristine.faces[f++];
        upper.setVerts(v11, v10, v00);
        upper.setEdgeVisFlags(1, 1, 0);
        upper.setSmGroup(1);
      }
    }
    pristine.InvalidateGeomCache();
    pristine.InvalidateTopologyCache();
    // The first evaluation builds the table; every timed one keeps it.
    SetWorkerThreads(1);
    tri->mesh = pristine;
    Evaluate();
    built = mod->table != nullptr && mod->table->count == kVerts &&
            mod->table->stamp == mod->boneSetVersion;
    mod->shownBone = kShownBone;
  }

  void Restore() { tri->mesh = pristine; }

  void Evaluate() {
    ModContext mc;
    ObjectState os(tri);
    mod->ModifyObject(kPoseTime, mc, &os, nullptr);
  }
};

TubeScene& TheScene() {
  static TubeScene* scene = new TubeScene();  // lives as long as the program
  return *scene;
}

// Times pass once per iteration on one thread, the input mesh restored before each. Passes
// whose cost does not follow the vertex count report no vertex rate.
template <class Pass>
void Timed(benchmark::State& state, Pass pass, bool perVertex = true) {
  TubeScene& scene = TheScene();
  if (!scene.built) {
    state.SkipWithError("the first evaluation built no table for the mesh");
    return;
  }
  SetWorkerThreads(1);
  for (auto _ : state) {
    scene.Restore();
    bench::Stopwatch watch;
    watch.Start();
    pass(scene);
    state.SetIterationTime(watch.Seconds());
  }
  if (perVertex) state.SetItemsProcessed(state.iterations() * kVerts);
  SetWorkerThreads(0);
}

void ModifyObjectShown(benchmark::State& state) {
  Timed(state, [](TubeScene& s) {
    s.mod->shownBone = kShownBone;
    s.Evaluate();
  });
  const TubeScene& scene = TheScene();
  state.counters["selected"] = scene.tri->mesh.vertSel.NumberSet();
}

void ModifyObjectNoneShown(benchmark::State& state) {
  Timed(state, [](TubeScene& s) {
    s.mod->shownBone = -1;
    s.Evaluate();
  });
  TheScene().mod->shownBone = kShownBone;
}

void BaseEvaluation(benchmark::State& state) {
  Timed(state, [](TubeScene& s) {
    ModContext mc;
    ObjectState os(s.tri);
    s.mod->SimpleWSMMod::ModifyObject(kPoseTime, mc, &os, nullptr);
  });
}

// The bone matrices and the validity: what each evaluation pays whatever the vertex count.
void BoneSetup(benchmark::State& state) {
  Timed(
      state,
      [](TubeScene& s) {
        ModContext mc;
        Matrix3 id(true);
        Deformer& d = s.mod->GetDeformer(kPoseTime, mc, id, id);
        Interval iv = s.mod->GetValidity(kPoseTime);
        benchmark::DoNotOptimize(&d);
        benchmark::DoNotOptimize(iv);
      },
      false);
}

void HitMeshCopy(benchmark::State& state) {
  Timed(state, [](TubeScene& s) {
    s.copy = s.tri->mesh;
    benchmark::ClobberMemory();
  });
}

}  // namespace

BENCHMARK(ModifyObjectShown)
    ->Name("ModifyObject/shownBone")
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(ModifyObjectNoneShown)
    ->Name("ModifyObject/noBoneShown")
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BaseEvaluation)
    ->Name("Part/BaseEvaluation")
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BoneSetup)->Name("Part/BoneSetup")->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(HitMeshCopy)->Name("Part/HitMeshCopy")->UseManualTime()->Unit(benchmark::kMicrosecond);
