// The platform's common controls: the list view ("SysListView32") in report mode, with its
// messages, notifications and the helper calls modules use. The class exists once
// InitCommonControls has run.
#pragma once

#include "host/win.h"

// Registers the common control classes; every call after the first changes nothing.
void InitCommonControls();

inline constexpr const char* WC_LISTVIEWA = "SysListView32";

inline constexpr DWORD LVS_ICON = 0x0000;
inline constexpr DWORD LVS_REPORT = 0x0001;
inline constexpr DWORD LVS_SMALLICON = 0x0002;
inline constexpr DWORD LVS_LIST = 0x0003;
// The low two bits are one number, not separate flags: LVS_LIST (3) contains the bits of
// LVS_REPORT (1). Test for report mode with (style & LVS_TYPEMASK) == LVS_REPORT.
inline constexpr DWORD LVS_TYPEMASK = 0x0003;
inline constexpr DWORD LVS_SINGLESEL = 0x0004;
inline constexpr DWORD LVS_SHOWSELALWAYS = 0x0008;
inline constexpr DWORD LVS_NOCOLUMNHEADER = 0x4000;
inline constexpr DWORD LVS_NOSORTHEADER = 0x8000;

// Bits of LVCOLUMNA::mask, each naming a member that the caller has filled in.
inline constexpr UINT LVCF_FMT = 0x1;
inline constexpr UINT LVCF_WIDTH = 0x2;
inline constexpr UINT LVCF_TEXT = 0x4;
inline constexpr UINT LVCF_SUBITEM = 0x8;
inline constexpr int LVCFMT_LEFT = 0;
inline constexpr int LVCFMT_RIGHT = 1;
inline constexpr int LVCFMT_CENTER = 2;

// A member counts only when its LVCF_ bit is in mask, so setting cx without LVCF_WIDTH has no
// effect.
struct LVCOLUMNA {
  UINT mask = 0;
  int fmt = LVCFMT_LEFT;
  int cx = 0;  // pixels
  LPSTR pszText = nullptr;
  int cchTextMax = 0;
  int iSubItem = 0;
};
using LVCOLUMN = LVCOLUMNA;
using LV_COLUMN = LVCOLUMNA;

inline constexpr UINT LVIF_TEXT = 0x1;
inline constexpr UINT LVIF_IMAGE = 0x2;
inline constexpr UINT LVIF_PARAM = 0x4;
inline constexpr UINT LVIF_STATE = 0x8;
inline constexpr UINT LVIS_FOCUSED = 0x1;
inline constexpr UINT LVIS_SELECTED = 0x2;

// Serves both directions: when setting, mask names the members supplied; when getting, those
// wanted. iItem and iSubItem address the cell and have no mask bit. Column 0 is the item itself.
struct LVITEMA {
  UINT mask = 0;
  int iItem = 0;
  int iSubItem = 0;
  UINT state = 0;
  // Picks which bits of state count; the others are left as they are.
  UINT stateMask = 0;
  LPSTR pszText = nullptr;
  // Size of the pszText buffer, used when text is fetched.
  int cchTextMax = 0;
  int iImage = 0;
  LPARAM lParam = 0;
};
using LVITEM = LVITEMA;
using LV_ITEM = LVITEMA;

inline constexpr UINT LVM_FIRST = 0x1000;
inline constexpr UINT LVM_GETITEMCOUNT = LVM_FIRST + 4;
inline constexpr UINT LVM_GETITEMA = LVM_FIRST + 5;
inline constexpr UINT LVM_SETITEMA = LVM_FIRST + 6;
inline constexpr UINT LVM_INSERTITEMA = LVM_FIRST + 7;
inline constexpr UINT LVM_DELETEITEM = LVM_FIRST + 8;
inline constexpr UINT LVM_DELETEALLITEMS = LVM_FIRST + 9;
inline constexpr UINT LVM_GETNEXTITEM = LVM_FIRST + 12;
inline constexpr UINT LVM_INSERTCOLUMNA = LVM_FIRST + 27;
inline constexpr UINT LVM_GETCOLUMNWIDTH = LVM_FIRST + 29;
inline constexpr UINT LVM_SETCOLUMNWIDTH = LVM_FIRST + 30;
inline constexpr UINT LVM_SETITEMSTATE = LVM_FIRST + 43;
inline constexpr UINT LVM_GETITEMSTATE = LVM_FIRST + 44;
inline constexpr UINT LVM_GETITEMTEXTA = LVM_FIRST + 45;
inline constexpr UINT LVM_SETITEMTEXTA = LVM_FIRST + 46;
inline constexpr UINT LVM_GETSELECTEDCOUNT = LVM_FIRST + 50;
// The names without the A suffix stand for the char versions, the only ones defined here.
inline constexpr UINT LVM_INSERTITEM = LVM_INSERTITEMA;
inline constexpr UINT LVM_INSERTCOLUMN = LVM_INSERTCOLUMNA;
inline constexpr UINT LVM_SETITEMTEXT = LVM_SETITEMTEXTA;
inline constexpr UINT LVM_GETITEM = LVM_GETITEMA;
inline constexpr UINT LVM_SETITEM = LVM_SETITEMA;
inline constexpr UINT LVM_GETITEMTEXT = LVM_GETITEMTEXTA;

// LVM_GETNEXTITEM: the first item after wParam (-1: from the start) with all these states.
inline constexpr UINT LVNI_ALL = 0x0;
// The same bit values as LVIS_FOCUSED and LVIS_SELECTED.
inline constexpr UINT LVNI_FOCUSED = 0x1;
inline constexpr UINT LVNI_SELECTED = 0x2;

// Notification codes, as WM_NOTIFY's NMHDR carries them.
inline constexpr UINT NM_FIRST = 0;
// The codes count down from zero in unsigned arithmetic and wrap: NM_CLICK is 0xFFFFFFFE and
// LVN_ITEMCHANGED 0xFFFFFF9B. Compare them as UINT, not with a negative int.
inline constexpr UINT NM_CLICK = NM_FIRST - 2;
inline constexpr UINT NM_DBLCLK = NM_FIRST - 3;
inline constexpr UINT NM_RCLICK = NM_FIRST - 5;
inline constexpr UINT LVN_FIRST = 0u - 100u;
inline constexpr UINT LVN_ITEMCHANGING = LVN_FIRST - 0;
inline constexpr UINT LVN_ITEMCHANGED = LVN_FIRST - 1;

// LVN_ITEMCHANGED.
struct NMLISTVIEW {
  // Must stay the first member: WM_NOTIFY hands over an NMHDR pointer, which the receiver casts to
  // this struct after checking the code.
  NMHDR hdr;
  int iItem = -1;
  int iSubItem = 0;
  // The states after and before the change. LVIS_SELECTED in uNewState but not in uOldState means
  // the row has just been selected.
  UINT uNewState = 0;
  UINT uOldState = 0;
  UINT uChanged = 0;  // LVIF_STATE
  POINT ptAction;
  LPARAM lParam = 0;
};
// NM_CLICK and NM_DBLCLK: iItem is the row under the pointer, -1 for none.
struct NMITEMACTIVATE {
  // First for the same cast as in NMLISTVIEW.
  NMHDR hdr;
  int iItem = -1;
  int iSubItem = 0;
  UINT uNewState = 0;
  UINT uOldState = 0;
  UINT uChanged = 0;
  POINT ptAction;
  LPARAM lParam = 0;
  UINT uKeyFlags = 0;
};

// The helper calls, each one message.
inline int ListView_InsertColumn(HWND list, int index, const LVCOLUMNA* column) {
  // The column's position travels in wParam, whereas an item's position travels inside its struct.
  return static_cast<int>(SendMessageA(list, LVM_INSERTCOLUMNA, static_cast<WPARAM>(index),
                                       reinterpret_cast<LPARAM>(column)));
}
inline int ListView_InsertItem(HWND list, const LVITEMA* item) {
  // Inserts at item->iItem and answers the index the row really got, or -1 on failure. Use that
  // index for the row's further cells, since a sorted list may place it elsewhere.
  return static_cast<int>(SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(item)));
}
inline BOOL ListView_SetItem(HWND list, const LVITEMA* item) {
  return static_cast<BOOL>(SendMessageA(list, LVM_SETITEMA, 0, reinterpret_cast<LPARAM>(item)));
}
inline BOOL ListView_GetItem(HWND list, LVITEMA* item) {
  return static_cast<BOOL>(SendMessageA(list, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(item)));
}
inline void ListView_SetItemText(HWND list, int item, int subItem, LPCSTR text) {
  // A local struct is enough, because SendMessageA returns only after the message has been
  // handled.
  LVITEMA lvi;
  lvi.iSubItem = subItem;
  // The cast is needed because the struct also serves fetching, where pszText is written to; here
  // the text is only read.
  lvi.pszText = const_cast<LPSTR>(text);
  SendMessageA(list, LVM_SETITEMTEXTA, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&lvi));
}
inline void ListView_GetItemText(HWND list, int item, int subItem, LPSTR buffer, int max) {
  LVITEMA lvi;
  lvi.iSubItem = subItem;
  lvi.pszText = buffer;
  // Counts the terminating zero, so a buffer of 32 holds 31 characters.
  lvi.cchTextMax = max;
  SendMessageA(list, LVM_GETITEMTEXTA, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&lvi));
}
inline int ListView_GetNextItem(HWND list, int start, UINT flags) {
  // To walk the selection, start with -1 and pass each answer back as start until -1 comes back.
  return static_cast<int>(
      SendMessageA(list, LVM_GETNEXTITEM, static_cast<WPARAM>(start), static_cast<LPARAM>(flags)));
}
inline BOOL ListView_DeleteAllItems(HWND list) {
  return static_cast<BOOL>(SendMessageA(list, LVM_DELETEALLITEMS, 0, 0));
}
inline BOOL ListView_DeleteItem(HWND list, int item) {
  // Later rows move up by one, so delete several from the highest index down.
  return static_cast<BOOL>(SendMessageA(list, LVM_DELETEITEM, static_cast<WPARAM>(item), 0));
}
inline int ListView_GetItemCount(HWND list) {
  return static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
}
inline UINT ListView_GetSelectedCount(HWND list) {
  return static_cast<UINT>(SendMessageA(list, LVM_GETSELECTEDCOUNT, 0, 0));
}
inline UINT ListView_GetItemState(HWND list, int item, UINT mask) {
  return static_cast<UINT>(
      SendMessageA(list, LVM_GETITEMSTATE, static_cast<WPARAM>(item), static_cast<LPARAM>(mask)));
}
// item -1 sets the state of every item.
inline void ListView_SetItemState(HWND list, int item, UINT state, UINT mask) {
  LVITEMA lvi;
  lvi.state = state;
  lvi.stateMask = mask;
  // State LVIS_SELECTED with the same mask selects the row, state 0 with that mask deselects it,
  // and the focus stays untouched either way. A row of -1 becomes an all-ones wParam.
  SendMessageA(list, LVM_SETITEMSTATE, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&lvi));
}
