/*
 * Carries the screen between the stage and the page as JSON, in both directions. Outward,
 * ScreenJson builds the whole snapshot, going through WindowJson for each window and from there to
 * DisplayListJson and DrawOpJson for what was drawn in it. Inward, ParseInputEvent turns one JSON
 * object into an InputEvent and stops at the first field that does not fit. Window handles link
 * the two: Handle writes them as decimal text, and ParseInputEvent reads the same text back. No
 * state is kept between calls.
 */
#include "stage/serve/screen_api.h"

#include <cfloat>

#include "stage/serve/json_args.h"

using nlohmann::json;

namespace {

// Text because a handle has 64 bits and a JavaScript number is exact only up to 2^53. Zero becomes
// "", which ParseInputEvent refuses as a window.
std::string Handle(uint64_t h) { return h == 0 ? "" : std::to_string(h); }

json Rect(const RECT& r) {
  return {{"x", r.left}, {"y", r.top}, {"w", r.right - r.left}, {"h", r.bottom - r.top}};
}

// 0x00BBGGRR as CSS wants it.
std::string Color(COLORREF c) {
  char s[8];
  // Red sits in the low byte: 0x00FF8040 gives 40, 80, ff and so "#4080ff". That is seven
  // characters and the NUL, just what s holds.
  std::snprintf(s, sizeof s, "#%02x%02x%02x", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
  return s;
}

// Lines and polylines carry points, pen and rop2; the other kinds carry a rectangle and a brush,
// so a reader must look at op before it picks its keys.
json DrawOpJson(const DrawOp& op) {
  json j = {{"op", DrawOpKindName(op.kind)}, {"clip", Rect(op.clip)}};
  if (op.kind == DrawOpKind::kLine || op.kind == DrawOpKind::kPolyline) {
    json pts = json::array();
    for (const POINT& p : op.points) pts.push_back({p.x, p.y});
    j["points"] = pts;
    j["pen"] = {{"style", op.pen.style},
                {"width", op.pen.width},
                {"color", Color(op.pen.color)},
                {"dash", PenDashPattern(op.pen.style)}};
    j["rop2"] = op.rop2;
  } else {
    j["rect"] = Rect(op.rect);
    j["brushNull"] = op.brushNull;
    j["brush"] = Color(op.brushColor);
    if (op.kind == DrawOpKind::kPatBlt) j["rop"] = op.rop;
  }
  return j;
}

json MenuItems(const std::vector<MenuItemInfo>& items) {
  json a = json::array();
  for (const MenuItemInfo& m : items) {
    json j = {{"id", m.id},           {"text", m.text},     {"separator", m.separator},
              {"checked", m.checked}, {"grayed", m.grayed}, {"popup", m.popup}};
    if (m.popup) j["items"] = MenuItems(m.items);
    a.push_back(j);
  }
  return a;
}

json WindowJson(const WindowInfo& w) {
  json j = {{"handle", Handle(w.handle)},
            {"parent", Handle(w.parent)},
            {"owner", Handle(w.owner)},
            {"kind", WindowKindName(w.kind)},
            {"className", w.className},
            {"id", w.id},
            {"text", w.text},
            {"rect", Rect(w.rect)},
            {"client", Rect(w.client)},
            {"style", w.style},
            {"exStyle", w.exStyle},
            {"enabled", w.enabled},
            {"focused", w.focused},
            {"checked", w.checked},
            {"pushed", w.pushed},
            {"isDefault", w.isDefault},
            {"textAlign", w.textAlign}};
  // From here to the message box, a part is added only when the window has it; a missing key means
  // there is no such part.
  if (w.listView) {
    json cols = json::array(), rows = json::array();
    for (const ListViewColumn& c : w.listView->columns) {
      cols.push_back({{"text", c.text}, {"width", c.width}, {"format", c.format}});
    }
    for (const ListViewRow& r : w.listView->rows) {
      rows.push_back({{"cells", r.cells}, {"selected", r.selected}, {"focused", r.focused}});
    }
    j["listView"] = {{"columns", cols},
                     {"rows", rows},
                     {"singleSelect", w.listView->singleSelect},
                     {"headerHeight", w.listView->headerHeight},
                     {"rowHeight", w.listView->rowHeight}};
  }
  if (w.spinner) {
    const SpinnerInfo& s = *w.spinner;
    // Time counts as an integer type here along with the two int types.
    bool integer = s.type == EDITTYPE_INT || s.type == EDITTYPE_POS_INT || s.type == EDITTYPE_TIME;
    j["spinner"] = {{"value", s.value},
                    {"min", s.min},
                    {"max", s.max},
                    {"scale", s.scale},
                    {"integer", integer},
                    {"type", static_cast<int>(s.type)},
                    {"indeterminate", s.indeterminate},
                    {"dragging", s.dragging},
                    {"edit", Handle(s.edit)}};
  }
  if (w.edit) j["edit"] = {{"readOnly", w.edit->readOnly}, {"spinner", Handle(w.edit->spinner)}};
  if (w.richEdit) {
    j["richEdit"] = {{"content", w.richEdit->content},
                     {"rtf", w.richEdit->rtf},
                     {"readOnly", w.richEdit->readOnly}};
  }
  if (w.messageBox) {
    json buttons = json::array();
    for (const MessageBoxButtonInfo& b : w.messageBox->buttons) {
      buttons.push_back({{"id", b.id}, {"text", b.text}});
    }
    j["messageBox"] = {{"caption", w.messageBox->caption},
                       {"text", w.messageBox->text},
                       {"icon", MessageBoxIconName(w.messageBox->icon)},
                       {"buttons", buttons}};
  }
  j["displayList"] = DisplayListJson(w.displayList);
  j["displayListTruncated"] = w.displayListTruncated;
  return j;
}

// With required false, a missing key returns true and leaves out as it was, so the caller's
// starting value is the default. A key that is there is checked in full either way, and null is
// refused.
bool ReadInt(const json& j, const char* key, int lo, int hi, int& out, std::string& error,
             bool required = true) {
  auto it = j.find(key);
  if (it == j.end()) {
    if (required) error = std::string("\"") + key + "\" is missing";
    return !required;
  }
  int64_t v = 0;
  if (!json_args::IntIn(*it, lo, hi, v)) {
    error = std::string("\"") + key + "\" must be an integer from " + std::to_string(lo) + " to " +
            std::to_string(hi);
    return false;
  }
  out = static_cast<int>(v);
  return true;
}

bool ReadBool(const json& j, const char* key, bool& out, std::string& error) {
  auto it = j.find(key);
  if (it == j.end()) return true;
  if (!it->is_boolean()) {
    error = std::string("\"") + key + "\" must be true or false";
    return false;
  }
  out = it->get<bool>();
  return true;
}

}  // namespace

json ScreenJson(const ScreenSnapshot& s) {
  json windows = json::array();
  for (const WindowInfo& w : s.windows) windows.push_back(WindowJson(w));
  json j = {{"serial", s.serial},
            {"width", s.width},
            {"height", s.height},
            {"windows", windows},
            {"cursorPos", {s.cursorPos.x, s.cursorPos.y}},
            {"capture", Handle(s.capture)},
            {"focus", Handle(s.focus)},
            {"modal", Handle(s.modal)},
            {"popupMenu", nullptr}};
  // The key is always in the answer: it stays null, as set above, while there is no popup menu.
  if (s.popupMenu) {
    j["popupMenu"] = {{"handle", Handle(s.popupMenu->handle)},
                      {"owner", Handle(s.popupMenu->owner)},
                      {"position", {s.popupMenu->position.x, s.popupMenu->position.y}},
                      {"flags", s.popupMenu->flags},
                      {"items", MenuItems(s.popupMenu->items)}};
  }
  j["cursor"] = CursorJson(s.cursor);
  return j;
}

json CursorJson(const CursorInfo& c) {
  return {{"handle", Handle(c.handle)}, {"systemId", c.systemId}, {"width", c.width},
          {"height", c.height},         {"hotX", c.hotX},         {"hotY", c.hotY},
          {"pixels", c.pixels}};
}

json DisplayListJson(const std::vector<DrawOp>& list) {
  json ops = json::array();
  for (const DrawOp& op : list) ops.push_back(DrawOpJson(op));
  return ops;
}

// Fields go into e as they pass, so after a false return e may be half filled. It should come in
// fresh: a missing optional field such as button keeps what e held, and rows are appended.
bool ParseInputEvent(const json& j, InputEvent& e, std::string& error) {
  if (!j.is_object()) {
    error = "an input event must be an object";
    return false;
  }
  auto kind = j.find("type");
  if (kind == j.end() || !kind->is_string() || !ParseInputKind(kind->get<std::string>(), &e.kind)) {
    error = "\"type\" must name an input kind such as \"mouseDown\" or \"click\"";
    return false;
  }
  auto win = j.find("window");
  // Digits only, because stoull by itself would take leading blanks, a sign or trailing letters,
  // and would wrap "-1" to the largest handle. Twenty characters is the length of 2^64 - 1; a
  // larger number of that length, such as 99999999999999999999, makes stoull throw and is refused
  // below.
  if (win == j.end() || !win->is_string() || win->get<std::string>().empty() ||
      win->get<std::string>().size() > 20 ||
      win->get<std::string>().find_first_not_of("0123456789") != std::string::npos) {
    error = "\"window\" must be a window handle as the screen gives it";
    return false;
  }
  try {
    e.window = std::stoull(win->get<std::string>());
  } catch (...) {
    error = "\"window\" is out of range";
    return false;
  }
  if (j.contains("control")) {
    int id = 0;
    if (!ReadInt(j, "control", 0, 65535, id, error)) return false;
    e.control = id;
  }
  bool mouse = e.kind == InputKind::kMouseDown || e.kind == InputKind::kMouseUp ||
               e.kind == InputKind::kMouseMove || e.kind == InputKind::kDoubleClick ||
               e.kind == InputKind::kMoveWindow;
  // The position is required for these kinds and not read for others, so an x sent with a key
  // event is ignored without an error.
  if (mouse && (!ReadInt(j, "x", -32768, 32767, e.x, error) ||
                !ReadInt(j, "y", -32768, 32767, e.y, error))) {
    return false;
  }
  // ReadInt writes an int, so these two pass through locals before the casts to unsigned; both
  // start at 0, which is what a missing key gives. The range 0 to 7 allows three bits and keeps
  // negative numbers from the casts.
  int buttons = 0, keys = 0;
  if (!ReadInt(j, "button", 0, 2, e.button, error, false) ||
      !ReadInt(j, "buttons", 0, 7, buttons, error, false) ||
      !ReadInt(j, "keys", 0, 7, keys, error, false)) {
    return false;
  }
  e.buttons = static_cast<unsigned>(buttons);
  e.keys = static_cast<unsigned>(keys);
  if (e.kind == InputKind::kKey && !ReadInt(j, "key", 1, 254, e.key, error)) return false;
  bool needsItem = e.kind == InputKind::kMenuChoose || e.kind == InputKind::kMessageBoxButton ||
                   e.kind == InputKind::kListDoubleClick;
  // Read for every kind when present, but only these three need it; -1 passes the range check.
  if (!ReadInt(j, "item", -1, 1 << 20, e.item, error, needsItem)) return false;
  if (auto rows = j.find("rows"); rows != j.end()) {
    if (!rows->is_array() || rows->size() > 100000) {
      error = "\"rows\" must be a list of row numbers";
      return false;
    }
    for (const json& r : *rows) {
      int64_t row = 0;
      if (!json_args::IntIn(r, 0, 1 << 24, row)) {
        error = "\"rows\" must be a list of row numbers";
        return false;
      }
      e.rows.push_back(static_cast<int>(row));
    }
  }
  // The value is read for this kind alone. 1e39 is a finite double but beyond FLT_MAX, about
  // 3.4e38, so it is refused.
  if (e.kind == InputKind::kSpinnerChange) {
    auto v = j.find("value");
    // The spinner holds a float.
    if (v == j.end() || !json_args::NumberIn(*v, -FLT_MAX, FLT_MAX, e.value)) {
      error = "\"value\" must be a finite number a float holds";
      return false;
    }
  }
  if (!ReadBool(j, "dragging", e.dragging, error) || !ReadBool(j, "accept", e.accept, error)) {
    return false;
  }
  // A text that is sent is checked and kept for any kind; only kText cannot do without it, and an
  // empty one passes.
  if (auto t = j.find("text"); t != j.end()) {
    if (!t->is_string() || t->get<std::string>().size() > kMaxInputText) {
      error = "\"text\" must be text of at most " + std::to_string(kMaxInputText) + " bytes";
      return false;
    }
    e.text = t->get<std::string>();
  } else if (e.kind == InputKind::kText) {
    error = "\"text\" is missing";
    return false;
  }
  return true;
}
