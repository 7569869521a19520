// Editing the assignment by hand, as a user does it: the arm's panel open, a bone shown, Assign
// checked; then bands dragged over the arm in the viewport with Ctrl, Alt and Shift, each an
// "Edit Vertex" step, and all of them undone back to the first state.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { control, openStage, showArmBone, uiTest } from './stage.mjs';

// What the test reads of the page: the arm's highlighted vertices and where each vertex shows
// in the viewport's client pixels.
const armState = (page) =>
  page.evaluate(() => {
    const app = window.sarkel.app;
    const arm = app.scene.nodes.find((n) => n.name === 'Arm');
    const bits = Uint8Array.from(atob(arm.mesh.selBits ?? ''), (c) => c.charCodeAt(0));
    const selected = [];
    for (let k = 0; k < arm.mesh.verts; k++) if (bits[k >> 3] & (1 << (k & 7))) selected.push(k);
    const c = app.viewport.cameraInfo;
    const p = app.viewport.meshes.get(arm.id).positions;
    const mul = (M, a) => [0, 1, 2, 3].map((r) => M[r] * a[0] + M[4 + r] * a[1] + M[8 + r] * a[2] + M[12 + r] * a[3]);
    const pixels = [];
    for (let k = 0; k < p.length; k += 3) {
      const clip = mul(c.projection, mul(c.view, [p[k], p[k + 1], p[k + 2], 1]));
      pixels.push([((clip[0] / clip[3] + 1) / 2) * c.width, ((1 - clip[1] / clip[3]) / 2) * c.height]);
    }
    return { selected, pixels, positions: Array.from(p), undo: app.scene.undo, mode: app.scene.mode };
  });

const inside = (r, [x, y]) => x >= r.x0 && x <= r.x1 && y >= r.y0 && y <= r.y1;

describe('vertex edit mode', () => {
  let s;
  before(async () => {
    s = await openStage();
  });
  after(async () => s?.close());
  const page = () => s?.page;

  uiTest(test, 'Ctrl, Alt and Shift bands edit the shown bone, and undo restores the first state', page, async () => {
    const p = s.page;
    // A bent pose, where the weights show in the shape.
    await p.evaluate(() => window.sarkel.app.setFrame(60));
    await showArmBone(p, 'Bone02');
    await p.click(`${control(1034)} input`);
    await p.waitForFunction(() => window.sarkel.app.scene.mode === 'other');

    const first = await armState(p);
    const ticksFirst = await p.evaluate(() => window.sarkel.colorPixels('tickSelected'));
    const box = await p.locator('#view3d').boundingBox();
    // The band: the part of the arm nearest its start along the screen's longer axis.
    const xs = first.pixels.map((q) => q[0]);
    const ys = first.pixels.map((q) => q[1]);
    const [minX, maxX, minY, maxY] = [Math.min(...xs), Math.max(...xs), Math.min(...ys), Math.max(...ys)];
    const wide = maxX - minX >= maxY - minY;
    const band = wide
      ? { x0: Math.floor(minX) - 3, y0: Math.floor(minY) - 3, x1: Math.floor(minX + (maxX - minX) * 0.35), y1: Math.ceil(maxY) + 3 }
      : { x0: Math.floor(minX) - 3, y0: Math.floor(minY) - 3, x1: Math.ceil(maxX) + 3, y1: Math.floor(minY + (maxY - minY) * 0.35) };
    const inBand = first.pixels.map((q, k) => (inside(band, q) ? k : -1)).filter((k) => k >= 0);
    const notHeld = inBand.filter((k) => !first.selected.includes(k));
    assert.ok(notHeld.length > 10, `the band holds ${notHeld.length} vertices that do not hold the bone`);

    const drag = async (key, r) => {
      await p.keyboard.down(key);
      await p.mouse.move(box.x + r.x0, box.y + r.y0);
      await p.mouse.down();
      await p.mouse.move(box.x + r.x1, box.y + r.y1, { steps: 6 });
      await p.evaluate(() => window.sarkel.app.viewport.input.settled());
      const shown = await p.evaluate(() => window.sarkel.app.viewport.input.overlayOps.filter((o) => o.op === 'focusRect').length);
      await p.mouse.up();
      await p.keyboard.up(key);
      await p.evaluate(() => window.sarkel.app.viewport.input.settled());
      return shown;
    };

    // Over a vertex with Ctrl held the mode shows its Add cursor, hot spot 15, 15.
    const over = first.pixels[notHeld[0]];
    await p.keyboard.down('Control');
    await p.mouse.move(box.x + over[0], box.y + over[1]);
    await p.waitForFunction(() => /^url\("?data:image\/png.* 15 15/.test(document.querySelector('#view3d').style.cursor));
    await p.keyboard.up('Control');

    assert.ok((await drag('Control', band)) > 0, 'the rubber band shows while dragging');
    await p.waitForFunction(() => window.sarkel.app.scene.undo === 'Edit Vertex');
    const added = await armState(p);
    for (const k of notHeld) assert.ok(added.selected.includes(k), `vertex ${k} holds the bone after Ctrl`);
    for (const k of first.selected) assert.ok(added.selected.includes(k), `vertex ${k} still holds it`);
    assert.ok((await p.evaluate(() => window.sarkel.colorPixels('tickSelected'))) > ticksFirst, 'more highlighted pixels');
    assert.notDeepEqual(added.positions, first.positions, 'the arm deforms differently');
    assert.match(await p.textContent(`${control(1016)} .win-client`), /^Weight \[v \d+, b [01]\]:$/);
    assert.match(await p.textContent(`${control(1020)} .win-client`), /^Vertex info \[\d+\]$/);

    await drag('Alt', band);
    await p.waitForFunction((n) => window.sarkel.app.scene.nodes.find((x) => x.name === 'Arm').mesh.selectedVerts < n, added.selected.length);
    const removed = await armState(p);
    // The arm moved with the Ctrl edit: the band now holds what lies in it after that.
    const inBandNow = added.pixels.map((q, k) => (inside(band, q) ? k : -1)).filter((k) => k >= 0);
    for (const k of inBandNow) assert.ok(!removed.selected.includes(k), `vertex ${k} lost the bone after Alt`);
    assert.equal(await p.textContent(`${control(1016)} .win-client`), 'Weight [unbound]:');

    // Shift sets the spinner's weight on the vertices of the band that hold the bone.
    await p.fill(`${control(1490)} input`, '0.25');
    await p.press(`${control(1490)} input`, 'Enter');
    const held = removed.selected.map((k) => removed.pixels[k]);
    const heldBand = {
      x0: Math.floor(Math.min(...held.map((q) => q[0]))) - 2,
      y0: Math.floor(Math.min(...held.map((q) => q[1]))) - 2,
      x1: Math.ceil(Math.max(...held.map((q) => q[0]))) + 2,
      y1: Math.ceil(Math.max(...held.map((q) => q[1]))) + 2,
    };
    await drag('Shift', heldBand);
    await p.waitForFunction(
      (before) => JSON.stringify(window.sarkel.positions('Arm')) !== before,
      JSON.stringify(removed.positions),
    );
    assert.equal(await p.evaluate(() => window.sarkel.app.scene.undo), 'Edit Vertex');
    const spinner = await p.evaluate(() => window.sarkel.app.screen.last.windows.find((w) => w.id === 1496).spinner.value);
    assert.ok(Math.abs(spinner - 0.25) < 1e-6 || Math.abs(spinner - 0.75) < 1e-6, `the label shows the weight set: ${spinner}`);
    assert.deepEqual((await armState(p)).selected, removed.selected, 'Shift changes no vertex set');

    // Three steps back: the first state, exactly.
    for (let i = 0; i < 3; i++) {
      await p.click('.menu-title:has-text("Edit")');
      assert.equal((await p.textContent('.menu-item[data-id="edit-undo"] span')).trim(), 'Undo Edit Vertex');
      await p.click('.menu-item[data-id="edit-undo"]');
      await p.waitForFunction(() => window.sarkel.app.scene.redo === 'Edit Vertex');
    }
    await p.waitForFunction((want) => JSON.stringify(window.sarkel.positions('Arm')) === want, JSON.stringify(first.positions));
    const restored = await armState(p);
    assert.deepEqual(restored.selected, first.selected);
    assert.deepEqual(restored.positions, first.positions);
  });
});
