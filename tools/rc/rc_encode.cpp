/*
 * Turns parsed string bundles, dialogs, menus and version blocks into flat byte streams. Each
 * Encode function fills a Writer of its own, field by field, and returns the bytes. The stream
 * carries no field names or padding, so a reader must take the fields in exactly the order written
 * here.
 */
#include "tools/rc/rc_encode.h"

#include <string>

namespace {

class Writer {
 public:
  void U8(uint32_t v) { out.push_back(uint8_t(v)); }
  void U16(uint32_t v) { Bits(v, 2); }
  void U32(uint32_t v) { Bits(v, 4); }
  void Str(const std::string& s) {
    U16(uint32_t(s.size()));
    out.insert(out.end(), s.begin(), s.end());
  }
  std::vector<uint8_t> out;

 private:
  // Low byte first whatever the machine: 0x1234 with n = 2 becomes 34 12.
  void Bits(uint32_t v, int n) {
    for (int i = 0; i < n; ++i) out.push_back(uint8_t(v >> (8 * i)));
  }
};

void WriteMenuLevel(Writer& w, const std::vector<MenuItem>& items) {
  w.U16(uint32_t(items.size()));
  for (const MenuItem& item : items) {
    w.U16(item.flags);
    w.U32(item.id);
    w.Str(item.text);
    // A popup's items follow its text at once, depth first. The flag alone tells a reader that
    // another level comes, even one with a count of 0.
    if (item.flags & kMenuPopup) WriteMenuLevel(w, item.items);
  }
}

}  // namespace

std::vector<uint8_t> EncodeStringBundle(const StringBundle& bundle) {
  Writer w;
  // No count is written in front; an empty string still takes its two length bytes, which keeps
  // later strings in their positions.
  for (const std::string& s : bundle.strings) w.Str(s);
  return w.out;
}

std::vector<uint8_t> EncodeDialog(const DialogTemplate& d) {
  Writer w;
  w.U8(d.extended ? 1 : 0);
  w.U32(d.style);
  w.U32(d.exStyle);
  // Negative positions keep their bit pattern: -1 is written as FF FF.
  for (int16_t v : {d.x, d.y, d.cx, d.cy}) w.U16(uint16_t(v));
  w.Str(d.caption);
  w.Str(d.menu);
  w.Str(d.windowClass);
  w.U16(d.fontSize);
  w.U16(d.fontWeight);
  w.U8(d.fontItalic ? 1 : 0);
  w.U8(d.fontCharset);
  w.Str(d.fontFace);
  w.U16(uint32_t(d.controls.size()));
  for (const DialogControl& c : d.controls) {
    w.U32(uint32_t(c.id));
    w.Str(c.className);
    w.Str(c.text);
    w.U32(c.style);
    w.U32(c.exStyle);
    for (int16_t v : {c.x, c.y, c.cx, c.cy}) w.U16(uint16_t(v));
  }
  return w.out;
}

std::vector<uint8_t> EncodeMenu(const MenuTemplate& menu) {
  Writer w;
  WriteMenuLevel(w, menu.items);
  return w.out;
}

std::vector<uint8_t> EncodeVersionInfo(const VersionInfo& v) {
  Writer w;
  for (uint16_t part : v.fileVersion) w.U16(part);
  for (uint16_t part : v.productVersion) w.U16(part);
  w.U32(v.fileFlagsMask);
  w.U32(v.fileFlags);
  w.U32(v.fileOS);
  w.U32(v.fileType);
  w.U32(v.fileSubtype);
  w.U16(uint32_t(v.stringTables.size()));
  for (const VersionStringTable& t : v.stringTables) {
    w.Str(t.key);
    w.U16(uint32_t(t.values.size()));
    for (const auto& [key, value] : t.values) {
      w.Str(key);
      w.Str(value);
    }
  }
  w.U16(uint32_t(v.translations.size()));
  for (const auto& [language, codePage] : v.translations) {
    w.U16(language);
    w.U16(codePage);
  }
  return w.out;
}
