// make_cursors: draws the vertex edit mode's four cursors (resources 110 to 113) and writes
// them as .cur files into the directory given. The files are committed under resources/;
// run this (target regenerate-cursors) only after changing a picture here.
//
// Each cursor is 32 x 32, one bit per pixel: black letters on a transparent background.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kSize = 32;

// A small proportional font: 7 rows above the baseline and 2 below for descenders.
const std::map<char, std::vector<std::string>>& Font() {
  static const std::map<char, std::vector<std::string>> kFont = {
      {'P', {"####.", "#...#", "#...#", "####.", "#....", "#....", "#....", ".....", "....."}},
      {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#", ".....", "....."}},
      {'S', {".####", "#....", "#....", ".###.", "....#", "....#", "####.", ".....", "....."}},
      {'W', {"#...#", "#...#", "#...#", "#.#.#", "#.#.#", "##.##", "#...#", ".....", "....."}},
      {'i', {"#", ".", "#", "#", "#", "#", "#", ".", "."}},
      {'c', {"....", "....", ".###", "#...", "#...", "#...", ".###", "....", "...."}},
      {'k', {"#...", "#...", "#..#", "#.#.", "##..", "#.#.", "#..#", "....", "...."}},
      {'d', {"...#", "...#", ".###", "#..#", "#..#", "#..#", ".###", "....", "...."}},
      {'!', {"#", "#", "#", "#", "#", ".", "#", ".", "."}},
      {'r', {"....", "....", "#.##", "##..", "#...", "#...", "#...", "....", "...."}},
      {'e', {"....", "....", ".##.", "#..#", "####", "#...", ".###", "....", "...."}},
      {'m', {".....", ".....", "##.#.", "#.#.#", "#.#.#", "#.#.#", "#.#.#", ".....", "....."}},
      {'v', {".....", ".....", "#...#", "#...#", "#...#", ".#.#.", "..#..", ".....", "....."}},
      {'t', {".#.", ".#.", "###", ".#.", ".#.", ".#.", "..#", "...", "..."}},
      {'g', {"....", "....", ".###", "#..#", "#..#", ".###", "...#", "#..#", ".##."}},
  };
  return kFont;
}

struct Picture {
  bool ink[kSize][kSize] = {};

  // Draws text with its top-left corner at (x, y); pixels outside the picture are cut off.
  void Text(int x, int y, const std::string& text) {
    for (char ch : text) {
      const std::vector<std::string>& glyph = Font().at(ch);
      for (int row = 0; row < int(glyph.size()); ++row) {
        for (int col = 0; col < int(glyph[size_t(row)].size()); ++col) {
          int px = x + col, py = y + row;
          if (glyph[size_t(row)][size_t(col)] == '#' && px >= 0 && px < kSize && py >= 0 &&
              py < kSize) {
            ink[py][px] = true;
          }
        }
      }
      x += int(glyph[0].size()) + 1;
    }
  }
};

void Put16(std::vector<uint8_t>* out, uint32_t v) {
  out->push_back(uint8_t(v));
  out->push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>* out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// The .cur layout host/resources.h describes: directory, one entry, bitmap header, palette,
// colour mask (all 0: black where drawn) and transparency mask (1 where nothing is drawn).
std::vector<uint8_t> CursorFile(const Picture& p, int hotX, int hotY) {
  constexpr uint32_t kStride = kSize / 8;
  constexpr uint32_t kImageBytes = 40 + 8 + 2 * kStride * kSize;
  std::vector<uint8_t> out;
  Put16(&out, 0);
  Put16(&out, 2);
  Put16(&out, 1);
  out.push_back(kSize);
  out.push_back(kSize);
  out.push_back(2);
  out.push_back(0);
  Put16(&out, uint32_t(hotX));
  Put16(&out, uint32_t(hotY));
  Put32(&out, kImageBytes);
  Put32(&out, 6 + 16);
  Put32(&out, 40);
  Put32(&out, kSize);
  Put32(&out, 2 * kSize);
  Put16(&out, 1);
  Put16(&out, 1);
  Put32(&out, 0);
  Put32(&out, 2 * kStride * kSize);
  Put32(&out, 0);
  Put32(&out, 0);
  Put32(&out, 2);
  Put32(&out, 0);
  Put32(&out, 0x00000000);
  Put32(&out, 0x00FFFFFF);
  out.insert(out.end(), kStride * kSize, 0);
  for (int y = kSize - 1; y >= 0; --y) {
    for (uint32_t byte = 0; byte < kStride; ++byte) {
      uint8_t bits = 0;
      for (int bit = 0; bit < 8; ++bit) {
        if (!p.ink[y][byte * 8 + uint32_t(bit)]) bits |= uint8_t(0x80 >> bit);
      }
      out.push_back(bits);
    }
  }
  return out;
}

bool Write(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_cursors OUTDIR\n");
    return 2;
  }
  std::string dir = argv[1];

  // The hot spot sits in the middle of the word, except for remove, whose word starts at the
  // hot spot in the top-left corner with its first letter cut by the edge.
  Picture pick, add, remove, weight;
  pick.Text(7, 12, "Pick");
  add.Text(8, 12, "Add!");
  remove.Text(-2, 0, "remv");
  weight.Text(9, 6, "Set");
  weight.Text(9, 15, "Wgt");

  const struct {
    const char* file;
    const Picture& picture;
    int hotX, hotY;
  } kCursors[] = {
      {"pick.cur", pick, 15, 15},
      {"add.cur", add, 15, 15},
      {"remove.cur", remove, 0, 0},
      {"weight.cur", weight, 15, 15},
  };
  for (const auto& c : kCursors) {
    std::string path = dir + "/" + c.file;
    if (!Write(path, CursorFile(c.picture, c.hotX, c.hotY))) {
      std::fprintf(stderr, "make_cursors: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
