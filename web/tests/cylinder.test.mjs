// A cylinder dragged out in the viewport (radius, then height), made taller in Modify, bound to
// the space warp and given the chain's bones: the chain bends it.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { openStage, pickRows, pixelOf, selectByName, uiTest } from './stage.mjs';

const control = (id, text) => `.win[data-id="${id}"]${text ? `[data-text="${text}"]` : ''}`;
const cylinderOf = (page) =>
  page.evaluate(() => {
    const sc = window.sarkel.app.scene;
    const n = sc.nodes.find((x) => x.name === 'Cylinder01');
    return n && { node: n, params: sc.cylinders[n.id] };
  });

describe('cylinder', () => {
  let s;
  before(async () => {
    s = await openStage();
  });
  after(async () => s?.close());
  const page = () => s?.page;

  uiTest(test, 'dragged out, made taller, bound and bent by the chain', page, async () => {
    const p = s.page;
    await p.click('#tab-create');
    await p.selectOption('#create-category', 'Standard Primitives');
    await p.click('.class-button[data-class="Cylinder"]');
    await p.waitForFunction(() => window.sarkel.app.scene.creating === 'Cylinder');
    // Press at the base's centre, drag out the radius, let go; the mouse up the screen sets the
    // height, a click ends it.
    const centre = await pixelOf(p, [0, -8, 0]);
    const rim = await pixelOf(p, [2, -8, 0]);
    await p.mouse.move(centre.x, centre.y);
    await p.mouse.down();
    await p.mouse.move(rim.x, rim.y, { steps: 5 });
    await p.mouse.up();
    await p.waitForFunction(() => window.sarkel.app.scene.createClicks === 2);
    await p.mouse.move(rim.x, rim.y - 40, { steps: 5 });
    await p.mouse.click(rim.x, rim.y - 40);
    await p.waitForFunction(() => window.sarkel.app.scene.createClicks === 0 && window.sarkel.app.scene.nodes.some((n) => n.name === 'Cylinder01'));
    await p.keyboard.press('Escape');
    await p.waitForFunction(() => !window.sarkel.app.scene.creating);
    const made = await cylinderOf(p);
    assert.ok(Math.abs(made.params.radius - 2) < 0.3, `radius ${made.params.radius}`);
    assert.ok(made.params.height > 1, `height ${made.params.height}`);
    assert.ok(made.params.heightSegments >= 12, 'enough segments to bend');
    assert.ok(Math.abs(made.node.tm[13] + 8) < 0.3, 'standing where it was pressed');

    // Taller, in Modify: one undo step.
    await p.click('#tab-modify');
    await p.fill('#cylinder-params input[name="height"]', '30');
    await p.press('#cylinder-params input[name="height"]', 'Tab');
    await p.waitForFunction(() => window.sarkel.app.scene.undo === 'Cylinder Parameters');
    await p.evaluate(() => window.sarkel.settled());
    const taller = await cylinderOf(p);
    assert.equal(taller.params.height, 30);
    assert.equal(taller.node.mesh.verts, made.node.mesh.verts);
    const zs = await p.evaluate(() => {
      const m = window.sarkel.positions('Cylinder01');
      return Math.max(...m.filter((_, k) => k % 3 === 2));
    });
    assert.ok(Math.abs(zs - 30) < 1e-3, `top at ${zs}`);

    // Bound to the space warp, with the chain's bones picked.
    await p.click('#tool-bind');
    const side = await pixelOf(p, [0, -10, 15]);
    await p.mouse.click(side.x, side.y);
    await p.waitForFunction(() => /click the space warp to bind Cylinder01/.test(document.querySelector('#status').textContent));
    const icon = await pixelOf(p, await p.evaluate(() => {
      const n = window.sarkel.app.scene.nodes.find((x) => x.name === 'SarkelObj01');
      const m = window.sarkel.app.viewport.meshes.get(n.id).positions;
      const c = [0, 0, 0];
      for (let k = 0; k < m.length; k++) c[k % 3] += m[k] / (m.length / 3);
      return c;
    }));
    await p.mouse.click(icon.x, icon.y);
    await p.waitForFunction(() => /Bound Cylinder01 to SarkelObj01/.test(document.querySelector('#status').textContent));
    await selectByName(p, 'Cylinder01');
    await p.waitForSelector('.win-rollupPage');
    await p.click(`${control(1003)} button`);
    await p.waitForSelector('.win-dialog[data-text="Select bones"]');
    await pickRows(p, ['Bone01', 'Bone02', 'Bone03']);
    await p.click(`${control(1, 'Select')} button`);
    await p.waitForFunction(() => /^3 bones$/.test(document.querySelector('.win[data-id="1004"] .win-client')?.textContent ?? ''));

    const rest = await p.evaluate(() => window.sarkel.positions('Cylinder01'));
    await p.evaluate(() => window.sarkel.app.setFrame(100));
    const bent = await p.evaluate(() => window.sarkel.positions('Cylinder01'));
    let moved = 0;
    for (let k = 0; k < rest.length; k++) moved = Math.max(moved, Math.abs(bent[k] - rest[k]));
    assert.ok(moved > 2, `the chain moved the cylinder by only ${moved}`);
    assert.deepEqual(s.errors, []);
  });
});
