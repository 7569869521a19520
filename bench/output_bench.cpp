// The OBJ writer against writing the very same bytes: a 1,000,000-vertex mesh (2,000,000
// faces) of a character's size, written into a folder of the page cache. The ratio of the two
// rates is how close the formatting comes to the speed of the file system.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "host/atomic_file.h"
#include "host/parallel.h"
#include "stage/obj_writer.h"

namespace {

namespace fs = std::filesystem;

struct Output {
  fs::path dir;
  Mesh mesh;
  std::string bytes;  // the OBJ file, for the plain write
  Output() {
    const char* where = std::getenv("SARKEL_BENCH_DIR");
    std::string t = (fs::path(where != nullptr ? where : fs::temp_directory_path().c_str()) /
                     "sarkel-output-XXXXXX")
                        .string();
    dir = mkdtemp(t.data());
    // Vertices spread over a 2 m figure in the order an importer hands them over.
    std::mt19937 g(3);
    std::uniform_real_distribution<float> x(-0.5f, 0.5f), y(-0.3f, 0.3f), z(0.0f, 1.8f);
    mesh.setNumVerts(1000000);
    for (Point3& p : mesh.verts) p = Point3(x(g), y(g), z(g));
    mesh.setNumFaces(2000000);
    for (Face& f : mesh.faces) {
      for (DWORD& v : f.v) v = static_cast<DWORD>(g() % 1000000u);
    }
    std::string error;
    WriteObj((dir / "ref.obj").string(), mesh, "Body", error);
    std::ifstream in(dir / "ref.obj", std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    bytes = s.str();
  }
  ~Output() { fs::remove_all(dir); }
};

Output& Data() {
  static Output o;
  return o;
}

void SetThreads(benchmark::State& state) { SetWorkerThreads(static_cast<int>(state.range(0))); }

void BM_WriteObj(benchmark::State& state) {
  Output& o = Data();
  SetThreads(state);
  std::string error;
  for (auto _ : state) WriteObj((o.dir / "out.obj").string(), o.mesh, "Body", error);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * o.bytes.size()));
  SetWorkerThreads(0);
}

// The floor: the same bytes, already formatted, through the same atomic writer.
void BM_WriteSameBytes(benchmark::State& state) {
  Output& o = Data();
  std::string error;
  for (auto _ : state) {
    WriteFileAtomically((o.dir / "out.obj").string(), o.bytes.data(), o.bytes.size(), error);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * o.bytes.size()));
}

}  // namespace

BENCHMARK(BM_WriteObj)->Arg(1)->Arg(0)->ArgName("threads")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteSameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();
