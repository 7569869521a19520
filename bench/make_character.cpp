// Writes the benchmarks' skinned, animated character (bench/character_glb.h) as a binary glTF
// the stage imports, for scripts/bench-e2e.sh:
//   make_character OUT.glb [--vertices N] [--joints J] [--seconds S]
// N vertices (rounded to whole rings of 100), J joints, an animation of S seconds.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/character_glb.h"

namespace {

// Writes value only on success, so a rejected argument leaves the caller's default in place.
bool Positive(const char* text, int& value) {
  char* end = nullptr;
  long n = std::strtol(text, &end, 10);
  // No digits leave end at text, and trailing characters as in "12x" leave it short of the
  // terminator. A number too big for long is clamped by strtol and fails the upper bound, which
  // also keeps the cast to int in range.
  if (end == text || *end != '\0' || n <= 0 || n > 100'000'000) return false;
  value = static_cast<int>(n);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const char* out = nullptr;
  int vertices = 1'000'000, joints = 32, seconds = 4;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    int* target = std::strcmp(arg, "--vertices") == 0  ? &vertices
                  : std::strcmp(arg, "--joints") == 0  ? &joints
                  : std::strcmp(arg, "--seconds") == 0 ? &seconds
                                                       : nullptr;
    if (target != nullptr) {
      // The bounds test must come first, since ++i then steps onto the value and consumes it; arg
      // still names the option for the message.
      if (i + 1 >= argc || !Positive(argv[++i], *target)) {
        std::fprintf(stderr, "make_character: %s needs a positive whole number\n", arg);
        return 1;
      }
    } else if (out == nullptr && arg[0] != '-') {
      out = arg;
    } else {
      std::fprintf(stderr,
                   "usage: make_character OUT.glb [--vertices N] [--joints J] [--seconds S]\n");
      return 1;
    }
  }
  if (out == nullptr || joints > 255) {
    std::fprintf(
        stderr,
        "usage: make_character OUT.glb [--vertices N] [--joints J (at most 255)] [--seconds S]\n");
    return 1;
  }
  bench::CharacterShape shape;
  shape.sides = 100;
  // Integer division drops the remainder: 1050 vertices give 10 rings, and anything under 200 is
  // raised to 2 rings.
  shape.rings = vertices / shape.sides < 2 ? 2 : vertices / shape.sides;
  shape.joints = joints;
  shape.height = 10.0f * static_cast<float>(joints);
  // Keys one second apart need one at each end, so 4 seconds take 5.
  shape.keys = seconds + 1;
  if (!bench::WriteCharacterGlb(out, shape)) {
    std::fprintf(stderr, "make_character: cannot write %s\n", out);
    return 1;
  }
  std::printf("%s: %d vertices, %d joints, %d s of animation\n", out, shape.Vertices(), joints,
              seconds);
  return 0;
}
