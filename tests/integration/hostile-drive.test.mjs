// A hostile Google: a small loopback server in front of the fake that, on
// demand, answers with what no real Drive sends — answers and strings without
// end, page chains without end, content beyond its size, numbers out of range,
// bad strings. Each fails its one request (or is read leniently) while the
// app's memory is sampled, and the app keeps serving.
import { test, describe, before, after, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { createServer, request } from 'node:http';
import { createHash, randomBytes } from 'node:crypto';
import { readFile, readdir, rm } from 'node:fs/promises';
import { startFake } from '../fakegoogle/server.mjs';
import { connect } from '../fakegoogle/control.mjs';
import { startKitepost, signIn, windows, local } from '../support/kitepost.mjs';

const MiB = 1024 * 1024;
const sha256 = (b) => createHash('sha256').update(b).digest('hex');

// Passes every request to the fake unless `intercept` takes it.
async function hostileGoogle(upstream) {
  const up = new URL(upstream);
  const front = {
    intercept: null,
    origin: '',
  };
  const server = createServer((req, res) => {
    if (front.intercept && front.intercept(req, res)) return;
    const p = request({ hostname: up.hostname, port: up.port, method: req.method, path: req.url, headers: req.headers },
      (answer) => { res.writeHead(answer.statusCode, answer.headers); answer.pipe(res); });
    p.on('error', () => res.destroy());
    req.pipe(p);
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  front.origin = `http://127.0.0.1:${server.address().port}`;
  front.close = () => new Promise((r) => { server.closeAllConnections(); server.close(r); });
  return front;
}

// Writes `head`, then `filler` for as long as the client reads.
function endless(res, head, filler, { status = 200, headers = {} } = {}) {
  res.writeHead(status, { 'Content-Type': 'application/json; charset=UTF-8', ...headers });
  const chunk = Buffer.from(filler.repeat(Math.ceil(65536 / filler.length)));
  let open = true;
  res.on('close', () => { open = false; });
  const pump = () => { while (open && res.write(chunk)); if (open) res.once('drain', pump); };
  res.write(head);
  pump();
}

const rss = (pid) => readFile(`/proc/${pid}/status`, 'utf8').then((s) => Number(/VmRSS:\s+(\d+)/.exec(s)[1]) / 1024);

// Runs `work` while sampling the app's resident memory; answers the peak in MiB.
async function sampled(app, work) {
  const pid = await app.programPid();
  let peak = await rss(pid);
  const t = setInterval(async () => { peak = Math.max(peak, await rss(pid).catch(() => 0)); }, 50);
  try {
    const result = await work();
    return { result, peak };
  } finally {
    clearInterval(t);
  }
}

const isListing = (req) => req.method === 'GET' && req.url.startsWith('/drive/v3/files?');
const lists = (app) => app.api('list');

describe('a hostile Drive', { timeout: 240000 }, () => {
  let fake, g, front, app, baseline;
  before(async () => {
    fake = await startFake();
    g = connect(fake.origin);
    front = await hostileGoogle(fake.origin);
    app = await startKitepost({ google: front.origin });
    await signIn(app);
    const folder = await g.seedOne({ name: 'kitepost', folder: true, appProperties: { kiteVault: 'root' } });
    app.folder = folder.id;
    assert.equal((await lists(app)).status, 200);
    baseline = await rss(await app.programPid());
  });
  // Each case reads the listing anew: Drive's changes feed has forgotten what the app held.
  beforeEach(() => g.changesFeed({ expire: true }));
  afterEach(() => { front.intercept = null; });
  after(async () => {
    await app?.remove();
    await front?.close();
    await fake?.close();
  });

  const endlessCases = [
    ['a listing that never closes', isListing, '{"files":[', '{"id":"a","name":"a.txt","size":"1"},'],
    ['a name that never ends', isListing, '{"files":[{"id":"a","name":"', 'x'],
    ['white space for ever', isListing, '', '    '],
    ['an unknown member nesting for ever', isListing, '{"files":[{"x":', '[{"y":'],
    ['metadata with an endless description', (req) => req.method === 'GET' && /^\/drive\/v3\/(files\/[^?]+\?fields|about)/.test(req.url),
      '{"id":"x","description":"', 'long '],
  ];
  for (const [what, matches, head, filler] of endlessCases) {
    test(`${what} fails that request within a memory bound`, async () => {
      front.intercept = (req, res) => (matches(req) ? (endless(res, head, filler), true) : false);
      const started = Date.now();
      const { result, peak } = await sampled(app, () => (what.startsWith('metadata') ? app.api('about') : lists(app)));
      const took = Date.now() - started;
      console.log(`${what}: ${result.status} ${JSON.stringify(result.text.trim())} after ${took} ms, peak RSS ${peak.toFixed(0)} MiB (baseline ${baseline.toFixed(0)} MiB)`);
      assert.equal(result.status, 400);
      assert.equal(result.text, 'Drive의 응답이 너무 깁니다.\n');
      assert.ok(peak - baseline < 400, 'memory stays bounded');
      assert.ok(took < 45000, 'within the request deadline');
      front.intercept = null;
      assert.equal((await lists(app)).status, 200, 'the next request is served');
    });
  }

  test('headers without end fail the request within a memory bound', {
    // Windows stops at the request's WINHTTP_OPTION_MAX_RESPONSE_HEADER_SIZE;
    // Wine's WinHTTP takes the option but reads headers until the deadline.
    skip: windows && "Wine's WinHTTP sets no limit on an answer's headers",
  }, async () => {
    front.intercept = (req, res) => {
      if (!isListing(req)) return false;
      const socket = res.socket;
      socket.write('HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n');
      const line = Buffer.from(`X-Padding: ${'p'.repeat(1000)}\r\n`.repeat(64));
      const pump = () => { while (!socket.destroyed && socket.write(line)); if (!socket.destroyed) socket.once('drain', pump); };
      socket.on('error', () => {});
      pump();
      return true;
    };
    const { result, peak } = await sampled(app, () => lists(app));
    console.log(`endless headers: ${result.status} ${JSON.stringify(result.text.trim())}, peak RSS ${peak.toFixed(0)} MiB`);
    assert.equal(result.status, 400);
    assert.equal(result.text, 'Google 연결 실패 · 네트워크와 로그인 상태를 확인하세요.\n');
    assert.ok(peak - baseline < 400, 'memory stays bounded');
  });

  test('a page chain that never ends fails the listing', async () => {
    let pages = 0;
    front.intercept = (req, res) => {
      if (!isListing(req)) return false;
      pages++;
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify({ nextPageToken: randomBytes(8).toString('hex'), files: [{ id: `p${pages}`, name: 'p.txt' }] }));
      return true;
    };
    const { result, peak } = await sampled(app, () => lists(app));
    console.log(`endless page chain: ${result.status} after ${pages} pages, peak RSS ${peak.toFixed(0)} MiB`);
    assert.equal(result.status, 400);
    assert.equal(result.text, 'Drive 목록이 너무 깁니다.\n');
    assert.equal(pages, 1000);
  });

  test('bad strings in one parcel cost only their characters; the rest of the room shows', async () => {
    const digest = 'a'.repeat(64);
    const props = `"appProperties":{"kiteVault":"v2","digest":"${digest}"},"parents":["${app.folder}"]`;
    const body = Buffer.concat([
      Buffer.from(`{"files":[{"id":"lone","name":"a\\ud800.txt",${props}},{"id":"bytes","name":"b`),
      Buffer.from([0xff, 0xc3]),
      Buffer.from(`.txt","description":"x\u0001y",${props}},{"id":"ctl","name":"c\t\u001f.txt",${props}},`),
      Buffer.from(`{"id":"good","name":"good.txt",${props}}]}`),
    ]);
    front.intercept = (req, res) => {
      if (!isListing(req)) return false;
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(body);
      return true;
    };
    const r = await lists(app);
    assert.equal(r.status, 200, r.text);
    // No stamps: they go by ID.
    assert.deepEqual(r.json.map((p) => p.Name), ['b\ufffd\ufffd.txt', 'c\ufffd\ufffd.txt', 'good.txt', 'a\ufffd.txt']);
    assert.equal(r.json.find((p) => p.ID === 'good').Ready, true);
  });

  // Controls that come as JSON escapes, direction overrides and isolates, line
  // separators and byte order marks: from Drive and from the page alike, no
  // saved name, room name or memo keeps them; each shows as U+FFFD.
  test('controls and direction marks reach no saved name, room or memo', async () => {
    const R = '\ufffd';
    const content = randomBytes(2000);
    const seeded = await g.seed([
      { name: 'x\u0007\u001b[31mred.txt', content: content.toString('latin1') },
      { name: '\u202etxt.exe' },
      { name: 'nel\u0085\u2028\u2029\ufeff\u2066.txt' },
      { name: 'memo.txt', description: 'one\ntwo\tthree\u0007\r\u202e', kind: 'note' },
    ].map(({ name, content: c, description, kind }) => ({
      name, parents: [app.folder], ...(description ? { description } : {}),
      ...(c ? { contentBase64: content.toString('base64') } : { content: 'x' }),
      appProperties: { kiteVault: 'v2', device: 'PC\u0008 B\u202e', sender: 'b'.repeat(32),
        digest: sha256(c ? content : Buffer.from('x')), ...(kind ? { kind } : {}) },
    })));
    const listed = (await lists(app)).json;
    const byId = (id) => listed.find((p) => p.ID === id);
    assert.equal(byId(seeded[0].id).Name, `x${R}${R}[31mred.txt`);
    assert.equal(byId(seeded[1].id).Name, `${R}txt.exe`);
    assert.equal(byId(seeded[2].id).Name, `nel${R}${R}${R}${R}${R}.txt`);
    assert.equal(byId(seeded[3].id).Note, `one\ntwo\tthree${R}${R}${R}`, 'a memo keeps its line feeds and tabs');
    for (const s of seeded) assert.equal(byId(s.id).Device, `PC${R} B${R}`);

    const saved = await app.api('save', { query: { id: seeded[0].id, download: 'd' } });
    assert.equal(saved.status, 200, saved.text);
    assert.ok((await readdir(app.downloads)).includes(`x${R}${R}[31mred.txt`));
    assert.deepEqual(await readFile(local(saved.json)), content);
    await rm(local(saved.json));

    // From the page: a room made and renamed, a file and a memo sent (their
    // sessions are reached through the front as well).
    await g.fault({ method: 'POST', path: '/upload/drive/v3/files', count: 2,
      location: `${front.origin}/upload/drive/v3/files?uploadType=resumable&upload_id={upload_id}` });
    const room = await app.api('create', { body: { Name: 'a\u202eb\u0007' } });
    assert.equal(room.status, 200, room.text);
    assert.equal(room.json.Name, `a${R}b${R}`);
    assert.equal((await g.item(room.json.ID)).name, `a${R}b${R}`);
    const renamed = await app.api('rename', { body: { ID: room.json.ID, Name: 'c\u2066d\u0007' } });
    assert.equal(renamed.status, 200, renamed.text);
    assert.equal((await g.item(room.json.ID)).name, `c${R}d${R}`);
    const sent = await app.api('send', {
      query: { ticket: 't', room: room.json.ID }, body: Buffer.from('hi'),
      headers: { 'X-Name': encodeURIComponent('s\u001b\u202e.txt'), 'Content-Type': 'application/octet-stream' },
    });
    assert.equal(sent.status, 200, sent.text);
    assert.equal((await g.item(sent.json)).name, `s${R}${R}.txt`);
    const memo = await app.api('send', {
      query: { ticket: 'm', room: room.json.ID, memo: '' }, body: Buffer.from('m\u0007\nx\ty\u2028'),
      headers: { 'X-Name': 'memo.txt', 'Content-Type': 'text/plain' },
    });
    assert.equal(memo.status, 200, memo.text);
    assert.equal((await g.item(memo.json)).description, `m${R}\nx\ty${R}`);
  });

  test('numbers out of range are refused as such, never wrapped or thrown', async () => {
    for (const size of ['"99999999999999999999"', '18446744073709551616', '-1', '1e400', '"0x10"']) {
      front.intercept = (req, res) => {
        if (!isListing(req)) return false;
        res.writeHead(200, { 'Content-Type': 'application/json' });
        res.end(`{"files":[{"id":"n","name":"n.txt","size":${size}}]}`);
        return true;
      };
      const r = await lists(app);
      assert.equal(r.status, 400, size);
    }
    for (const time of ['"99999-01-01T00:00:00Z"', '"2026-13-01T00:00:00Z"', '"2026-01-01T25:00:00Z"', '"2026-01-01T00:00:00.99999999999999999999Z"']) {
      front.intercept = (req, res) => {
        if (!isListing(req)) return false;
        res.writeHead(200, { 'Content-Type': 'application/json' });
        res.end(`{"files":[{"id":"t","name":"t.txt","createdTime":${time}}]}`);
        return true;
      };
      const r = await lists(app);
      assert.ok([200, 400].includes(r.status), time);
    }
    front.intercept = null;
    assert.equal((await lists(app)).status, 200);
    assert.equal(app.proc.exitCode, null);
  });

  test('an upload session that answers a Range beyond any number fails the send', async () => {
    front.intercept = (req, res) => {
      if (req.url.startsWith('/upload/drive/v3/files') && req.method === 'POST') {
        req.resume();
        res.writeHead(200, { Location: `${front.origin}/upload/drive/v3/files?upload_id=x` });
        res.end();
        return true;
      }
      if (req.url.startsWith('/upload/drive/v3/files') && req.method === 'PUT') {
        req.resume();
        req.on('end', () => { res.writeHead(308, { Range: 'bytes=0-99999999999999999999' }); res.end(); });
        return true;
      }
      return false;
    };
    const r = await app.api('send', {
      query: { ticket: 't' }, body: randomBytes(1000),
      headers: { 'X-Name': 'range.bin', 'Content-Type': 'application/octet-stream' },
    });
    assert.equal(r.status, 400);
    assert.equal(r.text, '서버의 업로드 범위가 올바르지 않습니다.\n');
  });

  test('content beyond its declared size is refused and never reaches the disk', async () => {
    const content = randomBytes(100000);
    const p = await g.seedOne({
      name: 'grows.bin', contentBase64: content.toString('base64'), parents: [app.folder],
      appProperties: { kiteVault: 'v2', device: 'PC B', sender: 'b'.repeat(32), digest: sha256(content) },
    });
    let sent = 0;
    front.intercept = (req, res) => {
      if (!(req.method === 'GET' && req.url.startsWith(`/drive/v3/files/${p.id}?alt=media`))) return false;
      res.writeHead(200, { 'Content-Type': 'application/octet-stream' });
      res.write(content);
      const more = Buffer.alloc(MiB);
      let open = true;
      res.on('close', () => { open = false; });
      const pump = () => {
        while (open) { sent += more.length; if (!res.write(more)) break; }
        if (open) res.once('drain', pump);
      };
      pump();
      return true;
    };
    const { result, peak } = await sampled(app, () => app.api('save', { query: { id: p.id, download: 'd' } }));
    console.log(`endless download: ${result.status}, ${sent} bytes offered beyond the size, peak RSS ${peak.toFixed(0)} MiB`);
    assert.equal(result.status, 400);
    assert.equal(result.text, '원본과 내용이 다릅니다. Drive 동기화 후 다시 시도하세요.\n');
    assert.deepEqual(await readdir(app.downloads).catch(() => []), []);
  });

  test('the app is still whole', async () => {
    assert.equal(app.proc.exitCode, null);
    assert.equal((await app.api('info')).status, 200);
    assert.equal((await lists(app)).status, 200);
  });
});
