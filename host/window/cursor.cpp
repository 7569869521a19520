// Cursors: the system's shared ones by number, a module's from its cursor resources, and the
// current cursor the screen shows.
#include <map>

#include "host/module_resources.h"
#include "host/resources.h"
#include "host/window/window_system.h"

namespace winsys {

namespace {

struct Cursor {
  int systemId = 0;  // 0 for a module's cursor
  CursorImage image;
};

struct Cursors {
  HandleTable<Cursor> table;
  // Maps a system number to the handle made for it, so loading the same one twice gives equal
  // handles.
  std::map<int, HCURSOR> system;
  HCURSOR current = nullptr;
  // Needed beside current because a null current is a valid setting: no cursor.
  bool currentSet = false;
};
Cursors& TheCursors() {
  // Never deleted, so the table is still there for code that runs while the program exits.
  static auto* cursors = new Cursors();
  return *cursors;
}

constexpr int kSystemIds[] = {32512, 32513, 32514, 32515, 32516, 32642,
                              32643, 32644, 32645, 32646, 32648, 32649};

HCURSOR SystemCursor(int id) {
  Cursors& c = TheCursors();
  auto it = c.system.find(id);
  if (it != c.system.end()) return it->second;
  bool known = false;
  for (int k : kSystemIds) known = known || k == id;
  // An unknown number gets no handle and is not remembered.
  if (!known) return nullptr;
  auto cursor = std::make_shared<Cursor>();
  cursor->systemId = id;
  const HCURSOR h = ToHandle<HCURSOR>(c.table.Add(cursor));
  c.system.emplace(id, h);
  return h;
}

HCURSOR Arrow() { return SystemCursor(32512); }

// The arrow until something else is set.
HCURSOR& Current() {
  Cursors& c = TheCursors();
  if (!c.currentSet) {
    c.currentSet = true;
    c.current = Arrow();
  }
  return c.current;
}

}  // namespace

CursorInfo DescribeCursor(HCURSOR cursor) {
  CursorInfo info;
  const Cursor* c = TheCursors().table.Find(ValueOf(cursor));
  // An unknown or destroyed handle gives a default CursorInfo.
  if (!c) return info;
  info.handle = ValueOf(cursor);
  info.systemId = c->systemId;
  // A system cursor is described by its number alone; only a module's cursor has an image to pass
  // on.
  if (!c->systemId) {
    info.width = c->image.width;
    info.height = c->image.height;
    info.hotX = c->image.hotX;
    info.hotY = c->image.hotY;
    info.pixels = c->image.pixels;
  }
  return info;
}

}  // namespace winsys

using namespace winsys;

HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name) {
  if (!instance) {
    // The system's cursors have numbers only.
    return IS_INTRESOURCE(name) ? SystemCursor(static_cast<int>(reinterpret_cast<uintptr_t>(name)))
                                : nullptr;
  }
  const HostResourceTable* table = FindModuleResources(instance);
  if (!table || !name) return nullptr;
  const ResourceEntry* e = FindResourceEntry(table, kRtCursor, ResourceId::FromPointer(name));
  if (!e) return nullptr;
  auto cursor = std::make_shared<Cursor>();
  // Decoded before it enters the table, so a bad resource leaves no handle behind. Each successful
  // load makes a new handle, which DestroyCursor frees.
  if (!DecodeCursor(e->data, e->size, &cursor->image)) return nullptr;
  return ToHandle<HCURSOR>(TheCursors().table.Add(cursor));
}

HCURSOR SetCursor(HCURSOR cursor) {
  HCURSOR& current = Current();
  // A handle that is not in the table changes nothing; null is accepted and means no cursor.
  if (cursor && !TheCursors().table.Find(ValueOf(cursor))) return current;
  const HCURSOR previous = current;
  if (previous != cursor) Touch();
  current = cursor;
  return previous;
}

HCURSOR GetCursor() { return Current(); }

BOOL DestroyCursor(HCURSOR cursor) {
  Cursors& c = TheCursors();
  const Cursor* found = c.table.Find(ValueOf(cursor));
  if (!found) return FALSE;
  if (found->systemId) return TRUE;  // shared: never freed
  // The arrow takes over before the entry is removed, so the current cursor never refers to a
  // freed handle.
  if (Current() == cursor) {
    Current() = Arrow();
    Touch();
  }
  c.table.Remove(ValueOf(cursor));
  return TRUE;
}
