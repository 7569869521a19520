// The plug-in's dialogs over the page: titles that read, a title bar that moves the dialog and
// only a close box that closes it, a modal dialog holding the whole page, and shortcuts that
// work wherever the focus is. Also the panel's buttons: readable when hovered, labels whole.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { control, openArmPanel, openStage, uiTest } from './stage.mjs';

const about = '.win-dialog[data-text="About Sarkel Plugin"]';

// WCAG contrast of two CSS colours rgb(r, g, b).
function contrast(a, b) {
  const lum = (css) => {
    const [r, g, bl] = css.match(/\d+(\.\d+)?/g).slice(0, 3).map((v) => Number(v) / 255);
    const f = (c) => (c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
    return 0.2126 * f(r) + 0.7152 * f(g) + 0.0722 * f(bl);
  };
  const [hi, lo] = [lum(a), lum(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

async function openAbout(page) {
  await page.click(`${control(1001)} button`);
  await page.waitForSelector(about);
}

describe('dialogs and the page around them', () => {
  let s;
  before(async () => {
    s = await openStage();
    await openArmPanel(s.page);
  });
  after(async () => s?.close());
  const page = () => s?.page;

  uiTest(test, 'the title reads, the title bar moves the dialog, the close box closes it', page, async () => {
    const p = s.page;
    await openAbout(p);
    const title = p.locator(`${about} .win-title`);
    assert.match(await title.textContent(), /About/);
    const t = await title.boundingBox();
    const close = await p.locator(`${about} .win-close`).boundingBox();
    assert.ok(close.width <= 24, `the close box is ${close.width} px wide`);
    // What lies under the title's first letters is the title.
    assert.ok(await p.evaluate(([x, y]) => document.elementFromPoint(x, y)?.classList.contains('win-title'), [t.x + 4, t.y + t.height / 2]));

    const before = await p.locator(about).boundingBox();
    await p.mouse.click(before.x + 40, before.y + 9);
    await p.mouse.move(before.x + 40, before.y + 9);
    await p.mouse.down();
    await p.mouse.move(before.x - 160, before.y + 59, { steps: 6 });
    await p.mouse.up();
    // The stage holds it there too, so its controls take the mouse where they are drawn.
    const handle = await p.getAttribute(about, 'data-handle');
    await p.waitForFunction(
      ([h, x, y]) => {
        const w = window.sarkel.app.screen.byHandle(h);
        const el = document.querySelector(`.win[data-handle="${h}"]`)?.getBoundingClientRect();
        return w && el && w.rect.x === x && w.rect.y === y && el.x === x && el.y === y;
      },
      [handle, before.x - 200, before.y + 50],
    );

    await p.click(`${about} .win-close`);
    await p.waitForSelector(about, { state: 'detached' });
  });

  uiTest(test, 'a modal dialog holds the whole page until it closes', page, async () => {
    const p = s.page;
    await openAbout(p);
    const frame = () => p.evaluate(() => window.sarkel.app.scene.frame);
    const slider = await p.locator('#time-slider').boundingBox();
    await p.mouse.click(slider.x + slider.width * 0.6, slider.y + slider.height / 2);
    await p.click('#tab-create', { force: true, timeout: 2000 }).catch(() => {});
    await p.click('#play', { force: true, timeout: 2000 }).catch(() => {});
    await p.keyboard.press('h');
    await p.keyboard.press('Control+o');
    await p.evaluate(() => window.sarkel.settled());
    assert.equal(await frame(), 0);
    assert.equal(await p.getAttribute('#tab-modify', 'aria-selected'), 'true');
    assert.ok(await p.isHidden('#create-page'));
    assert.equal(await p.locator('.modal').count(), 0, 'no page dialog opened behind the modal one');
    assert.equal(await p.textContent('#play'), 'Play');
    assert.equal(await p.locator('.win-rollupPage').count(), 1);

    await p.click(`${control(1, 'Close')} button`);
    await p.waitForSelector(about, { state: 'detached' });
    await p.mouse.click(slider.x + slider.width * 0.6, slider.y + slider.height / 2);
    await p.waitForFunction(() => window.sarkel.app.scene.frame > 0);
  });

  uiTest(test, 'shortcuts work with the focus on the time slider', page, async () => {
    const p = s.page;
    await p.focus('#time-slider');
    await p.keyboard.press('h');
    await p.waitForSelector('.modal[aria-label="Select by Name"]');
    await p.keyboard.press('Escape');
    await p.waitForSelector('.modal', { state: 'detached' });
    assert.equal(await p.evaluate(() => document.activeElement.id), 'time-slider');
    const undo = await p.evaluate(() => window.sarkel.app.scene.undo);
    assert.ok(undo, 'a step to undo');
    await p.keyboard.press('Control+z');
    await p.waitForFunction((u) => window.sarkel.app.scene.redo === u, undo);
    await p.keyboard.press('Control+y');
    await p.waitForFunction((u) => window.sarkel.app.scene.undo === u, undo);
    // In a field that takes typing, the keys are the field's.
    await p.click('#frame-field');
    await p.keyboard.type('h');
    await p.evaluate(() => window.sarkel.settled());
    assert.equal(await p.locator('.modal').count(), 0);
    await p.keyboard.press('Escape');
  });

  uiTest(test, 'panel buttons read when hovered and show their whole labels', page, async () => {
    const p = s.page;
    const showBone = p.locator(`${control(1008)} button`);
    await showBone.hover();
    const [fg, bg] = await showBone.evaluate((b) => [getComputedStyle(b).color, getComputedStyle(b).backgroundColor]);
    assert.ok(contrast(fg, bg) >= 4.5, `hovered: ${fg} on ${bg}, ${contrast(fg, bg).toFixed(2)}:1`);
    const cut = (sel) => p.$$eval(sel, (bs) => bs.filter((b) => b.scrollWidth > b.clientWidth).map((b) => b.textContent));
    assert.deepEqual(await cut('.win-rollupPage ~ .win button, .win-rollupPage button'), []);

    await p.click(`${control(1007)} button`);
    await p.waitForSelector(`${control(1, 'OK')} button`);
    assert.equal(await p.locator('.win button:has-text("Reset Params")').count(), 1);
    assert.deepEqual(await cut('.win button'), []);
    await p.click(`${control(2, 'Cancel')} button`);
    await p.waitForSelector(`${control(1, 'OK')}`, { state: 'detached' });
  });
});
