// The host tools on the default scene: a gizmo move undone by name, Auto Key keying one frame
// and showing the key on the time bar, the undo history going back two steps, and Delete undone.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { gizmoHandle, openStage, pixelOf, selectByName, uiTest } from './stage.mjs';

const nodeOf = (page, name) => page.evaluate((n) => window.sarkel.app.scene.nodes.find((x) => x.name === n), name);
const settled = (page) => page.evaluate(() => window.sarkel.app.tools.gizmo.settled());

// Drags the gizmo's X arrow by pixels along the arrow's screen direction.
async function dragX(page, pixels) {
  const h = await gizmoHandle(page, 'X');
  await page.mouse.down();
  for (let i = 1; i <= 8; i++) await page.mouse.move(h.x + (h.ux * pixels * i) / 8, h.y + (h.uy * pixels * i) / 8);
  await page.mouse.up();
  await settled(page);
}

async function editMenu(page, id) {
  await page.click('.menu-title:has-text("Edit")');
  const label = (await page.textContent(`.menu-item[data-id="${id}"] span`)).trim();
  await page.click(`.menu-item[data-id="${id}"]`);
  return label;
}

describe('host tools', () => {
  let s;
  before(async () => {
    s = await openStage();
  });
  after(async () => s?.close());
  const page = () => s?.page;

  uiTest(test, 'a gizmo move is one undo step named Move', page, async () => {
    const p = s.page;
    await selectByName(p, 'SarkelObj01');
    await p.keyboard.press('w');
    await p.waitForFunction(() => window.sarkel.app.tools.gizmo.helper.visible);
    const before = await nodeOf(p, 'SarkelObj01');
    const steps = (await p.evaluate(() => window.sarkel.app.scene.history.undo.length));
    await dragX(p, 80);
    const moved = await nodeOf(p, 'SarkelObj01');
    assert.ok(moved.tm[12] - before.tm[12] > 1, `moved along X by ${moved.tm[12] - before.tm[12]}`);
    assert.ok(Math.abs(moved.tm[13] - before.tm[13]) < 1e-3 && Math.abs(moved.tm[14] - before.tm[14]) < 1e-3, 'only along X');
    // The whole drag is one step.
    assert.equal(await p.evaluate(() => window.sarkel.app.scene.history.undo.length), steps + 1);
    assert.equal(await editMenu(p, 'edit-undo'), 'Undo Move');
    await p.waitForFunction(() => window.sarkel.app.scene.redo === 'Move');
    assert.deepEqual((await nodeOf(p, 'SarkelObj01')).tm, before.tm);
    // Without Auto Key the move holds at every frame.
    await p.keyboard.press('Control+y');
    await p.waitForFunction(() => window.sarkel.app.scene.undo === 'Move');
    await p.evaluate(() => window.sarkel.app.setFrame(70));
    assert.ok(Math.abs((await nodeOf(p, 'SarkelObj01')).tm[12] - moved.tm[12]) < 1e-3);
  });

  uiTest(test, 'Auto Key keys the current frame, the key shows on the time bar, other frames keep their pose', page, async () => {
    const p = s.page;
    await p.evaluate(() => window.sarkel.app.setFrame(0));
    const atZero = await nodeOf(p, 'SarkelObj01');
    await p.click('#auto-key');
    await p.waitForFunction(() => window.sarkel.app.scene.autoKey);
    await p.fill('#frame-field', '30');
    await p.press('#frame-field', 'Enter');
    await p.waitForFunction(() => window.sarkel.app.scene.frame === 30 && !window.sarkel.app.frameBusy);
    assert.equal(await p.textContent('#frame-number'), '30 / 100');
    const atThirty = await nodeOf(p, 'SarkelObj01');
    await dragX(p, -60);
    await p.waitForFunction(() => document.querySelector('#time-ticks').dataset.keys.split(',').includes('30'));
    const keyed = await nodeOf(p, 'SarkelObj01');
    assert.ok(atThirty.tm[12] - keyed.tm[12] > 1, 'moved at frame 30');
    await p.click('#go-start');
    await p.waitForFunction(() => window.sarkel.app.scene.frame === 0 && !window.sarkel.app.frameBusy);
    assert.deepEqual((await nodeOf(p, 'SarkelObj01')).tm, atZero.tm, 'frame 0 keeps its pose');
    // The next-key button finds the new key.
    await p.click('#next-key');
    await p.waitForFunction(() => window.sarkel.app.scene.frame === 30 && !window.sarkel.app.frameBusy);
    assert.deepEqual((await nodeOf(p, 'SarkelObj01')).tm, keyed.tm);
    await p.click('#auto-key');
    await p.waitForFunction(() => !window.sarkel.app.scene.autoKey);
  });

  uiTest(test, 'a click in the undo history goes back two steps', page, async () => {
    const p = s.page;
    await p.click('#tool-history');
    await p.waitForSelector('#history-panel:not([hidden]) .history-step.current');
    const names = await p.$$eval('.history-step', (bs) => bs.map((b) => b.textContent));
    const current = await p.$eval('.history-step.current', (b) => Number(b.dataset.step));
    assert.equal(names[0], 'Open');
    assert.deepEqual(names.slice(current - 1, current + 1), ['Move', 'Move']);
    const positionBefore = await nodeOf(p, 'SarkelObj01');
    await p.click(`.history-step[data-step="${current - 2}"]`);
    await p.waitForFunction((c) => window.sarkel.app.scene.history.undo.length === c - 2, current);
    assert.equal(await p.$eval('.history-step.current', (b) => Number(b.dataset.step)), current - 2);
    assert.equal(await p.$$eval('.history-step.undone', (bs) => bs.length), 2);
    assert.notDeepEqual((await nodeOf(p, 'SarkelObj01')).tm, positionBefore.tm);
    assert.equal(await p.evaluate(() => window.sarkel.app.scene.redo), 'Move');
  });

  uiTest(test, 'Delete takes the selection out and Undo brings it back', page, async () => {
    const p = s.page;
    await selectByName(p, 'Bone03');
    const bone = await nodeOf(p, 'Bone03');
    await p.keyboard.press('Delete');
    await p.waitForFunction(() => !window.sarkel.app.scene.nodes.some((n) => n.name === 'Bone03'));
    assert.equal(await p.evaluate(() => window.sarkel.app.scene.undo), 'Delete');
    assert.equal(await p.textContent('#selection-info'), 'Nothing selected');
    assert.equal(await editMenu(p, 'edit-undo'), 'Undo Delete');
    await p.waitForFunction(() => window.sarkel.app.scene.nodes.some((n) => n.name === 'Bone03'));
    const back = await nodeOf(p, 'Bone03');
    assert.equal(back.id, bone.id);
    assert.equal(back.parent, bone.parent);
    assert.deepEqual(back.segment, bone.segment);
    assert.ok(back.selected);
    assert.equal(await p.textContent('#selection-info'), 'Bone03 selected');
    // Select All, None and Invert.
    await p.keyboard.press('Control+a');
    await p.waitForFunction(() => window.sarkel.app.scene.nodes.every((n) => n.selected));
    await p.keyboard.press('Control+d');
    await p.waitForFunction(() => window.sarkel.app.scene.nodes.every((n) => !n.selected));
    await editMenu(p, 'edit-select-invert');
    await p.waitForFunction(() => window.sarkel.app.scene.nodes.every((n) => n.selected));
    assert.deepEqual(s.errors, []);
  });

  uiTest(test, 'a rectangle dragged in Select mode selects what it holds', page, async () => {
    const p = s.page;
    await p.keyboard.press('q');
    await p.keyboard.press('Control+d');
    await p.waitForFunction(() => window.sarkel.app.scene.nodes.every((n) => !n.selected));
    // Around the space warp's icon only: it stands apart from the arm.
    const corners = await p.evaluate(() => {
      const n = window.sarkel.app.scene.nodes.find((x) => x.name === 'SarkelObj01');
      const m = window.sarkel.app.viewport.meshes.get(n.id).positions;
      const lo = [Infinity, Infinity, Infinity];
      const hi = [-Infinity, -Infinity, -Infinity];
      for (let k = 0; k < m.length; k++) (lo[k % 3] = Math.min(lo[k % 3], m[k])), (hi[k % 3] = Math.max(hi[k % 3], m[k]));
      return [lo, hi];
    });
    const a = await pixelOf(p, corners[0]);
    const b = await pixelOf(p, corners[1]);
    const [x0, x1] = [Math.min(a.x, b.x) - 15, Math.max(a.x, b.x) + 15];
    const [y0, y1] = [Math.min(a.y, b.y) - 15, Math.max(a.y, b.y) + 15];
    await p.mouse.move(x0, y0);
    await p.mouse.down();
    await p.mouse.move(x1, y1, { steps: 6 });
    assert.equal(await p.isVisible('#select-rectangle'), true);
    await p.mouse.up();
    await p.waitForFunction(() => window.sarkel.app.scene.nodes.some((n) => n.selected));
    const selected = await p.evaluate(() => window.sarkel.app.scene.nodes.filter((n) => n.selected).map((n) => n.name));
    assert.deepEqual(selected, ['SarkelObj01']);
    assert.equal(await p.isVisible('#select-rectangle'), false);
  });
});
