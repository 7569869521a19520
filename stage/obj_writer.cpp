#include "stage/obj_writer.h"

#include <charconv>
#include <cstdio>
#include <future>
#include <vector>

#include "host/atomic_file.h"
#include "host/parallel.h"

namespace {

// Lines formatted per slice on the worker pool, then written in order; a batch of slices at a
// time keeps memory to a few megabytes whatever the mesh.
constexpr int kLinesPerSlice = 4096;
constexpr int kSlicesPerBatch = 32;

// "%.9g": nine significant digits give back every float exactly; to_chars writes the same bytes
// as printf, without its locale and parsing costs.
char* PutFloat(char* p, float v) {
  return std::to_chars(p, p + 32, static_cast<double>(v), std::chars_format::general, 9).ptr;
}

char* PutIndex(char* p, unsigned v) { return std::to_chars(p, p + 16, v).ptr; }

// "v x y z\n" for vertex i.
char* VertexLine(char* p, const Point3& v) {
  *p++ = 'v';
  *p++ = ' ';
  p = PutFloat(p, v.x);
  *p++ = ' ';
  p = PutFloat(p, v.y);
  *p++ = ' ';
  p = PutFloat(p, v.z);
  *p++ = '\n';
  return p;
}

// "f a b c\n", one-based.
char* FaceLine(char* p, const Face& f) {
  *p++ = 'f';
  *p++ = ' ';
  p = PutIndex(p, f.v[0] + 1);
  *p++ = ' ';
  p = PutIndex(p, f.v[1] + 1);
  *p++ = ' ';
  p = PutIndex(p, f.v[2] + 1);
  *p++ = '\n';
  return p;
}

// Writes line(p, items[i]) for every item: a batch of slices is formatted on the worker pool
// while the batch before it is being written, so formatting hides behind the file system.
template <class T, class Line>
bool WriteLines(FILE* f, const std::vector<T>& items, size_t maxLine, Line line) {
  struct Batch {
    std::vector<std::vector<char>> slices{kSlicesPerBatch};
    std::vector<size_t> used = std::vector<size_t>(kSlicesPerBatch);
    int numSlices = 0;
  };
  Batch batches[2];
  std::future<bool> writing;
  auto write = [f](const Batch& b) {
    for (int s = 0; s < b.numSlices; ++s) {
      const size_t n = b.used[static_cast<size_t>(s)];
      if (std::fwrite(b.slices[static_cast<size_t>(s)].data(), 1, n, f) != n) return false;
    }
    return true;
  };
  const size_t count = items.size();
  int cur = 0;
  for (size_t first = 0; first < count; first += size_t{kLinesPerSlice} * kSlicesPerBatch) {
    Batch& b = batches[cur];
    const size_t left = count - first;
    b.numSlices = static_cast<int>(
        std::min<size_t>(kSlicesPerBatch, (left + kLinesPerSlice - 1) / kLinesPerSlice));
    ParallelFor(b.numSlices, 1, [&](int begin, int end) {
      for (int s = begin; s < end; ++s) {
        const size_t from = first + size_t{kLinesPerSlice} * static_cast<size_t>(s);
        const size_t to = std::min(count, from + kLinesPerSlice);
        std::vector<char>& buf = b.slices[static_cast<size_t>(s)];
        // Slack past the last line, so a number's conversion always has room to look at.
        buf.resize((to - from) * maxLine + 64);
        char* p = buf.data();
        for (size_t i = from; i < to; ++i) p = line(p, items[i]);
        b.used[static_cast<size_t>(s)] = static_cast<size_t>(p - buf.data());
      }
    });
    if (writing.valid() && !writing.get()) return false;
    writing = std::async(std::launch::async, write, std::cref(b));
    cur ^= 1;
  }
  return !writing.valid() || writing.get();
}

}  // namespace

bool WriteObj(const std::string& path, const Mesh& mesh, const std::string& objectName,
              std::string& error) {
  auto write = [&](FILE* f) {
    std::fprintf(f, "# %d vertices, %d faces\no %s\n", mesh.getNumVerts(), mesh.getNumFaces(),
                 objectName.c_str());
    // "v " and three floats of at most 15 characters with their separators.
    return WriteLines(f, mesh.verts, 2 + 3 * 16 + 1, VertexLine) &&
           WriteLines(f, mesh.faces, 2 + 3 * 11 + 1, FaceLine);
  };
  return WriteFileAtomically(path, write, error);
}

std::string FileSafeName(const std::string& name) {
  std::string safe = name.empty() ? "_" : name;
  for (char& c : safe) {
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '_';
  }
  // Not hidden, and never "." or "..".
  if (safe[0] == '.') safe[0] = '_';
  return safe;
}

std::string ObjFrameFileName(const std::string& nodeName, int frame) {
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, ".%04d.obj", frame);
  return FileSafeName(nodeName) + suffix;
}
