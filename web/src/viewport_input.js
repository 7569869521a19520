// The viewport's mouse: the host's viewport window gets it, and through it the active command
// mode (Select, Create, Bind to Space Warp, or a module's mode such as the vertex edit mode).
// Events go to the stage in the viewport's client pixels with the keys held at that moment
// (Shift 1, Ctrl 2, Alt 4), one request at a time, in order, moves without a change in between
// folded into one. The stage answers the cursor its mode set and the viewport window's display
// list (a rubber band), drawn here over the scene.
//
// The camera stays in the page: the wheel zooms, a right drag orbits and a middle drag (or
// Shift with the right button) pans, in every mode. Select takes clicks only: there a left drag
// draws a selection rectangle (with Alt it orbits, with Shift it pans), a press on a gizmo
// handle is the gizmo's, and a left click goes to the stage as a press and release where it
// began. In the other modes the left button is the mode's: press, drags,
// release and double clicks go to the stage, and so does the mouse moving with no button held;
// the right button or Escape while the left is held aborts the mode's mouse cycle.
import { api } from './api.js';
import { cursorCss, drawDisplayList } from './gdi_canvas.js';

const CLICK_SLOP = 3; // pixels a press may move in Select and still be a click
const MAX_BATCH = 64;

const keysOf = (e) => (e.shiftKey ? 1 : 0) | (e.ctrlKey ? 2 : 0) | (e.altKey ? 4 : 0);

export class ViewportInput {
  constructor(viewport, overlay) {
    this.viewport = viewport;
    this.canvas = viewport.canvas;
    this.overlay = overlay;
    this.queue = [];
    this.sending = null;
    this.press = null; // a left press the mode owns, or one Select may turn into a click
    this.camera = null; // a drag that moves the camera
    this.last = { x: 0, y: 0 };
    this.overlayOps = [];
    this.listen();
  }

  get app() {
    return this.viewport.app;
  }

  // Whether the active mode takes the left button's drags.
  claims() {
    return (this.app.scene?.mode ?? 'select') !== 'select';
  }

  at(e) {
    const c = this.viewport.cameraInfo;
    const w = c?.width ?? this.canvas.clientWidth;
    const h = c?.height ?? this.canvas.clientHeight;
    const r = this.canvas.getBoundingClientRect();
    // A drag may leave the canvas; the mode sees it at the edge.
    const x = Math.min(w - 1, Math.max(0, Math.floor(e.clientX - r.left)));
    const y = Math.min(h - 1, Math.max(0, Math.floor(e.clientY - r.top)));
    return { x, y };
  }

  listen() {
    const c = this.canvas;
    c.addEventListener('contextmenu', (e) => e.preventDefault());
    c.addEventListener('pointerdown', (e) => this.down(e));
    // A second button while one is held brings no pointerdown, only its mouse event.
    c.addEventListener('mousedown', (e) => {
      if (e.button === 2 && this.press?.claimed) this.abort(e);
    });
    c.addEventListener('pointermove', (e) => this.move(e));
    c.addEventListener('pointerup', (e) => this.up(e));
    c.addEventListener('dblclick', (e) => {
      if (this.claims()) this.send({ type: 'doubleClick', ...this.at(e), button: 0, buttons: 0, keys: keysOf(e) });
    });
    c.addEventListener(
      'wheel',
      (e) => {
        e.preventDefault();
        this.viewport.queueCamera('zoom', { steps: Math.max(-20, Math.min(20, -e.deltaY / 100)) });
      },
      { passive: false },
    );
  }

  down(e) {
    // A gizmo handle under the press: the page's drag, not the stage's.
    if (e.button === 0 && this.app.tools?.claims(e)) return;
    const p = this.at(e);
    this.last = p;
    this.canvas.setPointerCapture(e.pointerId);
    if (e.button === 0 && !this.camera) {
      const claimed = this.claims();
      this.press = { ...p, claimed, dragged: false, lastX: p.x, lastY: p.y, shift: e.shiftKey, orbit: e.altKey };
      if (claimed) this.send({ type: 'mouseDown', ...p, button: 0, buttons: 1, keys: keysOf(e) });
      return;
    }
    if (!this.press && !this.camera) this.camera = { x: p.x, y: p.y, pan: e.button === 1 || e.shiftKey };
  }

  move(e) {
    const p = this.at(e);
    const dx = p.x - this.last.x;
    const dy = p.y - this.last.y;
    this.last = p;
    if (this.camera) {
      if (dx || dy) this.viewport.queueCamera(this.camera.pan ? 'pan' : 'orbit', { dx, dy });
      return;
    }
    const press = this.press;
    if (press && press.claimed) {
      this.send({ type: 'mouseMove', ...p, buttons: 1, keys: keysOf(e) });
      return;
    }
    if (press) {
      if (!press.dragged && Math.hypot(p.x - press.x, p.y - press.y) < CLICK_SLOP) return;
      press.dragged = true;
      if (!press.shift && !press.orbit && this.app.tools) {
        this.app.tools.rect.drag(press, p);
        return;
      }
      this.viewport.queueCamera(press.shift ? 'pan' : 'orbit', { dx: p.x - press.lastX, dy: p.y - press.lastY });
      press.lastX = p.x;
      press.lastY = p.y;
      return;
    }
    if (this.claims()) this.send({ type: 'mouseMove', ...p, buttons: 0, keys: keysOf(e) });
  }

  up(e) {
    const p = this.at(e);
    if (e.button === 0 && this.press) {
      const press = this.press;
      this.press = null;
      if (press.claimed && !press.aborted) this.send({ type: 'mouseUp', ...p, button: 0, buttons: 0, keys: keysOf(e) });
      else if (!press.claimed && press.dragged && !press.shift && !press.orbit && this.app.tools) {
        this.app.tools.rect.finish(press, p, e.ctrlKey || e.metaKey);
      } else if (!press.claimed && !press.dragged) {
        // Select: a click where the press began.
        const at = { x: press.x, y: press.y };
        this.send({ type: 'mouseDown', ...at, button: 0, buttons: 1, keys: keysOf(e) });
        this.send({ type: 'mouseUp', ...at, button: 0, buttons: 0, keys: keysOf(e) });
      }
      return;
    }
    if (this.camera && e.button !== 0) this.camera = null;
  }

  // The right button or Escape while the mode holds a press: its mouse cycle is aborted.
  abort(e) {
    if (!this.press?.claimed || this.press.aborted) return false;
    this.press.aborted = true;
    this.send({ type: 'mouseDown', ...this.last, button: 1, buttons: 3, keys: e ? keysOf(e) : 0 });
    this.send({ type: 'mouseUp', ...this.last, button: 1, buttons: 1, keys: e ? keysOf(e) : 0 });
    return true;
  }

  send(event) {
    const last = this.queue[this.queue.length - 1];
    if (event.type === 'mouseMove' && last?.type === 'mouseMove' && last.buttons === event.buttons) this.queue[this.queue.length - 1] = event;
    else this.queue.push(event);
    this.flush();
  }

  flush() {
    if (this.sending || !this.queue.length) return this.sending;
    this.sending = (async () => {
      try {
        while (this.queue.length) {
          const events = this.queue.splice(0, MAX_BATCH);
          const answer = await api.mouse(this.viewport.id, events).catch((e) => {
            // A press or release the stage refused is shown; a refused move is not worth it.
            if (events.some((x) => x.type !== 'mouseMove')) this.app.report(e, { title: 'Viewport', text: 'The viewport did not take that input.' });
            return null;
          });
          if (answer) await this.take(answer);
        }
      } finally {
        this.sending = null;
      }
    })();
    return this.sending;
  }

  async take(answer) {
    this.showCursor(answer.cursor);
    this.showOverlay(answer.overlay);
    if (answer.screen) this.app.screen.show(answer.screen);
    if (answer.scene) await this.app.setScene(answer.scene);
    this.answered = performance.now();
  }

  // Resolves once every event sent so far has been answered and drawn.
  async settled() {
    while (this.sending) await this.sending;
  }

  showCursor(cursor) {
    const css = this.claims() ? cursorCss(cursor) : '';
    if (this.canvas.style.cursor !== css) this.canvas.style.cursor = css;
  }

  // The viewport window's display list over the scene, each op where the mode drew it.
  showOverlay(ops) {
    ops ??= [];
    if (ops.length === 0 && this.overlayOps.length === 0) return;
    this.overlayOps = ops;
    const o = this.overlay;
    const w = this.canvas.clientWidth;
    const h = this.canvas.clientHeight;
    if (o.width !== w || o.height !== h) {
      o.width = w;
      o.height = h;
    }
    const g = o.getContext('2d');
    g.clearRect(0, 0, o.width, o.height);
    drawDisplayList(g, ops, { overCanvas: false });
  }
}
