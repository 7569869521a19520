// The Create panel: a class of the loaded module by its category, placed with two clicks in
// the viewport; then Bind to Space Warp joins the arm to it, object first, space warp second.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { openStage, pixelOf, uiTest } from './stage.mjs';

describe('create and bind', () => {
  let s;
  before(async () => {
    s = await openStage();
  });
  after(async () => s?.close());
  const page = () => s?.page;

  uiTest(test, 'SarkelObj is created with two clicks and the arm bound to it', page, async () => {
    const p = s.page;
    await p.click('#tab-create');
    await p.selectOption('#create-category', "Varnel's Plugins");
    await p.click('.class-button[data-class="SarkelObj"]');
    await p.waitForFunction(() => window.sarkel.app.scene.creating === 'SarkelObj');
    assert.match(await p.textContent('#status'), /first of two clicks/);

    const first = await pixelOf(p, [-20, 5, 0]);
    await p.mouse.click(first.x, first.y);
    await p.waitForFunction(() => window.sarkel.app.scene.createClicks === 1);
    assert.match(await p.textContent('#status'), /second of two clicks/);
    const second = await pixelOf(p, [-25, 5, 0]);
    await p.mouse.click(second.x, second.y);
    await p.waitForFunction(() => window.sarkel.app.scene.nodes.some((n) => n.name === 'SarkelObj02') && window.sarkel.app.scene.createClicks === 0);
    const warp = await p.evaluate(() => window.sarkel.app.scene.nodes.find((n) => n.name === 'SarkelObj02'));
    assert.ok(warp.spaceWarp);
    assert.ok(warp.selected, 'the new object is selected');
    // The class's creation callback follows the mouse: the object ends at the second click.
    assert.ok(Math.abs(warp.tm[12] + 25) < 0.5 && Math.abs(warp.tm[13] - 5) < 0.5, `placed at ${warp.tm.slice(12, 15)}`);
    await p.keyboard.press('Escape');
    await p.waitForFunction(() => !window.sarkel.app.scene.creating);

    await p.click('#tool-bind');
    const arm = await p.evaluate(() => {
      const n = window.sarkel.app.scene.nodes.find((x) => x.name === 'Arm');
      const m = window.sarkel.app.viewport.meshes.get(n.id).positions;
      let z = 0;
      for (let k = 2; k < m.length; k += 3) z += m[k];
      return [0, 0, z / (m.length / 3)];
    });
    const armAt = await pixelOf(p, [arm[0] + 2.9, arm[1], arm[2]]);
    await p.mouse.click(armAt.x, armAt.y);
    await p.waitForFunction(() => /click the space warp to bind Arm/.test(document.querySelector('#status').textContent));
    const icon = await p.evaluate(() => {
      const n = window.sarkel.app.scene.nodes.find((x) => x.name === 'SarkelObj02');
      const m = window.sarkel.app.viewport.meshes.get(n.id).positions;
      const c = [0, 0, 0];
      for (let k = 0; k < m.length; k++) c[k % 3] += m[k] / (m.length / 3);
      return c;
    });
    const iconAt = await pixelOf(p, icon);
    await p.mouse.click(iconAt.x, iconAt.y);
    await p.waitForFunction(() => /Bound Arm to SarkelObj02/.test(document.querySelector('#status').textContent));
    const bindings = await p.evaluate(() => window.sarkel.app.scene.nodes.find((n) => n.name === 'Arm').bindings);
    assert.deepEqual(bindings.map((b) => b.modifier), ['SarkelSys', 'SarkelSys']);
  });

  uiTest(test, 'binding and creation are undo steps; redo brings the same object back', page, async () => {
    const p = s.page;
    const scene = () => p.evaluate(() => window.sarkel.app.scene);
    const arm = (sc) => sc.nodes.find((n) => n.name === 'Arm');
    const warpOf = (sc) => sc.nodes.find((n) => n.name === 'SarkelObj02');
    const menu = async (id, name) => {
      await p.click('.menu-title:has-text("Edit")');
      assert.equal((await p.textContent(`.menu-item[data-id="edit-${id}"] span`)).trim(), `${id === 'undo' ? 'Undo' : 'Redo'} ${name}`);
      await p.click(`.menu-item[data-id="edit-${id}"]`);
    };
    const before = await scene();
    const positions = await p.evaluate(() => window.sarkel.positions('Arm'));
    const warpId = warpOf(before).id;
    const boundTo = arm(before).bindings[1].spaceWarp;
    assert.equal(boundTo, warpId);

    await menu('undo', 'Bind to Space Warp');
    await p.waitForFunction(() => window.sarkel.app.scene.nodes.find((n) => n.name === 'Arm').bindings.length === 1);
    await menu('undo', 'Create');
    await p.waitForFunction(() => !window.sarkel.app.scene.nodes.some((n) => n.name === 'SarkelObj02'));
    const gone = await scene();
    assert.equal(gone.redo, 'Create');

    await menu('redo', 'Create');
    await p.waitForFunction(() => window.sarkel.app.scene.nodes.some((n) => n.name === 'SarkelObj02'));
    const back = await scene();
    assert.equal(warpOf(back).id, warpId, 'the same node came back');
    assert.ok(warpOf(back).selected, 'with the selection the creation made');
    assert.deepEqual(warpOf(back).tm, warpOf(before).tm);

    // The later step still finds the node it names: the binding comes back to it.
    await menu('redo', 'Bind to Space Warp');
    await p.waitForFunction(() => window.sarkel.app.scene.nodes.find((n) => n.name === 'Arm').bindings.length === 2);
    const rebound = await scene();
    assert.equal(arm(rebound).bindings[1].spaceWarp, warpId);
    assert.deepEqual(await p.evaluate(() => window.sarkel.positions('Arm')), positions);
  });
});
