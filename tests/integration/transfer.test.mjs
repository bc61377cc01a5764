// Sending and saving through the real binary against the fake Google: the
// resumable upload protocol, verified downloads, progress and admission.
import { test, describe, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { createHash, randomBytes } from 'node:crypto';
import { mkdir, readdir, readFile, writeFile } from 'node:fs/promises';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { request } from 'node:http';
import { startFake } from '../fakegoogle/server.mjs';
import { connect } from '../fakegoogle/control.mjs';
import { startKitepost, signIn, waitFor, shown, local, windows } from '../support/kitepost.mjs';

const sha256 = (b) => createHash('sha256').update(b).digest('hex');
const MiB = 1024 * 1024;

let fake, g, app;

// One send as the page makes it: the name URI-encoded in "X-Name".
function send(a, name, body, query = {}, extra = {}) {
  return a.api('send', {
    query: { ticket: 't-' + Math.random(), ...query },
    body: typeof body === 'string' ? Buffer.from(body) : body,
    headers: { 'X-Name': encodeURIComponent(name), 'Content-Type': 'application/octet-stream', ...extra },
  });
}

const puts = async () => (await g.log({ method: 'PUT' })).filter((e) => e.path === '/upload/drive/v3/files');
const parcelsNamed = async (name) => (await g.items()).filter((i) => i.name === name && i.appProperties?.kiteVault === 'v2');
const dataFiles = async () => (await readdir(app.data)).filter((f) => f.endsWith('.part') || f.endsWith('.resume'));

before(async () => {
  fake = await startFake();
  g = connect(fake.origin);
  app = await startKitepost({ google: fake.origin });
  await app.api('setup', { body: { Device: 'PC A' } });
  await signIn(app);
});
after(async () => {
  await app?.remove();
  await fake?.close();
});
beforeEach(async () => {
  await g.clearFaults();
  await g.clearLog();
});

describe('send', () => {
  test('a file and a memo land as parcels with their properties, in the room', async () => {
    const room = await app.api('create', { body: { Name: '사진' } });
    assert.equal(room.status, 200, room.text);
    const bytes = randomBytes(1000);
    const file = await send(app, 'report 1.pdf', bytes, { room: room.json.ID });
    assert.equal(file.status, 200, file.text);
    const memo = await send(app, 'memo.txt', '안녕 <b>', { room: room.json.ID, memo: '' });
    assert.equal(memo.status, 200, memo.text);

    const items = await g.items();
    const f = items.find((i) => i.id === file.json);
    const settings = JSON.parse(await readFile(join(app.data, 'settings.json'), 'utf8'));
    assert.equal(f.name, 'report 1.pdf');
    assert.deepEqual(f.parents, [room.json.ID]);
    assert.equal(f.mimeType, 'application/octet-stream');
    assert.deepEqual(f.appProperties, { device: 'PC A', digest: sha256(bytes), kiteVault: 'v2', sender: settings.Sender });
    assert.deepEqual(await g.content(f.id), bytes);
    const m = items.find((i) => i.id === memo.json);
    assert.equal(m.mimeType, 'text/plain');
    assert.equal(m.description, '안녕 <b>');
    assert.equal(m.appProperties.kind, 'note');
    assert.deepEqual(await dataFiles(), [], 'spool and resume files are gone');
  });

  test('20 MiB goes as three pieces; an empty file as one PUT without Content-Range', async () => {
    const big = randomBytes(20 * MiB);
    const r = await send(app, 'big.bin', big);
    assert.equal(r.status, 200, r.text);
    assert.deepEqual((await puts()).map((e) => e.headers['content-range']),
      ['bytes 0-8388607/20971520', 'bytes 8388608-16777215/20971520', 'bytes 16777216-20971519/20971520']);
    assert.equal((await g.item(r.json)).sha256Checksum, sha256(big));

    await g.clearLog();
    const empty = await send(app, 'empty.txt', Buffer.alloc(0));
    assert.equal(empty.status, 200, empty.text);
    const p = await puts();
    assert.equal(p.length, 1);
    assert.equal(p[0].headers['content-range'], undefined);
    assert.equal(p[0].bodyLength, 0);
  });

  test('a Range that confirms less resumes at once from Drive\'s offset', async () => {
    await g.fault({ method: 'PUT', path: '/upload/drive/v3/files', confirmBytes: 4 * MiB });
    const body = randomBytes(10 * MiB);
    const r = await send(app, 'partial.bin', body);
    assert.equal(r.status, 200, r.text);
    assert.deepEqual((await puts()).map((e) => e.headers['content-range']),
      ['bytes 0-8388607/10485760', 'bytes 4194304-10485759/10485760']);
    assert.deepEqual(await g.content(r.json), body);
  });

  test('six 503s use up the waits; sending again resumes the stored session', { timeout: 90000 }, async () => {
    await g.failNext('PUT', '/upload/drive/v3/files', 503, 6);
    const body = randomBytes(3 * MiB);
    const started = Date.now();
    const r = await send(app, 'flaky.bin', body);
    assert.equal(r.status, 400);
    assert.equal(r.text, '연결이 불안정합니다. 같은 파일을 다시 선택하면 이어 올립니다.\n');
    assert.ok(Date.now() - started >= 31000, 'waited 1+2+4+8+16 seconds');
    assert.equal((await puts()).length, 6);
    assert.equal((await dataFiles()).filter((f) => f.endsWith('.resume')).length, 1, 'the resume file stays');

    await g.clearLog();
    const again = await send(app, 'flaky.bin', body);
    assert.equal(again.status, 200, again.text);
    const p = await puts();
    assert.equal(p[0].headers['content-range'], 'bytes */3145728', 'starts with a status query');
    assert.equal((await g.log({ method: 'POST' })).filter((e) => e.path === '/upload/drive/v3/files').length, 0,
      'no new session');
    assert.deepEqual(await dataFiles(), []);
  });

  test('an endpoint that is always almost done costs the same waits, not a loop', { timeout: 90000 }, async () => {
    await g.fault({ method: 'PUT', path: '/upload/drive/v3/files', almostDone: true, always: true });
    const body = randomBytes(MiB);
    const started = Date.now();
    const r = await send(app, 'almost.bin', body);
    assert.equal(r.status, 400);
    assert.equal(r.text, '연결이 불안정합니다. 같은 파일을 다시 선택하면 이어 올립니다.\n');
    assert.ok(Date.now() - started >= 31000, 'waited 1+2+4+8+16 seconds');
    const p = await puts();
    assert.equal(p.length, 6, 'one piece, then a status query after each wait');
    assert.deepEqual(p.slice(1).map((e) => e.headers['content-range']), Array(5).fill('bytes */1048576'));
    assert.equal((await dataFiles()).filter((f) => f.endsWith('.resume')).length, 1, 'the resume file stays');

    await g.clearFaults();
    await g.clearLog();
    const again = await send(app, 'almost.bin', body);
    assert.equal(again.status, 200, again.text);
    assert.equal((await puts())[0].headers['content-range'], 'bytes */1048576', 'starts with a status query');
    assert.equal((await parcelsNamed('almost.bin')).length, 1);
    assert.deepEqual(await dataFiles(), []);
  });

  test('a refusal ends the upload and forgets the session; a wrong checksum is reported', async () => {
    await g.failNext('PUT', '/upload/drive/v3/files', 403);
    const r = await send(app, 'denied.bin', randomBytes(100));
    assert.equal(r.status, 400);
    assert.equal(r.text, 'Drive 권한, 저장 공간 또는 API 사용 한도를 확인하세요.\n');
    assert.deepEqual(await dataFiles(), []);

    await g.fault({ method: 'PUT', path: '/upload/drive/v3/files', wrongChecksum: true });
    const w = await send(app, 'wrong.bin', randomBytes(100));
    assert.equal(w.status, 400);
    assert.equal(w.text, '업로드된 파일의 체크섬이 다릅니다.\n');
  });

  test('a session address elsewhere is refused and forgotten', async () => {
    await g.fault({ method: 'POST', path: '/upload/drive/v3/files', location: 'http://127.0.0.2:1/upload/drive/v3/files?upload_id={upload_id}' });
    const r = await send(app, 'elsewhere.bin', randomBytes(10));
    assert.equal(r.status, 400);
    assert.equal(r.text, '잘못된 Drive 업로드 주소입니다.\n');
    assert.deepEqual(await dataFiles(), []);
  });

  test('bad names, sizes and bodies are refused and leave nothing behind', async () => {
    const cases = [
      [() => send(app, 'a%zz', 'x', {}, { 'X-Name': 'a%zz' }), /이스케이프/],
      [() => send(app, 'NUL.txt', 'x'), /^파일 이름 또는 크기가 올바르지 않습니다\.\n$/],
      [() => send(app, 'a/b', 'x'), /^파일 이름 또는 크기가 올바르지 않습니다\.\n$/],
      [() => send(app, 'm.txt', ' \n\t ', { memo: '' }), /^메모가 비어 있습니다\.\n$/],
      [() => send(app, 'm.txt', 'x'.repeat(8001), { memo: '' }), /^메모는 UTF-8 기준 8,000바이트까지 가능합니다\.\n$/],
    ];
    for (const [run, text] of cases) {
      const r = await run();
      assert.equal(r.status, 400);
      assert.match(r.text, text);
    }
    // A body of unknown length (chunked) has no size to check against.
    const chunked = await new Promise((resolve, reject) => {
      const [hostname, port] = app.host.split(':');
      const req = request({
        hostname, port, method: 'POST', path: `/${app.key}/send?ticket=chunked`,
        headers: { 'X-KiteVault': '1', Origin: app.origin, 'X-Name': 'chunked.bin' },
      }, (res) => { let t = ''; res.on('data', (d) => { t += d; }); res.on('end', () => resolve({ status: res.statusCode, text: t })); });
      req.on('error', reject);
      req.write('abc');
      req.end();
    });
    assert.equal(chunked.status, 400);
    assert.equal(chunked.text, '파일 이름 또는 크기가 올바르지 않습니다.\n');
    const exact = await send(app, 'm.txt', 'y'.repeat(8000), { memo: '' });
    assert.equal(exact.status, 200, exact.text);
    const plus = await send(app, 'x', 'z', {}, { 'X-Name': 'two+words.txt' });
    assert.equal(plus.status, 200, plus.text);
    assert.equal((await g.item(plus.json)).name, 'two words.txt');
    assert.deepEqual(await dataFiles(), []);
  });

  test('progress follows the running send by its ticket only', async () => {
    await g.fault({ method: 'PUT', path: '/upload/drive/v3/files', throttleBytesPerSec: 4 * MiB, count: 2 });
    const body = randomBytes(12 * MiB);
    const sending = send(app, 'slow.bin', body, { ticket: 'mine' });
    const seen = await waitFor(async () => {
      const p = (await app.api('progress', { query: { ticket: 'mine' } })).json;
      return p && p.started && p.sent > 0 ? p : null;
    }, 'upload progress');
    assert.equal(seen.prepared, body.length);
    assert.equal((await app.api('progress', { query: { ticket: 'other' } })).text, 'null\n');
    assert.equal((await sending).status, 200);
    assert.equal((await app.api('progress', { query: { ticket: 'mine' } })).text, 'null\n');
  });

  test('two sends at once both land, one after the other', async () => {
    const [a, b] = await Promise.all([send(app, 'one.bin', randomBytes(3 * MiB)), send(app, 'two.bin', randomBytes(3 * MiB))]);
    assert.equal(a.status, 200, a.text);
    assert.equal(b.status, 200, b.text);
    assert.equal((await parcelsNamed('one.bin')).length, 1);
    assert.equal((await parcelsNamed('two.bin')).length, 1);
  });

  test('a page that gives up mid-send gets no answer and leaves no spool file', async () => {
    const [hostname, port] = app.host.split(':');
    const req = request({
      hostname, port, method: 'POST', path: `/${app.key}/send?ticket=gone`,
      headers: { 'X-KiteVault': '1', Origin: app.origin, 'X-Name': 'gone.bin', 'Content-Length': String(8 * MiB) },
    });
    let answered = false;
    req.on('response', () => { answered = true; });
    req.on('error', () => {});
    req.write(Buffer.alloc(MiB));
    await waitFor(async () => (await app.api('progress', { query: { ticket: 'gone' } })).json?.prepared > 0, 'spooling');
    req.destroy();
    await waitFor(async () => (await app.api('progress', { query: { ticket: 'gone' } })).text === 'null\n', 'the send to end');
    assert.equal(answered, false);
    assert.deepEqual(await dataFiles(), []);
  });
});

describe('save', () => {
  async function parcel(name, content, extra = {}) {
    const folder = (await g.items()).find((i) => i.appProperties?.kiteVault === 'root')
      || await g.seedOne({ name: 'kitepost', folder: true, appProperties: { kiteVault: 'root' } });
    return g.seedOne({
      name, contentBase64: Buffer.from(content).toString('base64'), parents: [folder.id],
      appProperties: { kiteVault: 'v2', device: 'PC B', sender: 'b'.repeat(32), digest: sha256(content) }, ...extra,
    });
  }
  const save = (id, token = 'd-' + Math.random()) => app.api('save', { query: { id, download: token } });

  test('saves under free names and never replaces', async () => {
    const names = [['report.pdf', 'report.pdf'], ['report.pdf', 'report (1).pdf'], ['report.pdf', 'report (2).pdf'],
      ['archive.tar.gz', 'archive.tar.gz'], ['archive.tar.gz', 'archive.tar (1).gz'],
      ['README', 'README'], ['README', 'README (1)'], ['.env', '.env'], ['.env', ' (1).env']];
    for (const [name, want] of names) {
      const content = randomBytes(500);
      const p = await parcel(name, content);
      const r = await save(p.id);
      assert.equal(r.status, 200, r.text);
      assert.equal(r.json, shown(join(app.downloads, want)));
      assert.deepEqual(await readFile(local(r.json)), content);
    }
    assert.ok(!(await readdir(app.downloads)).some((f) => f.endsWith('.part')));
  });

  test('content that differs from its digest is refused and nothing is left', async () => {
    const content = randomBytes(3000);
    const p = await parcel('corrupt.bin', content);
    await g.fault({ method: 'GET', path: `/drive/v3/files/${p.id}`, query: { alt: 'media' }, corruptAt: 1500 });
    const before = await readdir(app.downloads);
    const r = await save(p.id);
    assert.equal(r.status, 400);
    assert.equal(r.text, '원본과 내용이 다릅니다. Drive 동기화 후 다시 시도하세요.\n');
    assert.deepEqual(await readdir(app.downloads), before);

    const broken = await parcel('broken.bin', content, { appProperties: { kiteVault: 'v2', digest: 'a'.repeat(63) } });
    const b = await save(broken.id);
    assert.equal(b.text, '파일 이름 또는 무결성 정보를 확인하세요.\n');
    assert.equal((await save('../etc')).text, '잘못된 파일 ID\n');
  });

  test('a page that gives up mid-save gets no answer and leaves no partial file', async () => {
    const content = randomBytes(6 * MiB);
    const p = await parcel('abandoned.bin', content);
    await g.fault({ method: 'GET', path: `/drive/v3/files/${p.id}`, query: { alt: 'media' }, throttleBytesPerSec: MiB });
    const before = await readdir(app.downloads).catch(() => []);
    const controller = new AbortController();
    const saving = app.api('save', { query: { id: p.id, download: 'gone' }, signal: controller.signal }).catch((e) => e);
    await waitFor(async () => (await app.api('progress', { query: { download: 'gone' } })).json > 0, 'the download to start');
    controller.abort();
    assert.equal((await saving).name, 'AbortError');
    await waitFor(async () => (await app.api('progress', { query: { download: 'gone' } })).json === 0, 'the save to end');
    await waitFor(async () => JSON.stringify(await readdir(app.downloads)) === JSON.stringify(before), 'the temporary file to go');
  });

  test('progress of a running save answers only its own token; a move meanwhile gets 409', async () => {
    const content = randomBytes(6 * MiB);
    const p = await parcel('slow.bin', content);
    await g.fault({ method: 'GET', path: `/drive/v3/files/${p.id}`, query: { alt: 'media' }, throttleBytesPerSec: 2 * MiB });
    const saving = save(p.id, 'tok');
    await waitFor(async () => (await app.api('progress', { query: { download: 'tok' } })).json > 0, 'download progress');
    assert.equal((await app.api('progress', { query: { download: 'other' } })).json, 0);
    const move = await app.api('move', { body: { ID: p.id, Room: '' } });
    assert.equal(move.status, 409);
    assert.equal(move.text, '전송 중입니다.\n');
    const r = await saving;
    assert.equal(r.status, 200, r.text);
    assert.deepEqual(await readFile(local(r.json)), content);
  });
});

// A Downloads folder and a data folder on small file systems of their own
// (tmpfs, which needs root): what does not fit with room to spare is refused
// before anything is written or fetched.
function canMount() {
  if (windows || process.getuid?.() !== 0) return false;
  const probe = mkdtempSync(join(tmpdir(), 'kitepost-mount-'));
  const mounted = spawnSync('mount', ['-t', 'tmpfs', '-o', 'size=1m', 'tmpfs', probe], { stdio: 'ignore' }).status === 0;
  if (mounted) spawnSync('umount', [probe]);
  rmSync(probe, { recursive: true, force: true });
  return mounted;
}
const mountable = canMount();
describe('a disk without room', { skip: mountable ? false : 'needs root to mount small file systems (and Linux)' }, () => {
  let small;
  const mounts = [];
  const tmpfs = async (dir, mib) => {
    await mkdir(dir, { recursive: true });
    execFileSync('mount', ['-t', 'tmpfs', '-o', `size=${mib}m,mode=0700`, 'tmpfs', dir]);
    mounts.push(dir);
  };
  before(async () => {
    small = await startKitepost({
      google: fake.origin,
      prepare: async (data) => {
        await tmpfs(data, 100);
        await tmpfs(join(data, '..', '..', 'home', 'Downloads'), 100);
      },
    });
    await signIn(small);
  });
  after(async () => {
    await small?.stop();
    for (const dir of mounts.reverse()) spawnSync('umount', [dir]);
    await small?.remove();
  });

  test('a save that would leave too little space fails before fetching a byte', async () => {
    const folder = (await g.items()).find((i) => i.appProperties?.kiteVault === 'root');
    const big = await g.seedOne({
      name: 'big.iso', size: 48 * MiB, sha256Checksum: null, parents: [folder.id],
      appProperties: { kiteVault: 'v2', device: 'PC B', sender: 'b'.repeat(32), digest: 'a'.repeat(64) },
    });
    await g.clearLog();
    const r = await small.api('save', { query: { id: big.id, download: 'd' } });
    assert.equal(r.status, 400);
    assert.match(r.text, /^저장할 공간이 부족합니다\. 필요한 공간 48\.0 MB, 남은 공간 \d+\.\d MB \(여유 64\.0 MB는 남겨 둡니다\)\n$/);
    assert.equal((await g.log({ method: 'GET' })).filter((e) => e.query?.alt === 'media').length, 0);
    assert.deepEqual(await readdir(small.downloads), []);

    const content = randomBytes(1000);
    const fits = await g.seedOne({
      name: 'fits.txt', contentBase64: content.toString('base64'), parents: [folder.id],
      appProperties: { kiteVault: 'v2', device: 'PC B', sender: 'b'.repeat(32), digest: sha256(content) },
    });
    const ok = await small.api('save', { query: { id: fits.id, download: 'f' } });
    assert.equal(ok.status, 200, ok.text);
    assert.deepEqual(await readdir(small.downloads), ['fits.txt']);
  });

  test('a send whose spool would leave too little space fails before spooling or opening a session', async () => {
    await g.clearLog();
    const r = await send(small, 'big.bin', randomBytes(48 * MiB));
    assert.equal(r.status, 400);
    assert.match(r.text, /^저장할 공간이 부족합니다\. 필요한 공간 48\.0 MB, 남은 공간 \d+\.\d MB/);
    assert.equal((await g.log({ method: 'POST' })).filter((e) => e.path === '/upload/drive/v3/files').length, 0);
    assert.deepEqual((await readdir(small.data)).filter((f) => f.endsWith('.part')), []);
    const ok = await send(small, 'small.bin', randomBytes(1000));
    assert.equal(ok.status, 200, ok.text);
  });
});
