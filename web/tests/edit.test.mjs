// Undo and redo from the Edit menu and the keyboard, naming the step they take back.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { openStage, selectByName, uiTest } from './stage.mjs';

const selected = (page) => page.evaluate(() => window.sarkel.app.scene.nodes.filter((n) => n.selected).map((n) => n.name));

describe('edit menu', () => {
  let s;
  before(async () => {
    s = await openStage();
  });
  after(async () => s?.close());
  const page = () => s?.page;

  uiTest(test, 'undo and redo name the step and take it back and forth', page, async () => {
    const p = s.page;
    await p.click('.menu-title:has-text("Edit")');
    assert.ok(await p.isDisabled('.menu-item[data-id="edit-undo"]'), 'nothing to undo yet');
    await p.keyboard.press('Escape');
    await p.click('body', { position: { x: 600, y: 790 } });

    await selectByName(p, 'Bone02');
    await selectByName(p, 'Arm');
    assert.deepEqual(await selected(p), ['Arm']);

    await p.click('.menu-title:has-text("Edit")');
    assert.equal((await p.textContent('.menu-item[data-id="edit-undo"] span')).trim(), 'Undo Select');
    await p.click('.menu-item[data-id="edit-undo"]');
    await p.waitForFunction(() => window.sarkel.app.scene.redo === 'Select');
    assert.deepEqual(await selected(p), ['Bone02']);

    await p.click('.menu-title:has-text("Edit")');
    assert.equal((await p.textContent('.menu-item[data-id="edit-redo"] span')).trim(), 'Redo Select');
    await p.click('.menu-item[data-id="edit-redo"]');
    await p.waitForFunction(() => window.sarkel.app.scene.nodes.find((n) => n.name === 'Arm').selected);
    assert.deepEqual(await selected(p), ['Arm']);

    // The keys do the same.
    await p.keyboard.press('Control+z');
    await p.waitForFunction(() => window.sarkel.app.scene.nodes.find((n) => n.name === 'Bone02').selected);
    await p.keyboard.press('Control+z');
    await p.waitForFunction(() => window.sarkel.app.scene.nodes.every((n) => !n.selected));
    await p.keyboard.press('Control+y');
    await p.waitForFunction(() => window.sarkel.app.scene.nodes.find((n) => n.name === 'Bone02').selected);
  });
});
