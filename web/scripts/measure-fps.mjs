// Frames per second while scrubbing the time slider: each frame is evaluated by the stage
// (POST /api/time), its positions fetched as binary, uploaded and drawn by the browser before
// the next one is asked for. A measurement to read, never a pass or fail.
//
//   node web/scripts/measure-fps.mjs [--vertices 50000] [--frames 200]
import { parseArgs } from 'node:util';
import { openStage } from '../tests/stage.mjs';

const { values } = parseArgs({
  options: { vertices: { type: 'string', default: '50000' }, frames: { type: 'string', default: '200' } },
});
const s = await openStage(['--arm-vertices', values.vertices]);
try {
  const verts = await s.page.evaluate(() => window.sarkel.app.scene.nodes.find((n) => n.name === 'Arm').mesh.verts);
  // A short warm-up, so the first uploads and shader compiles do not count.
  await s.page.evaluate(() => window.sarkel.measureScrub(10));
  const r = await s.page.evaluate((n) => window.sarkel.measureScrub(n), Number(values.frames));
  console.log(
    `scrubbing a ${verts}-vertex arm: ${r.drawn} of ${r.frames} frames drawn in ${r.seconds.toFixed(2)} s, ` +
      `${r.fps.toFixed(1)} frames per second; one frame from asking to drawn ${r.latencyMs.toFixed(1)} ms`,
  );
} finally {
  await s.close();
}
