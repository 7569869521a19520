// What the server refuses: requests without the session token, from another host name or
// origin, too large, climbing out of the front end's folder, and input events that name no
// window or make no sense. Each is a 4xx that changes nothing.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import net from 'node:net';
import { cpSync, mkdtempSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { repo, startStage } from './stage.mjs';

// A raw request, so that Host, Origin and the path go out exactly as written.
function request(stage, { method = 'GET', path = '/api/scene', headers = {}, body, token = true, chunked = false } = {}) {
  return new Promise((resolve, reject) => {
    const h = { Host: `127.0.0.1:${stage.port}`, ...headers };
    if (token) h['X-Sarkel-Token'] = stage.token;
    if (body !== undefined) h['Content-Type'] = 'application/json';
    if (body !== undefined && !chunked) h['Content-Length'] = Buffer.byteLength(body);
    const req = http.request({ host: '127.0.0.1', port: stage.port, method, path, headers: h }, (res) => {
      let data = '';
      res.on('data', (d) => (data += d));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: data }));
    });
    req.on('error', reject);
    if (body !== undefined) req.write(body);
    req.end();
  });
}

// The status line the server answers a chunked POST with, read off a raw socket: the server
// answers before the body, and what it makes of the unread rest is no concern of the client.
function chunkedStatus(stage, body) {
  return new Promise((resolve, reject) => {
    const sock = net.connect(stage.port, '127.0.0.1', () => {
      sock.write(
        `POST /api/time HTTP/1.1\r\nHost: 127.0.0.1:${stage.port}\r\nX-Sarkel-Token: ${stage.token}\r\n` +
          `Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n`,
      );
      sock.write(`${Buffer.byteLength(body).toString(16)}\r\n${body}\r\n0\r\n\r\n`);
    });
    let data = '';
    sock.on('data', (d) => {
      data += d;
      const m = data.match(/^HTTP\/1\.1 (\d{3})/);
      if (m) {
        sock.destroy();
        resolve(Number(m[1]));
      }
    });
    sock.on('error', reject);
  });
}

describe('server refusals', () => {
  let stage;
  let root;
  before(async () => {
    // A copy of the front end with a link that points out of it.
    root = mkdtempSync(join(tmpdir(), 'sarkel-root-'));
    cpSync(join(repo, 'web/dist'), join(root, 'dist'), { recursive: true });
    writeFileSync(join(root, 'secret.txt'), 'outside the front end');
    symlinkSync(join(root, 'secret.txt'), join(root, 'dist', 'leak.txt'));
    stage = await startStage(['--web-root', join(root, 'dist')]);
  });
  after(async () => {
    await stage?.stop();
    rmSync(root, { recursive: true, force: true });
  });

  test('the token, and only the token, opens the session', async () => {
    assert.ok(stage.token.length >= 32, 'the token carries at least 128 bits');
    assert.equal((await request(stage)).status, 200);
    assert.equal((await request(stage, { token: false })).status, 401);
    assert.equal((await request(stage, { token: false, headers: { 'X-Sarkel-Token': stage.token.replace(/.$/, (c) => (c === '0' ? '1' : '0')) } })).status, 401);
    assert.equal((await request(stage, { token: false, path: '/api/scene?token=00' })).status, 401);
    assert.equal((await request(stage, { token: false, path: '/' })).status, 401);
    // The first page load sets the cookie later requests carry.
    const page = await request(stage, { token: false, path: `/?token=${stage.token}` });
    assert.equal(page.status, 200);
    const cookie = page.headers['set-cookie'][0];
    assert.match(cookie, /HttpOnly/);
    assert.match(cookie, /SameSite=Strict/);
    assert.equal((await request(stage, { token: false, headers: { Cookie: cookie.split(';')[0] } })).status, 200);
    const other = await startStage();
    try {
      assert.notEqual(other.token, stage.token);
    } finally {
      await other.stop();
    }
  });

  test('a foreign Host or Origin is refused', async () => {
    assert.equal((await request(stage, { headers: { Host: `localhost:${stage.port}` } })).status, 200);
    assert.equal((await request(stage, { headers: { Host: `evil.example:${stage.port}` } })).status, 403);
    assert.equal((await request(stage, { headers: { Host: `127.0.0.1:${stage.port + 1}` } })).status, 403);
    assert.equal((await request(stage, { headers: { Host: '127.0.0.1' } })).status, 403);
    assert.equal((await request(stage, { headers: { Origin: `http://127.0.0.1:${stage.port}` } })).status, 200);
    assert.equal((await request(stage, { headers: { Origin: 'http://evil.example' } })).status, 403);
    assert.equal((await request(stage, { headers: { Origin: 'null' } })).status, 403);
    const post = await request(stage, { method: 'POST', path: '/api/time', body: '{"frame":5}', headers: { Origin: 'http://evil.example' } });
    assert.equal(post.status, 403);
    assert.equal(JSON.parse((await request(stage)).body).frame, 0, 'the refused request changed the frame');
  });

  test('an oversized body is refused', async () => {
    const big = JSON.stringify({ frame: 1, pad: 'x'.repeat(200 * 1024) });
    const res = await request(stage, { method: 'POST', path: '/api/time', body: big });
    assert.equal(res.status, 413);
    // A body without a stated length is not read at all: the answer comes before it is sent.
    for (const body of [big, '{"frame":1}']) assert.equal(await chunkedStatus(stage, body), 411);
    assert.equal(JSON.parse((await request(stage)).body).frame, 0);
    assert.equal(JSON.parse((await request(stage)).body).frame, 0);
  });

  test('static files stay inside the front end', async () => {
    assert.equal((await request(stage, { path: '/' })).status, 200);
    for (const path of ['/../secret.txt', '/%2e%2e/secret.txt', '/assets/../../secret.txt', '/leak.txt', '/..%2fsecret.txt', '//etc/passwd', '/%2e%2e/%2e%2e/etc/passwd']) {
      const res = await request(stage, { path });
      assert.ok(res.status >= 400 && res.status < 500, `${path} answered ${res.status}`);
      assert.doesNotMatch(res.body, /outside the front end|root:/, path);
    }
  });

  test('numbers that do not fit their range are refused, never wrapped or cut', async () => {
    const post = (path, body) => request(stage, { method: 'POST', path, body });
    const big = '18446744073709551615'; // 2^64 - 1: -1 once read as a signed 64-bit integer
    const wide = '4294967297'; // 2^32 + 1: node 1 once cut to 32 bits
    const cases = [
      ['/api/time', `{"frame":${wide}}`],
      ['/api/time', `{"frame":${big}}`],
      ['/api/time', '{"frame":-9223372036854775809}'],
      ['/api/select', `{"nodes":[${wide}]}`],
      ['/api/select', `{"nodes":[${big}]}`],
      ['/api/bind', `{"node":${wide},"spaceWarp":6}`],
      ['/api/modify', `{"node":${wide}}`],
      ['/api/modify', `{"node":${big}}`],
      ['/api/cameras/0', `{"op":"resize","width":${wide},"height":300}`],
      ['/api/cameras/0', '{"op":"orbit","dx":1e300,"dy":0}'],
      ['/api/cameras/0', '{"op":"zoom","steps":1e400}'],
      ['/api/viewport/0/mouse', '{"events":[{"type":"mouseDown","x":1e308,"y":1}]}'],
      ['/api/viewport/0/mouse', `{"events":[{"type":"mouseDown","x":${big},"y":1}]}`],
      ['/api/viewport/0/mouse', `{"events":[{"type":"mouseMove","x":1,"y":1,"keys":${wide}}]}`],
      ['/api/layout', `{"width":${big},"height":600,"panel":{"x":0,"y":0,"w":100,"h":100},"viewport":{"x":0,"y":0,"w":100,"h":100}}`],
      ['/api/layout', `{"width":800,"height":600,"panel":{"x":${wide},"y":0,"w":100,"h":100},"viewport":{"x":0,"y":0,"w":100,"h":100}}`],
      ['/api/input', `{"events":[{"type":"menuChoose","window":"1","item":${big}}]}`],
      ['/api/input', `{"events":[{"type":"mouseDown","window":"1","x":${wide},"y":1}]}`],
      ['/api/input', `{"events":[{"type":"key","window":"1","key":${big}}]}`],
      ['/api/input', `{"events":[{"type":"listSelect","window":"1","rows":[${big}]}]}`],
      ['/api/input', '{"events":[{"type":"spinnerChange","window":"1","value":1e300}]}'],
      ['/api/input', '{"events":[{"type":"mouseDown","window":"18446744073709551616","x":1,"y":1}]}'],
    ];
    const sceneBefore = (await request(stage)).body;
    for (const [path, body] of cases) {
      const res = await post(path, body);
      assert.equal(res.status, 400, `${path} ${body}: ${res.status} ${res.body}`);
      assert.ok(JSON.parse(res.body).error, 'a refusal says why');
    }
    for (const path of [`/api/mesh/${wide}/positions`, `/api/mesh/${big}/faces`]) {
      assert.equal((await request(stage, { path })).status, 404, path);
    }
    assert.equal((await post(`/api/cameras/${wide}`, '{"op":"frame"}')).status, 404);
    assert.equal((await request(stage)).body, sceneBefore, 'a refused request changed the scene');
  });

  test('malformed requests and unknown handles are 4xx and change nothing', async () => {
    const post = (path, body) => request(stage, { method: 'POST', path, body });
    const cases = [
      ['/api/input', 'not json', 400],
      ['/api/input', '[]', 400],
      ['/api/input', '{"events":[]}', 400],
      ['/api/input', '{"events":[{"type":"explode","window":"1"}]}', 400],
      ['/api/input', '{"events":[{"type":"mouseDown","window":"x","x":1,"y":1}]}', 400],
      ['/api/input', '{"events":[{"type":"mouseDown","window":1,"x":1,"y":1}]}', 400],
      ['/api/input', '{"events":[{"type":"mouseDown","window":"1","x":99999999,"y":1}]}', 400],
      ['/api/input', '{"events":[{"type":"mouseDown","window":"1","x":1}]}', 400],
      ['/api/input', '{"events":[{"type":"key","window":"1","key":999}]}', 400],
      ['/api/input', '{"events":[{"type":"mouseDown","window":"987654","x":1,"y":1}]}', 404],
      ['/api/input', '{"events":[{"type":"click","window":"987654","control":5}]}', 404],
      ['/api/time', '{"frame":"ten"}', 400],
      ['/api/time', '{"frame":5000}', 400],
      ['/api/time', '{"frame":1.5}', 400],
      ['/api/cameras/0', '{"op":"resize","width":1,"height":99999}', 400],
      ['/api/cameras/7', '{"op":"zoom","steps":1}', 404],
      ['/api/cameras/0', '{"op":"explode"}', 400],
      ['/api/viewport/0/mouse', '{"events":[{"type":"mouseDown","x":-5,"y":10}]}', 400],
      ['/api/viewport/0/mouse', '{"events":[{"type":"mouseDown","x":5,"y":10},{"type":"mouseUp","x":5,"y":99999}]}', 400],
      ['/api/viewport/0/mouse', '{"events":[{"type":"click","x":5,"y":10}]}', 400],
      ['/api/viewport/0/mouse', '{"events":[{"type":"mouseMove","x":5,"y":10,"keys":9}]}', 400],
      ['/api/viewport/0/mouse', '{"events":[]}', 400],
      ['/api/viewport/7/mouse', '{"events":[{"type":"mouseDown","x":5,"y":10}]}', 404],
      ['/api/mode', '{"mode":"explode"}', 400],
      ['/api/select', '{"nodes":[123456]}', 404],
      ['/api/bind', '{"node":5,"spaceWarp":5}', 400],
      ['/api/bind', '{"node":999,"spaceWarp":6}', 404],
      ['/api/create', '{"class":"NoSuchThing"}', 404],
      ['/api/file/open', '{}', 400],
      ['/api/file/open', '{"path":"/nonexistent/x.scene"}', 422],
    ];
    // The revision may move on (a refusal still looked at the scene); nothing else may.
    const scene = async () => ({ ...JSON.parse((await request(stage)).body), revision: 0 });
    const sceneBefore = await scene();
    for (const [path, body, status] of cases) {
      const res = await post(path, body);
      assert.equal(res.status, status, `${path} ${body}: ${res.status} ${res.body}`);
      assert.ok(JSON.parse(res.body).error, 'a refusal says why');
    }
    assert.equal((await request(stage, { path: '/api/mesh/999/positions' })).status, 404);
    assert.equal((await request(stage, { path: '/api/nothing' })).status, 404);
    assert.deepEqual(await scene(), sceneBefore, 'a refused request changed the scene');
  });
});
