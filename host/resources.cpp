/*
 * Finds entries in a module's resource table and decodes their bytes into plain structures.
 * FindResourceEntry scans the table, and LoadStringFromTable builds on it to pull one string out
 * of a bundle. The decoders other than DecodeCursor read through Reader in exact blob order; a
 * failed read there yields zero or leaves the string alone, and the failure sticks, so a decoder
 * tests it before sizing a vector and again at its end. DecodeCursor works at offsets instead, so
 * its size checks must come before the reads they cover.
 */
#include "host/resources.h"

#include <cstdint>
#include <cstring>

namespace {

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool EqualNoCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    if (AsciiLower(*a) != AsciiLower(*b)) return false;
  }
  // The loop stops at the first terminator, so this is true only if both strings end together:
  // "RT" does not equal "RTF".
  return *a == *b;
}

// "#123" names the number 123; anything else is a plain text.
bool ParseHashNumber(const char* s, uint16_t* n) {
  if (s[0] != '#' || s[1] == '\0') return false;
  uint32_t v = 0;
  for (const char* p = s + 1; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + uint32_t(*p - '0');
    // Tested after each digit, so v stays small enough for the next multiplication not to
    // overflow. A number too large, such as "#65536", is then matched as plain text.
    if (v > 0xFFFF) return false;
  }
  *n = uint16_t(v);
  return true;
}

bool Matches(ResourceId want, uint16_t id, const char* text) {
  if (want.text) {
    uint16_t n;
    // A "#N" text can only match an entry with a numeric id, not one whose stored text is "#N".
    if (ParseHashNumber(want.text, &n)) return !text && id == n;
    return text && EqualNoCase(want.text, text);
  }
  return !text && id == want.number;
}

// Reads little-endian fields; the first short read makes it fail for good, so callers check
// ok() once at the end.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size)
      : p(data), left(data ? size : 0), good(data != nullptr) {}

  bool ok() const { return good; }
  bool AtEnd() const { return good && left == 0; }
  size_t Left() const { return left; }

  uint8_t U8() { return uint8_t(Bits(1)); }
  uint16_t U16() { return uint16_t(Bits(2)); }
  int16_t I16() { return int16_t(U16()); }
  uint32_t U32() { return uint32_t(Bits(4)); }
  int32_t I32() { return int32_t(U32()); }

  void Str(std::string* s) {
    size_t n = U16();
    const uint8_t* b = Take(n);
    if (b) s->assign(reinterpret_cast<const char*>(b), n);
  }
  // Passes over a str without copying it; returns its bytes, or null past the end.
  const uint8_t* SkipStr(size_t* n) {
    *n = U16();
    return Take(*n);
  }
  // A count of records that take at least minBytes each, checked against what remains so that
  // a damaged count cannot make the caller allocate.
  size_t Count(size_t minBytes) {
    size_t n = U16();
    if (good && n * minBytes > left) good = false;
    return good ? n : 0;
  }
  const uint8_t* Take(size_t n) {
    // Comparing with left, rather than advancing p first, keeps the pointer inside the blob. A
    // zero-length take on a good reader still returns a non-null pointer, so null means failure.
    if (!good || n > left) {
      good = false;
      return nullptr;
    }
    const uint8_t* b = p;
    p += n;
    left -= n;
    return b;
  }

 private:
  uint64_t Bits(size_t n) {
    const uint8_t* b = Take(n);
    if (!b) return 0;
    uint64_t v = 0;
    // The first byte is the lowest: 34 12 reads as 0x1234.
    for (size_t i = 0; i < n; ++i) v |= uint64_t(b[i]) << (8 * i);
    return v;
  }

  const uint8_t* p;
  size_t left;
  bool good;
};

// The smallest encodings, for Count(): a str is its length field alone.
constexpr size_t kMinControlBytes = 4 + 2 + 2 + 4 + 4 + 8;
// Flags, id and an empty text make 8 bytes, so a count of 3 with 20 bytes left fails in Count().
constexpr size_t kMinMenuItemBytes = 2 + 4 + 2;
constexpr size_t kMinStringTableBytes = 2 + 2;
constexpr size_t kMinValueBytes = 2 + 2;

bool ReadMenuLevel(Reader& r, int depth, std::vector<MenuItem>* items) {
  // Depth starts at 1, so a 17th level is refused, which bounds the recursion however deeply the
  // blob nests its popups.
  if (depth > kMaxMenuDepth) return false;
  size_t n = r.Count(kMinMenuItemBytes);
  if (!r.ok()) return false;
  items->resize(n);
  for (MenuItem& item : *items) {
    item.flags = r.U16();
    item.id = r.U32();
    r.Str(&item.text);
    if (!r.ok()) return false;
    if ((item.flags & kMenuPopup) && !ReadMenuLevel(r, depth + 1, &item.items)) return false;
  }
  return true;
}

uint32_t ReadLe32(const uint8_t* b) {
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}
uint16_t ReadLe16(const uint8_t* b) { return uint16_t(b[0] | b[1] << 8); }

}  // namespace

ResourceId ResourceId::FromPointer(const char* p) {
  auto v = reinterpret_cast<uintptr_t>(p);
  // A null pointer also falls here and becomes the number 0.
  if (v < 0x10000) return ResourceId(int(v));
  return ResourceId(p);
}

const ResourceEntry* FindResourceEntry(const HostResourceTable* table, ResourceId type,
                                       ResourceId name, int language) {
  if (!table || !table->entries) return nullptr;
  // Scans in table order without relying on the sorting; with kAnyLanguage the first language
  // listed wins.
  for (uint32_t i = 0; i < table->count; ++i) {
    const ResourceEntry& e = table->entries[i];
    if (!Matches(type, e.typeId, e.typeName) || !Matches(name, e.nameId, e.nameText)) continue;
    if (language != kAnyLanguage && e.language != language) continue;
    return &e;
  }
  return nullptr;
}

int LoadStringFromTable(const HostResourceTable* table, int id, char* buf, int capacity) {
  if (!buf || capacity <= 0) return 0;
  // Emptied first, so each failure below leaves a terminated string.
  buf[0] = '\0';
  if (id < 0 || id > 0xFFFF) return 0;
  // Sixteen ids share an entry and entries count from 1: id 37 lies in entry 3, which holds 32 to
  // 47, at index 5.
  const ResourceEntry* e = FindResourceEntry(table, kRtString, (id >> 4) + 1);
  if (!e) return 0;
  // Walk the bundle without copying the strings before ours.
  Reader r(e->data, e->size);
  const uint8_t* text = nullptr;
  size_t n = 0;
  for (int i = 0; i <= (id & 15); ++i) text = r.SkipStr(&n);
  if (!r.ok()) return 0;
  // Leaves room for the terminator: with capacity 4, "Hello" becomes "Hel".
  size_t copied = n < size_t(capacity - 1) ? n : size_t(capacity - 1);
  std::memcpy(buf, text, copied);
  buf[copied] = '\0';
  return int(copied);
}

bool DecodeStringBundle(const uint8_t* data, size_t size, StringBundle* out) {
  Reader r(data, size);
  for (std::string& s : out->strings) r.Str(&s);
  // One test covers both a short read in any of the 16 strings and leftover bytes.
  return r.AtEnd();
}

bool DecodeDialog(const uint8_t* data, size_t size, DialogTemplate* out) {
  Reader r(data, size);
  uint8_t extended = r.U8();
  // A short read gives 0 and passes here; the r.ok() test after the control count catches it.
  if (extended > 1) return false;
  out->extended = extended == 1;
  out->style = r.U32();
  out->exStyle = r.U32();
  out->x = r.I16();
  out->y = r.I16();
  out->cx = r.I16();
  out->cy = r.I16();
  r.Str(&out->caption);
  r.Str(&out->menu);
  r.Str(&out->windowClass);
  out->fontSize = r.U16();
  out->fontWeight = r.U16();
  uint8_t italic = r.U8();
  if (italic > 1) return false;
  out->fontItalic = italic == 1;
  out->fontCharset = r.U8();
  r.Str(&out->fontFace);
  size_t n = r.Count(kMinControlBytes);
  if (!r.ok()) return false;
  out->controls.assign(n, DialogControl{});
  for (DialogControl& c : out->controls) {
    c.id = r.I32();
    r.Str(&c.className);
    r.Str(&c.text);
    c.style = r.U32();
    c.exStyle = r.U32();
    c.x = r.I16();
    c.y = r.I16();
    c.cx = r.I16();
    c.cy = r.I16();
    if (!r.ok()) return false;
  }
  return r.AtEnd();
}

bool DecodeMenu(const uint8_t* data, size_t size, MenuTemplate* out) {
  Reader r(data, size);
  out->items.clear();
  return ReadMenuLevel(r, 1, &out->items) && r.AtEnd();
}

bool DecodeVersionInfo(const uint8_t* data, size_t size, VersionInfo* out) {
  Reader r(data, size);
  for (uint16_t& v : out->fileVersion) v = r.U16();
  for (uint16_t& v : out->productVersion) v = r.U16();
  out->fileFlagsMask = r.U32();
  out->fileFlags = r.U32();
  out->fileOS = r.U32();
  out->fileType = r.U32();
  out->fileSubtype = r.U32();
  size_t tables = r.Count(kMinStringTableBytes);
  if (!r.ok()) return false;
  out->stringTables.assign(tables, VersionStringTable{});
  for (VersionStringTable& t : out->stringTables) {
    r.Str(&t.key);
    size_t values = r.Count(kMinValueBytes);
    if (!r.ok()) return false;
    t.values.assign(values, {});
    for (auto& [key, value] : t.values) {
      r.Str(&key);
      r.Str(&value);
    }
    if (!r.ok()) return false;
  }
  size_t translations = r.Count(4);
  if (!r.ok()) return false;
  out->translations.assign(translations, {});
  for (auto& [language, codePage] : out->translations) {
    language = r.U16();
    codePage = r.U16();
  }
  return r.AtEnd();
}

// Unlike the table lookups, this compares case exactly. The pointer refers into stringTables and
// holds only while that vector and its strings stay unchanged.
const std::string* VersionInfo::FindString(const char* key) const {
  for (const VersionStringTable& t : stringTables) {
    for (const auto& [k, v] : t.values) {
      if (k == key) return &v;
    }
  }
  return nullptr;
}

bool DecodeCursor(const uint8_t* data, size_t size, CursorImage* out) {
  constexpr size_t kDirBytes = 6, kEntryBytes = 16, kHeaderBytes = 40, kPaletteBytes = 8;
  if (!data || size < kDirBytes + kEntryBytes) return false;
  if (ReadLe16(data) != 0 || ReadLe16(data + 2) != 2 || ReadLe16(data + 4) < 1) return false;
  const uint8_t* entry = data + kDirBytes;
  uint32_t imageBytes = ReadLe32(entry + 8);
  uint32_t offset = ReadLe32(entry + 12);
  // The one image we read must lie wholly inside the file, and nothing may follow it.
  if (offset < kDirBytes + kEntryBytes || offset > size || imageBytes != size - offset) {
    return false;
  }
  const uint8_t* image = data + offset;
  if (imageBytes < kHeaderBytes || ReadLe32(image) != kHeaderBytes) return false;
  auto width = int32_t(ReadLe32(image + 4));
  auto doubleHeight = int32_t(ReadLe32(image + 8));
  uint16_t planes = ReadLe16(image + 12);
  uint16_t bits = ReadLe16(image + 14);
  uint32_t compression = ReadLe32(image + 16);
  uint32_t colours = ReadLe32(image + 32);
  // Either colour count means the two-entry palette that 1 bit per pixel implies.
  if (planes != 1 || bits != 1 || compression != 0 || (colours != 0 && colours != 2)) {
    return false;
  }
  if (width < 1 || width > 256 || doubleHeight < 2 || doubleHeight > 512 || doubleHeight % 2) {
    return false;
  }
  int height = doubleHeight / 2;
  // Rows are padded to 4 bytes: width 32 gives a stride of 4, width 33 gives 8. A 32 by 32 cursor
  // must then take exactly 40 + 8 + 2 * 4 * 32 = 304 bytes.
  size_t stride = size_t((width + 31) / 32) * 4;
  if (imageBytes != kHeaderBytes + kPaletteBytes + 2 * stride * size_t(height)) return false;
  int hotX = ReadLe16(entry + 4);
  int hotY = ReadLe16(entry + 6);
  if (hotX >= width || hotY >= height) return false;

  const uint8_t* palette = image + kHeaderBytes;
  bool light[2];
  for (int i = 0; i < 2; ++i) {
    const uint8_t* c = palette + 4 * i;
    // A palette entry is light when its first three bytes average above 127; the fourth is
    // ignored.
    light[i] = int(c[0]) + c[1] + c[2] > 3 * 127;
  }
  const uint8_t* colourMask = palette + kPaletteBytes;
  const uint8_t* andMask = colourMask + stride * size_t(height);
  out->width = width;
  out->height = height;
  out->hotX = hotX;
  out->hotY = hotY;
  out->pixels.assign(size_t(width) * size_t(height), kCursorTransparent);
  for (int y = 0; y < height; ++y) {
    size_t row = size_t(height - 1 - y) * stride;  // stored bottom-up
    for (int x = 0; x < width; ++x) {
      // The leftmost pixel is the highest bit: x = 10 is bit 5 of byte 1.
      int bit = 7 - (x & 7);
      bool colour = (colourMask[row + size_t(x >> 3)] >> bit) & 1;
      bool masked = (andMask[row + size_t(x >> 3)] >> bit) & 1;
      CursorPixel p;
      if (masked) {
        // A set mask bit keeps the screen: a light colour inverts it, a dark one leaves it as it
        // is. Going through light[] lets the palette list its colours in either order.
        p = light[colour] ? kCursorInvert : kCursorTransparent;
      } else {
        p = light[colour] ? kCursorWhite : kCursorBlack;
      }
      out->pixels[size_t(y) * size_t(width) + size_t(x)] = p;
    }
  }
  return true;
}
