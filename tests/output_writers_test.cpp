// The stage's output writers against plain references on random data: the OBJ writer against
// printf, the streaming glTF writer against the whole-animation writer it replaced. Both must
// give the very same bytes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>

#include "host/parallel.h"
#include "stage/gltf_writer.h"
#include "stage/obj_writer.h"
#include "tests/support/reference_glb.h"

namespace {

namespace fs = std::filesystem;

struct TempDir {
  fs::path path;
  TempDir() {
    std::string t = (fs::temp_directory_path() / "sarkel-writers-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so it needs a writable buffer and not a
    // constant string.
    path = mkdtemp(t.data());
  }
  ~TempDir() { fs::remove_all(path); }
};

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as an empty
// string.
std::string ReadBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Floats of every kind a mesh may hold: any bit pattern but NaN, with zeros, denormals and
// huge values among them.
float AnyFloat(std::mt19937& g) {
  // About one bit pattern in 256 is a NaN and is drawn again, so the loop ends quickly.
  for (;;) {
    uint32_t u = g();
    float f;
    std::memcpy(&f, &u, 4);
    if (!std::isnan(f)) return f;
  }
}

// With no vertices numFaces must be 0 too, because each corner is a remainder by numVerts.
Mesh RandomMesh(std::mt19937& g, int numVerts, int numFaces) {
  Mesh m;
  m.setNumVerts(numVerts);
  for (Point3& p : m.verts) p = Point3(AnyFloat(g), AnyFloat(g), AnyFloat(g));
  // Zero, negative zero and infinity are rare in random bits, so the first vertex holds them for
  // certain.
  if (numVerts > 0) m.verts[0] = Point3(0.0f, -0.0f, std::numeric_limits<float>::infinity());
  m.setNumFaces(numFaces);
  for (Face& f : m.faces) {
    for (DWORD& v : f.v) v = static_cast<DWORD>(g() % static_cast<uint32_t>(numVerts));
  }
  return m;
}

// The reference is kept plain so that it can be trusted by reading. The line buffer is ample for
// numbers, but snprintf would cut a very long name.
std::string PrintfObj(const Mesh& mesh, const std::string& name) {
  std::string out;
  char line[256];
  std::snprintf(line, sizeof line, "# %d vertices, %d faces\no %s\n", mesh.getNumVerts(),
                mesh.getNumFaces(), name.c_str());
  out += line;
  for (const Point3& p : mesh.verts) {
    // Nine significant digits are enough to tell any two floats apart, so the text loses nothing.
    std::snprintf(line, sizeof line, "v %.9g %.9g %.9g\n", static_cast<double>(p.x),
                  static_cast<double>(p.y), static_cast<double>(p.z));
    out += line;
  }
  for (const Face& f : mesh.faces) {
    // OBJ counts vertices from 1, so corner 0 is written as 1.
    std::snprintf(line, sizeof line, "f %u %u %u\n", f.v[0] + 1, f.v[1] + 1, f.v[2] + 1);
    out += line;
  }
  return out;
}

// Sizes around the writer's slices and batches, on one thread and on all.
TEST(ObjWriter, GivesPrintfsBytes) {
  std::mt19937 g(7);
  TempDir dir;
  for (int threads : {1, 0}) {
    SetWorkerThreads(threads);
    // The sizes are none, one, just below and just above 16384, and 1048579, which is three past
    // 64 times 16384.
    for (int n : {0, 1, 16383, 16385, 16384 * 64 + 3}) {
      SCOPED_TRACE(testing::Message() << n << " vertices, threads " << threads);
      // One vertex gives 1 / 2 + 1 = 1 face, while no vertices must give no faces.
      Mesh mesh = RandomMesh(g, n, n > 0 ? n / 2 + 1 : 0);
      const fs::path file = dir.path / "m.obj";
      std::string error;
      ASSERT_TRUE(WriteObj(file.string(), mesh, "Arm", error)) << error;
      EXPECT_EQ(ReadBytes(file), PrintfObj(mesh, "Arm"));
    }
  }
  // The thread setting is global, so it is put back for the tests that follow.
  SetWorkerThreads(0);
}

// Tracks with faces, without faces and without vertices, over one frame and several.
TEST(GlbWriter, GivesTheWholeAnimationWritersBytes) {
  std::mt19937 g(11);
  std::uniform_real_distribution<float> coord(-50.0f, 50.0f);
  TempDir dir;
  struct Case {
    std::vector<int> frames;
    std::vector<std::pair<int, int>> meshes;  // vertices, faces
  };
  // The frame numbers also vary: a lone frame, uneven steps (3, 7, 20) and a start below zero.
  const Case cases[] = {
      {{0}, {{5, 3}}},
      {{0, 1, 2, 3}, {{40, 30}, {7, 0}, {0, 0}}},
      {{3, 7, 20}, {{1000, 900}}},
      {{-5, 0, 5, 10, 15}, {{0, 0}, {12, 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.frames.size() << " frames, " << c.meshes.size()
                                    << " meshes");
    std::vector<GltfTrack> tracks;
    for (size_t m = 0; m < c.meshes.size(); ++m) {
      GltfTrack t;
      t.name = "mesh" + std::to_string(m);
      // Only the faces of this mesh are used. The positions are drawn anew for each frame from a
      // bounded range.
      Mesh base = RandomMesh(g, c.meshes[m].first, c.meshes[m].second);
      t.faces = base.faces;
      for (size_t k = 0; k < c.frames.size(); ++k) {
        std::vector<Point3> verts(static_cast<size_t>(c.meshes[m].first));
        for (Point3& p : verts) p = Point3(coord(g), coord(g), coord(g));
        t.frames.push_back(verts);
      }
      tracks.push_back(t);
    }
    // Every case overwrites the same file, which is why the folder holds exactly one entry at the
    // end.
    const fs::path file = dir.path / "a.glb";
    std::string error;
    GlbWriter w;
    std::vector<GlbWriter::MeshInfo> infos;
    // The vertex count of a track's first frame is declared here and holds for all its frames.
    for (const GltfTrack& t : tracks) infos.push_back({t.name, t.frames[0].size(), t.faces});
    ASSERT_TRUE(w.Open(file.string(), infos, c.frames, error)) << error;
    for (size_t k = 0; k < c.frames.size(); ++k) {
      // Frames go in one at a time, each with all its meshes. The first argument is the position
      // in the frame list, not the frame number: for 3, 7, 20 position 2 means frame 20.
      for (size_t m = 0; m < tracks.size(); ++m) {
        ASSERT_TRUE(w.AddFrame(k, m, tracks[m].frames[k], error)) << error;
      }
    }
    ASSERT_TRUE(w.Finish(error)) << error;
    const std::vector<uint8_t> want = ReferenceGlb(tracks, c.frames);
    const std::string got = ReadBytes(file);
    // Equal sizes are required first, since memcmp would otherwise read past the shorter buffer.
    ASSERT_EQ(got.size(), want.size());
    EXPECT_TRUE(std::memcmp(got.data(), want.data(), want.size()) == 0);
  }
  // The scratch file had no name: the folder holds the output alone.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
}

TEST(GlbWriter, RefusesFramesThatDoNotMatch) {
  TempDir dir;
  const fs::path file = dir.path / "a.glb";
  std::string error;
  {
    // The inner block ends the writer before the folder is looked at, so the checks after it see
    // what a failed run leaves behind: no output and no scratch file.
    GlbWriter w;
    ASSERT_TRUE(w.Open(file.string(), {{"Arm", 3, {}}}, {0, 1}, error)) << error;
    ASSERT_TRUE(w.AddFrame(0, 0, std::vector<Point3>(3), error));
    // Two positions are offered where Open was told three. The refused frame does not count as
    // written, so Finish fails as well.
    EXPECT_FALSE(w.AddFrame(1, 0, std::vector<Point3>(2), error));
    EXPECT_NE(error.find("Arm has 2 vertices at frame 1 but 3 at frame 0"), std::string::npos)
        << error;
    EXPECT_FALSE(w.Finish(error)) << "a frame is missing";
  }
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(fs::is_empty(dir.path));
}

}  // namespace
