import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import http from 'node:http';
import { describe, it } from 'node:test';
import { UPLOAD_INIT, bearer, openSession, put, request, sha256, withFake } from './testkit.mjs';

const MiB = 1024 * 1024;

function bytes(n, seed = 1) {
  const b = Buffer.alloc(n);
  for (let i = 0; i < n; i++) b[i] = (i * 7 + seed) & 0xff;
  return b;
}

async function session(fake, g, size, meta) {
  const { access_token: token } = await g.grant();
  const r = await openSession(fake, token, size, meta ?? { parents: [] });
  assert.equal(r.status, 200, r.text);
  return { token, location: r.headers.location };
}

describe('resumable sessions', () => {
  it('opens a session on the fake\'s own upload path', async () => {
    await withFake({}, async (fake, g) => {
      const { access_token: token } = await g.grant();
      const r = await openSession(fake, token, 10);
      assert.equal(r.status, 200);
      assert.equal(r.text, '');
      const u = new URL(r.headers.location);
      assert.equal(u.origin, fake.origin);
      assert.equal(u.pathname, '/upload/drive/v3/files');
      assert.equal(u.searchParams.get('uploadType'), 'resumable');
      assert.ok(u.searchParams.get('upload_id'));
      const [s] = await g.sessions();
      assert.equal(s.declaredLength, 10);
      assert.equal(s.name, 'file.bin');
    });
  });

  it('refuses to open a session without a token', async () => {
    await withFake({}, async (fake, g) => {
      const r = await request(fake.origin, { method: 'POST', path: UPLOAD_INIT, headers: { 'Content-Type': 'application/json; charset=UTF-8' }, body: '{}' });
      assert.equal(r.status, 401);
      assert.equal((await g.sessions()).length, 0);
    });
  });

  const badOpen = [
    ['a bad length', { 'X-Upload-Content-Length': 'ten' }, {}, 400],
    ['a missing parent', {}, { parents: ['1nope'] }, 404],
    ['a read-only member', {}, { sha256Checksum: 'x' }, 403],
    ['a non-JSON body', { 'Content-Type': 'text/plain' }, {}, 400],
    ['another upload type', {}, {}, 400, '/upload/drive/v3/files?uploadType=multipart&fields=id'],
  ];
  for (const [name, headers, meta, status, path] of badOpen) {
    it(`refuses to open a session with ${name}`, async () => {
      await withFake({}, async (fake, g) => {
        const { access_token: token } = await g.grant();
        const r = path
          ? await request(fake.origin, { method: 'POST', path, headers: { ...bearer(token), 'Content-Type': 'application/json; charset=UTF-8' }, body: '{}' })
          : await openSession(fake, token, 10, meta, headers);
        assert.equal(r.status, status, r.text);
        assert.equal((await g.sessions()).length, 0);
      });
    });
  }

  it('takes 20 MiB in three pieces, confirming each with 308 and Range', async () => {
    await withFake({}, async (fake, g) => {
      const size = 20 * MiB;
      const data = bytes(size);
      const { location } = await session(fake, g, size);
      const pieces = [[0, 8 * MiB], [8 * MiB, 16 * MiB], [16 * MiB, size]];
      const answers = [];
      for (const [a, b] of pieces) {
        answers.push(await put(location, data.subarray(a, b), `bytes ${a}-${b - 1}/${size}`));
      }
      assert.deepEqual(answers.map((r) => r.status), [308, 308, 200]);
      assert.equal(answers[0].headers.range, 'bytes=0-8388607');
      assert.equal(answers[1].headers.range, 'bytes=0-16777215');
      assert.deepEqual(Object.keys(answers[2].json), ['id', 'sha256Checksum']);
      assert.equal(answers[2].json.sha256Checksum, sha256(data));
      const stored = await g.content(answers[2].json.id);
      assert.ok(stored.equals(data));
      const item = await g.item(answers[2].json.id);
      assert.equal(item.size, size);
      assert.deepEqual(item.appProperties, { kiteVault: 'v2', device: 'PC', sender: 's', digest: 'd' });
      const log = await g.log({ method: 'PUT' });
      assert.deepEqual(log.map((e) => e.headers['content-range']), ['bytes 0-8388607/20971520', 'bytes 8388608-16777215/20971520', 'bytes 16777216-20971519/20971520']);
      assert.deepEqual(log.map((e) => e.bodyLength), [8 * MiB, 8 * MiB, 4 * MiB]);
      assert.ok(log.every((e) => e.rawQuery.includes('upload_id=<s1>')));
    });
  });

  it('answers status queries: no Range while empty, then what it holds, then the file', async () => {
    await withFake({}, async (fake, g) => {
      const size = MiB + 5;
      const data = bytes(size);
      const { location } = await session(fake, g, size);
      const empty = await put(location, Buffer.alloc(0), `bytes */${size}`);
      assert.equal(empty.status, 308);
      assert.equal(empty.headers.range, undefined);
      assert.equal((await put(location, data.subarray(0, MiB), `bytes 0-${MiB - 1}/${size}`)).status, 308);
      const probe = await put(location, Buffer.alloc(0), `bytes */${size}`);
      assert.equal(probe.status, 308);
      assert.equal(probe.headers.range, `bytes=0-${MiB - 1}`);
      const done = await put(location, data.subarray(MiB), `bytes ${MiB}-${size - 1}/${size}`);
      assert.equal(done.status, 200);
      const after = await put(location, Buffer.alloc(0), `bytes */${size}`);
      assert.equal(after.status, 200);
      assert.equal(after.json.id, done.json.id);
    });
  });

  it('completes an empty file with one PUT without Content-Range', async () => {
    await withFake({}, async (fake, g) => {
      const { location } = await session(fake, g, 0);
      const r = await put(location, Buffer.alloc(0));
      assert.equal(r.status, 200);
      assert.equal(r.json.sha256Checksum, sha256(Buffer.alloc(0)));
      assert.equal((await g.item(r.json.id)).size, 0);
    });
  });

  it('keeps only whole 256 KiB units of a piece that does not end the file', async () => {
    await withFake({}, async (fake, g) => {
      const size = 600000;
      const data = bytes(size);
      const { location } = await session(fake, g, size);
      const r = await put(location, data.subarray(0, 300000), `bytes 0-299999/${size}`);
      assert.equal(r.status, 308);
      assert.equal(r.headers.range, 'bytes=0-262143');
      const rest = await put(location, data.subarray(262144), `bytes 262144-${size - 1}/${size}`);
      assert.equal(rest.status, 200);
      assert.equal(rest.json.sha256Checksum, sha256(data));
    });
  });

  it('accepts a piece that overlaps what it holds, and refuses a gap', async () => {
    await withFake({}, async (fake, g) => {
      const size = 3 * MiB;
      const data = bytes(size);
      const { location } = await session(fake, g, size);
      assert.equal((await put(location, data.subarray(0, MiB), `bytes 0-${MiB - 1}/${size}`)).status, 308);
      const gap = await put(location, data.subarray(2 * MiB), `bytes ${2 * MiB}-${size - 1}/${size}`);
      assert.equal(gap.status, 400);
      assert.match(gap.json.error.message, /exceeds already uploaded size of 1048576/);
      const overlap = await put(location, data.subarray(MiB / 2, 2 * MiB), `bytes ${MiB / 2}-${2 * MiB - 1}/${size}`);
      assert.equal(overlap.status, 308);
      assert.equal(overlap.headers.range, `bytes=0-${2 * MiB - 1}`);
      const done = await put(location, data.subarray(2 * MiB), `bytes ${2 * MiB}-${size - 1}/${size}`);
      assert.equal(done.json.sha256Checksum, sha256(data));
    });
  });

  const badPieces = [
    ['a malformed Content-Range', 'bytes=0-9/10', 10],
    ['a last byte beyond the size', 'bytes 0-10/10', 11],
    ['another total', 'bytes 0-9/11', 10],
    ['a range longer than the body', 'bytes 0-9/10', 5],
    ['a status query with a body', 'bytes */10', 3],
  ];
  for (const [name, range, n] of badPieces) {
    it(`refuses ${name}`, async () => {
      await withFake({}, async (fake, g) => {
        const { location } = await session(fake, g, 10);
        const r = await put(location, bytes(n), range);
        assert.equal(r.status, 400, r.text);
        assert.equal((await g.sessions())[0].held, 0);
      });
    });
  }

  it('answers 404 or 410 for forgotten sessions', async () => {
    await withFake({}, async (fake, g) => {
      const a = await session(fake, g, 10);
      const b = await session(fake, g, 10);
      await g.forgetSession('s1', 404);
      await g.forgetSession('s2', 410);
      assert.equal((await put(a.location, bytes(10), 'bytes 0-9/10')).status, 404);
      assert.equal((await put(b.location, Buffer.alloc(0), 'bytes */10')).status, 410);
      const unknown = new URL(a.location);
      unknown.searchParams.set('upload_id', 'AFakeNoSuchSession');
      assert.equal((await put(unknown.href, Buffer.alloc(0), 'bytes */10')).status, 404);
    });
  });

  it('lets sessions expire after a week', async () => {
    await withFake({}, async (fake, g) => {
      const { location } = await session(fake, g, 10);
      await g.advanceClock(7 * 24 * 3600 * 1000 + 1);
      assert.equal((await put(location, bytes(10), 'bytes 0-9/10')).status, 404);
    });
  });

  it('keeps the whole units that arrived before the client broke off', async () => {
    await withFake({}, async (fake, g) => {
      const size = 8 * MiB;
      const data = bytes(size);
      const { location } = await session(fake, g, size);
      const u = new URL(location);
      await new Promise((resolve) => {
        const req = http.request(u, {
          method: 'PUT', agent: false,
          headers: { 'Content-Length': String(size), 'Content-Range': `bytes 0-${size - 1}/${size}`, 'Content-Type': 'application/octet-stream' },
        });
        req.on('error', resolve);
        req.write(data.subarray(0, MiB + 1000), () => setTimeout(() => { req.destroy(); resolve(); }, 100));
      });
      let e;
      for (let i = 0; i < 250 && e?.outcome !== 'client broke off'; i++) {
        await new Promise((r) => setTimeout(r, 20));
        [e] = await g.log({ method: 'PUT' });
      }
      assert.equal(e.outcome, 'client broke off');
      assert.equal(e.held, MiB);
      assert.equal((await g.sessions())[0].held, MiB);
      const probe = await put(location, Buffer.alloc(0), `bytes */${size}`);
      assert.equal(probe.headers.range, `bytes=0-${MiB - 1}`);
      const rest = await put(location, data.subarray(MiB), `bytes ${MiB}-${size - 1}/${size}`);
      assert.equal(rest.json.sha256Checksum, sha256(data));
    });
  });

  it('refuses a session that would exceed the quota', async () => {
    await withFake({}, async (fake, g) => {
      await g.quota(100);
      const { access_token: token } = await g.grant();
      const r = await openSession(fake, token, 101);
      assert.equal(r.status, 403);
      assert.equal(r.json.error.errors[0].reason, 'storageQuotaExceeded');
      assert.equal((await openSession(fake, token, 100)).status, 200);
    });
  });

  it('takes a simple media upload', async () => {
    await withFake({}, async (fake, g) => {
      const { access_token: token } = await g.grant();
      const data = crypto.randomBytes(1000);
      const r = await request(fake.origin, {
        method: 'POST', path: '/upload/drive/v3/files?uploadType=media&fields=id,name,size,sha256Checksum',
        headers: { ...bearer(token), 'Content-Type': 'image/png' }, body: data,
      });
      assert.equal(r.status, 200);
      assert.deepEqual(r.json, { id: r.json.id, name: 'Untitled', sha256Checksum: sha256(data), size: '1000' });
    });
  });
});
