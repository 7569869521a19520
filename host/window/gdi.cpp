// Painting and drawing: what awaits WM_PAINT, device contexts, pens, brushes and clip regions,
// and the display lists the drawing calls are recorded into.
#include <algorithm>
#include <cstdlib>

#include "host/window/window_system.h"

namespace winsys {

namespace {

// One record serves pens, brushes and regions, and type says which of the fields count. Stock
// objects survive DeleteObject.
struct GdiObject {
  enum class Type { kPen, kBrush, kRegion } type = Type::kPen;
  DrawPen pen;
  bool brushNull = false;
  COLORREF brushColor = 0;
  RECT region;
  bool stock = false;
  // Raised and lowered by SelectObject, MakeDC and FreeDC, which must stay balanced: DeleteObject
  // refuses while it is above zero.
  int selected = 0;  // how many contexts hold it
};

struct DeviceContext {
  HWND window = nullptr;
  bool paint = false;
  RECT paintRect;  // BeginPaint's area; the whole client area for GetDC
  HGDIOBJ pen = nullptr;
  HGDIOBJ brush = nullptr;
  int rop2 = R2_COPYPEN;
  POINT pos;
  // Kept apart from the rectangle because an empty clip hides all drawing, while no clip hides
  // none.
  bool hasClip = false;
  RECT clip;
};

struct Gdi {
  HandleTable<GdiObject> objects;
  HandleTable<DeviceContext> contexts;
  // Indexed by the stock constants themselves, of which NULL_PEN is the highest.
  HGDIOBJ stock[NULL_PEN + 1] = {};
};

HGDIOBJ AddObject(Gdi& g, GdiObject o) {
  return ToHandle<HGDIOBJ>(g.objects.Add(std::make_shared<GdiObject>(o)));
}

Gdi& TheGdi() {
  // Built on first use and never freed, so stock handles stay valid for the life of the process.
  static Gdi* gdi = [] {
    auto* g = new Gdi();
    const COLORREF brushes[] = {RGB(255, 255, 255), RGB(192, 192, 192), RGB(128, 128, 128),
                                RGB(64, 64, 64), RGB(0, 0, 0)};
    // The colour array is indexed by the constant, which works because the brushes from
    // WHITE_BRUSH to BLACK_BRUSH run from 0 without a gap.
    for (int i = WHITE_BRUSH; i <= BLACK_BRUSH; ++i) {
      GdiObject o;
      o.type = GdiObject::Type::kBrush;
      o.brushColor = brushes[i];
      o.stock = true;
      g->stock[i] = AddObject(*g, o);
    }
    GdiObject hollow;
    hollow.type = GdiObject::Type::kBrush;
    hollow.brushNull = true;
    hollow.stock = true;
    g->stock[NULL_BRUSH] = AddObject(*g, hollow);
    const DrawPen pens[] = {
        {PS_SOLID, 1, RGB(255, 255, 255)}, {PS_SOLID, 1, RGB(0, 0, 0)}, {PS_NULL, 1, 0}};
    // The three pens are consecutive as well, so subtracting WHITE_PEN gives the index.
    for (int i = WHITE_PEN; i <= NULL_PEN; ++i) {
      GdiObject o;
      o.type = GdiObject::Type::kPen;
      o.pen = pens[i - WHITE_PEN];
      o.stock = true;
      g->stock[i] = AddObject(*g, o);
    }
    return g;
  }();
  return *gdi;
}

GdiObject* FindObject(HGDIOBJ h) { return TheGdi().objects.Find(ValueOf(h)); }
DeviceContext* FindDC(HDC dc) { return TheGdi().contexts.Find(ValueOf(dc)); }

// Callers may give corners in any order: 10, 10, 0, 0 becomes 0, 0, 10, 10. The rectangle tests
// here need left <= right and top <= bottom.
RECT Normalized(int left, int top, int right, int bottom) {
  return RECT{std::min(left, right), std::min(top, bottom), std::max(left, right),
              std::max(top, bottom)};
}

// Shared edges count as contained, so a rectangle contains itself.
bool Contains(const RECT& outer, const RECT& inner) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

// Rectangles that merely touch do not overlap, because right and bottom lie outside them.
bool Overlap(const RECT& a, const RECT& b) {
  RECT r;
  return IntersectRect(&r, &a, &b);
}

// Where the operation can change pixels: its extent within its clip.
RECT VisibleBox(const DrawOp& op) {
  RECT box;
  if (op.kind == DrawOpKind::kLine || op.kind == DrawOpKind::kPolyline) {
    if (op.points.empty()) return RECT{};
    box = RECT{op.points[0].x, op.points[0].y, op.points[0].x, op.points[0].y};
    for (const POINT& p : op.points) {
      box.left = std::min(box.left, p.x);
      box.top = std::min(box.top, p.y);
      box.right = std::max(box.right, p.x);
      box.bottom = std::max(box.bottom, p.y);
    }
    // A horizontal line has a box of no height, which would intersect nothing, so it is widened:
    // by 1 for a pen of width 1, by 3 for width 5. This also takes in the last point, as right and
    // bottom are exclusive.
    const int reach = std::max(op.pen.width, 1) / 2 + 1;
    InflateRect(&box, reach, reach);
  } else {
    box = op.rect;
  }
  RECT visible;
  if (!IntersectRect(&visible, &box, &op.clip)) return RECT{};
  return visible;
}

// Operations that invert what lies below: doing one twice in a row puts the pixels back.
bool IsInverting(const DrawOp& op) {
  // Raster modes and hollow brushes matter here: PATINVERT with a null brush changes nothing and
  // so does not count.
  switch (op.kind) {
    case DrawOpKind::kFocusRect:
      return true;
    case DrawOpKind::kPatBlt:
      return op.rop == DSTINVERT || (op.rop == PATINVERT && !op.brushNull);
    case DrawOpKind::kLine:
    case DrawOpKind::kPolyline:
      return op.rop2 == R2_NOT || op.rop2 == R2_XORPEN || op.rop2 == R2_NOTXORPEN;
    default:
      return false;
  }
}

// Operations that paint every pixel of their rectangle without looking at it.
bool IsOpaqueFill(const DrawOp& op) {
  // Record drops what lies beneath such a fill, so an operation whose result depends on the old
  // pixels must not be listed here.
  switch (op.kind) {
    case DrawOpKind::kPatBlt:
      return op.rop == BLACKNESS || op.rop == WHITENESS || (op.rop == PATCOPY && !op.brushNull);
    case DrawOpKind::kFillRect:
      return !op.brushNull;
    default:
      return false;
  }
}

bool SameRect(const RECT& a, const RECT& b) { return EqualRect(&a, &b); }

// Compares everything that decides the pixels, clip included, since only an exact repeat undoes an
// inversion. A field added to DrawOp that affects drawing must be compared here too.
bool SameOp(const DrawOp& a, const DrawOp& b) {
  if (a.kind != b.kind || a.rop2 != b.rop2 || a.rop != b.rop || a.brushNull != b.brushNull ||
      a.brushColor != b.brushColor || !SameRect(a.rect, b.rect) || !SameRect(a.clip, b.clip))
    return false;
  if (a.pen.style != b.pen.style || a.pen.width != b.pen.width || a.pen.color != b.pen.color)
    return false;
  if (a.points.size() != b.points.size()) return false;
  for (size_t i = 0; i < a.points.size(); ++i) {
    if (a.points[i].x != b.points[i].x || a.points[i].y != b.points[i].y) return false;
  }
  return true;
}

// Keeps the list short in three steps: unseen operations are dropped, a repeated inversion removes
// its partner, and an opaque fill removes what it covers. Only then is the operation appended.
void Record(Window& w, DrawOp op) {
  const RECT box = VisibleBox(op);
  if (IsRectEmpty(&box)) return;  // nothing of it can be seen
  std::vector<DrawOp>& ops = w.display.ops;
  if (IsInverting(op)) {
    // Inverting operations commute with each other, so an equal one earlier cancels this
    // one unless something that is not inverting was drawn over the place in between.
    for (size_t j = ops.size(); j-- > 0;) {
      // With inverted lines A and B recorded, drawing A again passes over B, removes A and leaves
      // B alone, as the screen would show.
      if (IsInverting(ops[j])) {
        if (SameOp(ops[j], op)) {
          ops.erase(ops.begin() + static_cast<ptrdiff_t>(j));
          Touch();
          return;
        }
        continue;
      }
      // Drawing in between over the same place makes the order matter, so the search stops and the
      // inversion is appended.
      if (Overlap(VisibleBox(ops[j]), box)) break;
    }
  }
  if (IsOpaqueFill(op)) {
    // Anything wholly under the fill can no longer be seen, inverted or not. A window that keeps
    // filling its whole area before drawing therefore does not grow its list.
    std::erase_if(ops, [&](const DrawOp& earlier) { return Contains(box, VisibleBox(earlier)); });
  }
  // Tested last, so cancelling and covering still shrink a full list. An operation that finds no
  // room is lost and the list is marked.
  if (ops.size() >= kMaxDisplayOps) {
    w.display.truncated = true;
    return;
  }
  ops.push_back(std::move(op));
  Touch();
}

// The window and a prepared operation for a drawing call, or none for an invalid context.
Window* Begin(HDC dc, DrawOp* op, DeviceContext** outDC = nullptr) {
  DeviceContext* c = FindDC(dc);
  if (!c) return nullptr;
  Window* w = Find(c->window);
  if (!w) return nullptr;
  // The clip is the client area as it is now, cut by the paint area and by the context's own clip.
  // With a client of 100 by 100, a paint area of 0, 0, 50, 50 and a clip of 40, 40, 80, 80, what
  // remains is 40, 40, 50, 50.
  RECT clip{0, 0, ClientWidth(*w), ClientHeight(*w)};
  RECT r;
  if (!IntersectRect(&r, &clip, &c->paintRect)) r = RECT{};
  clip = r;
  if (c->hasClip && !IntersectRect(&r, &clip, &c->clip)) r = RECT{};
  op->clip = c->hasClip ? r : clip;
  // Pen and brush are copied into the operation, so changing or deleting them later does not alter
  // what was recorded.
  if (GdiObject* pen = FindObject(c->pen)) op->pen = pen->pen;
  if (GdiObject* brush = FindObject(c->brush)) {
    op->brushNull = brush->brushNull;
    op->brushColor = brush->brushColor;
  }
  op->rop2 = c->rop2;
  if (outDC) *outDC = c;
  return w;
}

// Drawing calls still succeed when this is false; they just record nothing.
bool DrawsLines(const DrawOp& op) { return op.pen.style != PS_NULL && op.rop2 != R2_NOP; }

HDC MakeDC(HWND hwnd, bool paint, const RECT& area) {
  Gdi& g = TheGdi();
  auto c = std::make_shared<DeviceContext>();
  c->window = hwnd;
  c->paint = paint;
  c->paintRect = area;
  // A new context starts with the black pen and white brush, counted as selected just like objects
  // chosen later.
  c->pen = g.stock[BLACK_PEN];
  c->brush = g.stock[WHITE_BRUSH];
  FindObject(c->pen)->selected++;
  FindObject(c->brush)->selected++;
  return ToHandle<HDC>(g.contexts.Add(c));
}

bool FreeDC(HWND hwnd, HDC dc) {
  DeviceContext* c = FindDC(dc);
  // A context is freed only for the window it was made for; a mismatch leaves it in place.
  if (!c || c->window != hwnd) return false;
  // Releasing the context releases its hold, so a pen left selected can be deleted afterwards.
  if (GdiObject* o = FindObject(c->pen)) o->selected--;
  if (GdiObject* o = FindObject(c->brush)) o->selected--;
  TheGdi().contexts.Remove(ValueOf(dc));
  return true;
}

void InvalidateOne(Window& w, const RECT* rect, BOOL erase) {
  if (!w.cls->paints) return;  // the built-in controls draw nothing themselves
  const RECT client{0, 0, ClientWidth(w), ClientHeight(w)};
  RECT r = client;
  // A rectangle outside the client area invalidates nothing.
  if (rect && !IntersectRect(&r, rect, &client)) return;
  if (IsRectEmpty(&r)) return;
  if (w.invalid) {
    RECT u;
    // A single bounding rectangle is kept, not a region: corners 0, 0, 10, 10 and 90, 90, 100, 100
    // together become 0, 0, 100, 100.
    UnionRect(&u, &w.invalidRect, &r);
    w.invalidRect = u;
  } else {
    w.invalidRect = r;
    w.invalid = true;
  }
  // Only ever set here, so a later call without erase does not cancel an earlier request.
  if (erase) w.erase = true;
}

void InvalidateTree(HWND hwnd) {
  Window* w = Find(hwnd);
  if (!w) return;
  InvalidateOne(*w, nullptr, TRUE);
  for (HWND c : w->children) InvalidateTree(c);
}

HWND FindAwaitingPaint(HWND hwnd, HWND filter) {
  Window* w = Find(hwnd);
  // A hidden window takes everything inside it out of the search.
  if (!w || !(w->style & WS_VISIBLE)) return nullptr;
  // The window is tested before its children, so a parent paints first. A window outside the
  // filter is passed over, but the search still goes down through it.
  if (w->invalid && (!filter || hwnd == filter || IsChild(filter, hwnd))) return hwnd;
  for (HWND c : w->children) {
    if (HWND found = FindAwaitingPaint(c, filter)) return found;
  }
  return nullptr;
}

}  // namespace

HWND FirstWindowAwaitingPaint(HWND filter) {
  for (HWND top : TopLevelWindows()) {
    if (HWND found = FindAwaitingPaint(top, filter)) return found;
  }
  return nullptr;
}

void DispatchPaint(HWND hwnd) {
  // Held because the WM_PAINT handler may destroy the window, whose fields are read afterwards.
  auto w = Hold(hwnd);
  if (!w || !w->invalid) return;
  const unsigned begun = w->paintsBegun;
  SendMessageA(hwnd, WM_PAINT, 0, 0);
  // A procedure that never began painting would be asked again and again.
  if (!w->destroyed && w->paintsBegun == begun) {
    w->invalid = false;
    w->erase = false;
  }
}

}  // namespace winsys

using namespace winsys;

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
  if (!hwnd) {
    // A null window means everything: all windows are invalidated whole and with erase, whatever
    // the other arguments say.
    for (HWND top : TopLevelWindows()) InvalidateTree(top);
    return TRUE;
  }
  Window* w = Find(hwnd);
  if (!w) return FALSE;
  InvalidateOne(*w, rect, erase);
  return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT* rect) {
  Window* w = Find(hwnd);
  if (!w) return FALSE;
  // A rectangle that leaves part of the area uncovered leaves the window to be painted.
  if (!rect || Contains(*rect, w->invalidRect)) {
    w->invalid = false;
    w->erase = false;
  }
  return TRUE;
}

BOOL UpdateWindow(HWND hwnd) {
  Window* w = Find(hwnd);
  if (!w) return FALSE;
  // Paints at once instead of waiting for the message loop. Hidden or valid windows are left alone
  // and the call still succeeds.
  if (w->invalid && IsShown(*w)) DispatchPaint(hwnd);
  return TRUE;
}

BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL /*erase*/) {
  Window* w = Find(hwnd);
  if (!w) return FALSE;
  if (rect) *rect = w->invalid ? w->invalidRect : RECT{};
  return w->invalid;
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint) {
  Window* w = Find(hwnd);
  if (!w || !paint) return nullptr;
  const RECT client{0, 0, ClientWidth(*w), ClientHeight(*w)};
  *paint = PAINTSTRUCT{};
  paint->rcPaint = w->invalid ? w->invalidRect : RECT{};
  paint->fErase = w->erase;
  // Cleared before the window draws, so anything invalidated during the painting leads to another
  // WM_PAINT.
  w->invalid = false;
  w->erase = false;
  // DispatchPaint watches this count to see that painting was begun.
  w->paintsBegun++;
  const bool whole = Contains(paint->rcPaint, client);
  // A full repaint starts the list afresh; after a partial one the earlier operations are still
  // needed for the rest of the window.
  if (whole) ClearDisplayList(*w);
  // The context is limited to the invalid area. If nothing was invalid that area is empty, and all
  // drawing through it is clipped away.
  HDC dc = MakeDC(hwnd, true, paint->rcPaint);
  paint->hdc = dc;
  // The browser draws a window's background itself, so only a partial paint records the
  // erase.
  if (paint->fErase && !whole && !IsRectEmpty(&paint->rcPaint)) {
    // The context goes along in wParam, so the erase is recorded under the same clip. A nonzero
    // answer means it was done, and fErase then tells the painter that nothing is left to erase.
    paint->fErase =
        SendMessageA(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) ? FALSE : TRUE;
  }
  return dc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint) {
  if (!paint) return FALSE;
  return FreeDC(hwnd, paint->hdc) ? TRUE : FALSE;
}

HDC GetDC(HWND hwnd) {
  Window* w = Find(hwnd);
  if (!w) return nullptr;
  // Covers the whole client area and leaves the invalid state alone, so its drawing is added to
  // the list already there.
  return MakeDC(hwnd, false, RECT{0, 0, ClientWidth(*w), ClientHeight(*w)});
}

int ReleaseDC(HWND hwnd, HDC dc) { return FreeDC(hwnd, dc) ? 1 : 0; }

HPEN CreatePen(int style, int width, COLORREF color) {
  if (style < PS_SOLID || style > PS_INSIDEFRAME) return nullptr;
  GdiObject o;
  o.type = GdiObject::Type::kPen;
  // A width of 0 is drawn as 1, PS_INSIDEFRAME becomes an ordinary solid pen, and the colour keeps
  // its low 24 bits.
  o.pen = DrawPen{style == PS_INSIDEFRAME ? PS_SOLID : style, std::max(width, 1), color & 0xFFFFFF};
  return static_cast<HPEN>(AddObject(TheGdi(), o));
}

HBRUSH CreateSolidBrush(COLORREF color) {
  GdiObject o;
  o.type = GdiObject::Type::kBrush;
  o.brushColor = color & 0xFFFFFF;
  return static_cast<HBRUSH>(AddObject(TheGdi(), o));
}

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
  GdiObject o;
  o.type = GdiObject::Type::kRegion;
  o.region = Normalized(left, top, right, bottom);
  return static_cast<HRGN>(AddObject(TheGdi(), o));
}

HGDIOBJ GetStockObject(int which) {
  if (which < WHITE_BRUSH || which > NULL_PEN) return nullptr;
  return TheGdi().stock[which];
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  DeviceContext* c = FindDC(dc);
  GdiObject* o = FindObject(object);
  if (!c || !o) return nullptr;
  if (o->type == GdiObject::Type::kRegion) {
    // A region selects a copy of itself as the clip, as SelectClipRgn does.
    SelectClipRgn(dc, static_cast<HRGN>(object));
    // For a region the answer is a region kind and not a handle, so it must not be selected back.
    // The region's count is untouched.
    return reinterpret_cast<HGDIOBJ>(static_cast<uintptr_t>(SIMPLEREGION));
  }
  HGDIOBJ& slot = o->type == GdiObject::Type::kPen ? c->pen : c->brush;
  const HGDIOBJ old = slot;
  // The old object is let go before the new one is counted, so selecting the same object again
  // leaves its count unchanged.
  if (GdiObject* prev = FindObject(old)) prev->selected--;
  slot = object;
  o->selected++;
  return old;
}

BOOL DeleteObject(HGDIOBJ object) {
  GdiObject* o = FindObject(object);
  if (!o) return FALSE;
  // Deleting a stock object reports success but leaves it in place for its other users.
  if (o->stock) return TRUE;
  // An object still selected stays; it must be selected out of its contexts, or they must be
  // released, first.
  if (o->selected > 0) return FALSE;
  TheGdi().objects.Remove(ValueOf(object));
  return TRUE;
}

int SetROP2(HDC dc, int mode) {
  DeviceContext* c = FindDC(dc);
  if (!c) return 0;
  switch (mode) {
    case R2_BLACK:
    case R2_NOT:
    case R2_XORPEN:
    case R2_NOTXORPEN:
    case R2_NOP:
    case R2_COPYPEN:
    case R2_WHITE:
      break;
    default:
      // Modes outside the list leave the old one in force. Zero is no valid mode, so it marks the
      // failure.
      return 0;
  }
  const int old = c->rop2;
  c->rop2 = mode;
  return old;
}

int GetROP2(HDC dc) {
  DeviceContext* c = FindDC(dc);
  return c ? c->rop2 : 0;
}

BOOL MoveToEx(HDC dc, int x, int y, POINT* previous) {
  DeviceContext* c = FindDC(dc);
  if (!c) return FALSE;
  if (previous) *previous = c->pos;
  c->pos = POINT{x, y};
  return TRUE;
}

BOOL LineTo(HDC dc, int x, int y) {
  DrawOp op;
  op.kind = DrawOpKind::kLine;
  DeviceContext* c = nullptr;
  Window* w = Begin(dc, &op, &c);
  if (!w) return FALSE;
  op.points = {c->pos, POINT{x, y}};
  // The position moves even when the pen draws nothing, so the next line starts where the caller
  // expects.
  c->pos = POINT{x, y};
  if (DrawsLines(op)) Record(*w, std::move(op));
  return TRUE;
}

BOOL Polyline(HDC dc, const POINT* points, int count) {
  // Needs two points to make a line, and neither uses nor moves the current position.
  if (!points || count < 2) return FALSE;
  DrawOp op;
  op.kind = DrawOpKind::kPolyline;
  Window* w = Begin(dc, &op);
  if (!w) return FALSE;
  op.points.assign(points, points + count);
  if (DrawsLines(op)) Record(*w, std::move(op));
  return TRUE;
}

BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop) {
  if (rop != PATCOPY && rop != PATINVERT && rop != DSTINVERT && rop != BLACKNESS &&
      rop != WHITENESS)
    return FALSE;
  DrawOp op;
  op.kind = DrawOpKind::kPatBlt;
  Window* w = Begin(dc, &op);
  if (!w) return FALSE;
  // A negative size reaches back from the corner: x 50 with width -20 covers 30 to 50.
  op.rect = Normalized(x, y, x + width, y + height);
  op.rop = rop;
  // A hollow brush has nothing to paint with, so the call succeeds without a record.
  if ((rop == PATCOPY || rop == PATINVERT) && op.brushNull) return TRUE;
  Record(*w, std::move(op));
  return TRUE;
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
  GdiObject* b = FindObject(brush);
  if (!rect || !b || b->type != GdiObject::Type::kBrush) return 0;
  DrawOp op;
  op.kind = DrawOpKind::kFillRect;
  Window* w = Begin(dc, &op);
  if (!w) return 0;
  op.rect = Normalized(rect->left, rect->top, rect->right, rect->bottom);
  // The brush passed in replaces the one Begin copied from the context.
  op.brushNull = b->brushNull;
  op.brushColor = b->brushColor;
  if (!op.brushNull) Record(*w, std::move(op));
  return 1;
}

BOOL DrawFocusRect(HDC dc, const RECT* rect) {
  if (!rect) return FALSE;
  DrawOp op;
  op.kind = DrawOpKind::kFocusRect;
  Window* w = Begin(dc, &op);
  if (!w) return FALSE;
  op.rect = Normalized(rect->left, rect->top, rect->right, rect->bottom);
  // The outline inverts; pen, brush and mode play no part in it.
  op.pen = DrawPen{};
  // With pen, brush and mode fixed, a second call for the same rectangle matches the first in
  // SameOp and removes it, even if the context's pen has changed since.
  op.rop2 = R2_NOT;
  op.brushNull = false;
  op.brushColor = 0;
  Record(*w, std::move(op));
  return TRUE;
}

int IntersectClipRect(HDC dc, int left, int top, int right, int bottom) {
  DeviceContext* c = FindDC(dc);
  if (!c) return RGN_ERROR;
  const RECT r = Normalized(left, top, right, bottom);
  RECT clip = r;
  // The clip can only shrink this way. The first call on a context without one takes the rectangle
  // as it stands, and Begin later cuts it to the client area.
  if (c->hasClip && !IntersectRect(&clip, &c->clip, &r)) clip = RECT{};
  c->clip = clip;
  c->hasClip = true;
  return IsRectEmpty(&clip) ? NULLREGION : SIMPLEREGION;
}

int SelectClipRgn(HDC dc, HRGN region) {
  DeviceContext* c = FindDC(dc);
  if (!c) return RGN_ERROR;
  if (!region) {
    // A null region lifts the context's own clip; the limits of the client and paint areas remain.
    c->hasClip = false;
    return SIMPLEREGION;
  }
  GdiObject* o = FindObject(region);
  if (!o || o->type != GdiObject::Type::kRegion) return RGN_ERROR;
  // Copied, so the region may be deleted straight afterwards. It replaces the previous clip
  // instead of being cut by it.
  c->clip = o->region;
  c->hasClip = true;
  return IsRectEmpty(&c->clip) ? NULLREGION : SIMPLEREGION;
}
