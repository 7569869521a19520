// The Bone Editor and the curve editor over the page, used as a person would: a bone's curve
// opened from the list, a control point dragged on the graph the plug-in draws, Escape taking
// a drag back, OK, then Apply handing the vertices to the bones anew.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { control, openStage, showArmBone, uiTest } from './stage.mjs';

const shownVerts = (page) => page.evaluate(() => window.sarkel.app.scene.nodes.find((n) => n.name === 'Arm').mesh.selectedVerts);

// The curve editor as the screen describes it: its client area on the page and the centres of
// the red crosses it drew, control point 0 to 3.
const curveEditor = (page) =>
  page.evaluate(() => {
    const w = window.sarkel.app.screen.last.windows.find((x) => x.kind === 'dialog' && x.text === 'Edit Bone Curve');
    if (!w) return null;
    const red = w.displayList.filter((op) => op.op === 'line' && op.pen.color === '#ff0000');
    const points = [];
    for (let i = 0; i + 1 < red.length; i += 2) {
      const [[ax, ay], [bx, by]] = red[i].points;
      points.push([(ax + bx) / 2, (ay + by) / 2]);
    }
    return { handle: w.handle, client: w.client, points, ops: w.displayList.length };
  });

// The colour the page shows at a client pixel of the curve editor's drawing.
const drawnAt = (page, [x, y]) =>
  page.evaluate(
    ([px, py]) => {
      const w = window.sarkel.app.screen.last.windows.find((x) => x.kind === 'dialog' && x.text === 'Edit Bone Curve');
      const canvas = document.querySelector(`.win[data-handle="${w.handle}"] canvas.display-list`);
      return Array.from(canvas.getContext('2d').getImageData(px, py, 1, 1).data);
    },
    [x, y],
  );

describe('bone editor', () => {
  let s;
  before(async () => {
    s = await openStage();
  });
  after(async () => s?.close());
  const page = () => s?.page;

  uiTest(test, 'a dragged control point, OK and Apply change how many vertices a bone holds', page, async () => {
    const p = s.page;
    await showArmBone(p, 'Bone02');
    const heldBefore = await shownVerts(p);

    await p.click(`${control(1007)} button`);
    await p.waitForSelector('.win-dialog[data-text="Bone Editor"]');
    const row = p.locator('.lv-row:has-text("Bone02")');
    const curveText = async () => (await row.locator('span').nth(1).textContent()).trim();
    const textBefore = await curveText();
    // A double click on the row opens its curve.
    await row.dblclick();
    await p.waitForSelector('.win-dialog[data-text="Edit Bone Curve"]');
    const opened = await curveEditor(p);
    assert.equal(opened.points.length, 4, 'four crosses, one per control point');
    const red = await drawnAt(p, opened.points[2].map(Math.floor));
    assert.ok(red[0] > 200 && red[1] < 80 && red[2] < 80, `the cross is drawn red: ${red}`);
    const white = await drawnAt(p, [opened.points[2][0] - 20, opened.points[2][1] + 25].map(Math.floor));
    assert.ok(white[0] > 200 && white[1] > 200 && white[2] > 200, `the graph is filled white: ${white}`);

    const at = (x, y) => ({ x: opened.client.x + x, y: opened.client.y + y });
    const drag = async (from, to, { cancel = null } = {}) => {
      await p.mouse.move(from.x, from.y);
      await p.mouse.down();
      await p.waitForFunction((h) => window.sarkel.app.screen.last.capture === h, opened.handle);
      await p.mouse.move(to.x, to.y, { steps: 5 });
      if (cancel === 'escape') await p.keyboard.press('Escape');
      if (cancel === 'right') {
        await p.mouse.down({ button: 'right' });
        await p.waitForFunction(() => !window.sarkel.app.screen.last.capture);
        await p.mouse.up({ button: 'right' });
      }
      await p.mouse.up();
      await p.waitForFunction(() => !window.sarkel.app.screen.last.capture && !window.sarkel.app.screen.drag);
    };
    const crossesMoved = (before) =>
      p.waitForFunction((b) => {
        const w = window.sarkel.app.screen.last.windows.find((v) => v.text === 'Edit Bone Curve');
        const red = w.displayList.filter((op) => op.op === 'line' && op.pen.color === '#ff0000');
        return red.length === 8 && JSON.stringify(red.map((op) => op.points)) !== b;
      }, before);
    const redOps = () =>
      p.evaluate(() =>
        JSON.stringify(
          window.sarkel.app.screen.last.windows
            .find((v) => v.text === 'Edit Bone Curve')
            .displayList.filter((op) => op.op === 'line' && op.pen.color === '#ff0000')
            .map((op) => op.points),
        ),
      );

    // Point 2 (x = 1 at first) pulled halfway towards point 1; Escape or the right button
    // during the drag first, which leave the curve as it was.
    const [x1] = opened.points[1];
    const [x2, y2] = opened.points[2];
    const half = x2 - (x2 - x1) / 2;
    for (const cancel of ['escape', 'right']) {
      await drag(at(x2, y2), at(half, y2), { cancel });
      assert.deepEqual((await curveEditor(p)).points, opened.points, `${cancel} left the curve as it was`);
    }
    let ops = await redOps();
    await drag(at(x2, y2), at(half, y2));
    await crossesMoved(ops);
    const dragged = await curveEditor(p);
    assert.deepEqual(dragged.points.slice(0, 2), opened.points.slice(0, 2));
    assert.ok(Math.abs(dragged.points[2][0] - half) <= 1, `point 2 followed the mouse: ${dragged.points[2]}`);

    // Point 3 dragged past point 2 stops at point 2's x: the curve now ends halfway along.
    const [x3, y3] = dragged.points[3];
    ops = await redOps();
    await drag(at(x3, y3), at(x1, y3));
    await crossesMoved(ops);
    const clamped = await curveEditor(p);
    assert.ok(Math.abs(clamped.points[3][0] - clamped.points[2][0]) <= 1, `point 3 held at point 2's x: ${clamped.points}`);

    await p.click(`${control(1, 'OK')} >> nth=-1`);
    await p.waitForSelector('.win-dialog[data-text="Edit Bone Curve"]', { state: 'detached' });
    assert.notEqual(await curveText(), textBefore, 'the row shows the new curve');
    assert.equal(await shownVerts(p), heldBefore, 'nothing is reassigned before Apply');

    await p.click(`${control(1010)} button`);
    await p.waitForFunction((n) => window.sarkel.app.scene.nodes.find((x) => x.name === 'Arm').mesh.selectedVerts !== n, heldBefore);
    assert.ok((await shownVerts(p)) < heldBefore, 'a shorter reach holds fewer vertices');

    await p.click(`${control(1, 'OK')} >> nth=-1`);
    await p.waitForSelector('.win-dialog[data-text="Bone Editor"]', { state: 'detached' });
    await p.waitForFunction(() => window.sarkel.app.scene.undo === 'Edit Bones');

    // The closed editor's handle takes nothing any more. The revision may move on (the refusal
    // still looked at the scene); nothing else may.
    const scene = () => p.evaluate(() => fetch('/api/scene').then(async (r) => ({ ...(await r.json()), revision: 0 })));
    const sceneBefore = await scene();
    const refused = await p.evaluate(async (h) => {
      const r = await fetch('/api/input', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ events: [{ type: 'mouseDown', window: h, x: 5, y: 5 }] }),
      });
      return [r.status, (await r.json()).error];
    }, opened.handle);
    assert.equal(refused[0], 404, `a closed window: ${refused}`);
    assert.match(refused[1], /no window/);
    assert.deepEqual(await scene(), sceneBefore);
  });
});
