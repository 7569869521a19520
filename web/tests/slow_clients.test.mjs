// Clients that send their requests slowly, without the session token, cannot stall the stage:
// more of them than it has workers, each dribbling its headers a byte at a time or its body
// after whole headers, while the page's own requests are answered; the stage closes each one
// once its time for the headers is up.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import net from 'node:net';
import { startStage } from './stage.mjs';

// A connection that sends text one byte every 100 ms and never finishes; closed tells when
// the stage hung up.
function dribble(stage, text) {
  const sock = net.connect(stage.port, '127.0.0.1');
  const conn = { sock, closed: false };
  let i = 0;
  const timer = setInterval(() => {
    if (conn.closed) return clearInterval(timer);
    sock.write(text[i % text.length]);
    i += 1;
  }, 100);
  sock.on('error', () => {});
  sock.on('close', () => {
    conn.closed = true;
    clearInterval(timer);
  });
  conn.stop = () => {
    clearInterval(timer);
    sock.destroy();
  };
  return conn;
}

function get(stage, path, token = true) {
  return new Promise((resolve, reject) => {
    const headers = { Host: `127.0.0.1:${stage.port}` };
    if (token) headers['X-Sarkel-Token'] = stage.token;
    const req = http.get({ host: '127.0.0.1', port: stage.port, path, headers, agent: false }, (res) => {
      res.resume();
      res.on('end', () => resolve(res.statusCode));
    });
    req.on('error', reject);
  });
}

describe('slow clients', () => {
  let stage;
  const slow = [];
  before(async () => {
    stage = await startStage();
  });
  after(async () => {
    for (const c of slow) c.stop();
    await stage?.stop();
  });

  test('more slow connections than workers, and the page is still served', { timeout: 40000 }, async () => {
    const headers = `GET /api/scene HTTP/1.1\r\nHost: 127.0.0.1:${stage.port}\r\nX-Padding: ${'p'.repeat(200)}\r\n`;
    const body = `POST /api/time HTTP/1.1\r\nHost: 127.0.0.1:${stage.port}\r\nContent-Type: application/json\r\nContent-Length: 1000\r\n\r\n`;
    // A few at a time, so that each is taken in and holds whatever it can before the page asks.
    for (let i = 0; i < 32; i += 1) {
      slow.push(dribble(stage, headers));
      if (i % 4 === 3) await new Promise((r) => setTimeout(r, 50));
    }
    // Whole headers, then a body that never ends: the refusal needs none of it.
    for (let i = 0; i < 8; i += 1) {
      const c = dribble(stage, ' ');
      c.sock.write(body);
      slow.push(c);
    }
    await new Promise((r) => setTimeout(r, 500));
    for (let k = 0; k < 5; k += 1) {
      assert.equal(await get(stage, '/api/scene'), 200);
      assert.equal(await get(stage, '/', false), 401, 'a client without the token is answered too');
    }
    const open = slow.slice(0, 32).filter((c) => !c.closed).length;
    assert.equal(open, 32, 'the answers came while every slow header was still being sent');
    assert.ok(slow.slice(32).every((c) => c.closed), 'a refused request with a slow body is closed at once');

    // The time for the headers is bounded: every slow connection is closed by the stage.
    const deadline = Date.now() + 20000;
    while (slow.some((c) => !c.closed) && Date.now() < deadline) await new Promise((r) => setTimeout(r, 200));
    assert.equal(slow.filter((c) => !c.closed).length, 0, 'slow connections still open after 20 s');
    assert.equal(await get(stage, '/api/scene'), 200);
  });
});
