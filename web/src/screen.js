// The window layer's screen, drawn as the stage describes it: every window at its pixel
// rectangle (screen pixels are page pixels), its display list drawn exactly on a canvas over
// its client area, and its controls as HTML elements at their rectangles. Input on them goes
// back to the stage as events in the window's client pixels; the stage answers with the new
// screen. Rich edits render their RTF read-only through rtf.js.
import { api } from './api.js';
import { cursorCss, drawDisplayList } from './gdi_canvas.js';

const CAPTION = 18;
const WS_SYSMENU = 0x00080000;
const VK = { Enter: 0x0d, Escape: 0x1b, Tab: 0x09, Backspace: 0x08, Delete: 0x2e, ' ': 0x20, ArrowLeft: 0x25, ArrowUp: 0x26, ArrowRight: 0x27, ArrowDown: 0x28 };

const keysOf = (e) => (e.shiftKey ? 1 : 0) | (e.ctrlKey ? 2 : 0) | (e.altKey ? 4 : 0);
// The page's button numbers (0 left, 1 middle, 2 right) as the layer's (0 left, 1 right, 2 middle).
const buttonOf = (b) => (b === 2 ? 1 : b === 1 ? 2 : 0);

let rtfModule = null;
async function renderRtf(text) {
  rtfModule ??= import('rtf.js');
  const { RTFJS } = await rtfModule;
  RTFJS.loggingEnabled(false);
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i) & 0xff;
  const doc = new RTFJS.Document(bytes.buffer, {});
  return doc.render();
}

function place(el, r) {
  el.style.left = `${r.x}px`;
  el.style.top = `${r.y}px`;
  el.style.width = `${r.w}px`;
  el.style.height = `${r.h}px`;
}

export class ScreenLayer {
  constructor(app, root) {
    this.app = app;
    this.root = root;
    this.last = null;
    this.serial = -1;
    this.richCache = new Map();
    root.hidden = true;
    this.modal = '';
    this.titleDrag = null; // a title bar being dragged: { handle, x, y } where the window is wanted
    setInterval(() => this.poll(), 500);
  }

  async poll() {
    if (document.hidden || this.busy) return;
    await this.refresh();
  }

  async refresh() {
    try {
      this.busy = true;
      this.show(await api.screen());
    } catch (e) {
      console.error(e);
    } finally {
      this.busy = false;
    }
  }

  // Sends events and draws the screen (and scene) the stage answers with.
  // With light (moves), the scene in the answer is not drawn: a move changes none.
  async send(events, { light = false } = {}) {
    try {
      const answer = await api.input(events);
      if (answer.screen) this.show(answer.screen);
      if (answer.scene && !light) await this.app.setScene(answer.scene);
      return answer;
    } catch (e) {
      this.app.report(e, { title: 'Sarkel stage', text: 'The window did not take that input.' });
      return null;
    }
  }

  // Draws screen unless a newer one is drawn already: answers may overtake one another.
  show(screen) {
    if (!screen.windows || screen.serial < this.serial) return;
    this.last = screen;
    if (screen.serial === this.serial) return;
    this.serial = screen.serial;
    // The mouse moving over the viewport changes the serial (the cursor and its position) but
    // nothing drawn here: the page is drawn anew only when something it shows changed, so
    // what the user points at stays where it is.
    const { windows, popupMenu, modal, focus, cursor } = screen;
    const shown = JSON.stringify({ windows, popupMenu, modal, focus, cursor: cursor?.handle });
    if (shown === this.shown) return;
    this.shown = shown;
    this.draw(screen);
    if (screen.modal !== this.modal) {
      this.modal = screen.modal;
      this.app.modalChanged?.(!!screen.modal);
    }
  }

  // Whether a modal window or a popup menu of the window layer holds the page.
  holdsPage() {
    const s = this.last;
    return !!(s && (s.modal || s.popupMenu));
  }

  byHandle(h) {
    return this.last?.windows.find((w) => w.handle === h);
  }

  draw(screen) {
    const root = this.root;
    root.innerHTML = '';
    root.hidden = !screen.windows.length && !screen.popupMenu;
    // The viewport window's drawing lies over the scene, which the viewport draws itself.
    const viewport = screen.windows.find((w) => w.kind === 'viewport');
    if (viewport) this.app.viewport?.input.showOverlay(viewport.displayList);
    for (const w of screen.windows) {
      const el = this.drawWindow(w, screen);
      if (el) root.append(el);
    }
    // A modal window disables everything below it, the page included: a sheet just under it
    // takes the clicks, and the window's title flashes as the host's does.
    const modal = screen.modal && root.querySelector(`.win[data-handle="${screen.modal}"]`);
    if (modal) {
      const sheet = document.createElement('div');
      sheet.className = 'modal-sheet';
      sheet.addEventListener('pointerdown', (e) => {
        e.preventDefault();
        modal.classList.remove('flash');
        void modal.offsetWidth;
        modal.classList.add('flash');
      });
      sheet.addEventListener('contextmenu', (e) => e.preventDefault());
      root.insertBefore(sheet, modal);
    }
    if (screen.popupMenu) root.append(this.drawPopup(screen.popupMenu));
    if (this.titleDrag) this.placeDragged();
    for (const b of root.querySelectorAll('.win button')) fitText(b);
  }

  drawWindow(w) {
    const el = document.createElement('div');
    el.className = `win win-${w.kind}`;
    el.dataset.handle = w.handle;
    el.dataset.id = w.id;
    if (w.text) el.dataset.text = w.text;
    if (!w.enabled) el.classList.add('disabled');
    const hostArea = w.className === 'StageFrame' || w.kind === 'rollupPanel' || w.kind === 'viewport';
    if (hostArea) el.classList.add('host-area');
    // Frames, group boxes and statics that do not notify let the mouse through to their dialog.
    const passThrough = w.kind === 'frame' || w.kind === 'groupBox' || (w.kind === 'static' && !(w.style & 0x100));
    if (passThrough) el.style.pointerEvents = 'none';
    place(el, w.rect);
    const inner = document.createElement('div');
    inner.className = 'win-client';
    place(inner, { x: w.client.x - w.rect.x, y: w.client.y - w.rect.y, w: w.client.w, h: w.client.h });
    const topLevel = !w.parent;
    if (topLevel && !hostArea && w.client.y - w.rect.y >= CAPTION) {
      const cap = document.createElement('div');
      cap.className = 'win-caption';
      const title = document.createElement('span');
      title.className = 'win-title';
      title.textContent = w.messageBox?.caption ?? w.text;
      cap.append(title);
      if (w.style & WS_SYSMENU) {
        const close = document.createElement('button');
        close.className = 'win-close';
        close.textContent = '×';
        close.setAttribute('aria-label', 'Close');
        close.addEventListener('click', () => this.send([{ type: 'close', window: w.handle }]));
        close.addEventListener('pointerdown', (e) => e.stopPropagation());
        cap.append(close);
      }
      cap.addEventListener('pointerdown', (e) => e.button === 0 && this.dragTitle(w, e));
      el.append(cap);
    }
    el.append(inner);
    // Over the plug-in's windows the cursor is the one the layer shows.
    if (topLevel && !hostArea) el.style.cursor = cursorCss(this.last?.cursor);
    this.drawControl(w, inner, el);
    if (w.displayList.length && w.kind !== 'viewport') inner.append(this.drawList(w));
    if (!hostArea && (w.kind === 'window' || w.kind === 'rollupPage' || w.kind === 'dialog')) this.mouseFor(w, inner);
    return el;
  }

  drawControl(w, inner, el) {
    const click = () => this.send([{ type: 'click', window: w.handle }]);
    switch (w.kind) {
      case 'pushButton': {
        const b = document.createElement('button');
        b.textContent = w.text.replace(/&(.)/g, '$1');
        b.disabled = !w.enabled;
        b.classList.toggle('pressed', w.pushed || (w.style & 0x1000 && w.checked === 1));
        if (w.isDefault) b.classList.add('default');
        b.addEventListener('click', click);
        inner.append(b);
        break;
      }
      case 'checkBox':
      case 'radioButton': {
        const label = document.createElement('label');
        const box = document.createElement('input');
        box.type = w.kind === 'checkBox' ? 'checkbox' : 'radio';
        box.checked = w.checked === 1;
        box.indeterminate = w.checked === 2;
        box.disabled = !w.enabled;
        box.addEventListener('click', (e) => {
          e.preventDefault();
          click();
        });
        label.append(box, document.createTextNode(w.text.replace(/&(.)/g, '$1')));
        if (w.style & 0x1000) {
          // A push-like check box: a button that stays down.
          const b = document.createElement('button');
          b.textContent = w.text.replace(/&(.)/g, '$1');
          b.disabled = !w.enabled;
          b.classList.toggle('pressed', w.checked === 1);
          b.addEventListener('click', click);
          inner.append(b);
        } else inner.append(label);
        break;
      }
      case 'groupBox': {
        el.classList.add('groupbox');
        const t = document.createElement('span');
        t.className = 'groupbox-title';
        t.textContent = w.text;
        inner.append(t);
        break;
      }
      case 'static': {
        inner.textContent = w.text.replace(/&(.)/g, '$1');
        inner.style.textAlign = ['left', 'center', 'right'][w.textAlign] ?? 'left';
        if (w.style & 0x100) inner.addEventListener('click', click);
        break;
      }
      case 'frame':
        el.classList.add(`frame-${w.style & 0x1f}`);
        break;
      case 'edit':
      case 'custEdit': {
        const input = document.createElement('input');
        input.type = 'text';
        input.value = w.text;
        input.readOnly = !!w.edit?.readOnly;
        input.disabled = !w.enabled;
        input.style.textAlign = ['left', 'center', 'right'][w.textAlign] ?? 'left';
        const commit = () => input.value !== w.text && this.send([{ type: 'text', window: w.handle, text: input.value }]);
        input.addEventListener('keydown', (e) => e.key === 'Enter' && commit());
        input.addEventListener('blur', commit);
        inner.append(input);
        break;
      }
      case 'spinner': {
        // The spinner's own window takes the press, the drag and the release, as in the host:
        // a click steps by the arrow it lands on, a drag up or down changes the value a step
        // a pixel, and the right button during a drag puts the old value back.
        inner.classList.add('spinner');
        for (const label of ['▲', '▼']) {
          const b = document.createElement('span');
          b.className = 'spin';
          b.textContent = label;
          inner.append(b);
        }
        if (w.enabled) this.mouseFor(w, inner);
        break;
      }
      case 'listView':
        inner.append(this.drawListView(w));
        break;
      case 'richEdit': {
        const box = document.createElement('div');
        box.className = 'richedit';
        const content = w.richEdit?.content ?? w.text;
        if (w.richEdit?.rtf) {
          let cached = this.richCache.get(content);
          if (!cached) {
            cached = renderRtf(content).catch((e) => {
              console.error(e);
              const p = document.createElement('pre');
              p.textContent = content;
              return [p];
            });
            this.richCache.set(content, cached);
          }
          cached.then((els) => box.replaceChildren(...els.map((n) => n.cloneNode(true))));
        } else box.textContent = content;
        inner.append(box);
        break;
      }
      case 'rollupPage': {
        el.classList.add('rollup-page');
        if (w.client.y > w.rect.y) {
          const band = document.createElement('div');
          band.className = 'rollup-band';
          band.style.height = `${w.client.y - w.rect.y}px`;
          band.textContent = w.text;
          el.prepend(band);
        }
        break;
      }
      case 'messageBox':
      case 'dialog':
      case 'rollupPanel':
      case 'viewport':
      case 'window':
      default:
        break;
    }
  }

  drawListView(w) {
    const lv = w.listView;
    const box = document.createElement('div');
    box.className = 'listview';
    if (lv.headerHeight) {
      const head = document.createElement('div');
      head.className = 'lv-header';
      head.style.height = `${lv.headerHeight}px`;
      for (const c of lv.columns) {
        const cell = document.createElement('span');
        cell.style.width = `${c.width}px`;
        cell.textContent = c.text;
        head.append(cell);
      }
      box.append(head);
    }
    lv.rows.forEach((r, i) => {
      const row = document.createElement('div');
      row.className = 'lv-row';
      row.dataset.row = i;
      row.style.height = `${lv.rowHeight}px`;
      row.classList.toggle('selected', r.selected);
      lv.columns.forEach((c, k) => {
        const cell = document.createElement('span');
        cell.style.width = `${c.width}px`;
        cell.textContent = r.cells[k] ?? '';
        row.append(cell);
      });
      row.addEventListener('click', (e) => {
        let rows = [i];
        if (!lv.singleSelect && (e.ctrlKey || e.metaKey)) {
          rows = lv.rows.map((x, k) => (x.selected ? k : -1)).filter((k) => k >= 0 && k !== i);
          if (!r.selected) rows.push(i);
        } else if (!lv.singleSelect && e.shiftKey) {
          const anchor = Math.max(0, lv.rows.findIndex((x) => x.focused));
          rows = [];
          for (let k = Math.min(anchor, i); k <= Math.max(anchor, i); k++) rows.push(k);
        }
        this.send([{ type: 'listSelect', window: w.handle, item: rows.length === 1 ? rows[0] : rows.length ? rows[0] : -1, rows }]);
      });
      row.addEventListener('dblclick', () => this.send([{ type: 'listDoubleClick', window: w.handle, item: i }]));
      box.append(row);
    });
    return box;
  }

  // The display list, drawn op by op in client pixels on a canvas over the client area.
  drawList(w) {
    const canvas = document.createElement('canvas');
    canvas.className = 'display-list';
    canvas.width = w.client.w;
    canvas.height = w.client.h;
    drawDisplayList(canvas.getContext('2d'), w.displayList);
    return canvas;
  }

  // The mouse in a window's own client area: press, the drag that follows it (wherever the
  // pointer goes, as the window may hold the capture and run its own loop) and release. They go
  // out one after the other in the order they happened, moves in between folded into one.
  mouseFor(w, el) {
    const at = (e) => ({ x: Math.floor(e.clientX - w.client.x), y: Math.floor(e.clientY - w.client.y) });
    const own = (e) => e.target === el || e.target.classList.contains('display-list');
    el.addEventListener('pointerdown', (e) => {
      if (!own(e) || this.drag) return;
      const button = buttonOf(e.button);
      this.inOrder([{ type: 'mouseDown', window: w.handle, ...at(e), button, keys: keysOf(e) }]);
      this.startDrag(w.handle, at, button);
    });
    el.addEventListener('dblclick', (e) => own(e) && this.inOrder([{ type: 'doubleClick', window: w.handle, ...at(e), button: 0, keys: keysOf(e) }]));
    el.addEventListener('contextmenu', (e) => e.preventDefault());
  }

  // Sends events (or what make() answers when their turn comes) after everything sent this way
  // before them.
  inOrder(events, options, make = null) {
    this.mouseChain = (this.mouseChain ?? Promise.resolve()).then(() => {
      const list = make ? make() : events;
      return list ? this.send(list, options) : null;
    });
    return this.mouseChain;
  }

  // Follows a press until its button comes up, even as the screen is drawn anew under it.
  startDrag(window, at, button) {
    const drag = { buttons: 1 << button, pending: null };
    this.drag = drag;
    const move = (e) => {
      const queued = drag.pending;
      drag.pending = { type: 'mouseMove', window, ...at(e), buttons: drag.buttons, keys: keysOf(e) };
      if (queued) return;
      this.inOrder(null, { light: true }, () => {
        const ev = drag.pending;
        drag.pending = null;
        return [ev];
      });
    };
    // Another button during the drag (which brings no pointerdown, only its mouse event): the
    // window hears it as it is, as the right button that cancels a point's drag.
    const other = (e) => {
      const b = buttonOf(e.button);
      if (b === button) return;
      this.inOrder([{ type: 'mouseDown', window, ...at(e), button: b, buttons: drag.buttons | (1 << b), keys: keysOf(e) }]);
    };
    const up = (e) => {
      if (buttonOf(e.button) !== button) return;
      document.removeEventListener('pointermove', move, true);
      document.removeEventListener('pointerup', up, true);
      document.removeEventListener('mousedown', other, true);
      this.drag = null;
      this.inOrder([{ type: 'mouseUp', window, ...at(e), button, keys: keysOf(e) }]);
    };
    document.addEventListener('pointermove', move, true);
    document.addEventListener('pointerup', up, true);
    document.addEventListener('mousedown', other, true);
  }

  drawPopup(menu) {
    const box = document.createElement('div');
    box.className = 'popup-menu';
    box.setAttribute('role', 'menu');
    box.style.left = `${menu.position[0]}px`;
    box.style.top = `${menu.position[1]}px`;
    const add = (items, into) => {
      for (const it of items) {
        if (it.separator) {
          into.append(Object.assign(document.createElement('hr'), { className: 'menu-sep' }));
          continue;
        }
        const b = document.createElement('button');
        b.className = 'menu-item';
        b.setAttribute('role', 'menuitem');
        b.disabled = it.grayed || it.popup;
        b.textContent = `${it.checked ? '✓ ' : ''}${it.text.replace(/&(.)/g, '$1').split('\t')[0]}`;
        b.dataset.item = it.id;
        b.addEventListener('click', () => this.send([{ type: 'menuChoose', window: menu.owner, item: it.id }]));
        into.append(b);
        if (it.popup) add(it.items, into);
      }
    };
    add(menu.items, box);
    const dismiss = document.createElement('div');
    dismiss.className = 'popup-dismiss';
    dismiss.addEventListener('pointerdown', () => this.send([{ type: 'menuDismiss', window: menu.owner }]));
    const wrap = document.createElement('div');
    wrap.append(dismiss, box);
    return wrap;
  }

  // Follows the pointer until its button comes up, whatever is redrawn under it meanwhile.
  track(e, { move, up }) {
    e.preventDefault();
    const id = e.pointerId;
    const onMove = (m) => m.pointerId === id && move(m);
    const onUp = (u) => {
      if (u.pointerId !== id) return;
      window.removeEventListener('pointermove', onMove, true);
      window.removeEventListener('pointerup', onUp, true);
      window.removeEventListener('pointercancel', onUp, true);
      up(u);
    };
    window.addEventListener('pointermove', onMove, true);
    window.addEventListener('pointerup', onUp, true);
    window.addEventListener('pointercancel', onUp, true);
  }

  // Sends events one request at a time, the newest replacing any still waiting: a drag makes
  // moves faster than the stage answers them.
  sendLatest(events) {
    this.latest = events;
    if (this.latestBusy) return this.latestBusy;
    this.latestBusy = (async () => {
      while (this.latest) {
        const next = this.latest;
        this.latest = null;
        await this.send(next);
      }
      this.latestBusy = null;
    })();
    return this.latestBusy;
  }

  // A title bar drag moves the window; the page shows it where the pointer is at once, and the
  // stage moves it there.
  dragTitle(w, e) {
    const start = { x: e.clientX, y: e.clientY };
    this.titleDrag = { handle: w.handle, x: w.rect.x, y: w.rect.y };
    const to = (p) => ({ x: Math.round(w.rect.x + p.clientX - start.x), y: Math.round(w.rect.y + p.clientY - start.y) });
    this.track(e, {
      move: (m) => {
        Object.assign(this.titleDrag, to(m));
        this.placeDragged();
        this.sendLatest([{ type: 'moveWindow', window: w.handle, ...to(m) }]);
      },
      up: async (u) => {
        const end = to(u);
        if (end.x !== w.rect.x || end.y !== w.rect.y) await this.sendLatest([{ type: 'moveWindow', window: w.handle, ...end }]);
        this.titleDrag = null;
        if (this.last) this.draw(this.last);
      },
    });
  }

  placeDragged() {
    const el = this.root.querySelector(`.win[data-handle="${this.titleDrag.handle}"]`);
    if (!el) return;
    el.style.left = `${this.titleDrag.x}px`;
    el.style.top = `${this.titleDrag.y}px`;
  }

  // Hands a key to the window layer: to the window holding the mouse capture (a dialog running
  // its own drag loop hears Escape there; the viewport's capture is the viewport's to handle),
  // else to the window with the focus, or to what holds the page. Answers whether the key went.
  forwardKey(e) {
    const s = this.last;
    if (!s) return false;
    const capture = this.byHandle(s.capture);
    const window =
      (capture && capture.kind !== 'viewport' ? s.capture : '') || (s.focus && this.byHandle(s.focus) ? s.focus : '') || s.popupMenu?.owner || s.modal;
    if (!window) return false;
    const key = VK[e.key] ?? (e.key.length === 1 ? e.key.toUpperCase().charCodeAt(0) : 0);
    if (!key || key > 254) return false;
    this.send([{ type: 'key', window, key, keys: (e.shiftKey ? 1 : 0) | (e.ctrlKey ? 2 : 0) | (e.altKey ? 4 : 0) }]);
    return true;
  }
}

// Shrinks a label's font until it fits its button: the page's font is wider than the one the
// dialog was laid out for.
function fitText(el) {
  let size = parseFloat(getComputedStyle(el).fontSize);
  while (el.scrollWidth > el.clientWidth && size > 8) {
    size -= 0.5;
    el.style.fontSize = `${size}px`;
  }
}
