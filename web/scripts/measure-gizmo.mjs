// Time from a gizmo drag to the redrawn viewport: the mouse drags Bone02's Move arrow on the
// default scene; each step of the drag is sent to the stage, which moves the bone through its
// controller and answers the scene; the skinned arm's new positions are fetched, uploaded and
// drawn. A step counts from the mouse move reaching the page until the page has drawn the
// answer, the browser has begun its next frame, and the GPU has finished the drawing (read back
// from it): with a software GPU the pixels may come well after the page handed them over, and
// the pixels are what the user waits for. A measurement to read, never a pass or fail.
//
//   node web/scripts/measure-gizmo.mjs [--vertices 5000] [--steps 100] [--web-root DIR]
//
// --web-root serves another build of the front end (and $STAGE names another stage binary), to
// hold an older build against this one.
import { parseArgs } from 'node:util';
import { gizmoHandle, openStage, selectByName } from '../tests/stage.mjs';

const { values } = parseArgs({
  options: { vertices: { type: 'string', default: '5000' }, steps: { type: 'string', default: '100' }, 'web-root': { type: 'string' } },
});
const steps = Number(values.steps);
const s = await openStage(['--arm-vertices', values.vertices, ...(values['web-root'] ? ['--web-root', values['web-root']] : [])]);
try {
  const p = s.page;
  await selectByName(p, 'Bone02');
  await p.keyboard.press('w');
  const h = await gizmoHandle(p, 'X');
  await p.mouse.down();
  await p.evaluate(() => document.addEventListener('pointermove', () => (window.lastMove = performance.now()), true));
  const ms = [];
  for (let i = 1; i <= steps; i++) {
    await p.mouse.move(h.x + h.ux * i, h.y + h.uy * i);
    // One step at a time, as a hand that waits for the picture would.
    ms.push(
      await p.evaluate(async () => {
        await window.sarkel.app.tools.gizmo.settled();
        const gl = window.sarkel.app.viewport.renderer.getContext();
        gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(4));
        return performance.now() - window.lastMove;
      }),
    );
  }
  await p.mouse.up();
  await p.evaluate(() => window.sarkel.app.tools.gizmo.settled());
  ms.sort((a, b) => a - b);
  const at = (q) => ms[Math.min(ms.length - 1, Math.floor(q * ms.length))];
  const verts = await p.evaluate(() => window.sarkel.app.scene.nodes.find((n) => n.name === 'Arm').mesh.verts);
  console.log(
    `gizmo drag on the default scene (${verts}-vertex arm), ${ms.length} steps: from the mouse moving to the ` +
      `viewport redrawn median ${at(0.5).toFixed(1)} ms, 90th percentile ${at(0.9).toFixed(1)} ms, worst ${ms[ms.length - 1].toFixed(1)} ms`,
  );
} finally {
  await s.close();
}
