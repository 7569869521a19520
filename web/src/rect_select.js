// Rectangle selection in Select mode: a left drag from the viewport draws a rectangle; what
// shows inside it or crosses it (a mesh vertex, a bone's joint) is selected on release, with
// Ctrl added to the selection. The page tests what it draws, with the stage's own camera, and
// the stage makes the selection (one undo step).
import { api } from './api.js';

export class RectSelect {
  constructor(app, viewport) {
    this.app = app;
    this.viewport = viewport;
    this.box = document.createElement('div');
    this.box.id = 'select-rectangle';
    this.box.hidden = true;
    viewport.canvas.parentElement.append(this.box);
  }

  drag(from, to) {
    const [x, y] = [Math.min(from.x, to.x), Math.min(from.y, to.y)];
    Object.assign(this.box.style, { left: `${x}px`, top: `${y}px`, width: `${Math.abs(to.x - from.x)}px`, height: `${Math.abs(to.y - from.y)}px` });
    this.box.hidden = false;
  }

  // The nodes with a point inside the rectangle of client pixels.
  hits(from, to) {
    const c = this.viewport.cameraInfo;
    const [x0, x1] = [Math.min(from.x, to.x), Math.max(from.x, to.x)];
    const [y0, y1] = [Math.min(from.y, to.y), Math.max(from.y, to.y)];
    const V = c.view;
    const P = c.projection;
    const inside = (px, py, pz) => {
      const ex = V[0] * px + V[4] * py + V[8] * pz + V[12];
      const ey = V[1] * px + V[5] * py + V[9] * pz + V[13];
      const ez = V[2] * px + V[6] * py + V[10] * pz + V[14];
      const cx = P[0] * ex + P[4] * ey + P[8] * ez + P[12];
      const cy = P[1] * ex + P[5] * ey + P[9] * ez + P[13];
      const cw = P[3] * ex + P[7] * ey + P[11] * ez + P[15];
      if (cw <= 1e-9) return false;
      const sx = ((cx / cw + 1) / 2) * c.width;
      const sy = ((1 - cy / cw) / 2) * c.height;
      return sx >= x0 && sx <= x1 && sy >= y0 && sy <= y1;
    };
    const out = [];
    for (const n of this.app.scene.nodes) {
      const m = this.viewport.meshes.get(n.id);
      let hit = n.bone && inside(n.tm[12], n.tm[13], n.tm[14]);
      if (!hit && m?.positions) {
        const p = m.positions;
        for (let k = 0; k + 2 < p.length && !hit; k += 3) hit = inside(p[k], p[k + 1], p[k + 2]);
      }
      if (hit) out.push(n.id);
    }
    return out;
  }

  finish(from, to, add) {
    this.box.hidden = true;
    const ids = this.hits(from, to);
    const before = add ? this.app.scene.nodes.filter((n) => n.selected).map((n) => n.id) : [];
    const next = [...new Set([...before, ...ids])];
    return this.app.act(() => api.select(next), { geometry: false });
  }
}
