#include "ui/edit_vertex_mode.h"

#include <algorithm>
#include <optional>

#include "host/module_trace.h"
#include "host/objparam.h"
#include "host/win.h"
#include "plugin/bones_modifier.h"
#include "plugin/module.h"
#include "plugin/undo_records.h"
#include "resources/resource.h"
#include "ui/module_objects.h"

namespace {

constexpr int kPickTolerance = 4;  // pixels each way, for points and rectangles alike
constexpr int kCrossing = 1;

bool Holds(const VertexAssignment& e, const BoneRecord* bone) {
  return e.bone0 == bone || e.bone1 == bone;
}

}  // namespace

EditVertexMouseProc::EditVertexMouseProc() { NoteModuleObject("EditVertexMouseProc"); }
EditVertexMouseProc::~EditVertexMouseProc() { NoteModuleObject("~EditVertexMouseProc"); }

void EditVertexMouseProc::LoadCursors() {
  FreeCursors();  // a second init without an uninit between must not leak the first set
  arrowCursor = LoadCursorA(nullptr, IDC_ARROW);
  sizeCursor = LoadCursorA(nullptr, IDC_SIZEALL);
  pickCursor = LoadCursorA(moduleInstance, MAKEINTRESOURCE(IDC_CURSOR_PICK));
  addCursor = LoadCursorA(moduleInstance, MAKEINTRESOURCE(IDC_CURSOR_ADD));
  removeCursor = LoadCursorA(moduleInstance, MAKEINTRESOURCE(IDC_CURSOR_REMOVE));
  weightCursor = LoadCursorA(moduleInstance, MAKEINTRESOURCE(IDC_CURSOR_WEIGHT));
}

void EditVertexMouseProc::FreeCursors() {
  // The system's two are shared and stay; only the module's own are destroyed.
  for (HCURSOR* c : {&pickCursor, &addCursor, &removeCursor, &weightCursor}) {
    if (*c != nullptr) DestroyCursor(*c);
  }
  arrowCursor = sizeCursor = pickCursor = addCursor = removeCursor = weightCursor = nullptr;
}

int EditVertexMouseProc::proc(HWND hwnd, int msg, int point, int flags, IPoint2 m) {
  if (msg == MOUSE_INIT) {
    LoadCursors();
    return TRUE;
  }
  if (msg == MOUSE_UNINIT) {
    FreeCursors();
    return TRUE;
  }
  // Inert without a shown bone; a shown bone outside the set is treated alike, so no edit ever
  // indexes past the bone array.
  if (modifier == nullptr || modifier->shownBone < 0 || modifier->shownBone >= modifier->numBones)
    return TRUE;

  HCURSOR chosen = arrowCursor;
  switch (msg) {
    case MOUSE_FREEMOVE: {
      SubObjHitList hits;
      if (HitTest(hwnd, POINT_RGN, m, m, hits)) {
        if (flags & MOUSE_CTRL)
          chosen = addCursor;
        else if (flags & MOUSE_ALT)
          chosen = removeCursor;
        else if (flags & MOUSE_SHIFT)
          chosen = weightCursor;
        else
          chosen = pickCursor;
      }
      break;
    }
    case MOUSE_POINT:
      if (point == 0) {
        anchorPos = m;
        bandDrawn = false;
      } else if (point == 1) {
        SubObjHitList hits;
        bool hit = false;
        if (bandDrawn) {
          DrawBand(hwnd);
          currentPos = m;
          hit = HitTest(hwnd, RECT_RGN, anchorPos, currentPos, hits);
        } else {
          hit = HitTest(hwnd, POINT_RGN, m, m, hits);
        }
        if (hit) {
          chosen = sizeCursor;
          Edit(hits, flags);
        }
      }
      break;
    case MOUSE_MOVE:
      // Any move with the button down makes the click a rectangle, however short.
      if (bandDrawn) DrawBand(hwnd);
      bandDrawn = true;
      currentPos = m;
      DrawBand(hwnd);
      break;
    case MOUSE_ABORT:
      // A cancelled drag takes its band with it rather than leave it on the screen.
      if (bandDrawn) DrawBand(hwnd);
      bandDrawn = false;
      break;
    default:
      break;
  }
  SetCursor(chosen);
  return TRUE;
}

void EditVertexMouseProc::DrawBand(HWND hwnd) const {
  HDC dc = GetDC(hwnd);
  if (dc == nullptr) return;  // the window is gone
  const RECT band{std::min(anchorPos.x, currentPos.x), std::min(anchorPos.y, currentPos.y),
                  std::max(anchorPos.x, currentPos.x), std::max(anchorPos.y, currentPos.y)};
  DrawFocusRect(dc, &band);
  ReleaseDC(hwnd, dc);
}

bool EditVertexMouseProc::HitTest(HWND hwnd, int type, IPoint2 a, IPoint2 b,
                                  SubObjHitList& hits) const {
  if (editInterface == nullptr || modifier == nullptr) return false;
  IPoint2 corners[2] = {a, b};
  HitRegion region;
  MakeHitRegion(region, type, kCrossing, kPickTolerance, corners);
  ViewExp* vpt = editInterface->GetViewport(hwnd);
  if (vpt == nullptr) return false;  // not a viewport, or one that closed
  // hitMesh is kept in world space, which the graphics window's own transform already maps.
  GraphicsWindow* gw = vpt->getGW();
  gw->setHitRegion(&region);
  gw->clearHitCode();
  const int any = modifier->HitMesh(editInterface->GetTime())
                      .SubObjectHitTest(gw, gw->getMaterial(), &region, SUBHIT_VERTS, hits, 1);
  editInterface->ReleaseViewport(vpt);
  return any != 0 && hits.First() != nullptr;
}

void EditVertexMouseProc::Edit(SubObjHitList& hits, int flags) {
  BonesModifier* mod = modifier;
  BoneRecord* bone = &mod->bones[mod->shownBone];
  AssignmentTable* table = mod->table.get();
  // hitMesh and the table normally come from one evaluation; a vertex the table does not hold
  // (no table, or a mesh that grew since) is passed over.
  auto entryOf = [table](int v) { return table != nullptr ? table->Entry(v) : nullptr; };

  struct WeightLabel {
    int vertex;
    int slot;
    float weight;
  };
  std::optional<WeightLabel> label;
  bool changed = false;
  int lastVertex = -1;

  // Ctrl first, then Alt, then Shift: the first key held decides.
  const bool add = (flags & MOUSE_CTRL) != 0;
  const bool remove = !add && (flags & MOUSE_ALT) != 0;
  const bool weigh = !add && !remove && (flags & MOUSE_SHIFT) != 0;
  if (add || remove || weigh) {
    for (MeshSubHitRec* rec = hits.First(); rec != nullptr; rec = rec->Next()) {
      const int v = rec->index;
      lastVertex = v;
      VertexAssignment* e = entryOf(v);
      if (e == nullptr) continue;
      // Ctrl adds the bone where it is missing; Alt and Shift act where it is held.
      const bool qualifies = add ? !Holds(*e, bone) : Holds(*e, bone);
      if (!qualifies) continue;
      HoldVertex(mod, v);
      changed = true;
      if (add) {
        if (e->bone0 == nullptr) {
          e->bone0 = bone;
          e->weight0 = 1.0f;
          label = WeightLabel{v, 0, e->weight0};
        } else {
          // Whatever bone1 held is replaced.
          e->bone1 = bone;
          e->weight1 = bonesDlgProc.GetWeight();
          e->weight0 = 1.0f - e->weight1;
          label = WeightLabel{v, 1, e->weight1};
        }
      } else if (remove) {
        if (e->bone1 == bone) {
          e->bone1 = nullptr;
          e->weight1 = 0.0f;
          e->weight0 = 1.0f;
        } else {
          e->bone0 = e->bone1;
          e->weight0 = 1.0f;
          e->bone1 = nullptr;
          e->weight1 = 0.0f;
        }
        label = WeightLabel{-1, -1, 0.0f};
      } else {
        const int slot = e->bone0 == bone ? 0 : 1;
        bonesDlgProc.ApplyWeight(*e, slot);
        label = WeightLabel{v, slot, slot == 0 ? e->weight0 : e->weight1};
      }
    }
    AcceptVertexEdits();
  } else if (MeshSubHitRec* first = hits.First()) {
    // A pick: only the first vertex hit is looked at, and nothing changes.
    lastVertex = first->index;
    if (const VertexAssignment* e = entryOf(lastVertex)) {
      if (e->bone0 == bone)
        label = WeightLabel{lastVertex, 0, e->weight0};
      else if (e->bone1 == bone)
        label = WeightLabel{lastVertex, 1, e->weight1};
    }
  }

  if (changed) {
    // The batch mapping keeps an index copy of the entries; it must not move a vertex by the old
    // one.
    table->MarkChanged();
    mod->NotifyChanged();
    if (editInterface != nullptr)
      editInterface->RedrawViews(editInterface->GetTime(), REDRAW_NORMAL, nullptr);
  }
  if (label) bonesDlgProc.ShowWeight(label->vertex, label->slot, label->weight);
  bonesDlgProc.ShowVertexInfo(lastVertex);
}

EditVertexMode::EditVertexMode() { NoteModuleObject("EditVertexMode"); }

MouseCallBack* EditVertexMode::MouseProc(int* numPoints) {
  if (numPoints != nullptr) *numPoints = 2;
  return mouseProc;
}

BOOL EditVertexMode::ChangeFG(CommandMode* oldMode) {
  return oldMode == nullptr || oldMode->ChangeFGProc() != CHANGE_FG_SELECTED;
}

void EnterEditVertexMode() {
  if (editInterface == nullptr || editModifier == nullptr) return;
  editVertexMode.mouseProc = &editVertexMouseProc;
  editVertexMouseProc.modifier = editModifier;
  editInterface->PushCommandMode(&editVertexMode);
}

void LeaveEditVertexMode() {
  if (editModifier != nullptr) editModifier->ReleaseHitMesh();
  if (editInterface != nullptr) editInterface->DeleteMode(&editVertexMode);
}
