// An imported character in the browser: the time bar runs over its own animation, a Bind pose
// button goes to the pose its skin was bound in, where Pick Bones takes the rest pose, and its
// joints are drawn at a size that follows the model's.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { control, openStage, pickRows, repo, selectByName, stageBinary, uiTest } from './stage.mjs';


function importFixture(dir, name, as, extra = []) {
  const out = join(dir, `${as}.scene`);
  const r = spawnSync(stageBinary(), ['import', join(repo, 'tests/data', `${name}.gltf`), ...extra, '-o', out]);
  assert.equal(r.status, 0, String(r.stderr));
  return out;
}

const jointScale = (page) =>
  page.evaluate(() => window.sarkel.app.viewport.joints.children.map((j) => j.scale.x));

describe('a scene of its own range', () => {
  let s;
  let small;
  let rigged;
  let dir;
  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'sarkel-range-'));
    // The limb bent at frame 0 and straight at its bind pose, over frames 0 to 30; and the same
    // at a hundredth of its size.
    s = await openStage([importFixture(dir, 'bind_pose', 'limb')]);
    small = await openStage([importFixture(dir, 'bind_pose', 'small', ['--scale', '0.01'])]);
    // Rigged with its rest pose at frame 0, where the elbow is bent; the file's axes kept.
    const scene = importFixture(dir, 'bind_pose', 'kept', ['--up', 'z']);
    const out = join(dir, 'rigged.scene');
    const r = spawnSync(stageBinary(), ['rig', scene, '--mesh', 'LimbMesh', '--frame', '0', '-o', out]);
    assert.equal(r.status, 0, String(r.stderr));
    rigged = await openStage([out]);
  });
  after(async () => {
    await s?.close();
    await small?.close();
    await rigged?.close();
    rmSync(dir, { recursive: true, force: true });
  });
  const page = () => s?.page;

  uiTest(test, 'the time bar runs over the animation and goes to the bind pose', page, async () => {
    const p = s.page;
    assert.equal(await p.getAttribute('#time-slider', 'min'), '0');
    assert.equal(await p.getAttribute('#time-slider', 'max'), '30');
    assert.equal(await p.textContent('#frame-number'), '0 / 30');
    const tipAt = () =>
      p.evaluate(() => window.sarkel.app.scene.nodes.find((n) => n.name === 'Tip').tm.slice(12, 15));
    // Bent at frame 0: the tip stands 10 up and 10 out, the file's +Y turned to the stage's +Z.
    const bent = await tipAt();
    assert.ok(Math.abs(bent[2] - 10) < 1e-4 && Math.abs(bent[1] + 10) < 1e-4, String(bent));
    await p.click('#bind-pose');
    await p.waitForFunction(() => window.sarkel.app.scene.frame === window.sarkel.app.scene.bindFrame);
    assert.equal(await p.textContent('#frame-number'), 'Bind pose / 30');
    assert.equal(await p.getAttribute('#bind-pose', 'aria-pressed'), 'true');
    const straight = await tipAt();
    assert.ok(Math.abs(straight[2] - 20) < 1e-4 && Math.abs(straight[1]) < 1e-4, String(straight));
    // Back on the slider, the animation again.
    await p.evaluate(() => window.sarkel.app.setFrame(30));
    await p.waitForFunction(() => window.sarkel.app.scene.frame === 30);
    assert.equal(await p.textContent('#frame-number'), '30 / 30');
  });

  uiTest(test, 'joints follow the size of the model', page, async () => {
    const big = await jointScale(s.page);
    const little = await jointScale(small.page);
    assert.equal(big.length, 3);
    assert.equal(little.length, 3);
    const ratio = little[0] / big[0];
    assert.ok(Math.abs(ratio - 0.01) < 1e-3, `joints of a hundredth the size: ${ratio}`);
    assert.equal(await small.page.evaluate(() => window.sarkel.app.scene.start), 0);
  });

  uiTest(test, 'Pick Bones at the bind pose takes the rest pose there', () => rigged?.page, async () => {
    const p = rigged.page;
    // The limb's vertex 12, (1, 15, 1) in the file, as drawn at frame 30, where the elbow is
    // straight again, as at the bind pose.
    const vertex12 = () =>
      p.evaluate(() => {
        const node = window.sarkel.app.scene.nodes.find((n) => n.name === 'LimbMesh');
        return Array.from(window.sarkel.app.viewport.meshes.get(node.id).positions.slice(36, 39));
      });
    const near = (a, b) => a.every((v, i) => Math.abs(v - b[i]) < 1e-3);
    await p.evaluate(() => window.sarkel.app.setFrame(30));
    await p.waitForFunction(() => window.sarkel.app.scene.frame === 30);
    assert.ok(!near(await vertex12(), [1, 15, 1]), 'rest at frame 0: straight is a bend from it');

    await selectByName(p, 'LimbMesh');
    await p.click('#tab-modify');
    await p.waitForSelector('.win-rollupPage');
    await p.click('#bind-pose');
    await p.waitForFunction(() => window.sarkel.app.scene.frame === window.sarkel.app.scene.bindFrame);
    await p.click(`${control(1003)} button`);
    await p.waitForSelector('.win-dialog[data-text="Select bones"]');
    await pickRows(p, ['Root', 'Elbow', 'Tip']);
    await p.click(`${control(1, 'Select')} button`);
    await p.waitForSelector('.win-dialog[data-text="Select bones"]', { state: 'detached' });
    await p.waitForFunction(() => /^3 bones$/.test(document.querySelector('.win[data-id="1004"] .win-client')?.textContent ?? ''));

    await p.evaluate(() => window.sarkel.app.setFrame(30));
    await p.waitForFunction(() => window.sarkel.app.scene.frame === 30);
    // At the bind pose again, the mesh is at rest.
    await p.waitForFunction(() => {
      const node = window.sarkel.app.scene.nodes.find((n) => n.name === 'LimbMesh');
      const v = window.sarkel.app.viewport.meshes.get(node.id).positions.slice(36, 39);
      return [1, 15, 1].every((w, i) => Math.abs(v[i] - w) < 1e-3);
    });
  });
});
