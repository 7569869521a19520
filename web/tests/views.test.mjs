// Views and files: the Top view from the viewport's label, the time bar's range fields, the file
// dialog listing only folders and scene files of the folder the stage started in, and the
// question before unsaved changes are lost.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { openStage, uiTest } from './stage.mjs';

describe('views and files', () => {
  let s;
  let dir;
  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'sarkel-views-'));
    mkdirSync(join(dir, 'shots'));
    writeFileSync(join(dir, 'notes.txt'), 'not a scene');
    writeFileSync(join(dir, 'fake.scene'), 'named like a scene, but it is not one');
    s = await openStage([], { cwd: dir });
  });
  after(async () => {
    await s?.close();
    rmSync(dir, { recursive: true, force: true });
  });
  const page = () => s?.page;

  uiTest(test, 'Top looks straight down, orthographic, and the label names it', page, async () => {
    const p = s.page;
    await p.click('#viewport-label');
    await p.click('#view-menu .menu-item[data-id="view-top"]');
    await p.waitForFunction(() => window.sarkel.app.viewport.cameraInfo.name === 'Top');
    assert.equal(await p.textContent('#viewport-label'), 'Top');
    const c = await p.evaluate(() => window.sarkel.app.viewport.cameraInfo);
    assert.equal(c.ortho, true);
    // The view's Z row is the world's Z: the camera looks down -Z, with +X to the right.
    assert.ok(Math.abs(c.view[10] - 1) < 1e-6 && Math.abs(c.view[0] - 1) < 1e-6, `view ${c.view}`);
    assert.equal(c.projection[11], 0, 'no perspective divide');
    await p.keyboard.press('p');
    await p.waitForFunction(() => window.sarkel.app.viewport.cameraInfo.name === 'Perspective');
  });

  uiTest(test, 'the range fields change the animation range', page, async () => {
    const p = s.page;
    await p.fill('#range-end', '60');
    await p.press('#range-end', 'Enter');
    await p.waitForFunction(() => window.sarkel.app.scene.end === 60);
    assert.equal(await p.getAttribute('#time-slider', 'max'), '60');
    await p.keyboard.press('End');
    await p.waitForFunction(() => window.sarkel.app.scene.frame === 60);
    await p.keyboard.press(',');
    await p.waitForFunction(() => window.sarkel.app.scene.frame === 59);
  });

  uiTest(test, 'Save As lists folders and scene files only; Open asks before losing changes', page, async () => {
    const p = s.page;
    await p.click('.menu-title:has-text("File")');
    await p.click('.menu-item[data-id="file-save-as"]');
    await p.waitForSelector('.modal .file-entry');
    assert.equal(await p.textContent('#file-folder'), realpathSync(dir));
    assert.deepEqual(await p.$$eval('.modal .file-entry', (bs) => bs.map((b) => b.textContent)), ['shots/']);
    await p.fill('.modal input[name="path"]', 'take1.scene');
    await p.click('.modal button.primary');
    await p.waitForFunction(() => window.sarkel.app.scene.path.endsWith('/take1.scene'));
    assert.equal(await p.evaluate(() => window.sarkel.app.scene.modified), false);

    // A change, then Open: the question comes first; Cancel keeps everything.
    await p.keyboard.press('Control+a');
    await p.waitForFunction(() => window.sarkel.app.scene.modified);
    await p.keyboard.press('Control+o');
    await p.waitForSelector('.modal[aria-label="Unsaved changes"]');
    assert.match(await p.textContent('.modal .message-text'), /Save the changes to take1\.scene/);
    await p.click('.modal button:has-text("Cancel")');
    await p.waitForSelector('.modal', { state: 'detached' });

    // Don't Save goes on to the file dialog, which now lists the saved scene; a folder opens
    // on a click.
    await p.keyboard.press('Control+o');
    await p.click('.modal button:has-text("Don\'t Save")');
    await p.waitForSelector('.modal .file-entry.scene');
    assert.deepEqual(await p.$$eval('.modal .file-entry', (bs) => bs.map((b) => b.textContent)), ['shots/', 'take1.scene']);
    await p.click('.modal .file-entry.folder');
    await p.waitForFunction(() => document.querySelector('#file-folder').textContent.endsWith('/shots'));
    assert.equal(await p.textContent('.modal .file-list'), 'No folders or scene files here');
    await p.click('.modal .file-up');
    await p.click('.modal .file-entry.scene');
    await p.click('.modal button.primary');
    await p.waitForFunction(() => /^Opened /.test(document.querySelector('#status').textContent));
    assert.equal(await p.evaluate(() => window.sarkel.app.scene.modified), false);
    // Saving over it asks first.
    await p.click('.menu-title:has-text("File")');
    await p.click('.menu-item[data-id="file-save-as"]');
    await p.click('.modal .file-entry.scene');
    await p.click('.modal button.primary');
    await p.waitForSelector('.modal[aria-label="Replace file"]');
    await p.click('.modal[aria-label="Replace file"] button:has-text("Cancel")');
    await p.click('.modal button:has-text("Cancel")');
    await p.waitForSelector('.modal', { state: 'detached' });
    // The recent files are in File.
    await p.click('.menu-title:has-text("File")');
    assert.match(await p.textContent('.menu-item[data-id="file-recent-0"]'), /1 take1\.scene/);
    await p.keyboard.press('Escape');
  });
});
