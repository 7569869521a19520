// How quickly hand editing answers in the browser, on the default scene: with the arm's panel
// open, a bone shown and Assign checked, (1) the time from a mouse move over the viewport to
// the vertex edit mode's cursor set on it and shown, alternating between a vertex and empty
// space so that every move changes the cursor; (2) the time from the release of a Ctrl or Alt
// rubber band to the viewport drawn with the edited mesh. A measurement to read, never a pass
// or fail.
//
//   node web/scripts/measure-edit.mjs [--vertices 5000] [--moves 50] [--bands 20]
import { parseArgs } from 'node:util';
import { control, openStage, showArmBone } from '../tests/stage.mjs';

const { values } = parseArgs({
  options: {
    vertices: { type: 'string', default: '5000' },
    moves: { type: 'string', default: '50' },
    bands: { type: 'string', default: '20' },
  },
});
const s = await openStage(['--arm-vertices', values.vertices]);
const p = s.page;
try {
  await showArmBone(p, 'Bone02');
  await p.click(`${control(1034)} input`);
  await p.waitForFunction(() => window.sarkel.app.scene.mode === 'other');

  const r = await p.evaluate(
    async ({ moves, bands }) => {
      const app = window.sarkel.app;
      const v = app.viewport;
      const input = v.input;
      const canvas = v.canvas;
      const arm = app.scene.nodes.find((n) => n.name === 'Arm');
      const c = v.cameraInfo;
      const pos = v.meshes.get(arm.id).positions;
      const mul = (M, a) => [0, 1, 2, 3].map((r) => M[r] * a[0] + M[4 + r] * a[1] + M[8 + r] * a[2] + M[12 + r] * a[3]);
      const px = [];
      for (let k = 0; k < pos.length; k += 3) {
        const clip = mul(c.projection, mul(c.view, [pos[k], pos[k + 1], pos[k + 2], 1]));
        px.push([((clip[0] / clip[3] + 1) / 2) * c.width, ((1 - clip[1] / clip[3]) / 2) * c.height]);
      }
      const box = canvas.getBoundingClientRect();
      const xs = px.map((q) => q[0]);
      const ys = px.map((q) => q[1]);
      const [x0, x1, y0, y1] = [Math.min(...xs), Math.max(...xs), Math.min(...ys), Math.max(...ys)];
      const frame = () => new Promise((done) => requestAnimationFrame(() => done()));
      const event = (type, x, y, init = {}) =>
        canvas.dispatchEvent(new PointerEvent(type, { clientX: box.left + x, clientY: box.top + y, bubbles: true, pointerId: 1, ...init }));
      const median = (a) => [...a].sort((p, q) => p - q)[Math.floor(a.length / 2)];

      // (1) Moves: a vertex, then a corner of the viewport far from the arm.
      const onVertex = px[Math.floor(px.length / 2)];
      const offArm = [4, 4];
      const cursorMs = [];
      let changed = 0;
      for (let i = 0; i < moves; i++) {
        const [x, y] = i % 2 ? offArm : onVertex;
        const before = canvas.style.cursor;
        const t0 = performance.now();
        event('pointermove', x, y, { buttons: 0 });
        await input.settled();
        await frame();
        cursorMs.push(performance.now() - t0);
        if (canvas.style.cursor !== before) changed++;
      }

      // (2) Bands over the first third of the arm, Ctrl and Alt in turn, each changing the table.
      const band = { x0: Math.floor(x0) - 2, y0: Math.floor(y0) - 2, x1: Math.floor(x0 + (x1 - x0) / 3), y1: Math.ceil(y1) + 2 };
      const releaseMs = [];
      for (let i = 0; i < bands; i++) {
        const keys = i % 2 ? { altKey: true } : { ctrlKey: true };
        event('pointerdown', band.x0, band.y0, { button: 0, buttons: 1, ...keys });
        for (let k = 1; k <= 4; k++) event('pointermove', band.x0 + ((band.x1 - band.x0) * k) / 4, band.y0 + ((band.y1 - band.y0) * k) / 4, { buttons: 1, ...keys });
        await input.settled();
        const t0 = performance.now();
        event('pointerup', band.x1, band.y1, { button: 0, buttons: 0, ...keys });
        await input.settled();
        await v.drawn();
        releaseMs.push(performance.now() - t0);
      }
      return { verts: arm.mesh.verts, changed, cursor: median(cursorMs), cursorMax: Math.max(...cursorMs), release: median(releaseMs), releaseMax: Math.max(...releaseMs) };
    },
    { moves: Number(values.moves), bands: Number(values.bands) },
  );
  console.log(`${r.verts}-vertex arm: mouse move to cursor shown ${r.cursor.toFixed(1)} ms (median of ${values.moves}, worst ${r.cursorMax.toFixed(1)} ms; the cursor changed ${r.changed} times)`);
  console.log(`band release to viewport redrawn ${r.release.toFixed(1)} ms (median of ${values.bands}, worst ${r.releaseMax.toFixed(1)} ms)`);
} finally {
  await s.close();
}
