/*
 * Packs bits 64 to a word: bit i is bit i & 63 of words[i >> 6]. Bits of the last word past size
 * stay clear, so NumberSet can count whole words and equality can compare them.
 */
#include "host/bitarray.h"

#include <bit>

void BitArray::SetSize(int n, int keep) {
  if (n < 0) n = 0;
  // Rounds up: 70 bits take (70 + 63) / 64 = 2 words.
  size_t count = (static_cast<size_t>(n) + 63) / 64;
  if (keep == 0) {
    words.assign(count, 0);
  } else {
    words.resize(count, 0);
    // bits past the new end must read clear if the array grows again
    if (n % 64 != 0 && count > 0) words[count - 1] &= (uint64_t{1} << (n % 64)) - 1;
  }
  size = n;
}

void BitArray::Set(int i) {
  if (i >= 0 && i < size) words[i >> 6] |= uint64_t{1} << (i & 63);
}

void BitArray::Clear(int i) {
  if (i >= 0 && i < size) words[i >> 6] &= ~(uint64_t{1} << (i & 63));
}

void BitArray::SetAll() {
  // Going through Set leaves the bits past size clear.
  for (int i = 0; i < size; ++i) Set(i);
}

void BitArray::ClearAll() {
  for (uint64_t& w : words) w = 0;
}

bool BitArray::operator[](int i) const {
  return i >= 0 && i < size && ((words[i >> 6] >> (i & 63)) & 1) != 0;
}

int BitArray::NumberSet() const {
  int n = 0;
  for (uint64_t w : words) n += std::popcount(w);
  return n;
}
