// The default scene in the browser: it is drawn, the time slider moves the skinned arm, the
// camera follows the mouse, and a click on the arm selects it through the stage's hit test.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { openStage, uiTest } from './stage.mjs';

describe('viewport', () => {
  let s;
  before(async () => {
    s = await openStage();
  });
  after(async () => s?.close());
  const page = () => s?.page;

  uiTest(test, 'the default scene opens and the canvas is not blank', page, async () => {
    const names = await s.page.evaluate(() => window.sarkel.app.scene.nodes.map((n) => n.name));
    for (const n of ['Root', 'Bone01', 'Bone02', 'Bone03', 'Arm', 'SarkelObj01']) assert.ok(names.includes(n), n);
    const px = await s.page.evaluate(() => window.sarkel.coveredPixels());
    // The grid alone covers a little; the arm and bones cover much more.
    assert.ok(px.covered / px.total > 0.05, `only ${px.covered} of ${px.total} pixels drawn`);
    assert.equal(await s.page.textContent('#frame-number'), '0 / 100');
  });

  uiTest(test, 'scrubbing the time slider bends the arm', page, async () => {
    const before = await s.page.evaluate(() => window.sarkel.positions('Arm'));
    const pixelsBefore = await s.page.evaluate(() => window.sarkel.coveredPixels());
    const box = await s.page.locator('#time-slider').boundingBox();
    const y = box.y + box.height / 2;
    await s.page.mouse.move(box.x + 4, y);
    await s.page.mouse.down();
    for (let i = 1; i <= 10; i++) await s.page.mouse.move(box.x + 4 + ((box.width - 8) * 0.8 * i) / 10, y);
    await s.page.mouse.up();
    await s.page.waitForFunction(() => window.sarkel.app.scene.frame >= 70 && !window.sarkel.app.frameBusy);
    const frame = await s.page.evaluate(() => window.sarkel.app.scene.frame);
    assert.match(await s.page.textContent('#frame-number'), new RegExp(`^${frame} / 100$`));
    const afterScrub = await s.page.evaluate(() => window.sarkel.positions('Arm'));
    assert.equal(afterScrub.length, before.length);
    let moved = 0;
    for (let k = 0; k < before.length; k++) moved = Math.max(moved, Math.abs(afterScrub[k] - before[k]));
    assert.ok(moved > 1, `the arm moved only ${moved}`);
    const pixelsAfter = await s.page.evaluate(() => window.sarkel.coveredPixels());
    assert.notEqual(pixelsAfter.hash, pixelsBefore.hash, 'the drawing did not change');
    // The bones the stage reports moved with it.
    const tip = await s.page.evaluate(() => window.sarkel.app.scene.nodes.find((n) => n.name === 'Bone03').segment[1]);
    assert.ok(Math.abs(tip[1]) > 1, `Bone03 tip did not move: ${tip}`);
  });

  uiTest(test, 'orbit, pan and zoom go through the stage camera', page, async () => {
    const cam0 = await s.page.evaluate(() => window.sarkel.app.viewport.cameraInfo);
    const box = await s.page.locator('#view3d').boundingBox();
    await s.page.mouse.move(box.x + 200, box.y + 200);
    await s.page.mouse.down({ button: 'right' });
    await s.page.mouse.move(box.x + 260, box.y + 220, { steps: 5 });
    await s.page.mouse.up({ button: 'right' });
    await s.page.mouse.wheel(0, -300);
    await s.page.waitForFunction(() => !window.sarkel.app.viewport.sending && window.sarkel.app.viewport.ops.size === 0);
    const cam1 = await s.page.evaluate(() => window.sarkel.app.viewport.cameraInfo);
    assert.notDeepEqual(cam1.view, cam0.view);
    // The browser draws with the stage's own matrices.
    const drawn = await s.page.evaluate(() => Array.from(window.sarkel.app.viewport.camera.projectionMatrix.elements));
    const stage = await (await fetch(`${s.stage.origin}/api/cameras`, { headers: { 'X-Sarkel-Token': s.stage.token } })).json();
    for (let i = 0; i < 16; i++) assert.ok(Math.abs(drawn[i] - stage[0].projection[i]) < 1e-6);
    assert.deepEqual(stage[0].view, cam1.view);
  });

  uiTest(test, 'a click on the arm selects it', page, async () => {
    // Where the middle of the arm is on screen, by the stage's own camera.
    const at = await s.page.evaluate(() => {
      const app = window.sarkel.app;
      const arm = app.scene.nodes.find((n) => n.name === 'Arm');
      const m = app.viewport.meshes.get(arm.id);
      const p = m.positions;
      const n = p.length / 3;
      let x = 0, y = 0, z = 0;
      for (let k = 0; k < n; k++) (x += p[3 * k]), (y += p[3 * k + 1]), (z += p[3 * k + 2]);
      const c = app.viewport.cameraInfo;
      const v = [x / n, y / n, z / n, 1];
      const mul = (M, a) => [0, 1, 2, 3].map((r) => M[r] * a[0] + M[4 + r] * a[1] + M[8 + r] * a[2] + M[12 + r] * a[3]);
      const clip = mul(c.projection, mul(c.view, v));
      return { x: ((clip[0] / clip[3] + 1) / 2) * c.width, y: ((1 - clip[1] / clip[3]) / 2) * c.height };
    });
    const box = await s.page.locator('#view3d').boundingBox();
    await s.page.mouse.click(box.x + at.x, box.y + at.y);
    await s.page.waitForFunction(() => window.sarkel.app.scene.nodes.find((n) => n.name === 'Arm').selected);
    await s.page.click('#tab-modify');
    assert.equal(await s.page.inputValue('#modify-node-name'), 'Arm');
    // The stack names what users know: the binding by its space warp's class, the base object.
    assert.deepEqual(await s.page.$$eval('#modifier-stack li', (li) => li.map((x) => [x.textContent, x.title])), [
      ['SarkelObj Binding', 'Bound to SarkelObj01'],
      ['Cylinder', ''],
    ]);
  });
});
