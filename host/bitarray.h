// BitArray: a resizable vector of bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class BitArray {
 public:
  BitArray() = default;
  explicit BitArray(int n) { SetSize(n); }

  int GetSize() const { return size; }
  // n bits; with keep 0 the old bits are not preserved (all clear), otherwise they are.
  void SetSize(int n, int keep = 0);
  // Out-of-range indices are ignored by the setters and read as clear.
  void Set(int i);
  void Set(int i, int value) { value ? Set(i) : Clear(i); }
  void Clear(int i);
  void SetAll();
  void ClearAll();
  bool operator[](int i) const;
  int NumberSet() const;
  bool operator==(const BitArray& o) const { return size == o.size && words == o.words; }

 private:
  int size = 0;
  std::vector<uint64_t> words;
};
