// File > Save As, then File > Open of the same file: the same bones come back. Paths that are
// no scene file are refused with a message and leave the open scene alone; a save over a file
// that is no scene asks first; relative paths start in the folder the stage was started in.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { openStage, uiTest } from './stage.mjs';

async function fileCommand(page, id, path) {
  await page.click('.menu-title:has-text("File")');
  await page.click(`.menu-item[data-id="${id}"]`);
  await page.fill('.modal input[name="path"]', path);
  await page.click('.modal button.primary');
}

const bones = (page) =>
  page.evaluate(() =>
    window.sarkel.app.scene.skins.map((s) => s.bones.map((b) => ({ name: b.name, valid: b.valid, segment: b.segment }))),
  );

describe('files', () => {
  let s;
  let dir;
  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'sarkel-web-'));
    s = await openStage([], { cwd: dir });
  });
  after(async () => {
    await s?.close();
    rmSync(dir, { recursive: true, force: true });
  });
  const page = () => s?.page;

  uiTest(test, 'save, reopen, same bones', page, async () => {
    const p = s.page;
    await p.evaluate(() => window.sarkel.app.setFrame(40));
    const saved = await bones(p);
    assert.equal(saved[0].length, 4);
    const file = join(dir, 'arm.scene');
    await fileCommand(p, 'file-save-as', file);
    await p.waitForFunction(() => document.querySelector('#status').textContent.startsWith('Saved'));
    assert.equal(await p.evaluate(() => window.sarkel.app.scene.path), file);

    await p.evaluate(() => window.sarkel.app.setFrame(0));
    await fileCommand(p, 'file-open', file);
    await p.waitForFunction(() => document.querySelector('#status').textContent.startsWith('Opened'));
    assert.equal(await p.title(), 'arm.scene - Sarkel stage');
    await p.evaluate(() => window.sarkel.app.setFrame(40));
    assert.deepEqual(await bones(p), saved);
    const names = await p.evaluate(() => window.sarkel.app.scene.nodes.map((n) => n.name));
    assert.deepEqual(names, ['Root', 'Bone01', 'Bone02', 'Bone03', 'Arm', 'SarkelObj01']);
  });

  uiTest(test, 'a folder or a damaged file is refused with a message', page, async () => {
    const p = s.page;
    const before = await p.evaluate(() => window.sarkel.app.scene.path);
    await fileCommand(p, 'file-open', dir);
    await p.waitForSelector('.modal .message-text');
    // What failed in plain words first, the stage's detail below it.
    assert.equal(await p.textContent('.modal .message-text'), `Could not open ${dir}.`);
    assert.match(await p.textContent('.modal .message-detail'), /is a folder/);
    await p.click('.modal button:has-text("OK")');

    const junk = join(dir, 'junk.scene');
    writeFileSync(junk, 'this is not a scene');
    await fileCommand(p, 'file-open', junk);
    await p.waitForSelector('.modal .message-text');
    assert.match(await p.textContent('.modal .message-detail'), /junk\.scene: byte \d+/);
    await p.click('.modal button:has-text("OK")');
    assert.equal(await p.evaluate(() => window.sarkel.app.scene.path), before);

    await fileCommand(p, 'file-save-as', dir);
    await p.waitForSelector('.modal .message-text');
    assert.equal(await p.textContent('.modal .message-text'), `Could not save ${dir}.`);
    assert.match(await p.textContent('.modal .message-detail'), /is a folder/);
    await p.click('.modal button:has-text("OK")');
  });

  uiTest(test, 'a save over a file that is no scene asks first and keeps its mode', page, async () => {
    const p = s.page;
    const notes = join(dir, 'notes.txt');
    writeFileSync(notes, 'my notes');
    chmodSync(notes, 0o640);
    await fileCommand(p, 'file-save-as', 'notes.txt');
    await p.waitForSelector('.modal .message-text');
    assert.match(await p.textContent('.modal .message-text'), new RegExp(`${notes} exists and is not a scene file`));
    await p.click('.modal button:has-text("Cancel")');
    assert.equal(readFileSync(notes, 'utf8'), 'my notes');

    await fileCommand(p, 'file-save-as', 'notes.txt');
    await p.waitForSelector('.modal .message-text');
    await p.click('.modal button:has-text("Replace")');
    await p.waitForFunction(() => document.querySelector('#status').textContent.startsWith('Saved'));
    assert.equal(await p.textContent('#status'), `Saved ${notes}`, 'the full path is shown');
    assert.equal(readFileSync(notes).subarray(6, 18).toString(), 'Sarkel scene');
    assert.equal(statSync(notes).mode & 0o777, 0o640);

    // A scene file the dialog lists is replaced after the dialog's own question, and the stage
    // asks nothing more.
    await fileCommand(p, 'file-save-as', notes);
    await p.click('.modal[aria-label="Replace file"] button:has-text("Replace")');
    await p.waitForFunction((f) => document.querySelector('#status').textContent === `Saved ${f}`, notes);
    assert.equal(await p.locator('.modal').count(), 0);
  });

  uiTest(test, 'the kernel\'s folders and devices are refused', page, async () => {
    const p = s.page;
    for (const [path, why] of [['/dev/null', /lies under \/dev/], ['/proc/self/environ', /lies under \/proc/]]) {
      await fileCommand(p, 'file-save-as', path);
      await p.waitForSelector('.modal .message-text');
      assert.equal(await p.textContent('.modal .message-text'), `Could not save ${path}.`);
      assert.match(await p.textContent('.modal .message-detail'), why);
      await p.click('.modal button:has-text("OK")');
    }
  });
});
