#include "ui/bones_dlg_proc.h"

#include <cstdio>

#include "plugin/bones_modifier.h"
#include "host/custcont.h"
#include "host/hitbyname.h"
#include "host/hold.h"
#include "host/module_trace.h"
#include "plugin/modifier_panel.h"
#include "plugin/module.h"
#include "plugin/undo_records.h"
#include "resources/resource.h"
#include "ui/about_box.h"
#include "ui/bone_editor.h"
#include "ui/module_objects.h"

IObjParam* editInterface = nullptr;
BonesModifier* editModifier = nullptr;
IParamMap* editParamMap = nullptr;

namespace {

// Every text the panel shows is formatted into a buffer of this size and cut to fit.
constexpr int kTextBuffer = 200;
// Show Bone's item for bone i is kFirstBoneItem + i, whether bone i is offered or not.
constexpr UINT kFirstBoneItem = 50000;

// The entry of vertex in mod's table, or none: no modifier, no table, or a vertex the table does
// not hold (the mesh lost vertices since the pick, or the table went with a new bone set).
VertexAssignment* EntryOf(BonesModifier* mod, int vertex) {
  if (mod == nullptr || mod->table == nullptr) return nullptr;
  return mod->table->Entry(vertex);
}

// A bone the entry names, or none when it names no record of the current array.
const BoneRecord* BoneOf(const BonesModifier* mod, const BoneRecord* bone) {
  return BoneIndexOf(bone, mod->bones.get(), mod->numBones) >= 0 ? bone : nullptr;
}

// The select-by-name dialog's answers for Pick Bones: bone nodes only, any number of them.
class PickBonesCallback : public HitByNameDlgCallback {
 public:
  PickBonesCallback(TimeValue t_, BonesModifier* mod_) : t(t_), mod(mod_) {}

  const char* dialogTitle() override { return "Select bones"; }
  const char* buttonText() override { return "Select"; }
  BOOL singleSelect() override { return FALSE; }
  BOOL useFilter() override { return TRUE; }
  // The node's own object, not its evaluated state, must be the host's bone.
  int filter(INode* node) override { return node != nullptr && IsBoneObject(node->GetObjectRef()); }
  BOOL useProc() override { return TRUE; }
  void proc(INodeTab& nodeTab) override {
    if (mod == nullptr) return;
    const int n = nodeTab.Count();
    mod->SetBones(t, n > 0 ? nodeTab.Addr(0) : nullptr, n);
  }
  BOOL doCustomHilite() override { return FALSE; }
  BOOL doHilite(INode*) override { return FALSE; }
  BOOL showHiddenAndFrozen() override { return FALSE; }

 private:
  TimeValue t;
  BonesModifier* mod;
};

// An undone vertex edit shows itself, when it belongs to the modifier whose panel is open.
void RefreshAfterVertexRestore(BonesModifier* mod, int vertex) {
  if (mod != editModifier) return;
  bonesDlgProc.ShowWeight(-1, -1, 0.0f);
  bonesDlgProc.ShowVertexInfo(vertex);
}

}  // namespace

BonesDlgProc::BonesDlgProc() {
  NoteModuleObject("BonesDlgProc");
  openModifierPanel = OpenBonesPanel;
  closeModifierPanel = CloseBonesPanel;
  vertexRestoreRefresh = RefreshAfterVertexRestore;
}

BOOL BonesDlgProc::DlgProc(TimeValue t, IParamMap*, HWND hWnd, UINT msg, WPARAM wParam, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG:
      InitPage(hWnd);
      return FALSE;
    case WM_COMMAND:
      // The control alone decides; its notification code is not looked at.
      switch (LOWORD(wParam)) {
        case IDC_ABOUT:
          ShowAboutBox(moduleInstance, hWnd);
          return TRUE;
        case IDC_PICK_BONES:
          PickBones(t);
          break;
        case IDC_RESET_POS:
          if (editModifier != nullptr) editModifier->ResetPos(t);
          break;
        case IDC_COPY_POS:
          if (editModifier != nullptr) editModifier->CopyPos(t);
          break;
        case IDC_PASTE_POS:
          if (editModifier != nullptr) editModifier->PastePos(t);
          break;
        case IDC_EDIT_BONES:
          EditBones();
          break;
        case IDC_SHOW_BONE:
          ShowBoneMenu();
          break;
        case IDC_ASSIGN:
          if (SendDlgItemMessageA(hWnd, IDC_ASSIGN, BM_GETCHECK, 0, 0) == BST_CHECKED)
            EnterEditVertexMode();
          else
            LeaveEditVertexMode();
          break;
        default:
          break;
      }
      return FALSE;
    case CC_SPINNER_CHANGE:
      if (LOWORD(wParam) == IDC_WEIGHT_SPIN) WeightChanged();
      return FALSE;
    default:
      return FALSE;
  }
}

void BonesDlgProc::InitPage(HWND hWnd) {
  dialogWindow = hWnd;
  ShowBoneCount();
  spinnerWindow = GetDlgItem(hWnd, IDC_WEIGHT_SPIN);
  editWindow = GetDlgItem(hWnd, IDC_WEIGHT_EDIT);
  weightLabelWindow = GetDlgItem(hWnd, IDC_WEIGHT_LABEL);
  infoTitleWindow = GetDlgItem(hWnd, IDC_INFO_TITLE);
  infoLine0Window = GetDlgItem(hWnd, IDC_INFO_LINE0);
  infoLine1Window = GetDlgItem(hWnd, IDC_INFO_LINE1);
  if (ISpinnerControl* spinner = GetISpinner(spinnerWindow)) {
    spinner->SetLimits(0.0f, 1.0f, TRUE);
    spinner->SetAutoScale(TRUE);
    spinner->LinkToEdit(editWindow, EDITTYPE_FLOAT);
    spinner->SetValue(0.5f, FALSE);
    ReleaseISpinner(spinner);
  }
  if (ICustEdit* edit = GetICustEdit(editWindow)) {
    edit->SetText(0.5f, 3);
    ReleaseICustEdit(edit);
  }
  ShowWeight(-1, -1, 0.0f);
  ShowVertexInfo(-1);
}

void BonesDlgProc::ShowBoneCount() {
  char text[kTextBuffer];
  std::snprintf(text, sizeof text, "%d bones",
                editModifier != nullptr ? editModifier->numBones : 0);
  SetDlgItemTextA(dialogWindow, IDC_BONE_COUNT, text);
}

float BonesDlgProc::GetWeight() {
  ISpinnerControl* spinner = dialogWindow != nullptr ? GetISpinner(spinnerWindow) : nullptr;
  if (spinner == nullptr) return 0.0f;
  const float weight = spinner->GetFVal();
  ReleaseISpinner(spinner);
  return weight;
}

void BonesDlgProc::ShowWeight(int vertex, int slot, float weight) {
  if (dialogWindow == nullptr) return;
  if (vertex < 0) {
    curVertex = -1;
    curSlot = -1;
    SetWindowTextA(weightLabelWindow, "Weight [unbound]:");
    return;
  }
  curVertex = vertex;
  curSlot = slot;
  char text[kTextBuffer];
  // The slot, not the bone's index, is what the spinner edits.
  std::snprintf(text, sizeof text, "Weight [v %d, b %d]:", vertex, slot);
  SetWindowTextA(weightLabelWindow, text);
  if (ISpinnerControl* spinner = GetISpinner(spinnerWindow)) {
    spinner->SetValue(weight, FALSE);
    ReleaseISpinner(spinner);
  }
  if (ICustEdit* edit = GetICustEdit(editWindow)) {
    edit->SetText(weight, 3);
    ReleaseICustEdit(edit);
  }
}

void BonesDlgProc::ShowVertexInfo(int vertex) {
  if (dialogWindow == nullptr) return;
  const VertexAssignment* e = vertex >= 0 ? EntryOf(editModifier, vertex) : nullptr;
  if (e == nullptr) {
    SetWindowTextA(infoTitleWindow, "Vertex info [none]");
    SetWindowTextA(infoLine0Window, "");
    SetWindowTextA(infoLine1Window, "");
    return;
  }
  char text[kTextBuffer];
  std::snprintf(text, sizeof text, "Vertex info [%d]", vertex);
  SetWindowTextA(infoTitleWindow, text);
  struct Line {
    HWND window;
    const BoneRecord* bone;
    float weight;
    const char* none;
  };
  const Line lines[] = {
      {infoLine0Window, BoneOf(editModifier, e->bone0), e->weight0, "No bone 0"},
      {infoLine1Window, BoneOf(editModifier, e->bone1), e->weight1, "No bone 1"},
  };
  for (const Line& line : lines) {
    if (line.bone == nullptr) {
      SetWindowTextA(line.window, line.none);
      continue;
    }
    std::snprintf(text, sizeof text, "%s: %f", line.bone->DisplayName(),
                  static_cast<double>(line.weight));
    SetWindowTextA(line.window, text);
  }
}

void BonesDlgProc::ApplyWeight(VertexAssignment& entry, int slot) {
  const float w = GetWeight();
  const bool balance =
      dialogWindow != nullptr && IsDlgButtonChecked(dialogWindow, IDC_BALANCE) == BST_CHECKED;
  if (slot == 0) {
    entry.weight0 = w;
    if (balance && entry.bone1 != nullptr) entry.weight1 = 1.0f - w;
  } else if (slot == 1) {
    entry.weight1 = w;
    if (balance && entry.bone0 != nullptr) entry.weight0 = 1.0f - w;
  }
}

void BonesDlgProc::WeightChanged() {
  if (curVertex == -1) return;
  BonesModifier* mod = editModifier;
  if (EntryOf(mod, curVertex) == nullptr) return;
  HoldVertex(mod, curVertex);
  ApplyWeight(*EntryOf(mod, curVertex), curSlot);
  mod->table->MarkChanged();
  // One undo step per change message, so each step of a drag is undone alone.
  AcceptVertexEdits();
  ShowVertexInfo(curVertex);
  mod->NotifyChanged();
}

void BonesDlgProc::PickBones(TimeValue t) {
  BonesModifier* mod = editModifier;
  if (editInterface == nullptr || mod == nullptr) return;
  PickBonesCallback callback(t, mod);
  // A cancelled dialog changes nothing, the count text included.
  if (editInterface->DoHitByNameDialog(&callback) && editModifier == mod) ShowBoneCount();
}

void BonesDlgProc::EditBones() {
  BonesModifier* mod = editModifier;
  if (mod == nullptr) return;
  // Without a record to restore, Cancel could not take the dialog's changes back.
  if (HoldBones(mod) == nullptr) return;
  const INT_PTR result = DialogBoxParamA(moduleInstance, MAKEINTRESOURCE(IDD_BONE_EDITOR),
                                         dialogWindow, BoneEditorDlgProc, 0);
  // OK always bumps the version, so the next evaluation rebuilds the table from the bones.
  // A panel closed while the dialog ran has let go of the modifier: its edit is cancelled.
  if (result == IDOK && editModifier == mod) {
    mod->InvalidateBoneSet();
    theHold.Accept("Edit Bones");
  } else {
    theHold.Cancel();
  }
  theHold.End();
}

void BonesDlgProc::ShowBoneMenu() {
  BonesModifier* mod = editModifier;
  if (mod == nullptr || dialogWindow == nullptr) return;
  // Where the click was, before the menu's own loop moves anything.
  POINT at;
  GetCursorPos(&at);
  HMENU menu = LoadMenuA(moduleInstance, MAKEINTRESOURCE(IDR_SHOW_BONE_MENU));
  if (menu == nullptr) return;
  HMENU popup = GetSubMenu(menu, 0);
  if (popup == nullptr) {
    DestroyMenu(menu);
    return;
  }
  // Invalid bones get no item but keep their id, so an item's id always names its bone.
  for (int i = 0; i < mod->numBones; ++i) {
    if (mod->bones[i].valid)
      AppendMenuA(popup, MF_STRING | MF_ENABLED | MF_UNCHECKED, kFirstBoneItem + UINT(i),
                  mod->bones[i].DisplayName());
  }
  const UINT shown =
      mod->shownBone == -1 ? UINT(ID_SHOW_NONE) : kFirstBoneItem + UINT(mod->shownBone);
  CheckMenuItem(popup, shown, MF_BYCOMMAND | MF_CHECKED);
  const UINT chosen = static_cast<UINT>(TrackPopupMenu(
      popup, TPM_RETURNCMD, at.x, at.y, 0, GetDlgItem(dialogWindow, IDC_SHOW_BONE), nullptr));
  DestroyMenu(menu);
  // The panel may have closed while the menu was open.
  if (editModifier != mod) return;

  if (chosen >= kFirstBoneItem && chosen - kFirstBoneItem < UINT(mod->numBones)) {
    mod->shownBone = static_cast<int>(chosen - kFirstBoneItem);
    mod->NotifyChanged();
    if (curVertex == -1) return;
    // The spinner follows the shown bone: it stays on the picked vertex only where that vertex
    // holds the bone.
    const VertexAssignment* e = EntryOf(mod, curVertex);
    const BoneRecord* b = &mod->bones[mod->shownBone];
    if (e != nullptr && e->bone0 == b)
      ShowWeight(curVertex, 0, e->weight0);
    else if (e != nullptr && e->bone1 == b)
      ShowWeight(curVertex, 1, e->weight1);
    else
      ShowWeight(-1, -1, 0.0f);
  } else if (chosen == ID_SHOW_NONE) {
    mod->shownBone = -1;
    mod->NotifyChanged();
    ShowWeight(-1, -1, 0.0f);
  }
}

void OpenBonesPanel(BonesModifier* mod, IObjParam* ip, ULONG flags, Animatable* prev) {
  // The host closes one panel before it opens the next; should it not, the old one goes first,
  // so the context never names two modifiers.
  if (editModifier != nullptr && editModifier != mod)
    CloseBonesPanel(editModifier, editInterface, 0, mod);
  editInterface = ip;
  editModifier = mod;
  mod->SimpleWSMMod::BeginEditParams(ip, flags, prev);
  if (editParamMap != nullptr) DestroyCPParamMap(editParamMap);
  // No parameter of the block is bound to the page: the dialog procedure drives every control.
  editParamMap = CreateCPParamMap(nullptr, 0, mod->pblock, ip, moduleInstance,
                                  MAKEINTRESOURCE(IDD_PANEL), GetResString(IDS_PARAMETERS), 0);
  if (editParamMap != nullptr) editParamMap->SetUserDlgProc(&bonesDlgProc);
}

void CloseBonesPanel(BonesModifier* mod, IObjParam* ip, ULONG flags, Animatable* next) {
  mod->SimpleWSMMod::EndEditParams(ip, flags, next);
  // Another modifier's panel is left as it is.
  if (mod != editModifier) return;
  if (editParamMap != nullptr) DestroyCPParamMap(editParamMap);
  editParamMap = nullptr;
  LeaveEditVertexMode();
  editInterface = nullptr;
  editModifier = nullptr;
}
