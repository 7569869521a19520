// Menus: loaded from a module's resources or built at run time, each popup with its own
// handle, and the popup menu that TrackPopupMenu holds open until the browser reports a choice.
#include <algorithm>
#include <cstring>

#include "host/module_resources.h"
#include "host/resources.h"
#include "host/window/window_system.h"

namespace winsys {

namespace {

// Only these bits of a caller's or template's flags are stored in an entry. Lookup bits such as
// MF_BYPOSITION are dropped, so GetMenuState reports state and type alone.
constexpr UINT kKeptFlags =
    MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_POPUP | MF_MENUBARBREAK | MF_MENUBREAK | MF_SEPARATOR;

// A separator keeps id 0 and a popup entry keeps its submenu's handle in popup, so id means
// something only when the entry is neither.
struct MenuEntry {
  UINT flags = 0;
  UINT id = 0;
  std::string text;
  HMENU popup = nullptr;
};

struct Menu {
  std::vector<MenuEntry> items;
  bool attached = false;  // a popup that belongs to another menu
};

// The one popup menu being tracked. done ends the loop in TrackPopupMenu, and chosen stays 0 for a
// dismissal, which is why 0 can't be a command.
struct OpenMenu {
  bool open = false;
  OpenMenuView view;
  bool done = false;
  UINT chosen = 0;
};

struct Menus {
  HandleTable<Menu> table;
  OpenMenu open;
};
Menus& TheMenus() {
  // Allocated once and never deleted, so the table is still usable while other static objects are
  // destroyed at exit.
  static auto* menus = new Menus();
  return *menus;
}

Menu* FindMenu(HMENU h) { return TheMenus().table.Find(ValueOf(h)); }

HMENU NewMenu() { return ToHandle<HMENU>(TheMenus().table.Add(std::make_shared<Menu>())); }

bool IsSeparator(const MenuEntry& e) { return (e.flags & MF_SEPARATOR) != 0; }

// Appends a decoded template to menu, making one new handle per popup and recursing into it. Items
// deeper than kMaxMenuDepth are left out, so their popup stays empty.
void Fill(HMENU menu, const std::vector<MenuItem>& items, int depth) {
  Menu* m = FindMenu(menu);
  if (!m || depth > kMaxMenuDepth) return;
  for (const MenuItem& item : items) {
    MenuEntry e;
    e.flags = item.flags & kKeptFlags;
    e.text = item.text;
    if (item.flags & kMenuPopup) {
      e.popup = NewMenu();
      // Marked as owned at once, so AppendMenuA refuses to hang this popup under a second menu.
      FindMenu(e.popup)->attached = true;
      Fill(e.popup, item.items, depth + 1);
      m = FindMenu(menu);  // the table may have grown
    } else if (!(item.flags & kMenuSeparator)) {
      e.id = item.id;
    }
    m->items.push_back(std::move(e));
  }
}

// The entry for item, by command id (searched through the popups) or by position.
MenuEntry* Locate(HMENU menu, UINT item, UINT flags, int depth = 0) {
  Menu* m = FindMenu(menu);
  if (!m || depth > kMaxMenuDepth) return nullptr;
  if (flags & MF_BYPOSITION) {
    // A position counts only within the menu given, while a command id is searched depth first
    // through the popups and the first match wins.
    return item < m->items.size() ? &m->items[item] : nullptr;
  }
  for (MenuEntry& e : m->items) {
    if (e.popup) {
      // A popup entry itself never matches by command, only what lies inside it. Separators are
      // skipped too, or a search for id 0 would stop at one.
      if (MenuEntry* inner = Locate(e.popup, item, flags, depth + 1)) return inner;
    } else if (!IsSeparator(e) && e.id == item) {
      return &e;
    }
  }
  return nullptr;
}

void Destroy(HMENU menu, int depth) {
  Menu* m = FindMenu(menu);
  if (!m || depth > kMaxMenuDepth) return;
  // Copied before the handle is removed, because m must not be read after that and the submenus
  // still have to be destroyed.
  const std::vector<MenuEntry> items = m->items;
  TheMenus().table.Remove(ValueOf(menu));
  for (const MenuEntry& e : items) {
    if (e.popup) Destroy(e.popup, depth + 1);
  }
}

}  // namespace

void DescribeMenu(HMENU menu, std::vector<MenuItemInfo>* items) {
  Menu* m = FindMenu(menu);
  if (!m || !items) return;
  for (const MenuEntry& e : m->items) {
    MenuItemInfo info;
    info.separator = IsSeparator(e);
    // Neither a separator nor a popup can be chosen, so both report 0, the value MenuChoiceAllowed
    // refuses.
    info.id = info.separator || e.popup ? 0 : e.id;
    info.text = e.text;
    info.checked = (e.flags & MF_CHECKED) != 0;
    info.grayed = (e.flags & (MF_GRAYED | MF_DISABLED)) != 0;
    info.popup = e.popup != nullptr;
    if (e.popup) DescribeMenu(e.popup, &info.items);
    items->push_back(std::move(info));
  }
}

bool OpenPopupMenu(OpenMenuView* view) {
  const OpenMenu& open = TheMenus().open;
  // A menu that has its answer counts as closed even before TrackPopupMenu has returned, so a
  // second choice can't replace the first.
  if (!open.open || open.done) return false;
  if (view) *view = open.view;
  return true;
}

bool MenuChoiceAllowed(UINT id, std::string* reason) {
  auto refuse = [&](std::string why) {
    if (reason) *reason = std::move(why);
    return false;
  };
  OpenMenuView view;
  if (!OpenPopupMenu(&view)) return refuse("no popup menu is open");
  if (id == 0) return refuse("0 is no menu command");
  // The search includes the submenus, so an item in a nested popup can be chosen directly by its
  // id.
  const MenuEntry* e = Locate(view.menu, id, MF_BYCOMMAND);
  if (!e) return refuse("the open menu has no item " + std::to_string(id));
  if (e->flags & (MF_GRAYED | MF_DISABLED))
    return refuse("menu item " + std::to_string(id) + " is grayed");
  return true;
}

void ChooseOpenMenuItem(UINT id) {
  OpenMenu& open = TheMenus().open;
  if (!open.open) return;
  // Sets only the answer. The loop in TrackPopupMenu tests done before it takes its next queue
  // entry, and then clears the whole record.
  open.chosen = id;
  open.done = true;
  Touch();
}

void DismissOpenMenu() {
  OpenMenu& open = TheMenus().open;
  if (!open.open) return;
  open.chosen = 0;
  open.done = true;
  Touch();
}

}  // namespace winsys

using namespace winsys;

HMENU LoadMenuA(HINSTANCE instance, LPCSTR name) {
  const HostResourceTable* table = FindModuleResources(instance);
  if (!table || !name) return nullptr;
  const ResourceEntry* e = FindResourceEntry(table, kRtMenu, ResourceId::FromPointer(name));
  MenuTemplate t;
  if (!e || !DecodeMenu(e->data, e->size, &t)) return nullptr;
  const HMENU bar = NewMenu();
  // Starts at depth 1, whereas the walks in Locate and Destroy start at 0.
  Fill(bar, t.items, 1);
  return bar;
}

HMENU CreateMenu() { return NewMenu(); }
HMENU CreatePopupMenu() { return NewMenu(); }

BOOL DestroyMenu(HMENU menu) {
  if (!FindMenu(menu)) return FALSE;
  Destroy(menu, 0);
  Touch();
  return TRUE;
}

BOOL IsMenu(HMENU menu) { return FindMenu(menu) != nullptr; }

HMENU GetSubMenu(HMENU menu, int position) {
  Menu* m = FindMenu(menu);
  if (!m || position < 0 || static_cast<size_t>(position) >= m->items.size()) return nullptr;
  return m->items[static_cast<size_t>(position)].popup;
}

int GetMenuItemCount(HMENU menu) {
  Menu* m = FindMenu(menu);
  return m ? static_cast<int>(m->items.size()) : -1;
}

UINT GetMenuItemID(HMENU menu, int position) {
  Menu* m = FindMenu(menu);
  // All ones stands for a bad position and for a popup, which has no command id. A separator gives
  // 0.
  if (!m || position < 0 || static_cast<size_t>(position) >= m->items.size()) return UINT(-1);
  const MenuEntry& e = m->items[static_cast<size_t>(position)];
  if (e.popup) return UINT(-1);
  return IsSeparator(e) ? 0 : e.id;
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags) {
  const MenuEntry* e = Locate(menu, item, flags);
  return e ? e->flags : 0xFFFFFFFFu;
}

int GetMenuStringA(HMENU menu, UINT item, LPSTR buffer, int max, UINT flags) {
  const MenuEntry* e = Locate(menu, item, flags);
  if (!e) return 0;
  // Without a buffer the full length is returned, so a caller can size one and add a byte for the
  // terminator.
  if (!buffer || max <= 0) return static_cast<int>(e->text.size());
  // One byte is kept for the terminator: "Delete" with max 4 copies 3 bytes, stores "Del" and
  // returns 3.
  const size_t n = std::min(e->text.size(), static_cast<size_t>(max - 1));
  std::memcpy(buffer, e->text.data(), n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR id, LPCSTR text) {
  Menu* m = FindMenu(menu);
  if (!m) return FALSE;
  MenuEntry e;
  e.flags = flags & kKeptFlags;
  if (flags & MF_POPUP) {
    const HMENU popup = ToHandle<HMENU>(id);
    Menu* p = FindMenu(popup);
    // A popup may hang under one menu only, since Destroy follows the popup handles and a shared
    // one would vanish from under its other parent. The test comes before attached is set, so a
    // refused popup stays free.
    if (!p || p->attached || popup == menu) return FALSE;
    p->attached = true;
    e.popup = popup;
  } else if (!(flags & MF_SEPARATOR)) {
    e.id = static_cast<UINT>(id);
  }
  if (!(flags & MF_SEPARATOR)) e.text = text ? text : "";
  m = FindMenu(menu);
  m->items.push_back(std::move(e));
  Touch();
  return TRUE;
}

BOOL DeleteMenu(HMENU menu, UINT item, UINT flags) {
  Menu* m = FindMenu(menu);
  if (!m) return FALSE;
  MenuEntry* e = Locate(menu, item, flags);
  if (!e) return FALSE;
  // Find the menu that holds it: the one searched by position, or a popup by command.
  std::function<bool(HMENU, int)> erase = [&](HMENU h, int depth) {
    Menu* hm = FindMenu(h);
    if (!hm || depth > kMaxMenuDepth) return false;
    for (auto it = hm->items.begin(); it != hm->items.end(); ++it) {
      // Compares addresses, so the entry erased is the very one Locate found, even if another has
      // the same id.
      if (&*it == e) {
        // Saved first, because erase invalidates both the iterator and e. Returning true straight
        // away keeps every level of the recursion from stepping on.
        const HMENU popup = it->popup;
        hm->items.erase(it);
        if (popup) Destroy(popup, 0);
        return true;
      }
      if (it->popup && erase(it->popup, depth + 1)) return true;
    }
    return false;
  };
  const bool done = erase(menu, 0);
  if (done) Touch();
  return done;
}

DWORD CheckMenuItem(HMENU menu, UINT item, UINT check) {
  // The check argument carries both the lookup mode (MF_BYPOSITION or not) and the new check
  // state. Without MF_CHECKED the mark is cleared.
  MenuEntry* e = Locate(menu, item, check);
  if (!e) return 0xFFFFFFFFu;
  const DWORD previous = e->flags & MF_CHECKED;
  e->flags = (e->flags & ~MF_CHECKED) | (check & MF_CHECKED);
  Touch();
  return previous;
}

BOOL EnableMenuItem(HMENU menu, UINT item, UINT enable) {
  MenuEntry* e = Locate(menu, item, enable);
  if (!e) return -1;
  const BOOL previous = static_cast<BOOL>(e->flags & (MF_GRAYED | MF_DISABLED));
  // Both disabling bits are replaced together, so enabling an item clears whichever one was set.
  e->flags = (e->flags & ~(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
  Touch();
  return previous;
}

BOOL TrackPopupMenu(HMENU popup, UINT flags, int x, int y, int /*reserved*/, HWND owner,
                    const RECT* /*rect*/) {
  OpenMenu& open = TheMenus().open;
  // Only one popup can be tracked at a time, so a call made while another menu is open fails.
  if (!FindMenu(popup) || !IsWindow(owner) || open.open) return FALSE;
  open = OpenMenu{};
  open.open = true;
  open.view = OpenMenuView{popup, owner, POINT{x, y}, flags};
  Touch();
  // Ends with a choice, a dismissal, the menu destroyed under it, or quit.
  RunModalLoop([&] { return open.done || !FindMenu(popup); });
  // Read before the record is reset below. If the loop ended by quit or by the menu's destruction,
  // done is false and the result is 0.
  const UINT chosen = open.done ? open.chosen : 0;
  open = OpenMenu{};
  Touch();
  if (flags & TPM_RETURNCMD) return static_cast<BOOL>(chosen);
  // The owner may have been destroyed while the loop ran messages, so it is tested again. The
  // command is posted, not sent, and reaches the owner after this call.
  if (chosen && !(flags & TPM_NONOTIFY) && IsWindow(owner))
    PostMessageA(owner, WM_COMMAND, MAKEWPARAM(WORD(chosen), 0), 0);
  return TRUE;
}
