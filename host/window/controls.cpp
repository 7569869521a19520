// The platform's controls: static text and frames, buttons, the plain edit, the list view in
// report mode and the rich edit, and the libraries that register them.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "host/richedit.h"
#include "host/window/window_system.h"

namespace winsys {

namespace {

// Runs the parent's WM_COMMAND handler before returning, with the id in the low word and the code
// in the high word: id 7 with EN_CHANGE (0x300) arrives as 0x03000007. The handler may destroy the
// control, so callers leave w alone afterwards. A control without a parent notifies nobody.
void Notify(Window& w, WORD code) {
  if (w.parent) {
    SendMessageA(w.parent, WM_COMMAND, MAKEWPARAM(WORD(w.id), code),
                 reinterpret_cast<LPARAM>(w.handle));
  }
}

// --- Static --------------------------------------------------------------------------------

LRESULT StaticProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* w = Find(hwnd);
  if (!w) return 0;
  if (message == WM_LBUTTONUP && (w->style & SS_NOTIFY)) {
    Notify(*w, STN_CLICKED);
    return 0;
  }
  // Without SS_NOTIFY the text or frame lets the mouse through, so the hit test goes on to
  // whatever lies beneath it.
  if (message == WM_NCHITTEST && !(w->style & SS_NOTIFY)) return HTTRANSPARENT;
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

// --- Button --------------------------------------------------------------------------------

bool IsAutoRadio(const Window& w) {
  // The kind alone does not tell automatic radio buttons from manual ones, so the type bits are
  // checked too. A manual BS_RADIOBUTTON keeps its check until its owner changes it.
  return w.kind == WindowKind::kRadioButton && (w.style & BS_TYPEMASK) == BS_AUTORADIOBUTTON;
}

// Unchecks the automatic radio buttons of w's group: the siblings from the last one with
// WS_GROUP at or before w up to the next one with WS_GROUP.
void UncheckGroup(Window& w) {
  Window* parent = Find(w.parent);
  if (!parent) return;
  const auto& kids = parent->children;
  auto self = std::find(kids.begin(), kids.end(), w.handle);
  if (self == kids.end()) return;
  // Walks back to the group's first member. If no sibling before w has WS_GROUP, the group starts
  // at the first child; if w has it, the group starts at w itself.
  auto first = self;
  while (first != kids.begin()) {
    Window* c = Find(*first);
    if (c && (c->style & WS_GROUP)) break;
    --first;
  }
  for (auto it = first; it != kids.end(); ++it) {
    Window* c = Find(*it);
    if (!c) continue;
    // Only a WS_GROUP found after w ends the group, since the one at first opens it. With children
    // A(group) B C D(group) and w = B, the loop visits A, B and C and stops at D.
    if (it != first && it > self && (c->style & WS_GROUP)) break;
    if (c != &w && IsAutoRadio(*c)) {
      if (ButtonState* b = c->As<ButtonState>(); b && b->check != BST_UNCHECKED) {
        b->check = BST_UNCHECKED;
        Touch();
      }
    }
  }
}

// Shared by the mouse, the space bar and BM_CLICK, so each of them changes the check and notifies
// in the same way. A button that takes no input, or a group box, ignores the click.
void ClickButton(HWND hwnd) {
  Window* w = Find(hwnd);
  if (!w || !TakesInput(*w)) return;
  ButtonState* b = w->As<ButtonState>();
  if (!b || w->kind == WindowKind::kGroupBox) return;
  // Only the automatic types change their own check. For the others the click is just reported,
  // and the parent sets the check with BM_SETCHECK if it wants one.
  switch (w->style & BS_TYPEMASK) {
    case BS_AUTOCHECKBOX:
      b->check = b->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
      break;
    case BS_AUTO3STATE:
      // Goes round unchecked 0, checked 1, indeterminate 2 and back to 0.
      b->check = (b->check + 1) % 3;
      break;
    case BS_AUTORADIOBUTTON:
      b->check = BST_CHECKED;
      UncheckGroup(*w);
      break;
  }
  Touch();
  // Comes last: the parent must find the new check if it asks for it, and it may destroy the
  // button while it handles the message.
  Notify(*w, BN_CLICKED);
}

LRESULT ButtonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* w = Find(hwnd);
  if (!w) return 0;
  ButtonState* b = w->As<ButtonState>();
  if (!b) return DefWindowProcA(hwnd, message, wParam, lParam);
  switch (message) {
    case BM_GETCHECK:
      return b->check;
    case BM_SETCHECK: {
      const bool threeState =
          (w->style & BS_TYPEMASK) == BS_3STATE || (w->style & BS_TYPEMASK) == BS_AUTO3STATE;
      UINT check = static_cast<UINT>(wParam);
      // A value the button cannot show becomes plain checked: 2 on a two-state box is stored as 1,
      // and so is 7 on either sort.
      if (check > BST_INDETERMINATE || (check == BST_INDETERMINATE && !threeState))
        check = BST_CHECKED;
      b->check = check;
      Touch();
      return 0;
    }
    case BM_GETSTATE:
      // Packs three facts into one value: a checked button (1) that is held down (4) and has the
      // focus (8) answers 13.
      return b->check | (b->pushed ? BST_PUSHED : 0) | (GetFocus() == hwnd ? BST_FOCUS : 0);
    case BM_SETSTATE:
      b->pushed = wParam != 0;
      Touch();
      return 0;
    case BM_SETSTYLE:
      // Only the low word, which holds the button's own bits, is replaced; the window bits above
      // it stay. Style 0x50010003 with wParam 9 becomes 0x50010009.
      w->style = (w->style & 0xFFFF0000u) | LOWORD(wParam);
      // The kind is derived from the style, so it has to be worked out again here, or hit testing
      // and clicks would go on treating the button as its former type.
      w->kind = KindFor(*w->cls, w->style);
      Touch();
      return 0;
    case BM_CLICK:
      ClickButton(hwnd);
      return 0;
    case WM_NCHITTEST:
      // A group box surrounds other controls and must not catch the mouse meant for them.
      return w->kind == WindowKind::kGroupBox ? HTTRANSPARENT : HTCLIENT;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      if (w->kind == WindowKind::kGroupBox) return 0;
      b->pushed = true;
      Touch();
      // With the capture held, the button also hears of a release outside its area, which it needs
      // in order to clear pushed.
      SetCapture(hwnd);
      SetFocus(hwnd);
      return 0;
    case WM_LBUTTONUP: {
      // A release counts only after a press on this same button; one that began elsewhere is
      // dropped.
      if (!b->pushed) return 0;
      b->pushed = false;
      Touch();
      ReleaseCapture();
      const POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      // ReleaseCapture can run other handlers, so the window is looked up again before its size is
      // read. A release outside the client area cancels the click.
      if (Window* again = Find(hwnd)) {
        const RECT client{0, 0, ClientWidth(*again), ClientHeight(*again)};
        if (PtInRect(&client, p)) ClickButton(hwnd);
      }
      return 0;
    }
    case WM_KEYDOWN:
      if (wParam == VK_SPACE) ClickButton(hwnd);
      return 0;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

// --- Edit ----------------------------------------------------------------------------------

LRESULT EditProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* w = Find(hwnd);
  if (!w) return 0;
  EditState* e = w->As<EditState>();
  switch (message) {
    case EM_SETREADONLY:
      // The read-only state is kept twice, in the edit's own state and in the window style, and
      // both must change together. A window without an EditState still gets the style bit.
      if (e) e->readOnly = wParam != 0;
      if (wParam)
        w->style |= ES_READONLY;
      else
        w->style &= ~ES_READONLY;
      Touch();
      return TRUE;
    case EM_LIMITTEXT:
    case EM_SETSEL:
      return 0;
    case WM_LBUTTONDOWN:
      SetFocus(hwnd);
      return 0;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

// --- List view -----------------------------------------------------------------------------

void CopyText(const std::string& text, char* buffer, int max) {
  if (!buffer || max <= 0) return;
  const size_t n = std::min(text.size(), static_cast<size_t>(max - 1));
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

void SendItemChanged(Window& w, int row, UINT oldState, UINT newState, LPARAM param) {
  if (!w.parent) return;
  NMLISTVIEW nm;
  nm.hdr.hwndFrom = w.handle;
  nm.hdr.idFrom = static_cast<UINT_PTR>(w.id);
  nm.hdr.code = LVN_ITEMCHANGED;
  nm.iItem = row;
  nm.uOldState = oldState;
  nm.uNewState = newState;
  nm.uChanged = LVIF_STATE;
  nm.lParam = param;
  SendMessageA(w.parent, WM_NOTIFY, static_cast<WPARAM>(w.id), reinterpret_cast<LPARAM>(&nm));
}

// Sets row's state bits under mask; a single-selection list drops its other selection first.
// Notifies every row that changed.
void SetRowState(HWND hwnd, int row, UINT state, UINT mask) {
  Window* w = Find(hwnd);
  ListViewState* lv = w ? w->As<ListViewState>() : nullptr;
  if (!lv) return;
  struct Change {
    // A copy of everything the notice needs, so that no reference into the rows is held while the
    // parent's handler runs and perhaps inserts or deletes some.
    int row;
    UINT oldState, newState;
    LPARAM param;
  };
  std::vector<Change> changes;
  const bool single = (w->style & LVS_SINGLESEL) != 0;
  const int n = static_cast<int>(lv->rows.size());
  for (int i = 0; i < n; ++i) {
    ListRow& r = lv->rows[static_cast<size_t>(i)];
    UINT next = r.state;
    // A row of -1 addresses the whole list.
    if (row == -1 || i == row) {
      next = (r.state & ~mask) | (state & mask);
    } else {
      if (single && (mask & LVIS_SELECTED) && (state & LVIS_SELECTED)) next &= ~LVIS_SELECTED;
      // Only one row has the focus, even where several may be selected, so giving it to one row
      // takes it from the others.
      if ((mask & LVIS_FOCUSED) && (state & LVIS_FOCUSED)) next &= ~LVIS_FOCUSED;
    }
    if (next != r.state) {
      changes.push_back({i, r.state, next, r.param});
      r.state = next;
    }
  }
  if (changes.empty()) return;
  Touch();
  for (const Change& c : changes) {
    // Any notice may lead the parent to destroy the list, so the window is looked up before each
    // one.
    if (Window* again = Find(hwnd)) SendItemChanged(*again, c.row, c.oldState, c.newState, c.param);
  }
}

// Turns a client y into a row index, or -1 above the first row or below the last. With a header of
// 20 and rows of 16, for example, y = 50 gives (50 - 20) / 16 = row 1.
int RowAt(const Window& w, int y) {
  const ListViewState* lv = std::get_if<ListViewState>(&w.control);
  if (!lv) return -1;
  const int header = (w.style & LVS_NOCOLUMNHEADER) ? 0 : kListHeaderHeight;
  // Has to come before the division, which rounds towards zero and would turn a y just above the
  // first row into row 0.
  if (y < header) return -1;
  const int row = (y - header) / kListRowHeight;
  return row < static_cast<int>(lv->rows.size()) ? row : -1;
}

// Reports a click or double click. A row of -1 means the mouse hit no row; the notice is still
// sent, without a row's param.
void SendActivate(HWND hwnd, UINT code, int row, POINT at) {
  Window* w = Find(hwnd);
  if (!w || !w->parent) return;
  NMITEMACTIVATE nm;
  nm.hdr.hwndFrom = hwnd;
  nm.hdr.idFrom = static_cast<UINT_PTR>(w->id);
  nm.hdr.code = code;
  nm.iItem = row;
  nm.ptAction = at;
  if (ListViewState* lv = w->As<ListViewState>(); lv && row >= 0) {
    nm.lParam = lv->rows[static_cast<size_t>(row)].param;
  }
  SendMessageA(w->parent, WM_NOTIFY, static_cast<WPARAM>(w->id), reinterpret_cast<LPARAM>(&nm));
}

LRESULT ListViewProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* w = Find(hwnd);
  if (!w) return 0;
  ListViewState* lv = w->As<ListViewState>();
  if (!lv) return DefWindowProcA(hwnd, message, wParam, lParam);
  const int n = static_cast<int>(lv->rows.size());
  // Uses the row count taken on entry, so it holds only until a handler changes the rows or lets
  // the parent run.
  auto validRow = [&](int i) { return i >= 0 && i < n; };
  switch (message) {
    case LVM_INSERTCOLUMNA: {
      const auto* col = reinterpret_cast<const LVCOLUMNA*>(lParam);
      if (!col) return -1;
      ListColumn c;
      if ((col->mask & LVCF_TEXT) && col->pszText) c.text = col->pszText;
      if (col->mask & LVCF_WIDTH) c.width = std::max(col->cx, 0);
      // The low two bits hold the alignment; other format flags are dropped.
      if (col->mask & LVCF_FMT) c.format = col->fmt & 3;
      // An index past the end appends: 99 in a list of three columns gives 3, which is also the
      // value returned.
      const int at = std::clamp(static_cast<int>(wParam), 0, static_cast<int>(lv->columns.size()));
      lv->columns.insert(lv->columns.begin() + at, c);
      Touch();
      return at;
    }
    case LVM_GETCOLUMNWIDTH: {
      // As an unsigned index, -1 becomes a huge number, so the one comparison with size rejects
      // negative columns too.
      const size_t i = wParam;
      return i < lv->columns.size() ? lv->columns[i].width : 0;
    }
    case LVM_SETCOLUMNWIDTH: {
      const size_t i = wParam;
      if (i >= lv->columns.size()) return FALSE;
      // The width is read as a signed 16-bit number: 0xFFFF is -1 rather than 65535, and is then
      // raised to 0.
      lv->columns[i].width = std::max(static_cast<int>(static_cast<int16_t>(LOWORD(lParam))), 0);
      Touch();
      return TRUE;
    }
    case LVM_INSERTITEMA: {
      const auto* item = reinterpret_cast<const LVITEMA*>(lParam);
      // Only whole rows can be inserted. The text of further columns is added later through
      // LVM_SETITEMA or LVM_SETITEMTEXTA, which lengthen the row's cells as needed.
      if (!item || item->iSubItem != 0) return -1;
      ListRow r;
      r.cells.resize(1);
      if ((item->mask & LVIF_TEXT) && item->pszText) r.cells[0] = item->pszText;
      if (item->mask & LVIF_PARAM) r.param = item->lParam;
      // The initial state is stored directly and not through SetRowState, so the parent gets no
      // LVN_ITEMCHANGED for it and other rows keep their selection.
      if (item->mask & LVIF_STATE) r.state = item->state & item->stateMask;
      const int at = std::clamp(item->iItem, 0, n);
      lv->rows.insert(lv->rows.begin() + at, std::move(r));
      Touch();
      return at;
    }
    case LVM_SETITEMA: {
      const auto* item = reinterpret_cast<const LVITEMA*>(lParam);
      if (!item || !validRow(item->iItem) || item->iSubItem < 0) return FALSE;
      ListRow& r = lv->rows[static_cast<size_t>(item->iItem)];
      if (item->mask & LVIF_TEXT) {
        // Cells exist only up to the last column ever written. Writing column 3 of a row with one
        // cell makes four, with 1 and 2 empty.
        if (r.cells.size() <= static_cast<size_t>(item->iSubItem))
          r.cells.resize(static_cast<size_t>(item->iSubItem) + 1);
        r.cells[static_cast<size_t>(item->iSubItem)] = item->pszText ? item->pszText : "";
      }
      if ((item->mask & LVIF_PARAM) && item->iSubItem == 0) r.param = item->lParam;
      Touch();
      // The state goes last, because SetRowState notifies the parent, whose handler may change the
      // rows or destroy the list; r and lv must not be used after it.
      if ((item->mask & LVIF_STATE) && item->iSubItem == 0)
        SetRowState(hwnd, item->iItem, item->state, item->stateMask);
      return TRUE;
    }
    case LVM_GETITEMA: {
      auto* item = reinterpret_cast<LVITEMA*>(lParam);
      if (!item || !validRow(item->iItem) || item->iSubItem < 0) return FALSE;
      const ListRow& r = lv->rows[static_cast<size_t>(item->iItem)];
      if (item->mask & LVIF_TEXT) {
        const size_t sub = static_cast<size_t>(item->iSubItem);
        // A column that was never written reads as empty text rather than failing.
        CopyText(sub < r.cells.size() ? r.cells[sub] : std::string(), item->pszText,
                 item->cchTextMax);
      }
      if (item->mask & LVIF_PARAM) item->lParam = r.param;
      if (item->mask & LVIF_STATE) item->state = r.state & item->stateMask;
      return TRUE;
    }
    case LVM_SETITEMTEXTA: {
      const auto* item = reinterpret_cast<const LVITEMA*>(lParam);
      const int row = static_cast<int>(wParam);
      if (!item || !validRow(row) || item->iSubItem < 0) return FALSE;
      ListRow& r = lv->rows[static_cast<size_t>(row)];
      const size_t sub = static_cast<size_t>(item->iSubItem);
      if (r.cells.size() <= sub) r.cells.resize(sub + 1);
      r.cells[sub] = item->pszText ? item->pszText : "";
      Touch();
      return TRUE;
    }
    case LVM_GETITEMTEXTA: {
      auto* item = reinterpret_cast<LVITEMA*>(lParam);
      const int row = static_cast<int>(wParam);
      if (!item || !validRow(row) || item->iSubItem < 0) return 0;
      const ListRow& r = lv->rows[static_cast<size_t>(row)];
      const size_t sub = static_cast<size_t>(item->iSubItem);
      const std::string text = sub < r.cells.size() ? r.cells[sub] : std::string();
      CopyText(text, item->pszText, item->cchTextMax);
      // Returns the length of what fitted, not of the whole cell: ten characters read into a
      // buffer of five return 4.
      return item->pszText && item->cchTextMax > 0
                 ? static_cast<LRESULT>(std::strlen(item->pszText))
                 : 0;
    }
    case LVM_GETNEXTITEM: {
      const int start = static_cast<int>(static_cast<intptr_t>(wParam));
      // The LVNI_ bits have the same values as the matching LVIS_ bits, so they can be compared
      // with the row state directly. With neither bit given, every row matches and the answer is
      // simply the next row.
      const UINT flags = static_cast<UINT>(lParam) & (LVNI_FOCUSED | LVNI_SELECTED);
      // The search begins after start, so -1 begins at row 0, and passing each result back in
      // walks through all matches until -1 comes back.
      for (int i = std::max(start + 1, 0); i < n; ++i) {
        if ((lv->rows[static_cast<size_t>(i)].state & flags) == flags) return i;
      }
      return -1;
    }
    case LVM_GETITEMCOUNT:
      return n;
    case LVM_GETSELECTEDCOUNT:
      return std::count_if(lv->rows.begin(), lv->rows.end(),
                           [](const ListRow& r) { return (r.state & LVIS_SELECTED) != 0; });
    case LVM_GETITEMSTATE: {
      const int row = static_cast<int>(wParam);
      if (!validRow(row)) return 0;
      return lv->rows[static_cast<size_t>(row)].state & static_cast<UINT>(lParam);
    }
    case LVM_SETITEMSTATE: {
      const auto* item = reinterpret_cast<const LVITEMA*>(lParam);
      const int row = static_cast<int>(static_cast<intptr_t>(wParam));
      // -1 is let through, since SetRowState takes it as every row.
      if (!item || (row != -1 && !validRow(row))) return FALSE;
      SetRowState(hwnd, row, item->state, item->stateMask);
      return TRUE;
    }
    case LVM_DELETEITEM: {
      const int row = static_cast<int>(wParam);
      if (!validRow(row)) return FALSE;
      // The rows behind it move up by one: after deleting row 2, the former row 3 is row 2. The
      // parent is not notified, even if the row was selected.
      lv->rows.erase(lv->rows.begin() + row);
      Touch();
      return TRUE;
    }
    case LVM_DELETEALLITEMS:
      lv->rows.clear();
      Touch();
      return TRUE;
    case WM_LBUTTONDOWN: {
      SetFocus(hwnd);
      // SetFocus may run handlers that destroy the list or change its rows, so the window is
      // looked up again and the row is worked out only now.
      Window* again = Find(hwnd);
      if (!again) return 0;
      const int row = RowAt(*again, GET_Y_LPARAM(lParam));
      // A click on the header or below the last row clears the selection. The parent hears of the
      // selection changes first and of NM_CLICK afterwards.
      ListViewSetSelection(hwnd, row >= 0 ? std::vector<int>{row} : std::vector<int>{});
      SendActivate(hwnd, NM_CLICK, row, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
      return 0;
    }
    case WM_LBUTTONDBLCLK: {
      const int row = RowAt(*w, GET_Y_LPARAM(lParam));
      ListViewDoubleClick(hwnd, row);
      return 0;
    }
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

// --- Rich edit -----------------------------------------------------------------------------

LRESULT RichEditProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* w = Find(hwnd);
  if (!w) return 0;
  RichEditState* re = w->As<RichEditState>();
  if (!re) return DefWindowProcA(hwnd, message, wParam, lParam);
  switch (message) {
    case EM_STREAMIN: {
      auto* es = reinterpret_cast<EDITSTREAM*>(lParam);
      if (!es || !es->pfnCallback) return 0;
      // The control asks for the stream in chunks until the callback delivers nothing, gives
      // an error, or the control is full.
      constexpr LONG kChunk = 4096;
      // The stream is collected here and not in the control, because the callback is the caller's
      // code and may change or destroy the window. The old content stays until the stream has
      // ended.
      std::string bytes;
      BYTE buffer[kChunk];
      es->dwError = 0;
      while (bytes.size() < static_cast<size_t>(kRichEditMaxBytes)) {
        LONG got = 0;
        // The last request shrinks to the room left. With a limit of 10000, for example, the
        // requests are 4096, 4096 and 1808.
        const LONG want =
            std::min<LONG>(kChunk, kRichEditMaxBytes - static_cast<LONG>(bytes.size()));
        const DWORD error = es->pfnCallback(es->dwCookie, buffer, want, &got);
        if (error != 0) {
          es->dwError = error;
          break;
        }
        if (got <= 0) break;
        // A callback that claims more than it was asked for is held to want, the part of the
        // buffer it was offered.
        bytes.append(reinterpret_cast<const char*>(buffer),
                     static_cast<size_t>(std::min(got, want)));
      }
      if (Window* again = Find(hwnd)) {
        RichEditState* state = again->As<RichEditState>();
        // Replaces the whole content, also after an error; then dwError holds the callback's code
        // and the bytes received before it are kept.
        state->bytes = std::move(bytes);
        // The low two bits name the format, so flags in the higher bits do not disturb the
        // comparison.
        state->rtf = (wParam & 3) == SF_RTF;
        Touch();
        return static_cast<LRESULT>(state->bytes.size());
      }
      return 0;
    }
    case EM_STREAMOUT: {
      auto* es = reinterpret_cast<EDITSTREAM*>(lParam);
      if (!es || !es->pfnCallback) return 0;
      // A copy, so the pointers handed to the callback stay valid even if it changes the control's
      // text.
      const std::string bytes = re->bytes;
      size_t at = 0;
      es->dwError = 0;
      while (at < bytes.size()) {
        const LONG want = static_cast<LONG>(std::min<size_t>(4096, bytes.size() - at));
        LONG took = 0;
        const DWORD error = es->pfnCallback(
            es->dwCookie, reinterpret_cast<LPBYTE>(const_cast<char*>(bytes.data() + at)), want,
            &took);
        if (error != 0) {
          es->dwError = error;
          break;
        }
        // A callback that takes nothing ends the stream; going on would offer the same bytes for
        // ever.
        if (took <= 0) break;
        // Moves on only by what was taken: if 1000 of 4096 bytes were accepted, the next call
        // starts at offset 1000.
        at += static_cast<size_t>(std::min(took, want));
      }
      return static_cast<LRESULT>(at);
    }
    case EM_SETREADONLY:
      if (wParam)
        w->style |= ES_READONLY;
      else
        w->style &= ~ES_READONLY;
      Touch();
      return TRUE;
    case EM_EXLIMITTEXT:
      return 0;
    case WM_SETTEXT: {
      const char* text = reinterpret_cast<const char*>(lParam);
      re->bytes = text ? text : "";
      if (re->bytes.size() > static_cast<size_t>(kRichEditMaxBytes))
        re->bytes.resize(static_cast<size_t>(kRichEditMaxBytes));
      // Plain WM_SETTEXT carries no format, so the text itself decides: it is RTF only if it opens
      // with the RTF signature at position 0.
      re->rtf = re->bytes.rfind("{\\rtf", 0) == 0;
      Touch();
      return TRUE;
    }
    case WM_GETTEXT: {
      char* buffer = reinterpret_cast<char*>(lParam);
      // The cap keeps the size positive as an int. A wParam of 0xFFFFFFFF would otherwise turn
      // into -1, and CopyText would write nothing, not even the terminator that strlen relies on.
      CopyText(re->bytes, buffer, static_cast<int>(std::min<WPARAM>(wParam, 1 << 30)));
      return buffer && wParam ? static_cast<LRESULT>(std::strlen(buffer)) : 0;
    }
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(re->bytes.size());
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

bool SameNameNoCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    // The casts matter because toupper is undefined for negative values, which a plain char above
    // 127 can have.
    if (std::toupper(static_cast<unsigned char>(*a)) !=
        std::toupper(static_cast<unsigned char>(*b)))
      return false;
  }
  // Equal only if both strings ended together. "RICHED32" against "RICHED32.DLL" stops at a zero
  // byte and a dot, which is why LoadLibraryA compares with both spellings.
  return *a == *b;
}

// 0 is the rich edit library, 1 the common controls. The handles are made on the first call and
// never change, so FreeLibrary can recognise them.
HMODULE LibraryHandle(int which) {
  static HMODULE handles[2] = {ToHandle<HMODULE>(NewHandleValue()),
                               ToHandle<HMODULE>(NewHandleValue())};
  return handles[which];
}

HCURSOR Arrow() { return LoadCursorA(nullptr, IDC_ARROW); }

}  // namespace

void RegisterStandardClasses() {
  // One structure is refilled for each class, and what is not set again carries over. Edit changes
  // the cursor to the I-beam, so a class added after it must set its own.
  WindowClass cls;
  cls.paints = false;
  cls.cursor = Arrow();
  cls.name = "Static";
  cls.proc = StaticProc;
  cls.kind = WindowKind::kStatic;
  RegisterBuiltinClass(cls);
  cls.name = "Button";
  cls.proc = ButtonProc;
  cls.kind = WindowKind::kPushButton;
  RegisterBuiltinClass(cls);
  cls.name = "Edit";
  cls.proc = EditProc;
  cls.kind = WindowKind::kEdit;
  cls.cursor = LoadCursorA(nullptr, IDC_IBEAM);
  RegisterBuiltinClass(cls);

  WindowClass dialog;
  dialog.name = "#32770";
  dialog.proc = DialogWindowProc;
  dialog.kind = WindowKind::kDialog;
  dialog.cursor = Arrow();
  dialog.paints = true;
  RegisterBuiltinClass(dialog);
}

void RegisterCommonControlClasses() {
  WindowClass cls;
  cls.name = WC_LISTVIEWA;
  cls.proc = ListViewProc;
  cls.kind = WindowKind::kListView;
  cls.cursor = Arrow();
  cls.paints = false;
  // Double-click messages go only to classes with this style, and ListViewProc handles
  // WM_LBUTTONDBLCLK.
  cls.style = CS_DBLCLKS;
  RegisterBuiltinClass(cls);
}

void RegisterRichEditClass() {
  WindowClass cls;
  cls.name = RICHEDIT_CLASSA;
  cls.proc = RichEditProc;
  cls.kind = WindowKind::kRichEdit;
  cls.cursor = Arrow();
  cls.paints = false;
  RegisterBuiltinClass(cls);
}

// Stores the text and then reports it along one of three routes: a plain edit sends EN_CHANGE, an
// edit tied to a live spinner passes the number on, and any other sends its parent
// WM_CUSTEDIT_ENTER.
void EditCommitText(HWND edit, const std::string& text) {
  Window* w = Find(edit);
  if (!w) return;
  SetWindowTextA(edit, text.c_str());
  // Setting the text runs the window's procedure, so the earlier pointer may no longer be valid.
  w = Find(edit);
  if (!w) return;
  EditState* e = w->As<EditState>();
  if (w->kind == WindowKind::kEdit) {
    Notify(*w, EN_CHANGE);
    return;
  }
  if (e && e->spinner && Find(e->spinner)) {
    double value = 0;
    // Text that is not a number stays in the edit but leaves the spinner's value as it was.
    if (ParseNumber(text, &value)) SpinnerUserChange(e->spinner, static_cast<float>(value), false);
    return;
  }
  // Set before the message goes out, so the parent's handler already finds it.
  if (e) e->gotReturn = true;
  if (w->parent) {
    SendMessageA(w->parent, WM_CUSTEDIT_ENTER, static_cast<WPARAM>(w->id),
                 reinterpret_cast<LPARAM>(edit));
  }
}

void ListViewSetSelection(HWND list, const std::vector<int>& rows) {
  // Row by row, so the parent hears of every row that changes; it may change the list as it
  // hears, so the list is looked up again each time.
  for (int i = 0;; ++i) {
    Window* w = Find(list);
    ListViewState* lv = w ? w->As<ListViewState>() : nullptr;
    if (!lv || i >= static_cast<int>(lv->rows.size())) return;
    const bool selected = std::find(rows.begin(), rows.end(), i) != rows.end();
    // The last entry gets the focus: rows {1, 4} selects both and focuses row 4. If that index is
    // not in the list, no row has the focus afterwards.
    const bool focused = !rows.empty() && rows.back() == i;
    // The focus moves to a new selection; clearing the selection leaves it where it was.
    const UINT mask = LVIS_SELECTED | (rows.empty() ? 0 : LVIS_FOCUSED);
    const UINT want = (selected ? LVIS_SELECTED : 0) | (focused ? LVIS_FOCUSED : 0);
    ListRow& row = lv->rows[static_cast<size_t>(i)];
    const UINT before = row.state;
    // With rows empty the mask is only LVIS_SELECTED, so a row at 3 (selected and focused) goes to
    // 1. With rows {4}, a row 2 at 3 goes to 0.
    const UINT after = (before & ~mask) | (want & mask);
    if (after == before) continue;
    row.state = after;
    Touch();
    SendItemChanged(*w, i, before, after, row.param);
  }
}

void ListViewDoubleClick(HWND list, int row) {
  // Selects first, so the parent finds the row selected when NM_DBLCLK arrives. A negative row
  // clears the selection and is still reported.
  ListViewSetSelection(list, row >= 0 ? std::vector<int>{row} : std::vector<int>{});
  SendActivate(list, NM_DBLCLK, row, POINT{});
}

}  // namespace winsys

using namespace winsys;

HMODULE LoadLibraryA(LPCSTR name) {
  if (!name) return nullptr;
  // Only the file name counts, with or without its extension.
  const char* base = name;
  for (const char* p = name; *p; ++p) {
    // Both kinds of slash count, and the last one wins, so any folder before the name is ignored.
    if (*p == '\\' || *p == '/') base = p + 1;
  }
  if (SameNameNoCase(base, "RICHED32.DLL") || SameNameNoCase(base, "RICHED32")) {
    FindClass("Static");  // the standard classes first, so the registry order stays stable
    RegisterRichEditClass();
    return LibraryHandle(0);
  }
  if (SameNameNoCase(base, "COMCTL32.DLL") || SameNameNoCase(base, "COMCTL32")) {
    FindClass("Static");
    RegisterCommonControlClasses();
    return LibraryHandle(1);
  }
  return nullptr;
}

BOOL FreeLibrary(HMODULE module) {
  // Only tells whether the handle is one of the two given out. Loads are not counted and the
  // window classes stay registered.
  return module && (module == LibraryHandle(0) || module == LibraryHandle(1));
}
