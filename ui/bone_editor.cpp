/*
 * Runs a dialog that lists the valid bones of the modifier being edited, each with a description
 * of its curve, and lets the user change or reset those curves. Each row carries its bone's array
 * index in lParam, which BoneOfRow turns back into a record. Edits and resets write straight into
 * the bones through the shared editModifier, which is read afresh and checked for null in each
 * operation; Apply then invalidates the bone set and redraws the views.
 */
#include "ui/bone_editor.h"

#include "host/commctrl.h"
#include "plugin/bones_modifier.h"
#include "plugin/module.h"
#include "resources/resource.h"
#include "ui/bones_dlg_proc.h"
#include "ui/curve_editor.h"

namespace {

constexpr int kBoneColumnWidth = 100;
constexpr int kCurveColumnWidth = 120;

HWND ListOf(HWND dialog) { return GetDlgItem(dialog, IDC_BONE_LIST); }

// The one number is both insertion position and subitem index, so columns are added in the order
// 0, 1.
void AddColumn(HWND list, int subItem, const char* header, int width) {
  LVCOLUMNA column;
  column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
  column.fmt = LVCFMT_LEFT;
  column.cx = width;
  column.pszText = const_cast<LPSTR>(header);
  column.iSubItem = subItem;
  ListView_InsertColumn(list, subItem, &column);
}

void ShowCurve(HWND list, int row, const BoneCurve& curve) {
  ListView_SetItemText(list, row, 1, curve.Describe().data());
}

void InitDialog(HWND dialog) {
  CenterWindow(dialog, GetParent(dialog));
  const HWND list = ListOf(dialog);
  AddColumn(list, 0, "Bone", kBoneColumnWidth);
  AddColumn(list, 1, "Curve", kCurveColumnWidth);
  BonesModifier* mod = editModifier;
  // Without a modifier the dialog still opens, with its columns but no rows.
  if (mod == nullptr) return;
  int row = 0;
  for (int i = 0; i < mod->numBones; ++i) {
    const BoneRecord& bone = mod->bones[i];
    // Skipped bones take no row, so row and bone index can drift apart: if bone 1 of 0 to 2 is
    // invalid, bone 2 lands in row 1 and its lParam stays 2.
    if (!bone.valid) continue;
    LVITEMA item;
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = row;
    item.pszText = const_cast<LPSTR>(bone.DisplayName());
    item.lParam = i;
    ListView_InsertItem(list, &item);
    ShowCurve(list, row, bone.curve);
    ++row;
  }
}

// The selected row, found from the last row up; -1 for none.
int SelectedRow(HWND list) {
  if (ListView_GetSelectedCount(list) == 0) return -1;
  for (int row = ListView_GetItemCount(list) - 1; row >= 0; --row) {
    if (ListView_GetItemState(list, row, LVIS_SELECTED) & LVIS_SELECTED) return row;
  }
  return -1;
}

// The bone a row names, or none: the row's index may have outlived the bone array it came from
// (a bone deleted while the dialog is open) or the panel may have closed.
BoneRecord* BoneOfRow(HWND list, int row) {
  LVITEMA item;
  item.mask = LVIF_PARAM;
  item.iItem = row;
  if (!ListView_GetItem(list, &item)) return nullptr;
  BonesModifier* mod = editModifier;
  if (mod == nullptr || item.lParam < 0 || item.lParam >= mod->numBones) return nullptr;
  return &mod->bones[item.lParam];
}

void EditCurve(HWND dialog) {
  const HWND list = ListOf(dialog);
  const int row = SelectedRow(list);
  if (row < 0) {
    MessageBoxA(dialog, "Please select a bone first", "Error", MB_OK | MB_ICONERROR);
    return;
  }
  BoneRecord* bone = BoneOfRow(list, row);
  if (bone == nullptr) return;
  BoneCurve copy;
  // The curve editor works on this copy, so any result other than IDOK leaves the bone's own curve
  // untouched.
  copy.CopyFrom(bone->curve);
  const INT_PTR result = DialogBoxParamA(moduleInstance, MAKEINTRESOURCE(IDD_CURVE_EDITOR), dialog,
                                         CurveEditorDlgProc, reinterpret_cast<LPARAM>(&copy));
  if (result != IDOK) return;
  // Looked up again: the array may have changed while the curve editor ran.
  bone = BoneOfRow(list, row);
  if (bone == nullptr) return;
  bone->curve.CopyFrom(copy);
  ShowCurve(list, row, bone->curve);
}

void Apply() {
  BonesModifier* mod = editModifier;
  if (mod == nullptr) return;
  mod->InvalidateBoneSet();
  // Without an interface the bone set is still invalidated; only the redraw is left out.
  if (IObjParam* ip = editInterface) ip->RedrawViews(ip->GetTime(), REDRAW_NORMAL, nullptr);
}

void ResetParams(HWND dialog) {
  BonesModifier* mod = editModifier;
  if (mod == nullptr) return;
  const HWND list = ListOf(dialog);
  int row = 0;
  for (int i = 0; i < mod->numBones; ++i) {
    BoneRecord& bone = mod->bones[i];
    if (!bone.valid) continue;
    bone.curve.SetDefaults();
    ShowCurve(list, row, bone.curve);
    ++row;
  }
}

}  // namespace

INT_PTR BoneEditorDlgProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG:
      InitDialog(hWnd);
      return TRUE;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      // A double-click takes the same path as the edit button, so with no row selected it brings
      // up the same message.
      if (header != nullptr && header->idFrom == IDC_BONE_LIST && header->code == NM_DBLCLK)
        EditCurve(hWnd);
      return FALSE;
    }
    case WM_COMMAND:
      // The control alone decides; its notification code is not looked at.
      switch (LOWORD(wParam)) {
        case IDOK:
        case IDCANCEL:
          // The control's id becomes the dialog's result. Escape and the close box arrive here as
          // IDCANCEL too.
          EndDialog(hWnd, LOWORD(wParam));
          break;
        case IDC_APPLY:
          Apply();
          break;
        case IDC_RESET_PARAMS:
          ResetParams(hWnd);
          break;
        case IDC_EDIT_CURVE:
          EditCurve(hWnd);
          break;
      }
      return TRUE;
  }
  return FALSE;
}
