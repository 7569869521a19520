// How the stage sends the front end: each built file compressed once, beforehand, sent as it is
// to a browser that takes gzip; hashed assets kept by the browser, the page checked each load;
// the API's answers sent uncompressed; a page load that asks for nothing the stage lacks.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { gunzipSync } from 'node:zlib';
import { launchBrowser, repo, startStage } from './stage.mjs';

// body: a POST of that JSON; else a GET.
function get(stage, path, headers = {}, body = undefined) {
  return new Promise((resolve, reject) => {
    const h = { Host: `127.0.0.1:${stage.port}`, 'X-Sarkel-Token': stage.token, ...headers };
    const text = body === undefined ? undefined : JSON.stringify(body);
    if (text !== undefined) Object.assign(h, { Origin: `http://127.0.0.1:${stage.port}`, 'Content-Type': 'application/json' });
    const req = http.request({ host: '127.0.0.1', port: stage.port, path, method: text === undefined ? 'GET' : 'POST', headers: h }, (res) => {
      const chunks = [];
      res.on('data', (d) => chunks.push(d));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks) }));
    });
    req.on('error', reject);
    req.end(text);
  });
}

const dist = join(repo, 'web/dist');
const script = readdirSync(join(dist, 'assets')).find((f) => /^index-.*\.js$/.test(f));

describe('serving the front end', () => {
  let stage;
  before(async () => {
    stage = await startStage();
  });
  after(async () => stage?.stop());

  test('built files go out compressed once, as the build wrote them', async () => {
    const file = readFileSync(join(dist, 'assets', script));
    const gz = await get(stage, `/assets/${script}`, { 'Accept-Encoding': 'gzip, deflate, br' });
    assert.equal(gz.status, 200);
    assert.equal(gz.headers['content-encoding'], 'gzip');
    assert.equal(gz.headers.vary, 'Accept-Encoding');
    assert.deepEqual(gz.body, readFileSync(join(dist, 'assets', `${script}.gz`)));
    assert.deepEqual(gunzipSync(gz.body), file);
    for (const accept of [undefined, 'br', 'gzip;q=0, br', 'identity']) {
      const plain = await get(stage, `/assets/${script}`, accept ? { 'Accept-Encoding': accept } : {});
      assert.equal(plain.headers['content-encoding'], undefined, `Accept-Encoding: ${accept}`);
      assert.deepEqual(plain.body, file);
    }
  });

  test('hashed assets are kept by the browser, the page is checked every load', async () => {
    const asset = await get(stage, `/assets/${script}`);
    assert.match(asset.headers['cache-control'], /max-age=31536000/);
    assert.match(asset.headers['cache-control'], /immutable/);
    const index = await get(stage, '/');
    assert.equal(index.headers['cache-control'], 'no-cache');
    assert.equal((await get(stage, '/api/scene')).headers['cache-control'], 'no-store');
  });

  test('the API answers uncompressed', async () => {
    // A route of each family of handlers, reads and changes alike.
    const routes = [
      ['/api/scene'],
      ['/api/screen'],
      ['/api/nothing'],
      ['/api/time', { frame: 0 }],
      ['/api/mode', { mode: 'select' }],
      ['/api/autokey', { on: false }],
      ['/api/transform', { op: 'move', phase: 'cancel' }],
    ];
    for (const [path, body] of routes) {
      const res = await get(stage, path, { 'Accept-Encoding': 'gzip, deflate, br' }, body);
      assert.equal(res.headers['content-encoding'], undefined, path);
      assert.ok(JSON.parse(res.body.toString()), path);
    }
  });

  test('a page load asks for nothing the stage lacks', async () => {
    const browser = await launchBrowser();
    try {
      const page = await browser.newPage();
      const failed = [];
      page.on('response', (r) => r.status() >= 400 && failed.push(`${r.status()} ${r.url()}`));
      page.on('requestfailed', (r) => failed.push(`failed ${r.url()}`));
      await page.goto(stage.url);
      await page.waitForFunction(() => window.sarkel?.ready);
      await page.evaluate(() => window.sarkel.ready);
      await page.evaluate(() => window.sarkel.settled());
      assert.deepEqual(failed, []);
    } finally {
      await browser.close();
    }
  });
});
