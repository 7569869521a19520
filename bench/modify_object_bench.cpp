// Whole evaluations of the modifier: a tube of 10,000, 100,000 or 1,000,000 vertices (two
// triangles a quad) skinned to a 32-bone animated chain, its table already built. Timed: the
// shown bone's selection, the base evaluation (bone matrices, the mapping of every point,
// validity) and, once a pick has asked for it (ModifyObject/picking), the copy kept for picking.
// Before each call the input mesh is restored from a pristine copy, untimed, as the host copies it
// for the modifier (into storage it keeps, faces only when they changed).
//
// BaseEval times the base evaluation alone, the floor a whole evaluation is read against; the
// Part benchmarks time the other pieces on their own, the way they were done before they were
// kept (a full selection pass, a full copy). Each runs at one thread and at all threads; the
// closing table gives each whole evaluation as a multiple of the base evaluation at the same
// size and thread count.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_rig.h"
#include "host/parallel.h"
#include "host/triobj.h"
#include "plugin/bones_modifier.h"
#include "plugin/shown_selection.h"

namespace {

using bench::kPoseTime;

constexpr int kBones = 32;
constexpr int kShownBone = 10;

// Points around the tube and rings along it, for each size.
struct Shape {
  int verts;
  int around;
  int rings;
};
constexpr Shape kShapes[] = {{10'000, 100, 100}, {100'000, 250, 400}, {1'000'000, 500, 2000}};

struct TubeScene {
  bench::BoneChain chain{kBones, 10.0f};
  BonesModifier* mod = bench::NewChainModifier(chain);
  TriObject* tri = CreateNewTriObject();
  Mesh pristine;
  // Where the split benchmarks copy to, kept between calls as hitMesh is.
  Mesh copy;
  bool built = false;

  explicit TubeScene(const Shape& shape) {
    const int around = shape.around, rings = shape.rings;
    pristine.setNumVerts(around * rings);
    pristine.setNumFaces(2 * around * (rings - 1));
    for (int j = 0; j < rings; ++j) {
      float s = static_cast<float>(j) * kBones / (rings - 1);
      int k = s >= kBones ? kBones - 1 : static_cast<int>(s);
      for (int a = 0; a < around; ++a) {
        float phi = 6.2831853f * static_cast<float>(a) / around;
        pristine.setVert(j * around + a,
                         bench::AroundBone(mod->bones[k], s - static_cast<float>(k), 4.0f, phi));
      }
    }
    int f = 0;
    for (int j = 0; j + 1 < rings; ++j) {
      for (int a = 0; a < around; ++a) {
        int v00 = j * around + a, v01 = j * around + (a + 1) % around;
        int v10 = v00 + around, v11 = v01 + around;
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
    tri->mesh = pristine;
    Evaluate();
    built = mod->table != nullptr && mod->table->count == shape.verts &&
            mod->table->stamp == mod->boneSetVersion;
    mod->shownBone = kShownBone;
  }

  void Restore() { tri->mesh.CopyFrom(pristine); }

  void Evaluate() {
    ModContext mc;
    ObjectState os(tri);
    mod->ModifyObject(kPoseTime, mc, &os, nullptr);
  }
};

TubeScene& SceneOf(int verts) {
  static std::map<int, TubeScene*> scenes;  // each lives as long as the program
  TubeScene*& scene = scenes[verts];
  if (scene == nullptr) {
    for (const Shape& shape : kShapes) {
      if (shape.verts == verts) scene = new TubeScene(shape);
    }
  }
  return *scene;
}

std::string NameOf(const std::string& what, int verts, int threads) {
  return what + "/" + std::to_string(verts) + "/" + bench::ThreadsLabel(threads);
}

// Times pass once per iteration, the input mesh restored before each. Passes whose cost does
// not follow the vertex count report no vertex rate.
template <class Pass>
void Timed(benchmark::State& state, int verts, int threads, Pass pass) {
  TubeScene& scene = SceneOf(verts);
  if (!scene.built) {
    state.SkipWithError("the first evaluation built no table for the mesh");
    return;
  }
  SetWorkerThreads(threads);
  for (auto _ : state) {
    scene.Restore();
    bench::Stopwatch watch;
    watch.Start();
    pass(scene);
    state.SetIterationTime(watch.Seconds());
  }
  state.SetItemsProcessed(state.iterations() * verts);
  SetWorkerThreads(0);
}

struct Kind {
  const char* name;
  void (*pass)(TubeScene&);
};

const Kind kKinds[] = {
    {"ModifyObject/shownBone",
     [](TubeScene& s) {
       s.mod->shownBone = kShownBone;
       s.Evaluate();
     }},
    // While the vertex edit mode picks: every evaluation keeps its copy.
    {"ModifyObject/picking",
     [](TubeScene& s) {
       s.mod->keepHitMesh = true;
       s.Evaluate();
       s.mod->keepHitMesh = false;
     }},
    {"ModifyObject/noBoneShown",
     [](TubeScene& s) {
       s.mod->shownBone = -1;
       s.Evaluate();
       s.mod->shownBone = kShownBone;
     }},
    {"BaseEval",
     [](TubeScene& s) {
       ModContext mc;
       ObjectState os(s.tri);
       s.mod->SimpleWSMMod::ModifyObject(kPoseTime, mc, &os, nullptr);
     }},
    // The selection pass as every evaluation made it before it was kept.
    {"Part/SelectionPass",
     [](TubeScene& s) {
       ShownSelection fresh;
       s.tri->mesh.vertSel =
           fresh.For(s.mod->table.get(), &s.mod->bones[kShownBone], s.tri->mesh.getNumVerts());
     }},
    // The copy for picking as it is now, and as a full copy of everything.
    {"Part/HitMeshCopyFrom",
     [](TubeScene& s) {
       s.copy.CopyFrom(s.tri->mesh);
       benchmark::ClobberMemory();
     }},
    {"Part/HitMeshFullCopy",
     [](TubeScene& s) {
       s.copy = s.tri->mesh;
       benchmark::ClobberMemory();
     }},
};

void Summary(const std::vector<int>& threadCounts) {
  std::printf("\nFigures: %s each (--benchmark_repetitions=N for medians).\n",
              bench::StatisticLabel().c_str());
  std::printf("\nTime as a multiple of the base evaluation at the same size and thread count\n");
  std::printf("%-28s", "");
  for (const Shape& shape : kShapes) {
    for (int n : threadCounts) {
      std::string head = std::to_string(shape.verts / 1000) + "k/" + std::to_string(n) + "t";
      std::printf("  %10s", head.c_str());
    }
  }
  std::printf("\n");
  for (const Kind& kind : kKinds) {
    std::printf("%-28s", kind.name);
    for (const Shape& shape : kShapes) {
      for (int n : threadCounts) {
        const double* base = bench::Find(NameOf("BaseEval", shape.verts, n));
        const double* rate = bench::Find(NameOf(kind.name, shape.verts, n));
        if (base != nullptr && rate != nullptr)
          std::printf("  %10.2f", *base / *rate);
        else
          std::printf("  %10s", "-");
      }
    }
    std::printf("\n");
  }
  if (threadCounts.size() > 1) {
    std::printf("\nSpeed-up of all threads over one\n%-28s", "");
    for (const Shape& shape : kShapes)
      std::printf("  %10s", (std::to_string(shape.verts / 1000) + "k").c_str());
    std::printf("\n");
    for (const Kind& kind : kKinds) {
      std::printf("%-28s", kind.name);
      for (const Shape& shape : kShapes) {
        const double* one = bench::Find(NameOf(kind.name, shape.verts, threadCounts.front()));
        const double* all = bench::Find(NameOf(kind.name, shape.verts, threadCounts.back()));
        if (one != nullptr && all != nullptr)
          std::printf("  %10.2f", *all / *one);
        else
          std::printf("  %10s", "-");
      }
      std::printf("\n");
    }
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const int all = bench::AllThreads();
  std::vector<int> threadCounts = {1};
  if (all > 1) threadCounts.push_back(all);
  for (const Shape& shape : kShapes) {
    for (int n : threadCounts) {
      for (const Kind& kind : kKinds) {
        const int verts = shape.verts;
        auto pass = kind.pass;
        benchmark::RegisterBenchmark(NameOf(kind.name, verts, n).c_str(),
                                     [=](benchmark::State& s) { Timed(s, verts, n, pass); })
            ->UseManualTime()
            ->MinTime(0.2)
            ->Unit(benchmark::kMicrosecond);
      }
    }
  }
  bench::RunAndRecord();
  benchmark::Shutdown();
  Summary(threadCounts);
  return 0;
}
