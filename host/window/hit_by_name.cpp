// The select-by-name dialog: the scene's nodes that the module's callback lets through, in a
// list the user picks from.
#include <vector>

#include "host/commctrl.h"
#include "host/hitbyname.h"
#include "host/resources.h"
#include "host/scene.h"
#include "host/window/host_interface.h"
#include "host/window/window_system.h"

namespace {

constexpr int kListId = 100;
constexpr int kAllId = 101;
constexpr int kNoneId = 102;

// Shared by DoHitByNameDialog and the dialog procedure. The values in chosen are indexes into
// nodes, which is filled before the dialog opens and not changed afterwards, so they still fit
// when the dialog has closed.
struct Session {
  std::vector<INode*> nodes;
  bool single = false;
  std::vector<int> chosen;
};

// A callback that answers every query with the host's default.
class DefaultCallback final : public HitByNameDlgCallback {};

// Builds the layout in dialog units with a margin of 7. The list spans x 7 to 123, the buttons
// start at 129 and end at 179, and 179 + 7 gives the width of 186. A null or empty title or button
// text falls back to the default wording.
DialogTemplate SelectTemplate(const char* title, const char* button, bool single) {
  DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  t.cx = 186;
  t.cy = 200;
  t.caption = title && *title ? title : "Select by Name";
  const DWORD list = LVS_REPORT | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER | WS_BORDER | WS_TABSTOP |
                     (single ? LVS_SINGLESEL : 0);
  t.controls.push_back(DialogChildControl(kListId, WC_LISTVIEWA, "", list, 7, 7, 116, 186));
  t.controls.push_back(DialogChildControl(IDOK, "Button", button && *button ? button : "Select",
                                          BS_DEFPUSHBUTTON | WS_TABSTOP, 129, 7, 50, 14));
  t.controls.push_back(
      DialogChildControl(IDCANCEL, "Button", "Cancel", WS_TABSTOP, 129, 24, 50, 14));
  t.controls.push_back(DialogChildControl(
      kAllId, "Button", "&All", WS_TABSTOP | (single ? WS_DISABLED : 0), 129, 48, 50, 14));
  t.controls.push_back(DialogChildControl(kNoneId, "Button", "&None", WS_TABSTOP, 129, 65, 50, 14));
  return t;
}

// Records the selected rows and ends the dialog with IDOK. The search starts at -1, so row 0 is
// included, and with nothing selected chosen stays empty while the result is still IDOK.
void Choose(HWND dialog, Session* s) {
  const HWND list = GetDlgItem(dialog, kListId);
  s->chosen.clear();
  for (int i = ListView_GetNextItem(list, -1, LVNI_SELECTED); i >= 0;
       i = ListView_GetNextItem(list, i, LVNI_SELECTED))
    s->chosen.push_back(i);
  EndDialog(dialog, IDOK);
}

// The Session pointer arrives with WM_INITDIALOG and is kept in DWLP_USER. Messages sent before
// that find null there and are left unhandled. The Session lives on the caller's stack, which
// holds because the modal call returns only after the dialog has ended.
INT_PTR SelectProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_INITDIALOG) SetWindowLongPtrA(dialog, DWLP_USER, lParam);
  auto* s = reinterpret_cast<Session*>(GetWindowLongPtrA(dialog, DWLP_USER));
  if (!s) return FALSE;
  const HWND list = GetDlgItem(dialog, kListId);
  switch (msg) {
    case WM_INITDIALOG: {
      RECT client;
      GetClientRect(list, &client);
      LVCOLUMNA col;
      col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
      col.pszText = const_cast<char*>("Name");
      col.cx = client.right;
      ListView_InsertColumn(list, 0, &col);
      // Row i must show nodes[i], since Choose hands back row numbers as node indexes. Giving the
      // list a sorting style would break that match.
      for (size_t i = 0; i < s->nodes.size(); ++i) {
        LVITEMA item;
        item.mask = LVIF_TEXT | LVIF_PARAM;
        item.iItem = static_cast<int>(i);
        item.pszText = const_cast<char*>(s->nodes[i]->GetName());
        item.lParam = static_cast<LPARAM>(i);
        ListView_InsertItem(list, &item);
      }
      CenterWindow(dialog, GetParent(dialog));
      return TRUE;
    }
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
          Choose(dialog, s);
          break;
        case IDCANCEL:
          EndDialog(dialog, IDCANCEL);
          break;
        case kAllId:
          // An item index of -1 applies the state to every row, so single selection is checked
          // here as well as in the disabled button.
          if (!s->single) ListView_SetItemState(list, -1, LVIS_SELECTED, LVIS_SELECTED);
          break;
        case kNoneId:
          ListView_SetItemState(list, -1, 0, LVIS_SELECTED);
          break;
      }
      return TRUE;
    case WM_NOTIFY: {
      const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
      // A double click on a name picks it.
      if (hdr && hdr->idFrom == kListId && hdr->code == NM_DBLCLK &&
          reinterpret_cast<const NMITEMACTIVATE*>(lParam)->iItem >= 0)
        Choose(dialog, s);
      return FALSE;
    }
  }
  return FALSE;
}

}  // namespace

// Returns TRUE when the user confirms, even with nothing selected, and FALSE otherwise. A null
// callback is replaced by the defaults, so the code below can query cb unconditionally.
BOOL HostInterface::DoHitByNameDialog(HitByNameDlgCallback* hbncb) {
  DefaultCallback defaults;
  HitByNameDlgCallback* cb = hbncb ? hbncb : &defaults;
  winsys::FindClass("Static");
  winsys::RegisterCommonControlClasses();  // the list is the host's own need

  Session s;
  s.single = cb->singleSelect() != 0;
  if (scene) {
    const bool filter = cb->useFilter() != 0;
    for (INode* node : scene->Nodes()) {
      // The filter is asked once per node, before the dialog opens, and only when useFilter says
      // so.
      if (!filter || cb->filter(node)) s.nodes.push_back(node);
    }
  }
  const DialogTemplate t = SelectTemplate(cb->dialogTitle(), cb->buttonText(), s.single);
  const INT_PTR r = DialogBoxIndirectParamA(nullptr, &t, IsWindow(panel) ? panel : nullptr,
                                            SelectProc, reinterpret_cast<LPARAM>(&s));
  if (r != IDOK) return FALSE;
  // The callback's proc runs after the dialog has closed and may receive an empty table.
  if (cb->useProc()) {
    INodeTab tab;
    for (int i : s.chosen) {
      if (i < 0 || static_cast<size_t>(i) >= s.nodes.size()) continue;
      INode* node = s.nodes[static_cast<size_t>(i)];
      // A node deleted while the dialog was open is not handed on.
      if (scene && scene->Contains(node)) tab.Append(1, &node);
    }
    cb->proc(tab);
  }
  return TRUE;
}
