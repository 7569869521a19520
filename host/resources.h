// The module resource table: what sarkel-rc (tools/rc) compiles a resource script into, how the
// host finds an entry in it, and the decoders that turn an entry's bytes back into plain data.
//
// A module links one generated source that defines a HostResourceTable; the window layer keys it
// by the module's instance handle. Every entry has a type, a name and a language:
//
//   type      numeric (kRtString, kRtDialog, ...) with typeName null, or a name such as "RTF"
//   name      numeric (nameText null) or a name such as "ABOUTTEXT"; the compiler stores names
//             in upper case, and lookups match them without regard to case
//   language  the script's LANGUAGE in effect, e.g. 0x0409 for English (United States)
//
// Blob encodings. All integers are little-endian; a "str" is a u16 byte count followed by that
// many bytes of 8-bit text, with no terminator. Every decoder checks each length against the
// bytes that remain, refuses a blob that ends early or has bytes left over, and never reads past
// `size`.
//
//   kRtString   one bundle of 16 strings, ids (name - 1) * 16 ... (name - 1) * 16 + 15:
//               16 x str; a missing string is an empty one.
//   kRtDialog   u8 extended (1 for DIALOGEX), u32 style, u32 exStyle, i16 x, y, cx, cy,
//               str caption, str menu, str windowClass, u16 fontSize (0: no FONT),
//               u16 fontWeight, u8 fontItalic, u8 fontCharset, str fontFace,
//               u16 control count, then per control:
//                 i32 id, str className, str text, u32 style, u32 exStyle, i16 x, y, cx, cy.
//   kRtMenu     a level: u16 item count, then per item: u16 flags, u32 id, str text, and when
//               flags has kMenuPopup, the popup's own level right after. At most
//               kMaxMenuDepth levels deep.
//   kRtCursor   the bytes of a .cur file with one 1-bit-per-pixel image: 6-byte directory
//               header (0, 2, count), 16-byte entry (width, height, colours, 0, hot spot x and
//               y as u16, image size u32, image offset u32), then the image: a 40-byte bitmap
//               header whose height counts both masks, a 2-colour palette, the colour mask and
//               the transparency mask, rows bottom-up, each padded to 4 bytes.
//   kRtVersion  u16 fileVersion[4], u16 productVersion[4], u32 fileFlagsMask, fileFlags,
//               fileOS, fileType, fileSubtype, u16 string table count, per table: str key
//               (e.g. "040904e4"), u16 value count, per value: str key, str value;
//               then u16 translation count, per translation: u16 language, u16 codePage.
//   others      (e.g. "RTF", kRtRcData) the bytes as the script gave them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Numeric resource types, numbered as the platform numbers them.
enum ResourceTypeId : uint16_t {
  kRtCursor = 1,
  kRtBitmap = 2,
  kRtIcon = 3,
  kRtMenu = 4,
  kRtDialog = 5,
  kRtString = 6,
  kRtRcData = 10,
  kRtVersion = 16,
};

struct ResourceEntry {
  uint16_t typeId;       // used when typeName is null
  const char* typeName;  // upper case, or null for a numeric type
  uint16_t nameId;       // used when nameText is null
  const char* nameText;  // upper case, or null for a numeric name
  uint16_t language;     // e.g. 0x0409
  const uint8_t* data;   // `size` bytes, encoded as above for the type
  uint32_t size;
};

struct HostResourceTable {
  const ResourceEntry* entries;  // `count` entries, ordered by type, name and language
  uint32_t count;
};

// A type or name to look up: a number, or a text. A text "#123" stands for the number 123, as
// the platform's resource calls allow.
struct ResourceId {
  uint16_t number = 0;
  const char* text = nullptr;  // wins over number when set

  constexpr ResourceId(int n) : number(static_cast<uint16_t>(n)) {}  // NOLINT: ids convert
  constexpr ResourceId(const char* s) : text(s) {}                   // NOLINT
  // The platform passes numeric ids disguised as pointers below 0x10000.
  static ResourceId FromPointer(const char* p);
};

constexpr int kAnyLanguage = -1;

// The first entry of `table` with that type and name (and language, unless kAnyLanguage); texts
// match without regard to case. Null when table is null or nothing matches.
const ResourceEntry* FindResourceEntry(const HostResourceTable* table, ResourceId type,
                                       ResourceId name, int language = kAnyLanguage);

// Copies string `id` of the table into buf and NUL-terminates it, cut to capacity - 1 chars.
// Returns the number of chars copied: 0 for a missing or empty string, a damaged bundle, or an
// id outside 0..65535. Writes nothing when buf is null or capacity <= 0.
int LoadStringFromTable(const HostResourceTable* table, int id, char* buf, int capacity);

// One bundle of the string table (see kRtString).
struct StringBundle {
  std::string strings[16];
};

struct DialogControl {
  int32_t id = 0;  // -1 for the usual "no id"
  std::string className;
  std::string text;
  uint32_t style = 0;
  uint32_t exStyle = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;  // dialog units
};

struct DialogTemplate {
  bool extended = false;
  uint32_t style = 0;
  uint32_t exStyle = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;  // dialog units
  std::string caption;
  std::string menu;         // empty: none; "#N" for a numeric menu id
  std::string windowClass;  // empty: the platform's dialog class
  uint16_t fontSize = 0;    // points; 0 when the script gave no FONT
  uint16_t fontWeight = 0;
  bool fontItalic = false;
  uint8_t fontCharset = 0;
  std::string fontFace;
  std::vector<DialogControl> controls;  // in resource order
};

enum MenuFlags : uint16_t {
  kMenuGrayed = 0x0001,
  kMenuInactive = 0x0002,
  kMenuChecked = 0x0008,
  kMenuPopup = 0x0010,
  kMenuBarBreak = 0x0020,
  kMenuBreak = 0x0040,
  kMenuSeparator = 0x0800,
  kMenuHelp = 0x4000,
};
constexpr int kMaxMenuDepth = 16;

struct MenuItem {
  uint16_t flags = 0;  // MenuFlags
  uint32_t id = 0;     // 0 for popups and separators
  std::string text;
  std::vector<MenuItem> items;  // a popup's items
};

struct MenuTemplate {
  std::vector<MenuItem> items;
};

struct VersionStringTable {
  std::string key;  // language and code page in hex, e.g. "040904e4"
  std::vector<std::pair<std::string, std::string>> values;
};

struct VersionInfo {
  uint16_t fileVersion[4] = {};  // most significant part first: 1, 0, 0, 1
  uint16_t productVersion[4] = {};
  uint32_t fileFlagsMask = 0;
  uint32_t fileFlags = 0;
  uint32_t fileOS = 0;
  uint32_t fileType = 0;
  uint32_t fileSubtype = 0;
  std::vector<VersionStringTable> stringTables;
  std::vector<std::pair<uint16_t, uint16_t>> translations;  // (language, code page)

  // The value of `key` in the first string table that has it, or null.
  const std::string* FindString(const char* key) const;
};

enum CursorPixel : uint8_t {
  kCursorTransparent = 0,
  kCursorBlack = 1,
  kCursorWhite = 2,
  kCursorInvert = 3,  // inverts the screen below
};

struct CursorImage {
  int width = 0;
  int height = 0;
  int hotX = 0;
  int hotY = 0;
  std::vector<uint8_t> pixels;  // width * height CursorPixel values, top row first

  CursorPixel At(int x, int y) const { return CursorPixel(pixels[size_t(y) * width + x]); }
};

// Decoders: fill *out and return true, or return false for a damaged blob (out may then be
// partly filled). Counts are checked against the bytes that remain before anything is allocated.
bool DecodeStringBundle(const uint8_t* data, size_t size, StringBundle* out);
bool DecodeDialog(const uint8_t* data, size_t size, DialogTemplate* out);
bool DecodeMenu(const uint8_t* data, size_t size, MenuTemplate* out);
bool DecodeVersionInfo(const uint8_t* data, size_t size, VersionInfo* out);
// Only 1-bit-per-pixel cursors of 1 to 256 pixels a side, hot spot inside the picture.
bool DecodeCursor(const uint8_t* data, size_t size, CursorImage* out);
