/*
 * Compiles a resource script into a sorted list of binary resources. Compile builds a
 * Preprocessor, opens the script and runs a Parser over its tokens; a script error at any depth is
 * thrown as RcFailure and caught there. Run dispatches on the first token or two of a statement,
 * the statement's method gathers its contents into bytes, and Add files them under type, name and
 * language. Strings are the exception: they gather per language and become resources once the
 * script has ended. A single token of lookahead, held in look, serves the whole parser.
 */
#include "tools/rc/rc_parser.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <tuple>

#include "host/resources.h"
#include "tools/rc/rc_constants.h"
#include "tools/rc/rc_encode.h"

namespace {

constexpr uint32_t kWsPopup = 0x80000000, kWsChild = 0x40000000, kWsVisible = 0x10000000;
constexpr uint32_t kWsCaption = 0x00C00000, kWsBorder = 0x00800000, kWsSysMenu = 0x00080000;
constexpr uint32_t kWsGroup = 0x00020000, kWsTabStop = 0x00010000, kDsSetFont = 0x40;
constexpr size_t kMaxField = 0xFFFF;  // u16 lengths and counts

std::string Upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Keywords match in any case, but kw itself must be upper case. A quoted string is not a keyword,
// whatever it says.
bool IsKeyword(const Token& t, const char* kw) {
  return t.kind == TokenKind::kIdentifier && Upper(t.text) == kw;
}
// The two spellings may be mixed: a block opened with BEGIN can be closed with '}'.
bool IsBegin(const Token& t) { return IsKeyword(t, "BEGIN") || t.Is("{"); }
bool IsEnd(const Token& t) { return IsKeyword(t, "END") || t.Is("}"); }

std::string Describe(const Token& t) {
  switch (t.kind) {
    case TokenKind::kEnd:
      return "end of file";
    case TokenKind::kString:
      return "string \"" + (t.text.size() > 24 ? t.text.substr(0, 24) + "..." : t.text) + "\"";
    default:
      return "'" + t.text + "'";
  }
}

// Accepted after a resource type and then dropped; they have no effect on the output.
const char* const kLoadOptions[] = {"PRELOAD", "LOADONCALL", "FIXED",  "MOVEABLE", "DISCARDABLE",
                                    "PURE",    "IMPURE",     "SHARED", "NONSHARED"};

// Statements that no script may use as a resource name or a user-defined type.
const char* const kReserved[] = {"BEGIN",   "END",      "LANGUAGE", "STRINGTABLE",     "CONTROL",
                                 "POPUP",   "MENUITEM", "BLOCK",    "VALUE",           "STYLE",
                                 "CAPTION", "FONT",     "EXSTYLE",  "CHARACTERISTICS", "VERSION"};
// Known types that are refused by name. Without this list the parser would take them for
// user-defined types and store the file or data raw.
const char* const kUnsupported[] = {"ACCELERATORS", "BITMAP",  "ICON",   "MENUEX",
                                    "MESSAGETABLE", "TOOLBAR", "DLGINIT"};

struct ShortControl {
  const char* keyword;
  const char* className;
  uint32_t style;  // added to child and visible
  bool hasText;
  bool sizeOptional;
};

// The low bits select the variant within the class. A PUSHBUTTON ends up as child, visible and tab
// stop, 0x50010000, before the styles in the script are applied.
const ShortControl kShortControls[] = {
    {"LTEXT", "Static", 0x0000 | kWsGroup, true, false},
    {"RTEXT", "Static", 0x0002 | kWsGroup, true, false},
    {"CTEXT", "Static", 0x0001 | kWsGroup, true, false},
    {"ICON", "Static", 0x0003, true, true},
    {"PUSHBUTTON", "Button", 0x0000 | kWsTabStop, true, false},
    {"DEFPUSHBUTTON", "Button", 0x0001 | kWsTabStop, true, false},
    {"PUSHBOX", "Button", 0x000A | kWsTabStop, true, false},
    {"CHECKBOX", "Button", 0x0002 | kWsTabStop, true, false},
    {"AUTOCHECKBOX", "Button", 0x0003 | kWsTabStop, true, false},
    {"STATE3", "Button", 0x0005 | kWsTabStop, true, false},
    {"AUTO3STATE", "Button", 0x0006 | kWsTabStop, true, false},
    {"RADIOBUTTON", "Button", 0x0004, true, false},
    {"AUTORADIOBUTTON", "Button", 0x0009, true, false},
    {"GROUPBOX", "Button", 0x0007, true, false},
    {"EDITTEXT", "Edit", 0x0000 | kWsBorder | kWsTabStop, false, false},
    {"LISTBOX", "ListBox", 0x0001 | kWsBorder, false, false},
    {"COMBOBOX", "ComboBox", 0x0001 | kWsTabStop, false, false},
    {"SCROLLBAR", "ScrollBar", 0x0000, false, false},
};

// The platform's predefined window classes, by their atoms and their bare names.
const std::pair<uint32_t, const char*> kClassAtoms[] = {{0x80, "Button"},    {0x81, "Edit"},
                                                        {0x82, "Static"},    {0x83, "ListBox"},
                                                        {0x84, "ScrollBar"}, {0x85, "ComboBox"}};

// Either a name or a number: id counts only while text is empty.
struct ResourceName {
  uint16_t id = 0;
  std::string text;
};

class Parser {
 public:
  explicit Parser(Preprocessor& p) : pp(p) {}

  // Writes *out after everything has been parsed, so a script error leaves it untouched.
  void Run(RcOutput* out) {
    for (;;) {
      Token t = Take();
      if (t.kind == TokenKind::kEnd) break;
      if (IsKeyword(t, "LANGUAGE")) {
        language = ParseLanguage();
      } else if (IsKeyword(t, "STRINGTABLE")) {
        ParseStringTable();
      } else {
        ParseNamedResource(t);
      }
    }
    // Has to precede the sort, because it adds resources too.
    FlushStrings();
    // The order does not depend on where statements stand in the script. Numbered types come
    // before named ones, as their typeName is empty. Add refuses equal keys, so no two elements
    // tie.
    std::sort(resources.begin(), resources.end(), [](const RcResource& a, const RcResource& b) {
      return std::tie(a.typeName, a.typeId, a.nameText, a.nameId, a.language) <
             std::tie(b.typeName, b.typeId, b.nameText, b.nameId, b.language);
    });
    out->resources = std::move(resources);
    out->dependencies = pp.Dependencies();
  }

 private:
  // Tokens.
  const Token& Peek() {
    // The reference points into look and dies with the next Take; callers that need the token
    // afterwards copy it.
    if (!look) look = pp.Next();
    return *look;
  }
  Token Take() {
    Token t = Peek();
    look.reset();
    return t;
  }
  bool TakeIf(const char* punct) {
    if (!Peek().Is(punct)) return false;
    Take();
    return true;
  }
  void ExpectComma() {
    if (!TakeIf(",")) Fail(Peek(), "expected ',', found " + Describe(Peek()));
  }
  Token ExpectBegin(const std::string& what) {
    Token t = Take();
    if (!IsBegin(t)) Fail(t, "expected BEGIN after " + what + ", found " + Describe(t));
    return t;
  }
  // Inside a block: true at END (taken), a failure at the end of the file.
  bool AtBlockEnd(const Token& begin) {
    if (Peek().kind == TokenKind::kEnd) Fail(begin, "missing END for this BEGIN");
    if (!IsEnd(Peek())) return false;
    Take();
    return true;
  }
  [[noreturn]] void Fail(const Token& at, const std::string& message) { pp.Fail(at, message); }

  // Values.
  std::string ParseString(const std::string& what) {
    Token t = Take();
    if (t.kind != TokenKind::kString) Fail(t, "expected " + what + ", found " + Describe(t));
    std::string s = t.text;
    while (Peek().kind == TokenKind::kString) s += Take().text;  // "a" "b" is "ab"
    if (s.size() > kMaxField) Fail(t, "string longer than 65535 bytes");
    return s;
  }
  int64_t ParseExpr() { return Or(); }
  int64_t ParseRanged(int64_t lo, int64_t hi, const std::string& what) {
    // Copied, because ParseExpr consumes the token the error should point at. The check runs on 64
    // bits, before callers narrow the result.
    Token at = Peek();
    int64_t v = ParseExpr();
    if (v < lo || v > hi) Fail(at, what + " " + std::to_string(v) + " out of range");
    return v;
  }
  int16_t ParseCoord() { return int16_t(ParseRanged(-32768, 32767, "coordinate")); }
  // Accepts signed and unsigned spellings of the same 32 bits: -1 and 0xFFFFFFFF both give
  // 0xFFFFFFFF.
  uint32_t ParseU32(const std::string& what) {
    return uint32_t(ParseRanged(INT32_MIN, UINT32_MAX, what));
  }
  // A style: terms joined by '|', each OR-ed into base, or cleared from it when led by NOT.
  uint32_t ParseStyle(uint32_t base) {
    // Terms apply from left to right: with base 0x50010000, NOT 0x10000000 | 0x00800000 gives
    // 0x40010000 and then 0x40810000.
    uint32_t v = base;
    do {
      if (IsKeyword(Peek(), "NOT")) {
        Take();
        v &= ~uint32_t(Unary());
      } else {
        // Xor, not Or: the '|' must be left to this loop, or a NOT after it would be read as an
        // operand.
        v |= uint32_t(Xor());
      }
    } while (TakeIf("|"));
    return v;
  }
  // The expression levels from loosest to tightest are Or, Xor, And, Add, Mul and Unary, as in C;
  // there are no shifts or comparisons.
  int64_t Or() {
    int64_t v = Xor();
    while (TakeIf("|")) v |= Xor();
    return v;
  }
  int64_t Xor() {
    int64_t v = And();
    while (TakeIf("^")) v ^= And();
    return v;
  }
  int64_t And() {
    int64_t v = Add();
    while (TakeIf("&")) v &= Add();
    return v;
  }
  int64_t Add() {
    int64_t v = Mul();
    for (;;) {
      if (TakeIf("+")) {
        v += Mul();
      } else if (TakeIf("-")) {
        v -= Mul();
      } else {
        return v;
      }
    }
  }
  int64_t Mul() {
    int64_t v = Unary();
    for (;;) {
      bool div = Peek().Is("/") || Peek().Is("%");
      if (!div && !Peek().Is("*")) return v;
      Token op = Take();
      int64_t r = Unary();
      if (div && r == 0) Fail(op, "division by zero");
      // Unsigned, so that a product of two 32-bit values wraps instead of overflowing.
      v = op.Is("*") ? int64_t(uint64_t(v) * uint64_t(r)) : op.Is("/") ? v / r : v % r;
    }
  }
  int64_t Unary() {
    if (TakeIf("-")) return -Unary();
    // Cut to 32 bits so that the result passes the range check of a 32-bit field: ~0x80000000 is
    // 0x7FFFFFFF here, while in 64 bits it would be -2147483649.
    if (TakeIf("~")) return ~Unary() & 0xFFFFFFFF;
    if (TakeIf("+")) return Unary();
    if (TakeIf("(")) {
      int64_t v = Or();
      if (!TakeIf(")")) Fail(Peek(), "expected ')', found " + Describe(Peek()));
      return v;
    }
    Token t = Take();
    if (t.kind == TokenKind::kNumber) return t.value;
    uint32_t c;
    // #define names were replaced by the preprocessor, so a name that gets this far is a built-in
    // constant or a mistake.
    if (t.kind == TokenKind::kIdentifier && LookUpConstant(t.text, &c)) return c;
    if (t.kind == TokenKind::kIdentifier) Fail(t, "unknown name '" + t.text + "'");
    Fail(t, "expected a number, found " + Describe(t));
  }
  uint16_t ParseLanguage() {
    int64_t primary = ParseRanged(0, 0x3FF, "language");
    ExpectComma();
    int64_t sub = ParseRanged(0, 0x3F, "sub-language");
    // Ten bits of primary language and six of sub-language: 9, 1 gives 1 << 10 | 9, which is
    // 0x409.
    return uint16_t(sub << 10 | primary);
  }

  // Load and memory options, and the per-resource LANGUAGE, CHARACTERISTICS and VERSION.
  void ParseResourceOptions(uint16_t* lang) {
    // Options may come in any order and repeat. *lang starts as the caller's default and changes
    // at a LANGUAGE here, without touching the one in effect for later statements.
    for (;;) {
      const Token& t = Peek();
      if (std::any_of(std::begin(kLoadOptions), std::end(kLoadOptions),
                      [&](const char* kw) { return IsKeyword(t, kw); })) {
        Take();
      } else if (IsKeyword(t, "LANGUAGE")) {
        Take();
        *lang = ParseLanguage();
      } else if (IsKeyword(t, "CHARACTERISTICS") || IsKeyword(t, "VERSION")) {
        Take();
        ParseU32("value");
      } else {
        return;
      }
    }
  }

  // Takes over one finished resource. A type or name given as text gets the id 0, so the
  // comparison below and the sort see one form for each.
  void Add(uint16_t typeId, const std::string& typeName, const ResourceName& name, uint16_t lang,
           std::vector<uint8_t> data, const Token& at) {
    RcResource r;
    r.typeId = typeName.empty() ? typeId : 0;
    r.typeName = typeName;
    r.nameId = name.text.empty() ? name.id : 0;
    r.nameText = name.text;
    r.language = lang;
    r.data = std::move(data);
    // The same type and name may appear once per language; a second resource with all three equal
    // is refused.
    for (const RcResource& o : resources) {
      if (o.typeId == r.typeId && o.typeName == r.typeName && o.nameId == r.nameId &&
          o.nameText == r.nameText && o.language == r.language) {
        Fail(at, "resource " + (r.nameText.empty() ? std::to_string(r.nameId) : r.nameText) +
                     " of this type and language is defined twice");
      }
    }
    resources.push_back(std::move(r));
  }

  // Finds a file relative to the script or header that names it, and records it as a dependency
  // once it has been read in full.
  std::vector<uint8_t> ReadNamedFile(const Token& at, const std::string& name) {
    std::string path = pp.Resolve(name, at.file);
    std::ifstream in(path, std::ios::binary);
    if (path.empty() || !in) Fail(at, "cannot open '" + name + "'");
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    if (in.bad()) Fail(at, "cannot read '" + name + "'");
    pp.AddDependency(path);
    return bytes;
  }

  // Statements.
  void ParseNamedResource(const Token& nameTok) {
    ResourceName name;
    if (nameTok.kind == TokenKind::kNumber) {
      if (nameTok.value < 1 || nameTok.value > 0xFFFF) {
        Fail(nameTok, "resource id " + std::to_string(nameTok.value) + " out of range");
      }
      name.id = uint16_t(nameTok.value);
    } else if (nameTok.kind == TokenKind::kIdentifier || nameTok.kind == TokenKind::kString) {
      if (nameTok.kind == TokenKind::kIdentifier &&
          std::any_of(std::begin(kReserved), std::end(kReserved),
                      [&](const char* kw) { return IsKeyword(nameTok, kw); })) {
        Fail(nameTok, "unexpected " + Describe(nameTok));
      }
      // A constant outside 1 to 65535 is not used as an id; its name is then taken as text.
      uint32_t constant;
      if (nameTok.kind == TokenKind::kIdentifier && LookUpConstant(nameTok.text, &constant) &&
          constant >= 1 && constant <= 0xFFFF) {
        name.id = uint16_t(constant);  // e.g. VS_VERSION_INFO
      } else {
        // Names are stored in upper case, so two that differ in case alone count as the same
        // resource.
        name.text = Upper(nameTok.text);
        if (name.text.empty() || name.text.size() > kMaxField) Fail(nameTok, "bad resource name");
      }
    } else {
      Fail(nameTok, "unexpected " + Describe(nameTok));
    }

    Token typeTok = Take();
    // Does not return: each path ends in Fail. For STRNGTABLE BEGIN the name token is an
    // identifier, so the message is unknown statement 'STRNGTABLE' and not a complaint about
    // BEGIN.
    auto unknownStatement = [&]() {
      if (nameTok.kind == TokenKind::kIdentifier) {
        Fail(nameTok, "unknown statement '" + nameTok.text + "'");
      }
      if (typeTok.kind == TokenKind::kIdentifier) {
        Fail(typeTok, "unknown statement '" + typeTok.text + "'");
      }
      Fail(typeTok, "expected a resource type, found " + Describe(typeTok));
    };
    if (typeTok.kind == TokenKind::kIdentifier) {
      std::string kw = Upper(typeTok.text);
      if (kw == "DIALOG" || kw == "DIALOGEX") return ParseDialog(name, kw == "DIALOGEX", typeTok);
      if (kw == "MENU") return ParseMenu(name, typeTok);
      if (kw == "CURSOR") return ParseCursor(name, typeTok);
      if (kw == "VERSIONINFO") return ParseVersionInfo(name, typeTok);
      if (kw == "RCDATA") return ParseUserData(name, kRtRcData, "", typeTok, unknownStatement);
      if (std::any_of(std::begin(kUnsupported), std::end(kUnsupported),
                      [&](const char* u) { return kw == u; })) {
        Fail(typeTok, kw + " resources are not supported");
      }
      if (std::any_of(std::begin(kReserved), std::end(kReserved),
                      [&](const char* r) { return kw == r; })) {
        unknownStatement();
      }
      return ParseUserData(name, 0, kw, typeTok, unknownStatement);
    }
    if (typeTok.kind == TokenKind::kString && !typeTok.text.empty()) {
      return ParseUserData(name, 0, Upper(typeTok.text), typeTok, unknownStatement);
    }
    if (typeTok.kind == TokenKind::kNumber && typeTok.value >= 1 && typeTok.value <= 0xFFFF) {
      return ParseUserData(name, uint16_t(typeTok.value), "", typeTok, unknownStatement);
    }
    unknownStatement();
  }

  // Raw data, from a file or a block. If neither follows, the statement was not a resource after
  // all, and the caller's unknownStatement words the error.
  template <typename F>
  void ParseUserData(const ResourceName& name, uint16_t typeId, const std::string& typeName,
                     const Token& at, F unknownStatement) {
    uint16_t lang = language;
    ParseResourceOptions(&lang);
    std::vector<uint8_t> data;
    if (Peek().kind == TokenKind::kString) {
      Token fileTok = Peek();
      data = ReadNamedFile(fileTok, ParseString("a file name"));
    } else if (IsBegin(Peek())) {
      Token begin = Take();
      while (!AtBlockEnd(begin)) {
        Token t = Take();
        if (t.Is(",")) continue;
        if (t.kind == TokenKind::kString) {
          // Bytes go in without a terminator; a script that wants one writes \0.
          data.insert(data.end(), t.text.begin(), t.text.end());
          continue;
        }
        // The tokens are read directly because ParseExpr would lose the L suffix that sets the
        // size.
        bool negative = t.Is("-");
        if (negative) t = Take();
        if (t.kind != TokenKind::kNumber) Fail(t, "unexpected " + Describe(t) + " in data");
        uint32_t v = negative ? uint32_t(-int64_t(t.value)) : t.value;
        // Little-endian, two bytes or four with an L suffix: 1, 2L, "ab" becomes 01 00 02 00 00 00
        // 61 62. Without the L just the low 16 bits are kept.
        for (int i = 0; i < (t.isLong ? 4 : 2); ++i) data.push_back(uint8_t(v >> (8 * i)));
      }
    } else {
      unknownStatement();
    }
    Add(typeId, typeName, name, lang, std::move(data), at);
  }

  void ParseCursor(const ResourceName& name, const Token& at) {
    uint16_t lang = language;
    ParseResourceOptions(&lang);
    Token fileTok = Peek();
    std::string file = ParseString("a cursor file name");
    std::vector<uint8_t> data = ReadNamedFile(fileTok, file);
    // Decoded as a check; the resource keeps the file's own bytes.
    CursorImage image;
    if (!DecodeCursor(data.data(), data.size(), &image)) {
      Fail(fileTok, "'" + file + "' is not a cursor file with one 1-bit image");
    }
    Add(kRtCursor, "", name, lang, std::move(data), at);
  }

  // Collects strings without making resources yet. Several tables may contribute to one bundle of
  // the same language, so the bundles have to wait until the script has ended.
  void ParseStringTable() {
    uint16_t lang = language;
    ParseResourceOptions(&lang);
    Token begin = ExpectBegin("STRINGTABLE");
    while (!AtBlockEnd(begin)) {
      Token idTok = Peek();
      auto id = uint16_t(ParseRanged(0, 0xFFFF, "string id"));
      TakeIf(",");
      std::string text = ParseString("the string's text");
      // emplace does not overwrite, so a repeated id is noticed even when it comes from another
      // table of the same language.
      if (!strings[lang].emplace(id, std::move(text)).second) {
        Fail(idTok, "string " + std::to_string(id) + " is defined twice");
      }
    }
  }

  // The platform keeps strings in bundles of 16; so do we.
  void FlushStrings() {
    for (const auto& [lang, table] : strings) {
      std::map<uint16_t, StringBundle> bundles;
      // Id 1000 is 62 * 16 + 8, so it goes to slot 8 of bundle 62, which the next loop names 63.
      // The added 1 keeps bundle 0 from getting the resource id 0.
      for (const auto& [id, text] : table) bundles[uint16_t(id >> 4)].strings[id & 15] = text;
      for (const auto& [bundle, b] : bundles) {
        ResourceName name;
        name.id = uint16_t(bundle + 1);
        Add(kRtString, "", name, lang, EncodeStringBundle(b), Token{});
      }
    }
  }

  void ParseDialog(const ResourceName& name, bool extended, const Token& at) {
    DialogTemplate d;
    d.extended = extended;
    uint16_t lang = language;
    ParseResourceOptions(&lang);
    d.x = ParseCoord();
    ExpectComma();
    d.y = ParseCoord();
    ExpectComma();
    d.cx = ParseCoord();
    ExpectComma();
    d.cy = ParseCoord();
    // The value is checked and dropped; the template gets no help id from here.
    if (extended && TakeIf(",")) ParseU32("help id");

    // The platform's defaults: a bordered popup with a system menu unless STYLE says otherwise.
    d.style = kWsPopup | kWsBorder | kWsSysMenu;
    bool hasCaption = false, hasFont = false;
    for (;;) {
      const Token& t = Peek();
      if (IsKeyword(t, "STYLE")) {
        Take();
        // STYLE replaces the defaults rather than adding to them, hence the base of 0.
        d.style = ParseStyle(0);
      } else if (IsKeyword(t, "EXSTYLE")) {
        Take();
        d.exStyle = ParseStyle(0);
      } else if (IsKeyword(t, "CAPTION")) {
        Take();
        d.caption = ParseString("the caption");
        hasCaption = true;
      } else if (IsKeyword(t, "FONT")) {
        Take();
        d.fontSize = uint16_t(ParseRanged(0, 0xFFFF, "font size"));
        ExpectComma();
        d.fontFace = ParseString("the font face");
        // Weight, italic and character set are read for DIALOGEX alone, and they may be left off
        // from the right.
        if (extended && TakeIf(",")) {
          d.fontWeight = uint16_t(ParseRanged(0, 0xFFFF, "font weight"));
          if (TakeIf(",")) {
            d.fontItalic = ParseRanged(0, 1, "font italic flag") == 1;
            if (TakeIf(",")) d.fontCharset = uint8_t(ParseRanged(0, 0xFF, "character set"));
          }
        }
        hasFont = true;
      } else if (IsKeyword(t, "MENU") || IsKeyword(t, "CLASS")) {
        // Read before Take, which destroys the token t refers to.
        bool menu = IsKeyword(t, "MENU");
        Take();
        Token v = Take();
        std::string s;
        if (v.kind == TokenKind::kNumber) {
          // A numeric id becomes text, 101 as "#101". A menu name goes to upper case to match the
          // form ParseNamedResource stores.
          s = "#" + std::to_string(v.value);
        } else if (v.kind == TokenKind::kString || v.kind == TokenKind::kIdentifier) {
          s = menu ? Upper(v.text) : v.text;
        } else {
          Fail(v, "expected a name, found " + Describe(v));
        }
        (menu ? d.menu : d.windowClass) = s;
      } else if (IsKeyword(t, "LANGUAGE")) {
        Take();
        lang = ParseLanguage();
      } else if (IsKeyword(t, "CHARACTERISTICS") || IsKeyword(t, "VERSION")) {
        Take();
        ParseU32("value");
      } else {
        break;
      }
    }
    // Added after the loop, so a STYLE that follows CAPTION or FONT cannot undo it: STYLE
    // 0x80000000 with both gives 0x80C00040.
    if (hasCaption) d.style |= kWsCaption;
    if (hasFont) d.style |= kDsSetFont;

    Token begin = ExpectBegin(extended ? "DIALOGEX" : "DIALOG");
    while (!AtBlockEnd(begin)) {
      Token t = Take();
      if (t.kind != TokenKind::kIdentifier) {
        Fail(t, "expected a control statement or END, found " + Describe(t));
      }
      std::string kw = Upper(t.text);
      DialogControl c;
      if (kw == "CONTROL") {
        ParseControl(&c, extended);
      } else {
        auto it = std::find_if(std::begin(kShortControls), std::end(kShortControls),
                               [&](const ShortControl& s) { return kw == s.keyword; });
        if (it == std::end(kShortControls)) Fail(t, "unknown statement '" + t.text + "' in DIALOG");
        ParseShortControl(*it, &c, extended);
      }
      // Tested before the push: 65535 controls are accepted, the next one is refused, and the
      // count still fits a u16.
      if (d.controls.size() == kMaxField) Fail(t, "too many controls");
      d.controls.push_back(std::move(c));
    }
    Add(kRtDialog, "", name, lang, EncodeDialog(d), at);
  }

  std::string ParseControlText() {
    // A bare number is kept as text with a '#', so 101 becomes "#101".
    if (Peek().kind == TokenKind::kNumber) return "#" + std::to_string(Take().value);
    return ParseString("the control's text");
  }

  void ParseRect(DialogControl* c, bool sizeOptional) {
    c->x = ParseCoord();
    ExpectComma();
    c->y = ParseCoord();
    // ICON may stop after x and y; cx and cy then keep their defaults. A comma here commits the
    // script to giving both sizes.
    if (sizeOptional && !Peek().Is(",")) return;
    if (sizeOptional) {
      Take();
    } else {
      ExpectComma();
    }
    c->cx = ParseCoord();
    ExpectComma();
    c->cy = ParseCoord();
  }

  // Reads the optional tail: style, extended style, help id, in that order. CONTROL gives its
  // style before the rectangle, so it passes false for hasStyle and the first comma leads to the
  // extended style.
  void ParseTrailingStyles(DialogControl* c, bool extended, bool hasStyle) {
    if (hasStyle && TakeIf(",")) {
      // Starting from the control's own style lets NOT remove a default: EDITTEXT has 0x50810000,
      // and NOT 0x00010000 leaves 0x50800000.
      c->style = ParseStyle(c->style);
    } else if (hasStyle) {
      return;
    }
    if (!TakeIf(",")) return;
    c->exStyle = ParseStyle(0);
    if (extended && TakeIf(",")) ParseU32("help id");
  }

  void ParseControl(DialogControl* c, bool extended) {
    c->text = ParseControlText();
    ExpectComma();
    c->id = int32_t(ParseU32("control id"));
    ExpectComma();
    Token cls = Take();
    if (cls.kind == TokenKind::kString) {
      c->className = cls.text;
    } else {
      // A bare name or an atom is turned into the table's spelling, so 0x81 and EDIT both give
      // Edit. A quoted class is taken as written.
      for (const auto& [atom, className] : kClassAtoms) {
        if ((cls.kind == TokenKind::kNumber && cls.value == atom) ||
            (cls.kind == TokenKind::kIdentifier && Upper(cls.text) == Upper(className))) {
          c->className = className;
        }
      }
      if (c->className.empty()) Fail(cls, "expected a window class, found " + Describe(cls));
    }
    ExpectComma();
    c->style = ParseStyle(kWsChild | kWsVisible);
    ExpectComma();
    ParseRect(c, false);
    ParseTrailingStyles(c, extended, false);
  }

  void ParseShortControl(const ShortControl& s, DialogControl* c, bool extended) {
    c->className = s.className;
    c->style = kWsChild | kWsVisible | s.style;
    if (s.hasText) {
      c->text = ParseControlText();
      ExpectComma();
    }
    c->id = int32_t(ParseU32("control id"));
    ExpectComma();
    ParseRect(c, s.sizeOptional);
    ParseTrailingStyles(c, extended, true);
  }

  void ParseMenu(const ResourceName& name, const Token& at) {
    uint16_t lang = language;
    ParseResourceOptions(&lang);
    MenuTemplate menu;
    ParseMenuItems(ExpectBegin("MENU"), 1, &menu.items);
    Add(kRtMenu, "", name, lang, EncodeMenu(menu), at);
  }

  // Commas between options are optional, but a comma must be followed by an option. Flags are
  // OR-ed, so order and repeats make no difference.
  uint16_t ParseMenuOptions() {
    static const std::pair<const char*, uint16_t> kOptions[] = {
        {"CHECKED", kMenuChecked},   {"GRAYED", kMenuGrayed},         {"HELP", kMenuHelp},
        {"INACTIVE", kMenuInactive}, {"MENUBARBREAK", kMenuBarBreak}, {"MENUBREAK", kMenuBreak}};
    uint16_t flags = 0;
    for (;;) {
      bool comma = TakeIf(",");
      const Token& t = Peek();
      auto it = std::find_if(std::begin(kOptions), std::end(kOptions),
                             [&](const auto& o) { return IsKeyword(t, o.first); });
      if (it == std::end(kOptions)) {
        if (comma) Fail(t, "expected a menu option, found " + Describe(t));
        return flags;
      }
      Take();
      flags |= it->second;
    }
  }

  // Recurses for each POPUP, with that popup's own BEGIN so that a missing END is reported at the
  // right block.
  void ParseMenuItems(const Token& begin, int depth, std::vector<MenuItem>* items) {
    while (!AtBlockEnd(begin)) {
      Token t = Take();
      MenuItem item;
      if (IsKeyword(t, "MENUITEM")) {
        if (IsKeyword(Peek(), "SEPARATOR")) {
          Take();
          item.flags = kMenuSeparator;
        } else {
          item.text = ParseString("the item's text");
          ExpectComma();
          item.id = uint32_t(ParseRanged(0, 0xFFFF, "menu item id"));
          item.flags = ParseMenuOptions();
        }
      } else if (IsKeyword(t, "POPUP")) {
        item.text = ParseString("the popup's text");
        item.flags = ParseMenuOptions() | kMenuPopup;
        // Checked before going deeper, which bounds both the recursion here and the depth the
        // encoder sees. At the top level depth is 1, so a popup's items are at 2.
        if (depth + 1 > kMaxMenuDepth) Fail(t, "menus nested too deeply");
        ParseMenuItems(ExpectBegin("POPUP"), depth + 1, &item.items);
      } else {
        Fail(t, "expected MENUITEM, POPUP or END, found " + Describe(t));
      }
      if (items->size() == kMaxField) Fail(t, "too many menu items");
      items->push_back(std::move(item));
    }
  }

  // Takes one to four parts; those left out keep the values already in parts, so 1, 2 sets the
  // first two.
  void ParseVersionQuad(uint16_t* parts) {
    parts[0] = uint16_t(ParseRanged(0, 0xFFFF, "version part"));
    for (int i = 1; i < 4 && TakeIf(","); ++i) {
      parts[i] = uint16_t(ParseRanged(0, 0xFFFF, "version part"));
    }
  }

  void ParseVersionInfo(const ResourceName& name, const Token& at) {
    VersionInfo v;
    uint16_t lang = language;
    ParseResourceOptions(&lang);
    // The fixed fields are optional and may come in any order, but they must stand before BEGIN.
    for (;;) {
      const Token& t = Peek();
      if (IsKeyword(t, "FILEVERSION")) {
        Take();
        ParseVersionQuad(v.fileVersion);
      } else if (IsKeyword(t, "PRODUCTVERSION")) {
        Take();
        ParseVersionQuad(v.productVersion);
      } else if (IsKeyword(t, "FILEFLAGSMASK")) {
        Take();
        v.fileFlagsMask = ParseU32("flags mask");
      } else if (IsKeyword(t, "FILEFLAGS")) {
        Take();
        v.fileFlags = ParseU32("flags");
      } else if (IsKeyword(t, "FILEOS")) {
        Take();
        v.fileOS = ParseU32("file OS");
      } else if (IsKeyword(t, "FILETYPE")) {
        Take();
        v.fileType = ParseU32("file type");
      } else if (IsKeyword(t, "FILESUBTYPE")) {
        Take();
        v.fileSubtype = ParseU32("file subtype");
      } else {
        break;
      }
    }
    Token begin = ExpectBegin("VERSIONINFO");
    while (!AtBlockEnd(begin)) {
      Token t = Take();
      if (!IsKeyword(t, "BLOCK")) {
        Fail(t, "expected BLOCK or END in VERSIONINFO, found " + Describe(t));
      }
      Token nameTok = Peek();
      std::string block = Upper(ParseString("the block's name"));
      if (block == "STRINGFILEINFO") {
        ParseStringFileInfo(&v);
      } else if (block == "VARFILEINFO") {
        ParseVarFileInfo(&v);
      } else {
        Fail(nameTok, "unknown version block \"" + nameTok.text + "\"");
      }
    }
    Add(kRtVersion, "", name, lang, EncodeVersionInfo(v), at);
  }

  // Reads tables of VALUE pairs, one BLOCK per language and code page. The key is stored as
  // written; its form is not interpreted here.
  void ParseStringFileInfo(VersionInfo* v) {
    Token begin = ExpectBegin("BLOCK \"StringFileInfo\"");
    while (!AtBlockEnd(begin)) {
      Token t = Take();
      if (!IsKeyword(t, "BLOCK")) Fail(t, "expected BLOCK or END, found " + Describe(t));
      VersionStringTable table;
      table.key = ParseString("the string table's language and code page");
      Token tableBegin = ExpectBegin("BLOCK \"" + table.key + "\"");
      while (!AtBlockEnd(tableBegin)) {
        Token valueTok = Take();
        if (!IsKeyword(valueTok, "VALUE")) {
          Fail(valueTok, "expected VALUE or END, found " + Describe(valueTok));
        }
        std::string key = ParseString("the value's name");
        std::string value;
        // The text may be missing; the value is then empty.
        if (TakeIf(",")) value = ParseString("the value's text");
        // Scripts traditionally end these texts with an explicit "\0"; the blob counts bytes.
        while (!value.empty() && value.back() == '\0') value.pop_back();
        if (table.values.size() == kMaxField) Fail(valueTok, "too many values");
        table.values.emplace_back(std::move(key), std::move(value));
      }
      if (v->stringTables.size() == kMaxField) Fail(t, "too many string tables");
      v->stringTables.push_back(std::move(table));
    }
  }

  // Each translation is a language and code page pair, and one VALUE may list several. A language
  // without its code page fails at ExpectComma.
  void ParseVarFileInfo(VersionInfo* v) {
    Token begin = ExpectBegin("BLOCK \"VarFileInfo\"");
    while (!AtBlockEnd(begin)) {
      Token t = Take();
      if (!IsKeyword(t, "VALUE")) Fail(t, "expected VALUE or END, found " + Describe(t));
      Token keyTok = Peek();
      if (Upper(ParseString("the value's name")) != "TRANSLATION") {
        Fail(keyTok, "unknown VarFileInfo value \"" + keyTok.text + "\"");
      }
      while (TakeIf(",")) {
        auto lang = uint16_t(ParseRanged(0, 0xFFFF, "language"));
        ExpectComma();
        auto codePage = uint16_t(ParseRanged(0, 0xFFFF, "code page"));
        if (v->translations.size() == kMaxField) Fail(t, "too many translations");
        v->translations.emplace_back(lang, codePage);
      }
    }
  }

  // Not owned; has to outlive the parser.
  Preprocessor& pp;
  // The token Peek has fetched and Take has not yet handed out; empty otherwise.
  std::optional<Token> look;
  uint16_t language = 0;  // LANGUAGE in effect; neutral until the script says
  std::vector<RcResource> resources;
  std::map<uint16_t, std::map<uint16_t, std::string>> strings;  // language -> id -> text
};

// open tells how the script is supplied. *error is set on failure alone, and exceptions other than
// RcFailure pass through to the caller.
template <typename Open>
bool Compile(const RcOptions& options, Open open, RcOutput* out, RcError* error) {
  try {
    // Built inside the try, because lexing a bad -D value already throws.
    Preprocessor pp(options);
    open(pp);
    Parser(pp).Run(out);
    return true;
  } catch (const RcFailure& f) {
    *error = f.error;
    return false;
  }
}

}  // namespace

bool CompileResourceScript(const std::string& path, const RcOptions& options, RcOutput* out,
                           RcError* error) {
  return Compile(
      options, [&](Preprocessor& pp) { pp.OpenFile(path); }, out, error);
}

// path need not exist: it names the text in errors, and its directory is searched first for quoted
// includes.
bool CompileResourceText(const std::string& text, const std::string& path, const RcOptions& options,
                         RcOutput* out, RcError* error) {
  return Compile(
      options, [&](Preprocessor& pp) { pp.OpenText(text, path); }, out, error);
}
