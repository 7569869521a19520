// The module's compiled resources (resources/Sarkel.rc through sarkel-rc), the lookups and
// decoders of host/resources.h, and the compiler's handling of good and bad scripts.
#include "resources/resource.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/resources.h"
#include "tools/rc/rc_parser.h"

// The table is built by the resource compiler and linked in under this C name, so the symbol has
// to match on both sides. The Module tests fetch entries from it through Table() and hand the raw
// bytes to the decoders. The ResourceCompiler tests leave it alone and check what the compiler
// produces at run time instead.
extern "C" const HostResourceTable kSarkelResources;

namespace {

// Win32 style bits as plain numbers: a wrong value behind a style name in the script or the
// compiler then fails the comparison instead of agreeing with itself.
constexpr uint32_t kWsPopup = 0x80000000, kWsChild = 0x40000000, kWsVisible = 0x10000000;
// kWsCaption is two bits, 0x00800000 and 0x00400000, and the first of them is kWsBorder. A check
// for a caption must therefore compare both bits, as a nonzero test would also accept a mere
// border.
constexpr uint32_t kWsCaption = 0x00C00000, kWsSysMenu = 0x00080000, kWsTabStop = 0x00010000;
constexpr uint32_t kWsBorder = 0x00800000, kWsVScroll = 0x00200000, kDsModalFrame = 0x80;
// Button types are numbers in the low four bits, not flags: kBsAutoRadioButton (9) and kBsGroupBox
// (7) both contain the bit of kBsDefPushButton (1). Mask with kBsTypeMask first, then compare for
// equality.
constexpr uint32_t kBsTypeMask = 0xF, kBsDefPushButton = 1, kBsAutoCheckBox = 3;
constexpr uint32_t kBsAutoRadioButton = 9, kBsGroupBox = 7, kSsRight = 2, kSsBlackFrame = 7;
constexpr uint16_t kEnglishUs = 0x0409;

const HostResourceTable* Table() { return &kSarkelResources; }

// Failures are recorded with EXPECT because gtest's ASSERT macros need a function returning void.
// When the entry is missing, the caller receives a default-constructed template and its own checks
// fail in turn.
DialogTemplate Dialog(int id) {
  DialogTemplate d;
  const ResourceEntry* e = FindResourceEntry(Table(), kRtDialog, id);
  EXPECT_NE(e, nullptr) << "dialog " << id;
  if (e) {
    EXPECT_TRUE(DecodeDialog(e->data, e->size, &d)) << "dialog " << id;
  }
  return d;
}

// The first match in template order wins. Labels share the id -1, so they need the text as well:
// in dialog 109 only "Curve Type" tells the group box from the four other -1 controls. The result
// points into d.controls and lasts only as long as d.
const DialogControl* Control(const DialogTemplate& d, int id, const char* text = nullptr) {
  for (const DialogControl& c : d.controls) {
    if (c.id == id && (!text || c.text == text)) return &c;
  }
  return nullptr;
}

// Template order is kept because Windows uses it as tab order and stacking order. Comparing the
// whole vector also catches an extra, missing or repeated control, which ExpectControls would let
// pass.
std::vector<int> ControlIds(const DialogTemplate& d) {
  std::vector<int> ids;
  for (const DialogControl& c : d.controls) ids.push_back(c.id);
  return ids;
}

// A control as the dialog tables give it; text null when only the id tells it apart.
struct ControlCase {
  int id;
  const char* text;
  const char* className;
  int x, y, cx, cy;
};

// Cases may cover a part of the dialog in any order. A control that isn't found ends this helper
// through ASSERT, so later cases go unchecked, but the calling test carries on.
void ExpectControls(const DialogTemplate& d, const std::vector<ControlCase>& cases) {
  for (const ControlCase& want : cases) {
    SCOPED_TRACE(testing::Message()
                 << "control " << want.id << " " << (want.text ? want.text : ""));
    const DialogControl* c = Control(d, want.id, want.text);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->className, want.className);
    EXPECT_EQ(c->x, want.x);
    EXPECT_EQ(c->y, want.y);
    EXPECT_EQ(c->cx, want.cx);
    EXPECT_EQ(c->cy, want.cy);
    // Other bits, such as the tab stop or the control's type, are masked out here and checked by
    // the individual tests where they matter.
    EXPECT_EQ(c->style & (kWsChild | kWsVisible), kWsChild | kWsVisible);
  }
}

// Sizes are in dialog units, which Windows scales by the dialog's font. The font checks thus
// belong to the size checks: the same cx and cy with another font would give a window of another
// size.
void ExpectModalPopup(const DialogTemplate& d, const char* caption, int cx, int cy) {
  EXPECT_EQ(d.caption, caption);
  EXPECT_EQ(d.cx, cx);
  EXPECT_EQ(d.cy, cy);
  EXPECT_EQ(d.fontSize, 8);
  EXPECT_EQ(d.fontFace, "MS Sans Serif");
  // Using the wanted bits as the mask demands that all four styles are present while tolerating
  // additional ones.
  uint32_t want = kDsModalFrame | kWsPopup | kWsCaption | kWsSysMenu;
  EXPECT_EQ(d.style & want, want);
}

// A file that can't be opened yields an empty string, the same as an empty file, so a caller that
// cares must check for existence separately. Binary mode keeps line ends as they are on disk.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// --- The string table -------------------------------------------------------------------------

TEST(ModuleStrings, LoadAsGivenAndNothingBeyond) {
  const struct {
    int id;
    const char* text;
  } kCases[] = {
      {IDS_LIB_DESCRIPTION, "Simple bones plugin"},
      {IDS_CATEGORY, "Varnel's Plugins"},
      {IDS_CLASS_NAME, "SarkelSys"},
      {IDS_PARAMETERS, "Parameters"},
      {IDS_PROPERTY_PAGE, "Sarkel Property Page"},
      {IDS_OBJECT_CLASS_NAME, "SarkelObj"},
      {7, ""},   // no such string
      {0, ""},   // shares string 1's bundle, and is empty
      {16, ""},  // a bundle that does not exist
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.id);
    char buf[256];
    // The returned length leaves out the terminator. A missing string and an empty one look alike:
    // both give 0 and an empty buffer.
    EXPECT_EQ(LoadStringFromTable(Table(), c.id, buf, sizeof buf), int(std::strlen(c.text)));
    EXPECT_STREQ(buf, c.text);
  }
  // Strings are stored in bundles of 16, and the entry is named by id / 16 + 1. Ids 0 to 15
  // therefore share entry 1, while id 16 would need an entry 2.
  EXPECT_NE(FindResourceEntry(Table(), kRtString, 1, kEnglishUs), nullptr);
}

// Capacity counts the terminator: 4 leaves room for "Sar" and its zero, and 1 leaves room for the
// zero alone. Ids outside 16 bits have to come back empty rather than wrap around; 70000 would
// otherwise turn into 70000 - 65536 = 4464.
TEST(ModuleStrings, CapacityCutsAndAlwaysTerminates) {
  const struct {
    int id;
    int capacity;
    int copied;
    const char* text;
  } kCases[] = {
      {IDS_CLASS_NAME, 4, 3, "Sar"},
      {IDS_CLASS_NAME, 10, 9, "SarkelSys"},  // exactly fits with its terminator
      {IDS_CLASS_NAME, 9, 8, "SarkelSy"},
      {IDS_CLASS_NAME, 1, 0, ""},
      {-1, 16, 0, ""},
      {70000, 16, 0, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.id << " into " << c.capacity);
    char buf[16];
    // Filling with 'x' makes sure that the zero found below was written by the call and wasn't
    // just left over on the stack.
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(LoadStringFromTable(Table(), c.id, buf, c.capacity), c.copied);
    EXPECT_STREQ(buf, c.text);
  }
  // With capacity 0 there is no room even for a terminator, so the buffer must stay as it was.
  char untouched[4] = "abc";
  EXPECT_EQ(LoadStringFromTable(Table(), IDS_CLASS_NAME, untouched, 0), 0);
  EXPECT_STREQ(untouched, "abc");
  EXPECT_EQ(LoadStringFromTable(Table(), IDS_CLASS_NAME, nullptr, 16), 0);
  // A null table counts as a string not found: the result is 0, yet the buffer, which still holds
  // "abc" up to here, is terminated because there is room for it.
  EXPECT_EQ(LoadStringFromTable(nullptr, IDS_CLASS_NAME, untouched, 4), 0);
  EXPECT_STREQ(untouched, "");
}

// --- Dialogs and the menu ---------------------------------------------------------------------

TEST(ModuleDialogs, RollupPanel101) {
  DialogTemplate d = Dialog(IDD_PANEL);
  EXPECT_EQ(d.cx, 108);
  EXPECT_EQ(d.cy, 202);
  // The mask names four styles but only two may be set. Popup and caption must be absent, since
  // this panel sits as a child inside the host's rollup page.
  EXPECT_EQ(d.style & (kWsChild | kWsVisible | kWsPopup | kWsCaption), kWsChild | kWsVisible);
  EXPECT_EQ(d.fontSize, 8);
  EXPECT_EQ(d.fontFace, "MS Sans Serif");
  EXPECT_EQ(ControlIds(d), (std::vector<int>{-1, 1001, 1003, 1004, 1005, 1007, 1008, 1016, 1496,
                                             1021, 1490, 1020, 1018, 1019, 1006, 1009, 1034}));
  ExpectControls(d, {
                        {-1, "Sarkel Plugin", "Static", 7, 7, 54, 8},
                        {1001, "About...", "Button", 7, 26, 41, 14},
                        {1004, "0 bones", "Static", 60, 47, 41, 8},
                        {1016, "Vertex weight:", "Static", 7, 122, 94, 8},
                        {1496, "", "SpinnerControl", 43, 133, 7, 10},
                        {1490, "", "CustEdit", 7, 133, 35, 10},
                        {1021, "Balance", "Button", 59, 133, 42, 10},
                        {1018, "<>", "Static", 12, 160, 89, 8},
                        {1019, "<>", "Static", 12, 169, 89, 8},
                        {1009, "Paste Pos", "Button", 60, 80, 41, 14},
                        {1034, "&Assign", "Button", 59, 100, 42, 10},
                    });
  // An automatic check box flips its own mark when clicked; with the plain type the dialog code
  // would have to do so.
  EXPECT_EQ(Control(d, 1021)->style & kBsTypeMask, kBsAutoCheckBox);
  EXPECT_EQ(Control(d, 1034)->style & kBsTypeMask, kBsAutoCheckBox);
}

TEST(ModuleDialogs, AboutBox102) {
  DialogTemplate d = Dialog(IDD_ABOUT);
  ExpectModalPopup(d, "About Sarkel Plugin", 248, 186);
  // Id 1 is IDOK in Win32, so the button labelled "Close" reports itself as OK. Being the default
  // push button as well, it also answers the Enter key.
  EXPECT_EQ(ControlIds(d), (std::vector<int>{1022, 1, 1037}));
  ExpectControls(d, {
                        {1022, "Static", "Static", 7, 171, 98, 8},
                        {1, "Close", "Button", 191, 165, 50, 14},
                        {1037, "", "RICHEDIT", 7, 7, 234, 152},
                    });
  EXPECT_EQ(Control(d, 1)->style & kBsTypeMask, kBsDefPushButton);
  constexpr uint32_t kRichEdit = 0x4 /*multi-line*/ | 0x800 /*read-only*/ | 0x80 /*auto h-scroll*/ |
                                 kWsVScroll | kWsBorder | kWsTabStop;
  EXPECT_EQ(Control(d, 1037)->style & kRichEdit, kRichEdit);
}

TEST(ModuleDialogs, BoneEditor103) {
  DialogTemplate d = Dialog(IDD_BONE_EDITOR);
  ExpectModalPopup(d, "Bone Editor", 293, 100);
  EXPECT_EQ(ControlIds(d), (std::vector<int>{1006, 1, 2, 1010, 1014, 1023}));
  ExpectControls(d, {
                        {1006, "", "SysListView32", 7, 7, 218, 86},
                        {1, "OK", "Button", 236, 7, 50, 14},
                        {2, "Cancel", "Button", 236, 24, 50, 14},
                        {1014, "&Reset Params", "Button", 236, 61, 50, 14},
                        {1023, "&Edit Curve", "Button", 236, 79, 50, 14},
                    });
  // The low 16 bits of a style belong to the window class. The same 0x4 means multi-line for the
  // text box of dialog 102 and single selection for this list, so these values can't be shared
  // between classes.
  constexpr uint32_t kListView = 0x1 /*report*/ | 0x4 /*single selection*/ |
                                 0x8 /*selection always shown*/ | 0x8000 /*no sort header*/ |
                                 kWsBorder | kWsTabStop;
  EXPECT_EQ(Control(d, 1006)->style & kListView, kListView);
  EXPECT_EQ(Control(d, 1)->style & kBsTypeMask, kBsDefPushButton);
}

TEST(ModuleDialogs, CurveEditor109) {
  DialogTemplate d = Dialog(IDD_CURVE_EDITOR);
  ExpectModalPopup(d, "Edit Bone Curve", 251, 186);
  EXPECT_EQ(ControlIds(d),
            (std::vector<int>{1,    2,    1026, 1027, 1028, 1029, 1030, -1,   1031, 1032, -1,
                              1034, 1035, -1,   1036, 1037, -1,   1038, 1039, -1,   1024, 1025}));
  ExpectControls(d, {
                        {1026, "", "Static", 39, 7, 148, 93},
                        {1027, "Y max", "Static", 7, 7, 20, 8},
                        {1030, "X max", "Static", 169, 107, 20, 8},
                        {-1, "X max:", "Static", 7, 141, 22, 8},
                        {1031, "", "CustEdit", 39, 129, 35, 10},
                        {1039, "", "SpinnerControl", 75, 165, 7, 10},
                        {-1, "Curve Type", "Button", 102, 126, 85, 49},
                        {1024, "&Linear", "Button", 109, 141, 50, 10},
                        {1025, "&Smooth", "Button", 109, 153, 50, 10},
                    });
  // Static controls keep their type in the low five bits, one more than buttons do, hence 0x1F
  // here instead of kBsTypeMask.
  EXPECT_EQ(Control(d, 1026)->style & 0x1F, kSsBlackFrame);
  EXPECT_EQ(Control(d, 1030)->style & 0x1F, kSsRight);
  EXPECT_EQ(Control(d, -1, "Curve Type")->style & kBsTypeMask, kBsGroupBox);
  EXPECT_EQ(Control(d, 1025)->style & kBsTypeMask, kBsAutoRadioButton);
}

TEST(ModuleMenus, ShowBoneMenu108HoldsNoneAndASeparator) {
  const ResourceEntry* e = FindResourceEntry(Table(), kRtMenu, IDR_SHOW_BONE_MENU);
  ASSERT_NE(e, nullptr);
  MenuTemplate m;
  ASSERT_TRUE(DecodeMenu(e->data, e->size, &m));
  ASSERT_EQ(m.items.size(), 1u);
  EXPECT_TRUE(m.items[0].flags & kMenuPopup);
  // The top level holds a single popup because a shortcut menu shows the contents of a submenu,
  // not the menu bar itself. The entries to check are therefore one level down.
  const std::vector<MenuItem>& items = m.items[0].items;
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].text, "None");
  EXPECT_EQ(items[0].id, 40001u);
  EXPECT_EQ(items[0].flags, 0);
  EXPECT_EQ(items[1].flags, kMenuSeparator);
}

// --- Cursors, the About text, the version block ----------------------------------------------

TEST(ModuleCursors, BlackWordsOnTransparencyWithTheirHotSpots) {
  const struct {
    int id;
    int hotX, hotY;
  } kCases[] = {{110, 15, 15}, {111, 15, 15}, {112, 0, 0}, {113, 15, 15}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.id);
    const ResourceEntry* e = FindResourceEntry(Table(), kRtCursor, c.id);
    ASSERT_NE(e, nullptr);
    CursorImage image;
    ASSERT_TRUE(DecodeCursor(e->data, e->size, &image));
    EXPECT_EQ(image.width, 32);
    EXPECT_EQ(image.height, 32);
    EXPECT_EQ(image.hotX, c.hotX);
    EXPECT_EQ(image.hotY, c.hotY);
    // Each comparison adds 0 or 1. Pixels that are neither black nor transparent go to the second
    // count, which must stay at zero, so white or screen-inverting pixels make the test fail.
    int black = 0, other = 0;
    for (uint8_t p : image.pixels) {
      black += p == kCursorBlack;
      other += p != kCursorBlack && p != kCursorTransparent;
    }
    EXPECT_GT(black, 30);  // a word's worth of letters
    EXPECT_EQ(other, 0);
    // This is the bottom right corner, outside the lettering. It has to be background.
    EXPECT_EQ(image.At(31, 31), kCursorTransparent);
  }
  // "remv" is cut by the left edge: its first letter touches column 0.
  const ResourceEntry* remove = FindResourceEntry(Table(), kRtCursor, 112);
  // No null check is needed for the entry: the loop above has already asserted that cursor 112
  // exists and would have left the test otherwise.
  CursorImage image;
  ASSERT_TRUE(DecodeCursor(remove->data, remove->size, &image));
  bool edge = false;
  // One black pixel in any row of column 0 is enough.
  for (int y = 0; y < image.height; ++y) edge |= image.At(0, y) == kCursorBlack;
  EXPECT_TRUE(edge);
}

TEST(ModuleAboutText, FoundByNameWithoutRegardToCase) {
  // With no language given, the entry is found whatever its own language. The names are stored in
  // capitals, so a lookup has to ignore the case of what it is given.
  const ResourceEntry* e = FindResourceEntry(Table(), "RTF", "AboutText");
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->nameText, "ABOUTTEXT");
  // 1033 is 0x0409, the same number as kEnglishUs.
  EXPECT_EQ(e->language, 1033);
  for (auto [type, name] : {std::pair{"rtf", "abouttext"}, {"Rtf", "ABOUTTEXT"}}) {
    // The comparison is between pointers: the differently spelled names must lead to the very same
    // entry.
    EXPECT_EQ(FindResourceEntry(Table(), type, name), e) << type << " " << name;
  }
  // An explicit language has to match exactly. Asking for 0x0407 must not fall back to the 0x0409
  // entry.
  EXPECT_EQ(FindResourceEntry(Table(), "RTF", "AboutText", 0x0407), nullptr);
  EXPECT_EQ(FindResourceEntry(Table(), "TXT", "AboutText"), nullptr);

  std::string rtf(reinterpret_cast<const char*>(e->data), e->size);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test that
  // doesn't scan the rest of the text.
  EXPECT_EQ(rtf.rfind("{\\rtf1\\ansi\\ansicpg1252", 0), 0u);
  for (const char* part : {"Times New Roman", "Tahoma", "{\\colortbl", "{\\info", "\\b ", "\\i "}) {
    EXPECT_NE(rtf.find(part), std::string::npos) << part;
  }
  // Well formed: the first group closes at the very end.
  int depth = 0;
  // Stays npos until the brace depth returns to zero. For "{a{b}}" the depth runs 1, 2, 1, 0 and
  // closed becomes 5, the index of the last brace.
  size_t closed = std::string::npos;
  for (size_t i = 0; i < rtf.size() && closed == std::string::npos; ++i) {
    if (rtf[i] == '\\')
      ++i;  // \{ and \} are text
    else if (rtf[i] == '{')
      ++depth;
    else if (rtf[i] == '}' && --depth == 0)
      closed = i;
  }
  // Only line ends may follow the outer group. If that group never closed, npos + 1 wraps to 0,
  // the search stops at the opening brace and the check fails, so the unclosed case needs no test
  // of its own.
  EXPECT_EQ(rtf.find_first_not_of("\r\n", closed + 1), std::string::npos);
}

TEST(ModuleLookups, NumbersAsTextsAndAsPointers) {
  const ResourceEntry* dialog = FindResourceEntry(Table(), kRtDialog, IDD_ABOUT);
  ASSERT_NE(dialog, nullptr);
  // Windows lets a number be written as text after '#', or be passed as a pointer whose value is
  // the number itself. All these forms must reach the same entry as the plain integers 5 and 102.
  EXPECT_EQ(FindResourceEntry(Table(), "#5", "#102"), dialog);
  EXPECT_EQ(FindResourceEntry(Table(), ResourceId::FromPointer(reinterpret_cast<const char*>(5)),
                              ResourceId::FromPointer(reinterpret_cast<const char*>(102))),
            dialog);
  // IDD_ABOUT is a preprocessor name that turns into 102 before the dialog is stored, so no entry
  // carries it as a text.
  EXPECT_EQ(FindResourceEntry(Table(), kRtDialog, "IDD_ABOUT"), nullptr);
  EXPECT_EQ(FindResourceEntry(Table(), kRtDialog, 104), nullptr);
  EXPECT_EQ(FindResourceEntry(nullptr, kRtDialog, IDD_ABOUT), nullptr);
}

TEST(ModuleVersion, TextsAndNumbers) {
  const ResourceEntry* e = FindResourceEntry(Table(), kRtVersion, 1);
  ASSERT_NE(e, nullptr);
  VersionInfo v;
  ASSERT_TRUE(DecodeVersionInfo(e->data, e->size, &v));
  // The arrays arrive as pointers; copying four elements into a vector compares them by value and
  // prints them all on failure.
  for (const uint16_t* version : {v.fileVersion, v.productVersion}) {
    EXPECT_EQ(std::vector<uint16_t>(version, version + 4), (std::vector<uint16_t>{1, 0, 0, 1}));
  }
  EXPECT_EQ(v.fileType, 2u);  // a DLL
  EXPECT_EQ(v.fileOS, 4u);    // for 32-bit Windows
  const struct {
    const char* key;
    const char* value;
  } kCases[] = {
      {"FileDescription", "Sarkel Animation Plugin"},
      {"InternalName", "Sarkel"},
      {"OriginalFilename", "Sarkel.dlm"},
      {"ProductName", "Sarkel"},
      {"FileVersion", "1, 0, 0, 1"},
      {"ProductVersion", "1, 0, 0, 1"},
      {"Comments", "Skeletal deformation modifier"},
      {"LegalCopyright", "Copyright (C) 1998-2026 the Sarkel developers"},
  };
  for (const auto& c : kCases) {
    const std::string* value = v.FindString(c.key);
    ASSERT_NE(value, nullptr) << c.key;
    EXPECT_EQ(*value, c.value) << c.key;
  }
  // A key that isn't there gives null, which keeps it apart from a key with an empty value.
  EXPECT_EQ(v.FindString("PrivateBuild"), nullptr);
  // Each pair is a language and a code page: US English with Windows code page 1252.
  EXPECT_EQ(v.translations, (std::vector<std::pair<uint16_t, uint16_t>>{{0x0409, 1252}}));
}

// --- Damaged blobs ----------------------------------------------------------------------------

bool DecodeAny(const ResourceEntry& e, const uint8_t* data, size_t size) {
  // A type given by name maps to 0, which none of the cases use, and so ends up in the default
  // branch.
  switch (e.typeName ? 0 : e.typeId) {
    case kRtString: {
      StringBundle b;
      return DecodeStringBundle(data, size, &b);
    }
    case kRtDialog: {
      DialogTemplate d;
      return DecodeDialog(data, size, &d);
    }
    case kRtMenu: {
      MenuTemplate m;
      return DecodeMenu(data, size, &m);
    }
    case kRtVersion: {
      VersionInfo v;
      return DecodeVersionInfo(data, size, &v);
    }
    case kRtCursor: {
      CursorImage c;
      return DecodeCursor(data, size, &c);
    }
    default:
      return true;  // raw bytes: nothing to decode
  }
}

TEST(ResourceDecoders, RefuseEveryTruncationAndTrailingBytes) {
  int decoded = 0;
  for (uint32_t i = 0; i < Table()->count; ++i) {
    const ResourceEntry& e = Table()->entries[i];
    // For these entries DecodeAny accepts everything, so the refusals expected below could not
    // occur.
    if (e.typeName) continue;
    SCOPED_TRACE(testing::Message() << "type " << e.typeId << " name " << e.nameId);
    // The intact blob has to decode first. Without that, a decoder that refuses all input would
    // pass the truncation checks.
    ASSERT_TRUE(DecodeAny(e, e.data, e.size));
    // Copies, so that a decoder reading past the end shows under the sanitizers.
    for (size_t n = 0; n < e.size; ++n) {
      std::vector<uint8_t> prefix(e.data, e.data + n);
      EXPECT_FALSE(DecodeAny(e, prefix.data(), prefix.size())) << "length " << n;
    }
    // The extra byte is a zero, which could easily be taken for padding. It must be refused all
    // the same.
    std::vector<uint8_t> longer(e.data, e.data + e.size);
    longer.push_back(0);
    EXPECT_FALSE(DecodeAny(e, longer.data(), longer.size()));
    ++decoded;
  }
  // An empty table would skip the loop and check nothing. The sum 4 + 1 + 4 + 1 + 1 = 11 is a
  // lower bound, so adding resources doesn't break the test.
  EXPECT_GE(decoded, 11);  // 4 cursors, the menu, 4 dialogs, one string bundle, the version
}

TEST(ResourceDecoders, RefuseCountsTheBytesCannotHold) {
  // A dialog header with no texts and a control count of 65535 but no controls.
  std::vector<uint8_t> dialog(1 + 4 + 4 + 8 + 2 + 2 + 2 + 2 + 2 + 1 + 1 + 2, 0);
  // These two bytes follow 31 zero bytes and form the count. Both being 0xFF, it reads as 65535 in
  // either byte order.
  dialog.push_back(0xFF);
  dialog.push_back(0xFF);
  DialogTemplate d;
  EXPECT_FALSE(DecodeDialog(dialog.data(), dialog.size(), &d));
  // A decoder that sized the vector from the count before looking at the remaining bytes would
  // leave 65535 controls behind.
  EXPECT_TRUE(d.controls.empty());

  // Popups nested one level deeper than decoders follow.
  std::vector<uint8_t> menu;
  // The <= makes kMaxMenuDepth + 1 levels, one too many. Each adds ten bytes: a count of 1, the
  // popup flag and zeros for the rest.
  for (int level = 0; level <= kMaxMenuDepth; ++level) {
    menu.insert(menu.end(), {1, 0, kMenuPopup, 0, 0, 0, 0, 0, 0, 0});
  }
  // The innermost popup gets an item count of zero, so the data is complete and the depth is left
  // as the reason to refuse it.
  menu.insert(menu.end(), {0, 0});
  MenuTemplate m;
  EXPECT_FALSE(DecodeMenu(menu.data(), menu.size(), &m));
  EXPECT_FALSE(DecodeDialog(nullptr, 0, &d));
}

// --- The compiler -----------------------------------------------------------------------------

RcOutput CompileText(const std::string& text) {
  RcOutput out;
  RcError error;
  EXPECT_TRUE(CompileResourceText(text, "inline.rc", RcOptions{}, &out, &error))
      << error.ToString();
  return out;
}

// Both the type and the name must be numeric; a resource with a text for either is passed over
// even if its number matches. The result points into out, so the caller has to keep that object
// alive.
const RcResource* FindIn(const RcOutput& out, uint16_t type, uint16_t name) {
  for (const RcResource& r : out.resources) {
    if (r.typeName.empty() && r.typeId == type && r.nameText.empty() && r.nameId == name) return &r;
  }
  return nullptr;
}

TEST(ResourceCompiler, StringsEscapesAndPreprocessing) {
  // BASE is 16, so #ifdef picks PICKED = 2, and BASE > 15 defines VIA_IF = 4 although NOPE is
  // undefined. GREETING is replaced after #undef, so string 5 must use "hello". The last entry's
  // id is (3 * 4) | 1 = 13, and its text follows without a comma.
  RcOutput out = CompileText(R"(
#define GREETING "hi"
#define BASE 0x10
#ifdef BASE
#define PICKED 2
#else
#define PICKED 3
#endif
#if defined(NOPE) || BASE > 15
#define VIA_IF 4
#endif
#undef GREETING
#define GREETING "hello"
LANGUAGE LANG_ENGLISH, SUBLANG_ENGLISH_US /* a comment
   over lines */
STRINGTABLE
BEGIN
    1, "tab\there\n"  // a comment
    PICKED "say ""hi"""
    VIA_IF L"\x41\102\\\0end"
    5 GREETING " there"
    BASE + 1, "hex and sum"
    (3 * 4) | 1 "expression"
END
)");
  const RcResource* bundle0 = FindIn(out, kRtString, 1);
  // BASE + 1 is 17, and 17 / 16 + 1 = 2 puts that string into the second bundle, at slot 17 % 16 =
  // 1.
  const RcResource* bundle1 = FindIn(out, kRtString, 2);
  ASSERT_NE(bundle0, nullptr);
  ASSERT_NE(bundle1, nullptr);
  EXPECT_EQ(bundle0->language, kEnglishUs);
  StringBundle b0, b1;
  ASSERT_TRUE(DecodeStringBundle(bundle0->data.data(), bundle0->data.size(), &b0));
  ASSERT_TRUE(DecodeStringBundle(bundle1->data.data(), bundle1->data.size(), &b1));
  EXPECT_EQ(b0.strings[1], "tab\there\n");
  EXPECT_EQ(b0.strings[2], "say \"hi\"");
  // \x41 is 'A' and octal \102 is 66, 'B'. With the backslash, the zero and "end" that makes 7
  // characters; the explicit length is needed because the constructor would otherwise stop at the
  // embedded zero.
  EXPECT_EQ(b0.strings[4], std::string("AB\\\0end", 7));
  EXPECT_EQ(b0.strings[5], "hello there");
  EXPECT_EQ(b0.strings[13], "expression");
  // Id 3 isn't defined, though its neighbours are. The slot has to exist and be empty, or later
  // strings would shift down.
  EXPECT_EQ(b0.strings[3], "");
  EXPECT_EQ(b1.strings[1], "hex and sum");
}

TEST(ResourceCompiler, ShortControlsTakeTheirDefaultStyles) {
  RcOutput out = CompileText(R"(
7 DIALOGEX 0, 0, (10 + 2) * 3, -4 + 10
STYLE WS_POPUP | WS_CAPTION
EXSTYLE WS_EX_TOOLWINDOW
CAPTION "Title"
FONT 9, "Tahoma", 700, 1, 0
BEGIN
    PUSHBUTTON "a", 10, 0, 0, 1, 1
    PUSHBUTTON "b", 11, 0, 0, 1, 1, NOT WS_TABSTOP | BS_NOTIFY
    EDITTEXT 12, 0, 0, 1, 1, ES_READONLY | NOT WS_BORDER
    CONTROL "d", 13, BUTTON, BS_AUTOCHECKBOX | NOT WS_VISIBLE, 0, 0, 1, 1, WS_EX_CLIENTEDGE
    LTEXT "e", -1, 0, 0, 1, 1
END
)");
  const RcResource* r = FindIn(out, kRtDialog, 7);
  ASSERT_NE(r, nullptr);
  DialogTemplate d;
  ASSERT_TRUE(DecodeDialog(r->data.data(), r->data.size(), &d));
  EXPECT_TRUE(d.extended);
  // The size comes from expressions in the script: (10 + 2) * 3 = 36 and -4 + 10 = 6.
  EXPECT_EQ(d.cx, 36);
  EXPECT_EQ(d.cy, 6);
  // Compared whole, not through a mask. The 0x40 isn't named in the STYLE line; it has to be added
  // because of the FONT statement.
  EXPECT_EQ(d.style, kWsPopup | kWsCaption | 0x40 /*set font*/);
  EXPECT_EQ(d.exStyle, 0x80u);
  EXPECT_EQ(d.fontSize, 9);
  EXPECT_EQ(d.fontWeight, 700);
  EXPECT_TRUE(d.fontItalic);
  // Named statements start from a default style and NOT removes a single bit of it: control 11
  // loses the tab stop yet still gains 0x4000, and control 12 loses its border but keeps the tab
  // stop. The generic CONTROL starts with child and visible alone, so control 13 has no tab stop
  // and, after NOT WS_VISIBLE, is left with child and its type.
  const struct {
    int id;
    const char* className;
    uint32_t style;
    uint32_t exStyle;
  } kCases[] = {
      {10, "Button", kWsChild | kWsVisible | kWsTabStop, 0},
      {11, "Button", kWsChild | kWsVisible | 0x4000, 0},
      {12, "Edit", kWsChild | kWsVisible | kWsTabStop | 0x800, 0},
      {13, "Button", kWsChild | kBsAutoCheckBox, 0x200},
      {-1, "Static", kWsChild | kWsVisible | 0x00020000 /*group*/, 0},
  };
  // Asserted, since the loop uses one index for both lists.
  ASSERT_EQ(d.controls.size(), std::size(kCases));
  for (size_t i = 0; i < std::size(kCases); ++i) {
    SCOPED_TRACE(kCases[i].id);
    EXPECT_EQ(d.controls[i].id, kCases[i].id);
    EXPECT_EQ(d.controls[i].className, kCases[i].className);
    EXPECT_EQ(d.controls[i].style, kCases[i].style);
    EXPECT_EQ(d.controls[i].exStyle, kCases[i].exStyle);
  }
}

TEST(ResourceCompiler, MenusNestWithOptions) {
  RcOutput out = CompileText(R"(
9 MENU
BEGIN
    POPUP "&File"
    BEGIN
        MENUITEM "&Open", 100, CHECKED, GRAYED
        POPUP "Recent", INACTIVE
        BEGIN
            MENUITEM "one", 101
        END
    END
    MENUITEM "Help", 102 HELP
END
)");
  const RcResource* r = FindIn(out, kRtMenu, 9);
  ASSERT_NE(r, nullptr);
  MenuTemplate m;
  ASSERT_TRUE(DecodeMenu(r->data.data(), r->data.size(), &m));
  ASSERT_EQ(m.items.size(), 2u);
  ASSERT_EQ(m.items[0].items.size(), 2u);
  // Options may follow one another with commas, or stand without one as in "102 HELP", and are
  // combined into one set of flags.
  EXPECT_EQ(m.items[0].items[0].flags, kMenuChecked | kMenuGrayed);
  EXPECT_EQ(m.items[0].items[1].flags, kMenuPopup | kMenuInactive);
  // The size of this inner list hasn't been asserted, so at() is used: an empty list throws and
  // fails the test instead of being read out of bounds.
  EXPECT_EQ(m.items[0].items[1].items.at(0).id, 101u);
  EXPECT_EQ(m.items[1].flags, kMenuHelp);
  EXPECT_EQ(m.items[1].id, 102u);
}

TEST(ResourceCompiler, RefusesBadScriptsWithFileAndLine) {
  const struct {
    const char* script;
    const char* file;  // where the fault is reported
    // Lines count from 1 in the file that holds the fault. For a fault inside an included header
    // that means the header's own name and line, not those of the #include.
    int line;
    const char* reason;
  } kCases[] = {
      {"bad_unterminated_string.rc", "bad_unterminated_string.rc", 4, "not terminated"},
      {"bad_unknown_statement.rc", "bad_unknown_statement.rc", 3,
       "unknown statement 'STRINGTABEL'"},
      {"bad_unknown_control.rc", "bad_unknown_control.rc", 5, "unknown statement 'PUSHBUTON'"},
      {"bad_missing_end.rc", "bad_missing_end.rc", 3, "missing END"},
      {"bad_number.rc", "bad_number.rc", 3, "bad number '0x1G'"},
      {"bad_unknown_name.rc", "bad_unknown_name.rc", 2, "unknown name 'WS_VISIBEL'"},
      {"bad_include.rc", "bad_include.rc", 2, "cannot open include file 'no_such_resource.h'"},
      {"bad_cursor.rc", "bad_cursor.rc", 2, "not a cursor file"},
      {"bad_duplicate_string.rc", "bad_duplicate_string.rc", 9, "defined twice"},
      {"bad_in_header.rc", "bad_header.h", 4, "bad number '12ab'"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.script);
    RcOutput out;
    RcError error;
    ASSERT_FALSE(CompileResourceScript(std::string(SARKEL_TEST_DATA) + "/" + c.script, RcOptions{},
                                       &out, &error));
    // Only the last path component is compared, because the reported path depends on where the
    // test data lies.
    EXPECT_EQ(std::filesystem::path(error.file).filename(), c.file);
    EXPECT_EQ(error.line, c.line) << error.ToString();
    EXPECT_NE(error.message.find(c.reason), std::string::npos) << error.ToString();
  }
}

TEST(ResourceCompiler, ToolReportsFaultsOnStderrAndLeavesNoOutput) {
  namespace fs = std::filesystem;
  fs::path dir = fs::path(testing::TempDir()) / "sarkel_rc_test";
  fs::create_directories(dir);
  fs::path output = dir / "table.cpp", errors = dir / "stderr.txt";
  auto run = [&](const std::string& script) {
    // The shell's 2> truncates the error file on each run, so it holds the messages of the latest
    // run only.
    std::string command = std::string(SARKEL_RC) + " --symbol kTable -o " + output.string() + " " +
                          script + " 2>" + errors.string();
    return std::system(command.c_str());
  };

  // A stale output from an earlier run must not survive a failed one.
  std::ofstream(output) << "stale";
  std::string bad = std::string(SARKEL_TEST_DATA) + "/bad_number.rc";
  // What std::system returns for a failed command differs between platforms, so only zero against
  // nonzero is tested.
  EXPECT_NE(run(bad), 0);
  // Compared in full: the script's path as given, the line, the reason and a single line end, with
  // nothing else on the stream.
  EXPECT_EQ(ReadFile(errors.string()), bad + ":3: bad number '0x1G'\n");
  EXPECT_FALSE(fs::exists(output));

  std::string good = (dir / "good.rc").string();
  std::ofstream(good) << "STRINGTABLE BEGIN 1 \"one\" END\n";
  EXPECT_EQ(run(good), 0);
  EXPECT_EQ(ReadFile(errors.string()), "");
  // The name comes from --symbol. The count is 1 because the script's single string fills a single
  // bundle, which makes one entry.
  EXPECT_NE(ReadFile(output.string()).find("const HostResourceTable kTable = {kEntries, 1};"),
            std::string::npos);
  // Both runs used this directory, so a temporary file left behind by either the failed or the
  // successful one would turn up here.
  for (const auto& entry : fs::directory_iterator(dir)) {
    EXPECT_EQ(entry.path().string().find(".tmp."), std::string::npos) << entry.path();
  }
}

}  // namespace
