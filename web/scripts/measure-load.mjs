// The page's first load to a drawn scene: from navigation to the first frame that shows the
// scene's meshes, with an empty browser cache, then reloaded with the cache the first load
// filled. The page marks the frame when the GPU has finished drawing it, not when it handed the
// drawing over: that is what the user waits for, and with a software GPU (Chromium's SwiftShader
// here) it comes tens of milliseconds later. The stage and the browser are started once before,
// so neither start-up is counted. A measurement to read, never a pass or fail.
//
//   node web/scripts/measure-load.mjs [--runs 5] [--web-root DIR]
//
// --web-root serves another build of the front end (and $STAGE names another stage binary), to
// hold an older build against this one.
import { parseArgs } from 'node:util';
import { launchBrowser, startStage } from '../tests/stage.mjs';

const { values } = parseArgs({ options: { runs: { type: 'string', default: '5' }, 'web-root': { type: 'string' } } });
const runs = Number(values.runs);
const stage = await startStage(values['web-root'] ? ['--web-root', values['web-root']] : []);
const browser = await launchBrowser();
const drawnAfter = async (page) => {
  await page.waitForFunction(() => window.sarkel?.firstSceneDrawn?.() !== undefined);
  return page.evaluate(() => window.sarkel.firstSceneDrawn());
};
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
try {
  const cold = [];
  const warm = [];
  for (let i = 0; i < runs; i++) {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    const page = await context.newPage();
    await page.goto(stage.url);
    cold.push(await drawnAfter(page));
    await page.reload();
    warm.push(await drawnAfter(page));
    await context.close();
  }
  const show = (xs) => `median ${median(xs).toFixed(0)} ms (${xs.map((x) => x.toFixed(0)).join(', ')})`;
  console.log(`first load to a drawn scene, empty cache: ${show(cold)}`);
  console.log(`reload to a drawn scene, cache filled:    ${show(warm)}`);
} finally {
  await browser.close();
  await stage.stop();
}
