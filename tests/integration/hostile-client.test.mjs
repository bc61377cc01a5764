// Local programs that try to hold the loopback service: 1,000 connections of
// every kind stay open (each reconnects when dropped) while the page loads in
// fetch and in Chromium. The load times are printed; the bounds are sanity
// checks only (the performance figure is the printed time).
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { connect } from 'node:net';
import { readdir } from 'node:fs/promises';
import { startKitepost, windows } from '../support/kitepost.mjs';
import { launchBrowser } from '../page/world.mjs';
import * as otherUser from '../support/other-user.mjs';

const kinds = {
  // Connects and says nothing.
  silent: () => {},
  // A request head one byte at a time, never finished.
  dribbling: (s, app) => {
    const head = `GET /${app.key}/ HTTP/1.1\r\nHost: ${app.host}\r\nX-Padding: ${'a'.repeat(4000)}`;
    let i = 0;
    const t = setInterval(() => { if (!s.destroyed) s.write(head[i++ % head.length]); }, 200);
    s.on('close', () => clearInterval(t));
  },
  // A complete head promising a gigabyte, then silence; to our host, a wrong key and the sign-in return.
  promising: (s, app, n) => {
    const path = [`/${'0'.repeat(32)}/send`, '/', '/?state=x', '/nothing'][n % 4];
    s.write(`POST ${path} HTTP/1.1\r\nHost: ${app.host}\r\nContent-Length: 1000000000\r\n\r\nabc`);
  },
  // Complete keep-alive requests well inside the idle limit.
  pinging: (s, app) => {
    const ping = () => { if (!s.destroyed) s.write(`GET /x HTTP/1.1\r\nHost: ${app.host}\r\nConnection: keep-alive\r\n\r\n`); };
    ping();
    const t = setInterval(ping, 1000);
    s.on('close', () => clearInterval(t));
    s.on('data', () => {});
  },
};

// Keeps `count` connections of one kind open until stopped.
function crowd(app, kind, count) {
  const [host, port] = app.host.split(':');
  const sockets = new Set();
  let stopped = false;
  let made = 0;
  const open = (n) => new Promise((resolve) => {
    const s = connect({ host, port });
    sockets.add(s);
    s.on('connect', () => { made++; kinds[kind](s, app, n); resolve(); });
    s.on('error', () => {});
    s.on('close', () => {
      sockets.delete(s);
      resolve();
      if (!stopped) setTimeout(() => { if (!stopped) open(n); }, 50);
    });
  });
  return {
    ready: Promise.all(Array.from({ length: count }, (_, n) => open(n))),
    get made() { return made; },
    stop() { stopped = true; for (const s of sockets) s.destroy(); },
  };
}

async function pageLoad(app) {
  const started = performance.now();
  const page = await fetch(app.address);
  assert.equal(page.status, 200);
  await page.text();
  for (const name of ['flight.webp', 'mascot.svg']) {
    const pic = await fetch(app.address + name);
    assert.equal(pic.status, 200);
    await pic.arrayBuffer();
  }
  const info = await app.api('info');
  assert.equal(info.status, 200);
  return performance.now() - started;
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

describe('a crowd of hostile local connections', { timeout: 120000 }, () => {
  let app;
  let crowds;
  before(async () => {
    app = await startKitepost();
    crowds = Object.keys(kinds).map((kind) => crowd(app, kind, 250));
    await Promise.all(crowds.map((c) => c.ready));
    // Let the dribblers and pingers get going.
    await new Promise((r) => setTimeout(r, 1500));
  });
  after(async () => {
    for (const c of crowds || []) c.stop();
    await app?.remove();
  });

  test('the page, its pictures and an API call load at once', { timeout: 30000 }, async () => {
    const times = [];
    for (let i = 0; i < 5; i++) times.push(await pageLoad(app));
    console.log(`page load with 1,000 hostile connections: median ${median(times).toFixed(0)} ms, max ${Math.max(...times).toFixed(0)} ms (${times.map((t) => t.toFixed(0)).join(', ')})`);
    // Under Wine the loop waits in Wine's select(), whose every wake costs
    // more the more sockets it watches: with a thousand, about 0.1 s.
    assert.ok(Math.max(...times) < (windows ? 30000 : 10000), 'sanity bound');
  });

  test('Chromium loads the page', { timeout: 30000 }, async () => {
    const browser = await launchBrowser();
    try {
      const page = await browser.newPage();
      const started = performance.now();
      await page.goto(app.address, { waitUntil: 'load', timeout: 20000 });
      const took = performance.now() - started;
      console.log(`Chromium page load with 1,000 hostile connections: ${took.toFixed(0)} ms`);
      assert.ok(await page.evaluate(() => document.readyState === 'complete'));
    } finally {
      await browser.close();
    }
  });

  test('the service is still whole after the crowd leaves', async () => {
    for (const c of crowds) c.stop();
    assert.ok(crowds.every((c) => c.made >= 250), 'every kind got its connections');
    assert.equal((await app.api('info')).status, 200);
    assert.equal(app.proc.exitCode, null);
  });
});

describe('another OS user of the machine', { skip: otherUser.skip, timeout: 60000 }, () => {
  test('every connection of theirs is closed unanswered at once and takes no thread', async () => {
    const app = await startKitepost();
    const other = await otherUser.makeOtherUser();
    try {
      const head = (line, extra = '') => `${line} HTTP/1.1\r\nHost: ${app.host}\r\n${extra}\r\n`;
      const requests = [
        head(`GET /${app.key}/`),
        head(`POST /${app.key}/info`, `X-KiteVault: 1\r\nOrigin: http://${app.host}\r\nContent-Length: 0\r\n`),
        head('GET /?state=x&code=y'),
        head(`POST /${app.key}/send`, 'Content-Length: 1000000000\r\n') + 'abc',
      ];
      const threads = async () => (await readdir(`/proc/${app.proc.pid}/task`)).length;
      const before = await threads();
      let most = before;
      let flooding = true;
      const flood = Promise.all(requests.map((r) => other.send(app.host, r, { count: 50 })))
        .finally(() => { flooding = false; });
      while (flooding) {
        most = Math.max(most, await threads());
        await new Promise((r) => setTimeout(r, 5));
      }
      const results = (await flood).flat();
      assert.equal(results.length, 200);
      for (const r of results) {
        assert.equal(r.closed, true, 'closed by the service');
        assert.equal(r.bytes, 0, `no answer: ${r.text}`);
      }
      assert.ok(most <= before, `no thread for them (${before} before, ${most} at most)`);
      // This user's own page is served as ever.
      await pageLoad(app);
    } finally {
      await other.remove();
      await app.remove();
    }
  });
});

describe('Expect: 100-continue', () => {
  // Sends the head, then the body only once the service has said "100
  // Continue"; what came back, in order.
  function exchange(app, head, body) {
    const [host, port] = app.host.split(':');
    return new Promise((resolve, reject) => {
      const s = connect({ host, port });
      let text = '';
      let sent = false;
      const t = setTimeout(() => { s.destroy(); resolve({ text, closed: false, sent }); }, 5000);
      s.on('connect', () => s.write(head));
      s.on('data', (d) => {
        text += d.toString('latin1');
        if (!sent && text.startsWith('HTTP/1.1 100 Continue\r\n\r\n')) {
          sent = true;
          s.write(body);
        }
      });
      s.on('error', reject);
      s.on('close', () => { clearTimeout(t); resolve({ text, closed: true, sent }); });
    });
  }

  test('an admitted call gets leave to send its body; a refused one its final answer at once, and the connection ends', async () => {
    const app = await startKitepost();
    try {
      const body = '{"Device":"x"}';
      const ask = (path, headers) => `POST /${path} HTTP/1.1\r\nHost: ${app.host}\r\nExpect: 100-continue\r\n` +
        `Content-Length: ${body.length}\r\nConnection: close\r\n${headers}\r\n`;
      const page = `X-KiteVault: 1\r\nOrigin: http://${app.host}\r\n`;
      const cases = [
        ['admitted', ask(`${app.key}/info`, page), '200 OK'],
        ['no marker', ask(`${app.key}/info`, `Origin: http://${app.host}\r\n`), '403 Forbidden'],
        ['signed out', ask(`${app.key}/rooms`, page), '401 Unauthorized'],
        ['outside the key', ask(`${'0'.repeat(32)}/info`, page), '404 Not Found'],
      ];
      for (const [name, head, final] of cases) {
        const r = await exchange(app, head, body);
        const admitted = name === 'admitted';
        assert.equal(r.sent, admitted, `${name}: leave to send the body`);
        const answer = admitted ? r.text.slice('HTTP/1.1 100 Continue\r\n\r\n'.length) : r.text;
        assert.ok(answer.startsWith(`HTTP/1.1 ${final}\r\n`), `${name}: ${answer.slice(0, 80)}`);
        assert.equal(r.closed, true, `${name}: the connection ends`);
      }
    } finally {
      await app.remove();
    }
  });
});
