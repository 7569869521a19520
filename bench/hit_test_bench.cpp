// The vertex edit mode's hit test on one thread: a 100,000-vertex mesh seen through a
// perspective camera on a 1024 x 768 viewport, tested against a rectangle (a band's release)
// and against a point region (every mouse move over the viewport), each built with
// MakeHitRegion (crossing, tolerance 4) and run through Mesh::SubObjectHitTest with vertex flags,
// every vertex in the region collected. The hit list is made anew for each test, as the mode
// does.
#include <benchmark/benchmark.h>

#include <cmath>

#include "host/mesh.h"
#include "host/viewport.h"

namespace {

constexpr int kColumns = 400;
constexpr int kRows = 250;
constexpr int kVerts = kColumns * kRows;

// 60 degrees of vertical view at 4:3 from the origin down -Z, near 0.1, far 1000.
ViewProjection Camera() {
  ViewProjection vp;
  vp.width = 1024;
  vp.height = 768;
  vp.view = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const double f = 1.0 / std::tan(30.0 * 3.14159265358979 / 180.0), aspect = 1024.0 / 768.0;
  const double n = 0.1, far = 1000.0;
  vp.projection = {f / aspect,
                   0,
                   0,
                   0,
                   0,
                   f,
                   0,
                   0,
                   0,
                   0,
                   (far + n) / (n - far),
                   -1,
                   0,
                   0,
                   2 * far * n / (n - far),
                   0};
  return vp;
}

// A sheet of vertices at depth 20, a little wider and taller than the view, slightly tilted so
// that depths differ.
Mesh Sheet() {
  Mesh m;
  m.setNumVerts(kVerts);
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kColumns; ++c) {
      const float x = -16.0f + 32.0f * static_cast<float>(c) / (kColumns - 1);
      const float y = -12.0f + 24.0f * static_cast<float>(r) / (kRows - 1);
      m.setVert(r * kColumns + c, Point3(x, y, -20.0f - 0.1f * y));
    }
  }
  return m;
}

struct Fixture {
  Mesh mesh = Sheet();
  GraphicsWindow gw;
  Fixture() { gw.SetViewProjection(Camera()); }
};

Fixture& TheFixture() {
  static Fixture f;
  return f;
}

void HitTest(benchmark::State& state, int type, IPoint2 a, IPoint2 b) {
  Fixture& f = TheFixture();
  IPoint2 corners[2] = {a, b};
  int hits = 0;
  for (auto _ : state) {
    HitRegion region;
    MakeHitRegion(region, type, 1, 4, corners);
    f.gw.setHitRegion(&region);
    f.gw.clearHitCode();
    SubObjHitList list;
    f.mesh.SubObjectHitTest(&f.gw, f.gw.getMaterial(), &region, SUBHIT_VERTS, list, 1);
    hits = list.Count();
    benchmark::DoNotOptimize(hits);
  }
  state.counters["hits"] = hits;
  state.SetItemsProcessed(state.iterations() * kVerts);
}

// A band over a third of the viewport's width and half its height.
void Rectangle(benchmark::State& state) {
  HitTest(state, static_cast<int>(RECT_RGN), IPoint2(300, 200), IPoint2(640, 584));
}
BENCHMARK(Rectangle)->Name("HitTest/rectangle/100000")->Unit(benchmark::kMicrosecond);

// The free-move test under the pointer.
void Point(benchmark::State& state) {
  HitTest(state, static_cast<int>(POINT_RGN), IPoint2(512, 384), IPoint2(512, 384));
}
BENCHMARK(Point)->Name("HitTest/point/100000")->Unit(benchmark::kMicrosecond);

}  // namespace
