// Test helpers: a `stage serve` on a free loopback port and a headless Chromium driven by
// playwright-core, with a screenshot of the page whenever a test fails.
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = dirname(fileURLToPath(import.meta.url));
export const repo = resolve(here, '../..');
export const artifacts = process.env.SARKEL_TEST_ARTIFACTS ?? join(repo, 'build', 'web-test-artifacts');

export function stageBinary() {
  const candidates = [process.env.STAGE, join(repo, 'build/release/stage/stage')].filter(Boolean);
  const found = candidates.find((p) => existsSync(p));
  if (!found) throw new Error(`no stage binary (tried ${candidates.join(', ')}): build it first`);
  return found;
}

export function chromiumPath() {
  const candidates = [process.env.CHROMIUM, '/usr/bin/chromium', '/usr/bin/chromium-browser'].filter(Boolean);
  for (const dir of (process.env.PATH ?? '').split(':')) candidates.push(join(dir, 'chromium'));
  const found = candidates.find((p) => existsSync(p));
  if (!found) throw new Error('no Chromium: install it (scripts/deps.sh) or set $CHROMIUM');
  return found;
}

// Starts `stage serve` with args (in folder cwd) and resolves once it printed its URL.
export function startStage(args = [], { timeoutMs = 30000, cwd } = {}) {
  return new Promise((resolvePromise, reject) => {
    const child = spawn(stageBinary(), ['serve', '--port', '0', ...args], { stdio: ['ignore', 'pipe', 'pipe'], cwd });
    let out = '';
    let err = '';
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`stage serve printed no URL in time:\n${out}\n${err}`));
    }, timeoutMs);
    child.stderr.on('data', (d) => (err += d));
    child.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/^(http:\/\/127\.0\.0\.1:(\d+)\/\?token=([0-9a-f]+))$/m);
      if (m) {
        clearTimeout(timer);
        resolvePromise({
          url: m[1],
          port: Number(m[2]),
          token: m[3],
          origin: `http://127.0.0.1:${m[2]}`,
          child,
          output: () => out + err,
          // Ctrl+C; a stage that does not stop in time is killed and the test fails, rather
          // than the suite waiting for ever.
          stop: () =>
            new Promise((done, fail) => {
              if (child.exitCode !== null) return done(child.exitCode);
              const late = setTimeout(() => {
                child.kill('SIGKILL');
                fail(new Error(`stage serve did not stop on Ctrl+C:\n${out}\n${err}`));
              }, 15000);
              child.once('exit', (code) => {
                clearTimeout(late);
                done(code);
              });
              child.kill('SIGINT');
            }),
        });
      }
    });
    child.once('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`stage serve exited with ${code}:\n${out}\n${err}`));
    });
  });
}

export async function launchBrowser() {
  const args = ['--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--ignore-gpu-blocklist'];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  return chromium.launch({ executablePath: chromiumPath(), headless: true, args });
}

// A stage and a page open on it, for one test file.
export async function openStage(args = [], options = {}) {
  const stage = await startStage(args, options);
  const browser = await launchBrowser();
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  await page.goto(stage.url);
  await page.waitForFunction(() => window.sarkel?.ready);
  await page.evaluate(() => window.sarkel.ready);
  return {
    stage,
    browser,
    page,
    errors,
    async close() {
      await browser.close();
      await stage.stop();
    },
  };
}

// A test whose page is photographed when it fails: artifacts/NAME.png.
export function uiTest(test, name, getPage, fn) {
  test(name, async (t) => {
    try {
      await fn(t);
    } catch (e) {
      const page = getPage();
      if (page) {
        mkdirSync(artifacts, { recursive: true });
        const file = join(artifacts, `${name.replace(/[^a-z0-9]+/gi, '_')}.png`);
        await page.screenshot({ path: file }).catch(() => {});
        console.error(`screenshot of the failed test: ${file}`);
      }
      throw e;
    }
  });
}

// The page pixel where a world point shows, through the stage's camera.
export async function pixelOf(page, p) {
  const at = await page.evaluate((w) => {
    const c = window.sarkel.app.viewport.cameraInfo;
    const mul = (M, a) => [0, 1, 2, 3].map((r) => M[r] * a[0] + M[4 + r] * a[1] + M[8 + r] * a[2] + M[12 + r] * a[3]);
    const clip = mul(c.projection, mul(c.view, [...w, 1]));
    return { x: ((clip[0] / clip[3] + 1) / 2) * c.width, y: ((1 - clip[1] / clip[3]) / 2) * c.height };
  }, p);
  const box = await page.locator('#view3d').boundingBox();
  return { x: box.x + at.x, y: box.y + at.y };
}

// Selects one node through Edit > Select by Name, as a user would.
export async function selectByName(page, name) {
  await page.click('.menu-title:has-text("Edit")');
  await page.click('.menu-item[data-id="edit-select-by-name"]');
  await page.selectOption('.pick-list', { label: name });
  await page.click('.modal button:has-text("Select")');
  await page.waitForFunction((n) => window.sarkel.app.scene.nodes.find((x) => x.name === n).selected, name);
}

// A page pixel on the gizmo's handle for axis ('X', 'Y', 'Z'), found by hovering along the
// axis out from the gizmo's centre until the gizmo says that handle is under the mouse.
export async function gizmoHandle(page, axis) {
  const box = await page.locator('#view3d').boundingBox();
  const dirs = { X: [1, 0, 0], Y: [0, 1, 0], Z: [0, 0, 1] };
  const line = await page.evaluate((d) => {
    const g = window.sarkel.app.tools.gizmo;
    const o = g.proxy.position;
    const c = window.sarkel.app.viewport.cameraInfo;
    const mul = (M, a) => [0, 1, 2, 3].map((r) => M[r] * a[0] + M[4 + r] * a[1] + M[8 + r] * a[2] + M[12 + r] * a[3]);
    const px = (w) => {
      const clip = mul(c.projection, mul(c.view, [...w, 1]));
      return [((clip[0] / clip[3] + 1) / 2) * c.width, ((1 - clip[1] / clip[3]) / 2) * c.height];
    };
    const a = px([o.x, o.y, o.z]);
    const b = px([o.x + d[0], o.y + d[1], o.z + d[2]]);
    return { a, b };
  }, dirs[axis]);
  const len = Math.hypot(line.b[0] - line.a[0], line.b[1] - line.a[1]) || 1;
  const ux = (line.b[0] - line.a[0]) / len;
  const uy = (line.b[1] - line.a[1]) / len;
  for (let r = 20; r < 200; r += 4) {
    const x = box.x + line.a[0] + ux * r;
    const y = box.y + line.a[1] + uy * r;
    await page.mouse.move(x, y);
    if ((await page.evaluate(() => window.sarkel.app.tools.gizmo.controls.axis)) === axis) return { x, y, ux, uy };
  }
  throw new Error(`no ${axis} handle of the gizmo found on screen`);
}

// Picks names in a plug-in dialog's list view: the first alone, the rest with Ctrl, each seen
// selected before the next click, as the list is drawn anew after every click.
export async function pickRows(page, names) {
  for (const [k, name] of names.entries()) {
    await page.click(`.lv-row:has-text("${name}")`, k ? { modifiers: ['Control'] } : {});
    await page.waitForSelector(`.lv-row.selected:has-text("${name}")`);
  }
}

// File > Open, Save or Save As (by menu item id) with path typed into its dialog; changes not
// saved yet are let go when the page asks.
export async function fileCommand(page, id, path) {
  await page.click('.menu-title:has-text("File")');
  await page.click(`.menu-item[data-id="${id}"]`);
  const unsaved = page.locator('.modal[aria-label="Unsaved changes"]');
  const field = page.locator('.modal input[name="path"]');
  await unsaved.or(field).first().waitFor();
  if (await unsaved.count()) await unsaved.locator('button:has-text("Don\'t Save")').click();
  await page.fill('.modal input[name="path"]', path);
  await page.click('.modal button.primary');
}

// A window of the window layer by its control id (and text).
export const control = (id, text) => `.win[data-id="${id}"]${text ? `[data-text="${text}"]` : ''}`;

// The modifier panel of the default scene's arm, open in Modify.
export async function openArmPanel(page) {
  await selectByName(page, 'Arm');
  await page.click('#tab-modify');
  await page.waitForSelector('.win-rollupPage');
}

// The arm's panel open with bone shown through Show Bone, its vertices highlighted.
export async function showArmBone(page, bone) {
  await openArmPanel(page);
  await page.click(`${control(1008)} button`);
  await page.click(`.popup-menu .menu-item:has-text("${bone}")`);
  await page.waitForFunction(() => window.sarkel.app.scene.nodes.find((n) => n.name === 'Arm').mesh.selectedVerts > 0);
}
