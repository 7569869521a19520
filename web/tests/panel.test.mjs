// The modifier's own rollup panel in the Modify tab, driven through the page as a user would:
// a new SarkelObj with the arm bound to it, bones picked by name, a bone shown, the About box,
// an undoable Edit Bones, and the bones still there after saving and reopening.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { control, openStage, pickRows, pixelOf, selectByName, uiTest } from './stage.mjs';

const centre = (page, name) =>
  page.evaluate((n) => {
    const node = window.sarkel.app.scene.nodes.find((x) => x.name === n);
    const m = window.sarkel.app.viewport.meshes.get(node.id).positions;
    const c = [0, 0, 0];
    for (let k = 0; k < m.length; k++) c[k % 3] += m[k] / (m.length / 3);
    return c;
  }, name);

const bonesLine = (page) => page.textContent(`${control(1004)} .win-client`);

describe('rollup panel', () => {
  let s;
  let dir;
  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'sarkel-panel-'));
    s = await openStage();
  });
  after(async () => {
    await s?.close();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });
  const page = () => s?.page;

  uiTest(test, 'a new SarkelObj, the arm bound to it, bones picked and shown in its panel', page, async () => {
    const p = s.page;
    await p.click('#tab-create');
    await p.selectOption('#create-category', "Varnel's Plugins");
    await p.click('.class-button[data-class="SarkelObj"]');
    for (const at of [
      [-20, -15, 0],
      [-25, -15, 0],
    ]) {
      const px = await pixelOf(p, at);
      await p.mouse.click(px.x, px.y);
    }
    await p.waitForFunction(() => window.sarkel.app.scene.nodes.some((n) => n.name === 'SarkelObj02') && !window.sarkel.app.scene.createClicks);
    await p.keyboard.press('Escape');
    await p.waitForFunction(() => !window.sarkel.app.scene.creating);

    // Bind: the arm (it already follows SarkelObj01), then the new object's icon.
    await p.click('#tool-bind');
    const arm = await centre(p, 'Arm');
    const armAt = await pixelOf(p, [arm[0] + 2.9, arm[1], arm[2]]);
    await p.mouse.click(armAt.x, armAt.y);
    await p.waitForFunction(() => /click the space warp/.test(document.querySelector('#status').textContent));
    const iconAt = await pixelOf(p, await centre(p, 'SarkelObj02'));
    await p.mouse.click(iconAt.x, iconAt.y);
    await p.waitForFunction(() => /Bound Arm to SarkelObj02/.test(document.querySelector('#status').textContent));

    await selectByName(p, 'Arm');
    await p.click('#tab-modify');
    await p.waitForSelector('.win-rollupPage');
    // The page stands inside the command panel.
    const panel = await p.locator('#command-panel').boundingBox();
    const rollup = await p.locator('.win-rollupPage').boundingBox();
    assert.ok(rollup.x >= panel.x && rollup.x + rollup.width <= panel.x + panel.width + 1, 'the page lies in the command panel');

    await p.click(`${control(1003)} button`);
    await p.waitForSelector('.win-dialog[data-text="Select bones"]');
    await pickRows(p, ['Bone01', 'Bone02']);
    await p.click(`${control(1, 'Select')} button`);
    await p.waitForSelector('.win-dialog[data-text="Select bones"]', { state: 'detached' });
    await p.waitForFunction(() => /^2 bones$/.test(document.querySelector('.win[data-id="1004"] .win-client')?.textContent ?? ''));

    await p.click(`${control(1008)} button`);
    await p.waitForSelector('.popup-menu');
    await p.click('.popup-menu .menu-item:has-text("Bone01")');
    await p.waitForSelector('.popup-menu', { state: 'detached' });
    await p.waitForFunction(() => {
      const arm = window.sarkel.app.scene.nodes.find((n) => n.name === 'Arm');
      return arm.mesh.dispFlags === (1 | 1024) && arm.mesh.selectedVerts > 0;
    });
    await p.waitForFunction(() => window.sarkel.colorPixels('tickSelected') > 20);
  });

  uiTest(test, 'About shows its text, and Edit Bones makes a step Undo and Redo take', page, async () => {
    const p = s.page;
    await p.click(`${control(1001)} button`);
    await p.waitForFunction(() => /Bone by bone the figure stands/.test(document.querySelector('.richedit')?.textContent ?? ''));
    await p.click(`${control(1, 'Close')} button`);
    await p.waitForSelector('.richedit', { state: 'detached' });

    const undoBefore = await p.evaluate(() => window.sarkel.app.scene.undo);
    await p.click(`${control(1007)} button`);
    await p.waitForSelector(`${control(1, 'OK')} button`);
    await p.click(`${control(1, 'OK')} button`);
    await p.waitForSelector(`${control(1, 'OK')}`, { state: 'detached' });
    await p.waitForFunction((u) => window.sarkel.app.scene.undo && window.sarkel.app.scene.undo !== u, undoBefore);
    const step = await p.evaluate(() => window.sarkel.app.scene.undo);

    await p.click('.menu-title:has-text("Edit")');
    assert.equal((await p.textContent('.menu-item[data-id="edit-undo"] span')).trim(), `Undo ${step}`);
    await p.click('.menu-item[data-id="edit-undo"]');
    await p.waitForFunction((u) => window.sarkel.app.scene.redo === u, step);
    await p.click('.menu-title:has-text("Edit")');
    await p.click('.menu-item[data-id="edit-redo"]');
    await p.waitForFunction((u) => window.sarkel.app.scene.undo === u, step);
    assert.equal(await bonesLine(p), '2 bones');
  });

  uiTest(test, 'saved and reopened, the panel shows the same bones', page, async () => {
    const p = s.page;
    const file = join(dir, 'panel.scene');
    const fileCommand = async (id) => {
      await p.click('.menu-title:has-text("File")');
      await p.click(`.menu-item[data-id="${id}"]`);
      await p.fill('.modal input[name="path"]', file);
      await p.click('.modal button.primary');
    };
    await fileCommand('file-save-as');
    await p.waitForFunction((f) => window.sarkel.app.scene.path === f, file);
    await fileCommand('file-open');
    // Opening another file closes the panel before its modifier goes.
    await p.waitForSelector('.win-rollupPage', { state: 'detached' });
    await selectByName(p, 'Arm');
    await p.waitForSelector('.win-rollupPage');
    await p.waitForFunction(() => /^2 bones$/.test(document.querySelector('.win[data-id="1004"] .win-client')?.textContent ?? ''));
  });

  uiTest(test, 'panel requests that do not fit are refused and change nothing', page, async () => {
    const p = s.page;
    const answers = await p.evaluate(async () => {
      const post = async (path, body) => (await fetch(path, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body })).status;
      return [
        await post('/api/modify', JSON.stringify({ node: 999999 })),
        await post('/api/modify', JSON.stringify({ node: 'Arm' })),
        await post('/api/modify', '{'),
        await post('/api/layout', JSON.stringify({ width: 1280, height: 800, panel: { x: 5000, y: 0, w: 100, h: 100 }, viewport: { x: 0, y: 0, w: 100, h: 100 } })),
        await post('/api/input', JSON.stringify({ events: [{ type: 'click', window: '123456789' }] })),
      ];
    });
    assert.deepEqual(answers, [404, 400, 400, 400, 404]);
    await p.waitForFunction(() => /^2 bones$/.test(document.querySelector('.win[data-id="1004"] .win-client')?.textContent ?? ''));
  });
});
