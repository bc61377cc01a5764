import assert from 'node:assert/strict';
import http from 'node:http';
import { describe, it } from 'node:test';
import { bearer, drive, listQuery, openSession, put, request, sha256, withFake } from './testkit.mjs';

const MiB = 1024 * 1024;
const UPLOAD = '/upload/drive/v3/files';

function bytes(n, seed = 3) {
  const b = Buffer.alloc(n);
  for (let i = 0; i < n; i++) b[i] = (i * 13 + seed) & 0xff;
  return b;
}

async function session(fake, g, size) {
  const { access_token: token } = await g.grant();
  const r = await openSession(fake, token, size);
  assert.equal(r.status, 200, r.text);
  return r.headers.location;
}

// Reads an answer as far as it comes, noting whether the connection broke.
function fetchPartial(origin, path, headers) {
  return new Promise((resolve) => {
    const chunks = [];
    const req = http.get(new URL(path, origin), { headers, agent: false }, (res) => {
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks), broken: !res.complete }));
      res.on('error', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks), broken: true }));
    });
    req.on('error', () => resolve({ status: null, body: Buffer.concat(chunks), broken: true }));
  });
}

describe('injected statuses', () => {
  it('answers the next six PUTs with 503, then serves again', async () => {
    await withFake({}, async (fake, g) => {
      const location = await session(fake, g, 10);
      const rule = await g.failNext('PUT', UPLOAD, 503, 6);
      const statuses = [];
      for (let i = 0; i < 7; i++) statuses.push((await put(location, bytes(10), 'bytes 0-9/10')).status);
      assert.deepEqual(statuses, [503, 503, 503, 503, 503, 503, 200]);
      const [f] = await g.faults();
      assert.equal(f.id, rule.id);
      assert.equal(f.hits, 6);
      assert.equal(f.remaining, 0);
      const log = await g.log({ method: 'PUT' });
      assert.deepEqual(log.map((e) => e.faults.length), [1, 1, 1, 1, 1, 1, 0]);
      assert.equal(log[0].bodyLength, 10, 'the body of a refused piece is still read and counted');
    });
  });

  const statuses = [
    [403, 'rateLimitExceeded'],
    [404, 'notFound'],
    [429, 'rateLimitExceeded'],
    [500, 'internalError'],
    [503, 'backendError'],
  ];
  for (const [status, reason] of statuses) {
    it(`answers an injected ${status} with Google's error body`, async () => {
      await withFake({}, async (fake, g) => {
        const d = drive(fake.origin, (await g.grant()).access_token);
        await g.failNext('GET', '/drive/v3/files', status);
        const r = await d.get(listQuery('v2'));
        assert.equal(r.status, status);
        assert.equal(r.json.error.code, status);
        assert.equal(r.json.error.errors[0].reason, reason);
        assert.equal((await d.get(listQuery('v2'))).status, 200);
      });
    });
  }

  it('lets matching requests pass first, and matches on the query', async () => {
    await withFake({}, async (fake, g) => {
      const d = drive(fake.origin, (await g.grant()).access_token);
      await g.fault({ method: 'GET', path: '/drive/v3/files', query: { orderBy: 'createdTime desc' }, skip: 1, status: 500, body: 'plain words', headers: { 'Retry-After': '3' } });
      assert.equal((await d.get(listQuery('v2'))).status, 200, 'another query does not match');
      assert.equal((await d.get(listQuery('v2', { orderBy: 'createdTime desc' }))).status, 200, 'the first match passes');
      const r = await d.get(listQuery('v2', { orderBy: 'createdTime desc' }));
      assert.equal(r.status, 500);
      assert.equal(r.text, 'plain words');
      assert.equal(r.headers['retry-after'], '3');
    });
  });

  it('answers every match with always, until the rule is removed', async () => {
    await withFake({}, async (fake, g) => {
      const d = drive(fake.origin, (await g.grant()).access_token);
      const rule = await g.fault({ path: '/drive/v3/*', always: true, status: 502 });
      for (let i = 0; i < 3; i++) assert.equal((await d.get('/drive/v3/about?fields=user')).status, 502);
      await g.removeFault(rule.id);
      assert.equal((await d.get('/drive/v3/about?fields=user')).status, 200);
    });
  });

  it('refuses a rule with an unknown key', async () => {
    await withFake({}, async (fake, g) => {
      await assert.rejects(g.fault({ path: UPLOAD, stauts: 503 }), /unknown fault key: stauts/);
    });
  });

  it('can keep the bytes of a piece while answering 503', async () => {
    await withFake({}, async (fake, g) => {
      const size = 2 * MiB;
      const data = bytes(size);
      const location = await session(fake, g, size);
      await g.failNext('PUT', UPLOAD, 503, 1, { persist: true });
      assert.equal((await put(location, data.subarray(0, MiB), `bytes 0-${MiB - 1}/${size}`)).status, 503);
      const probe = await put(location, Buffer.alloc(0), `bytes */${size}`);
      assert.equal(probe.status, 308);
      assert.equal(probe.headers.range, `bytes=0-${MiB - 1}`);
      await g.failNext('PUT', UPLOAD, 503, 1, { persist: true });
      assert.equal((await put(location, data.subarray(MiB), `bytes ${MiB}-${size - 1}/${size}`)).status, 503);
      const done = await put(location, Buffer.alloc(0), `bytes */${size}`);
      assert.equal(done.status, 200, 'the file was made although its answer was lost');
      assert.equal(done.json.sha256Checksum, sha256(data));
    });
  });
});

describe('slow answers and dropped connections', () => {
  it('holds an answer back for the delay', async () => {
    await withFake({}, async (fake, g) => {
      const d = drive(fake.origin, (await g.grant()).access_token);
      await g.delayNext('GET', '/drive/v3/about', 60_000);
      await assert.rejects(
        request(fake.origin, { path: '/drive/v3/about?fields=user', headers: bearer((await g.grant()).access_token), timeoutMs: 300 }),
        /client timeout/,
      );
      await g.delayNext('GET', '/drive/v3/about', 30);
      assert.equal((await d.get('/drive/v3/about?fields=user')).status, 200);
    });
  });

  it('drops the connection without an answer', async () => {
    await withFake({}, async (fake, g) => {
      const d = drive(fake.origin, (await g.grant()).access_token);
      await g.dropNext('GET', '/drive/v3/files');
      await assert.rejects(d.get(listQuery('v2')), /socket hang up|ECONNRESET/);
      const [e] = await g.log({ path: '/drive/v3/files' });
      assert.equal(e.outcome, 'dropped');
      assert.equal(e.status, null);
      assert.equal((await d.get(listQuery('v2'))).status, 200);
    });
  });

  it('drops an upload piece part way, keeping the whole units that arrived', async () => {
    await withFake({}, async (fake, g) => {
      const size = 4 * MiB;
      const data = bytes(size);
      const location = await session(fake, g, size);
      await g.fault({ method: 'PUT', path: UPLOAD, dropAfterRequestBytes: MiB + 77 });
      await assert.rejects(put(location, data, `bytes 0-${size - 1}/${size}`));
      let e;
      for (let i = 0; i < 250 && e?.held === undefined; i++) {
        [e] = await g.log({ method: 'PUT' });
        if (e?.held === undefined) await new Promise((r) => setTimeout(r, 20));
      }
      assert.equal(e.outcome, 'dropped');
      assert.equal(e.held, MiB);
      const probe = await put(location, Buffer.alloc(0), `bytes */${size}`);
      assert.equal(probe.headers.range, `bytes=0-${MiB - 1}`);
    });
  });

  it('drops a download after some bytes', async () => {
    await withFake({}, async (fake, g) => {
      const { access_token: token } = await g.grant();
      const item = await g.seedOne({ name: 'x.bin', size: 3 * MiB });
      await g.fault({ method: 'GET', path: `/drive/v3/files/${item.id}`, dropAfterResponseBytes: MiB });
      const r = await fetchPartial(fake.origin, `/drive/v3/files/${item.id}?alt=media`, bearer(token));
      assert.equal(r.status, 200);
      assert.equal(r.headers['content-length'], String(3 * MiB));
      assert.equal(r.broken, true);
      assert.equal(r.body.length, MiB);
    });
  });

  it('goes offline and comes back, answering the control API meanwhile', async () => {
    await withFake({}, async (fake, g) => {
      const d = drive(fake.origin, (await g.grant()).access_token);
      await g.offline('close');
      await assert.rejects(d.get(listQuery('v2')));
      assert.deepEqual(await g.health(), { ok: true, origin: fake.origin });
      const [e] = await g.log({ path: '/drive/v3/files' });
      assert.equal(e.outcome, 'offline');
      await g.online();
      assert.equal((await d.get(listQuery('v2'))).status, 200);
      await g.offline('refuse', 300);
      await assert.rejects(d.get(listQuery('v2')), /ECONNREFUSED/);
      let back = false;
      for (let i = 0; i < 100 && !back; i++) {
        await new Promise((r) => setTimeout(r, 50));
        back = await d.get(listQuery('v2')).then((r) => r.status === 200, () => false);
      }
      assert.equal(back, true);
    });
  });
});

describe('upload faults', () => {
  it('confirms less than it received', async () => {
    await withFake({}, async (fake, g) => {
      const size = 12 * MiB;
      const data = bytes(size);
      const location = await session(fake, g, size);
      await g.fault({ method: 'PUT', path: UPLOAD, confirmBytes: 4 * MiB });
      const r = await put(location, data.subarray(0, 8 * MiB), `bytes 0-${8 * MiB - 1}/${size}`);
      assert.equal(r.status, 308);
      assert.equal(r.headers.range, `bytes=0-${4 * MiB - 1}`);
      await g.fault({ method: 'PUT', path: UPLOAD, withholdBytes: MiB });
      const w = await put(location, data.subarray(4 * MiB, 12 * MiB), `bytes ${4 * MiB}-${size - 1}/${size}`);
      assert.equal(w.status, 308, 'withholding the end keeps the upload open');
      assert.equal(w.headers.range, `bytes=0-${11 * MiB - 1}`);
      const done = await put(location, data.subarray(11 * MiB), `bytes ${11 * MiB}-${size - 1}/${size}`);
      assert.equal(done.json.sha256Checksum, sha256(data));
    });
  });

  it('is always almost done: every byte held, 308 up to the last one, no file', async () => {
    await withFake({}, async (fake, g) => {
      const data = bytes(1000);
      const location = await session(fake, g, 1000);
      await g.fault({ method: 'PUT', path: UPLOAD, almostDone: true, count: 2 });
      for (const [body, range] of [[data, 'bytes 0-999/1000'], [Buffer.alloc(0), 'bytes */1000']]) {
        const r = await put(location, body, range);
        assert.equal(r.status, 308);
        assert.equal(r.headers.range, 'bytes=0-999');
      }
      assert.equal((await g.items()).filter((it) => it.size === '1000' || it.size === 1000).length, 0);
      const done = await put(location, Buffer.alloc(0), 'bytes */1000');
      assert.equal(done.status, 200, 'once the fault is spent the file is made');
      assert.equal(done.json.sha256Checksum, sha256(data));
    });
  });

  it('answers a wrong checksum, kept by Drive or only in the answer', async () => {
    await withFake({}, async (fake, g) => {
      const data = bytes(1000);
      for (const mode of [true, 'answer']) {
        const location = await session(fake, g, 1000);
        await g.fault({ method: 'PUT', path: UPLOAD, wrongChecksum: mode });
        const r = await put(location, data, 'bytes 0-999/1000');
        assert.equal(r.status, 200);
        assert.match(r.json.sha256Checksum, /^[0-9a-f]{64}$/);
        assert.notEqual(r.json.sha256Checksum, sha256(data));
        const stored = await g.item(r.json.id);
        assert.equal(stored.sha256Checksum === sha256(data), mode === 'answer');
        const again = await put(location, Buffer.alloc(0), 'bytes */1000');
        assert.equal(again.json.sha256Checksum, stored.sha256Checksum);
        assert.ok((await g.content(r.json.id)).equals(data), 'the bytes are what was sent');
      }
    });
  });

  it('answers without a checksum', async () => {
    await withFake({}, async (fake, g) => {
      const location = await session(fake, g, 5);
      await g.fault({ method: 'PUT', path: UPLOAD, omitChecksum: true });
      const r = await put(location, bytes(5), 'bytes 0-4/5');
      assert.deepEqual(Object.keys(r.json), ['id']);
    });
  });

  it('forgets the session a piece goes to', async () => {
    await withFake({}, async (fake, g) => {
      for (const status of [404, 410]) {
        const location = await session(fake, g, 5);
        await g.fault({ method: 'PUT', path: UPLOAD, forgetSession: status });
        assert.equal((await put(location, bytes(5), 'bytes 0-4/5')).status, status);
        assert.equal((await put(location, Buffer.alloc(0), 'bytes */5')).status, status);
      }
    });
  });

  it('opens a session without a Location, or with another one', async () => {
    await withFake({}, async (fake, g) => {
      const { access_token: token } = await g.grant();
      await g.fault({ method: 'POST', path: UPLOAD, omitLocation: true });
      const none = await openSession(fake, token, 5);
      assert.equal(none.status, 200);
      assert.equal(none.headers.location, undefined);
      await g.fault({ method: 'POST', path: UPLOAD, location: 'https://uploads.example.com/upload/drive/v3/files?upload_id={upload_id}' });
      const other = await openSession(fake, token, 5);
      const u = new URL(other.headers.location);
      assert.equal(u.origin, 'https://uploads.example.com');
      assert.ok(u.searchParams.get('upload_id').startsWith('AFake'));
      const [entry] = (await g.log({ method: 'POST', path: UPLOAD })).slice(-1);
      assert.equal(entry.response.location, 'https://uploads.example.com/upload/drive/v3/files');
    });
  });
});

describe('download faults', () => {
  it('corrupts one byte, or truncates the content', async () => {
    await withFake({}, async (fake, g) => {
      const { access_token: token } = await g.grant();
      const content = 'the quick brown fox';
      const item = await g.seedOne({ name: 'fox.txt', content, appProperties: { kiteVault: 'v2' } });
      const path = `/drive/v3/files/${item.id}?alt=media`;
      const rule = { method: 'GET', path: `/drive/v3/files/${item.id}`, query: { alt: 'media' } };

      await g.fault({ ...rule, corruptAt: 4 });
      const bad = await fetchPartial(fake.origin, path, bearer(token));
      assert.equal(bad.body.length, content.length);
      const diff = [...bad.body].map((b, i) => (b !== content.charCodeAt(i) ? i : -1)).filter((i) => i >= 0);
      assert.deepEqual(diff, [4]);

      await g.fault({ ...rule, truncateTo: content.length - 1 });
      const short = await fetchPartial(fake.origin, path, bearer(token));
      assert.equal(short.broken, false);
      assert.equal(short.headers['content-length'], String(content.length - 1));
      assert.equal(short.body.toString(), content.slice(0, -1));

      await g.fault({ ...rule, truncateTo: 5, truncateMode: 'close' });
      const cut = await fetchPartial(fake.origin, path, bearer(token));
      assert.equal(cut.broken, true);
      assert.equal(cut.headers['content-length'], String(content.length));
      assert.equal(cut.body.toString(), content.slice(0, 5));

      const meta = await request(fake.origin, { path: `/drive/v3/files/${item.id}?fields=id`, headers: bearer(token) });
      assert.equal(meta.status, 200, 'a media fault does not touch metadata reads');
      assert.equal((await fetchPartial(fake.origin, path, bearer(token))).body.toString(), content);
    });
  });

  it('streams slowly but completely when throttled', async () => {
    await withFake({}, async (fake, g) => {
      const { access_token: token } = await g.grant();
      const item = await g.seedOne({ name: 'slow.bin', size: 200_000 });
      await g.fault({ method: 'GET', path: `/drive/v3/files/${item.id}`, throttleBytesPerSec: 4 * MiB });
      const r = await fetchPartial(fake.origin, `/drive/v3/files/${item.id}?alt=media`, bearer(token));
      assert.equal(r.broken, false);
      assert.equal(sha256(r.body), item.sha256Checksum);
    });
  });
});

describe('quota and account', () => {
  it('reports the quota that a test sets and refuses uploads beyond it', async () => {
    await withFake({}, async (fake, g) => {
      const { access_token: token } = await g.grant();
      await g.account({ emailAddress: 'other@example.com', permissionId: '42' });
      await g.quota(2000, 1500);
      const about = await request(fake.origin, { path: '/drive/v3/about?fields=user(emailAddress,permissionId),storageQuota(usage,limit)', headers: bearer(token) });
      assert.deepEqual(about.json, { user: { permissionId: '42', emailAddress: 'other@example.com' }, storageQuota: { limit: '2000', usage: '1500' } });
      assert.equal((await openSession(fake, token, 501)).status, 403);
      const location = (await openSession(fake, token, 500)).headers.location;
      await g.quota(2000, 1600);
      const r = await put(location, bytes(500), 'bytes 0-499/500');
      assert.equal(r.status, 403, 'the quota is checked again when the file is complete');
      assert.equal(r.json.error.errors[0].reason, 'storageQuotaExceeded');
    });
  });

  it('resets everything but the client', async () => {
    await withFake({}, async (fake, g) => {
      const { access_token: token } = await g.grant();
      await g.seed({ name: 'x', size: 1 });
      await g.fault({ path: '*', always: true, status: 500 });
      await g.reset({ keepAuth: true });
      assert.deepEqual(await g.items(), []);
      assert.deepEqual(await g.faults(), []);
      assert.equal((await request(fake.origin, { path: '/drive/v3/about?fields=user', headers: bearer(token) })).status, 200);
      await g.reset();
      assert.equal((await request(fake.origin, { path: '/drive/v3/about?fields=user', headers: bearer(token) })).status, 401);
    });
  });
});
