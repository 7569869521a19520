// The modifier panel of the default scene's arm as a user works it: the window shrinks, undo and
// redo by key while it is open, its spinner clicked and dragged, a file that fails to open, a
// bone shown and the panel left.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { control, fileCommand, openArmPanel, openStage, pixelOf, selectByName, uiTest } from './stage.mjs';

const weight = (page) => page.inputValue(`${control(1490)} input`);
async function noMessageBox(page) {
  const boxes = await page.$$eval('.modal', (m) => m.map((x) => x.textContent));
  assert.deepEqual(boxes, [], 'no message box');
}

// The page shows what the stage holds: the same steps to undo and redo, the same selection.
async function inStep(page) {
  await page.waitForFunction(async () => {
    await window.sarkel.settled?.();
    const stage = await (await fetch('/api/scene')).json();
    const shown = window.sarkel.app.scene;
    const sel = (s) => s.nodes.filter((n) => n.selected).map((n) => n.id).join();
    return stage.undo === shown.undo && stage.redo === shown.redo && sel(stage) === sel(shown);
  });
}

// Page pixels on a bone: short rows across its segment a third, a half and two thirds of the
// way along (its edges are drawn dark, so one pixel on the axis may show an edge).
async function alongBone(page, name) {
  const seg = await page.evaluate((n) => window.sarkel.app.scene.nodes.find((x) => x.name === n).segment, name);
  const out = [];
  for (const t of [0.35, 0.5, 0.65]) {
    const p = await pixelOf(page, [0, 1, 2].map((k) => seg[0][k] + t * (seg[1][k] - seg[0][k])));
    for (let dx = -3; dx <= 3; dx++) out.push([Math.round(p.x) + dx, Math.round(p.y)]);
  }
  return out;
}
const reddish = ([r, g, b]) => r > b + 60 && r > g + 40;
const redCount = async (page, pts) => (await page.evaluate((q) => window.sarkel.pixelsAt(q), pts)).filter(reddish).length;

describe('the modifier panel in use', () => {
  let s;
  let dir;
  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'sarkel-use-'));
    s = await openStage();
  });
  after(async () => {
    await s?.close();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });
  const page = () => s?.page;

  uiTest(test, 'a smaller window keeps the panel in the command panel', page, async () => {
    const p = s.page;
    await openArmPanel(p);
    const inPanel = () => {
      const r = document.querySelector('.win-rollupPage')?.getBoundingClientRect();
      const c = document.querySelector('#command-panel').getBoundingClientRect();
      return !!r && r.x >= c.x && r.right <= c.right + 1 && window.sarkel.app.screen.last.width === window.innerWidth;
    };
    for (const size of [
      { width: 1000, height: 620 },
      { width: 1280, height: 800 },
    ]) {
      await p.setViewportSize(size);
      await p.waitForFunction(inPanel);
    }
    await noMessageBox(p);
  });

  uiTest(test, 'undo and redo by key with the panel open keep the page level with the stage', page, async () => {
    const p = s.page;
    await selectByName(p, 'Bone02');
    await openArmPanel(p);
    // The panel's first button has the window layer's focus: keys reach the panel too.
    assert.ok(await p.evaluate(() => !!window.sarkel.app.screen.last.focus));
    const armSelected = () => p.evaluate(() => window.sarkel.app.scene.nodes.find((n) => n.name === 'Arm').selected);
    for (const [key, arm] of [
      ['Control+z', false],
      ['Control+y', true],
      ['Control+z', false],
      ['Control+y', true],
      ['Control+z', false],
    ]) {
      await p.keyboard.press(key);
      await inStep(p);
      assert.equal(await armSelected(), arm, `after ${key}`);
    }
    await noMessageBox(p);
    await p.keyboard.press('Control+y');
    await inStep(p);
  });

  uiTest(test, 'the spinner steps by its arrows and follows a drag up and down', page, async () => {
    const p = s.page;
    await openArmPanel(p);
    const spin = await p.locator(control(1496)).boundingBox();
    assert.equal(await weight(p), '0.500');
    await p.mouse.click(spin.x + spin.width / 2, spin.y + 3);
    await p.waitForFunction(() => document.querySelector('.win[data-id="1490"] input').value === '0.505');
    await p.mouse.click(spin.x + spin.width / 2, spin.y + spin.height - 3);
    await p.waitForFunction(() => document.querySelector('.win[data-id="1490"] input').value === '0.500');
    await noMessageBox(p);

    // Up is more; the drag may leave the spinner, and the value stops at its limits.
    const x = spin.x + spin.width / 2;
    const y = spin.y + spin.height / 2;
    await p.mouse.move(x, y);
    await p.mouse.down();
    await p.mouse.move(x + 30, y - 20, { steps: 5 });
    await p.mouse.up();
    await p.evaluate(() => window.sarkel.settled());
    const up = Number(await weight(p));
    assert.ok(up > 0.55 && up <= 1, `dragged up to ${up}`);
    await p.mouse.move(x, y);
    await p.mouse.down();
    await p.mouse.move(x, y + 400, { steps: 8 });
    await p.mouse.up();
    await p.evaluate(() => window.sarkel.settled());
    assert.equal(await weight(p), '0.000');
    await noMessageBox(p);
  });

  uiTest(test, 'a file that fails to open leaves the panel and says so', page, async () => {
    const p = s.page;
    const good = join(dir, 'a.scene');
    await fileCommand(p, 'file-save-as', good);
    await p.waitForFunction(() => /^Saved/.test(document.querySelector('#status').textContent));
    await fileCommand(p, 'file-open', good);
    await p.waitForFunction(() => /^Opened/.test(document.querySelector('#status').textContent));
    await openArmPanel(p);

    const junk = join(dir, 'junk.scene');
    writeFileSync(junk, 'not a scene at all');
    await fileCommand(p, 'file-open', junk);
    await p.waitForSelector('.modal .message-text');
    assert.equal(await p.textContent('.modal .message-text'), `Could not open ${junk}.`);
    await p.click('.modal button:has-text("OK")');
    assert.equal(await p.textContent('#status'), `Could not open ${junk}.`);
    assert.equal(await p.locator('.win-rollupPage').count(), 1, 'the panel stayed');
    assert.equal(await p.evaluate(() => window.sarkel.app.scene.path), good);
    // Leaving Modify and coming back shows it again.
    await p.click('#tab-create');
    await p.waitForSelector('.win-rollupPage', { state: 'detached' });
    await p.click('#tab-modify');
    await p.waitForSelector('.win-rollupPage');
  });

  uiTest(test, 'the shown bone stands out, the selection hides no bone, and marks go with the panel', page, async () => {
    const p = s.page;
    await openArmPanel(p);
    const bone01 = await alongBone(p, 'Bone01');
    const bone02 = await alongBone(p, 'Bone02');
    const selectedLook = await p.evaluate((pts) => window.sarkel.pixelsAt(pts), bone02);
    await p.evaluate(() => window.sarkel.app.act(() => window.sarkel.app.api.select([])));
    await p.evaluate(() => window.sarkel.settled());
    const plainLook = await p.evaluate((pts) => window.sarkel.pixelsAt(pts), bone02);
    // The arm's selection wireframe is drawn under the bones.
    for (let k = 0; k < plainLook.length; k++) {
      const d = Math.max(...plainLook[k].map((c, i) => Math.abs(c - selectedLook[k][i])));
      assert.ok(d <= 8, `Bone02 looks different with the arm selected: ${selectedLook[k]} vs ${plainLook[k]}`);
    }

    await openArmPanel(p);
    await p.click(`${control(1008)} button`);
    await p.click('.popup-menu .menu-item:has-text("Bone01")');
    await p.waitForFunction(() => window.sarkel.colorPixels('tickSelected') > 20);
    await p.evaluate(() => window.sarkel.settled());
    assert.ok((await redCount(p, bone01)) >= bone01.length / 2, 'the shown bone is highlighted');
    assert.equal(await redCount(p, bone02), 0, 'only the shown bone');

    await p.click('#tab-create');
    await p.waitForSelector('.win-rollupPage', { state: 'detached' });
    await p.evaluate(() => window.sarkel.settled());
    assert.equal(await p.evaluate(() => window.sarkel.colorPixels('tickSelected') + window.sarkel.colorPixels('tick')), 0);
    assert.equal(await redCount(p, bone01), 0, 'the highlight went with the panel');
  });
});
