import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import { describe, it } from 'node:test';
import { ITEM_FIELDS, LIST_FIELDS, bearer, drive, listQuery, request, sha256, withFake } from './testkit.mjs';

const FOLDER = 'application/vnd.google-apps.folder';

async function signedIn(g, fake) {
  const { access_token: token } = await g.grant();
  return drive(fake.origin, token);
}

async function listAll(d, kind, orderBy) {
  const pages = [];
  let token;
  do {
    const r = await d.get(listQuery(kind, { pageToken: token, orderBy }));
    assert.equal(r.status, 200, r.text);
    pages.push(r.json.files);
    token = r.json.nextPageToken;
  } while (token);
  return pages;
}

describe('files.list', () => {
  it('answers only the app\'s own untrashed items of one kind, with the asked fields', async () => {
    await withFake({}, async (fake, g) => {
      const d = await signedIn(g, fake);
      const [root] = await g.seed({ folder: true, name: 'kitepost', appProperties: { kiteVault: 'root' } });
      await g.seed([
        { name: 'a.txt', content: 'hello', parents: [root.id], createdTime: '1970-01-01T00:00:01.5Z', appProperties: { kiteVault: 'v2', digest: 'x' }, description: 'memo' },
        { name: 'trashed.txt', content: 'x', trashed: true, appProperties: { kiteVault: 'v2' } },
        { name: 'foreign.txt', content: 'x', ownedByMe: false, shared: true, appProperties: { kiteVault: 'v2' } },
        { name: 'unseen.txt', content: 'x', visible: false, appProperties: { kiteVault: 'v2' } },
        { name: 'room', folder: true, appProperties: { kiteVault: 'room' } },
        { name: 'Note', content: 'x', appProperties: { kiteVault: 'V2' } },
      ]);
      const r = await d.get(listQuery('v2'));
      assert.equal(r.status, 200);
      assert.deepEqual(Object.keys(r.json), ['files']);
      assert.equal(r.json.files.length, 1);
      const f = r.json.files[0];
      assert.deepEqual(Object.keys(f).sort(), ['appProperties', 'createdTime', 'description', 'id', 'mimeType', 'name',
        'ownedByMe', 'parents', 'sha256Checksum', 'shared', 'size', 'trashed']);
      assert.equal(f.size, '5');
      assert.equal(f.createdTime, '1970-01-01T00:00:01.500Z');
      assert.equal(f.sha256Checksum, sha256('hello'));
      assert.deepEqual(f.parents, [root.id]);
      assert.deepEqual(f.appProperties, { kiteVault: 'v2', digest: 'x' });
      assert.equal(f.mimeType, 'application/octet-stream');
      const rooms = await d.get(listQuery('room'));
      assert.equal(rooms.json.files[0].name, 'room');
      assert.equal(rooms.json.files[0].size, undefined, 'folders have no size');
      assert.equal(rooms.json.files[0].mimeType, FOLDER);
    });
  });

  it('pages through thousands of items without loss or repeats', async () => {
    await withFake({}, async (fake, g) => {
      const d = await signedIn(g, fake);
      const base = Date.parse('2024-05-01T00:00:00Z');
      const seeds = [];
      for (let i = 0; i < 1234; i++) {
        // Equal stamps in pairs: the order must still be total.
        seeds.push({ name: `p${i}.bin`, size: 3, createdTime: base + Math.floor(i / 2) * 1000, appProperties: { kiteVault: 'v2' } });
      }
      await g.seed(seeds);
      const pages = await listAll(d, 'v2');
      assert.deepEqual(pages.map((p) => p.length), [...Array(12).fill(100), 34]);
      const names = pages.flat().map((f) => f.name);
      assert.equal(new Set(names).size, 1234);
      const desc = (await listAll(d, 'v2', 'createdTime desc')).flat();
      assert.equal(desc.length, 1234);
      for (let i = 1; i < desc.length; i++) assert.ok(desc[i - 1].createdTime >= desc[i].createdTime);
      assert.equal(desc[0].name, 'p1232.bin');
    });
  });

  it('lists a folder in creation order after moves, and pages on while items come and go', async () => {
    await withFake({}, async (fake, g) => {
      const d = await signedIn(g, fake);
      const [a, b] = await g.seed([{ folder: true, name: 'a' }, { folder: true, name: 'b' }]);
      const seeded = await g.seed(Array.from({ length: 250 }, (_, i) => ({ name: `n${i}`, size: 1, parents: [i % 2 ? b.id : a.id] })));
      const inFolder = (id, pageToken) => {
        const p = new URLSearchParams({ fields: 'nextPageToken,files(name)', q: `'${id}' in parents and trashed = false` });
        if (pageToken) p.set('pageToken', pageToken);
        return d.get(`/drive/v3/files?${p}`);
      };
      // Every odd item moves from b to a; a then holds all of them, in creation order.
      for (const item of seeded.filter((_, i) => i % 2)) {
        const r = await d.patch(`/drive/v3/files/${item.id}?addParents=${a.id}&removeParents=${b.id}&fields=id`);
        assert.equal(r.status, 200, r.text);
      }
      const first = await inFolder(a.id);
      assert.deepEqual(first.json.files.map((f) => f.name), Array.from({ length: 100 }, (_, i) => `n${i}`));
      // One item already listed goes away and one comes after the cursor: no repeat, no loss.
      await g.deleteItem(seeded[3].id);
      await g.seed({ name: 'late', size: 1, parents: [a.id] });
      const names = first.json.files.map((f) => f.name);
      for (let token = first.json.nextPageToken; token;) {
        const r = await inFolder(a.id, token);
        names.push(...r.json.files.map((f) => f.name));
        token = r.json.nextPageToken;
      }
      assert.equal(names.length, 251);
      assert.equal(new Set(names).size, 251);
      assert.deepEqual(names.slice(-2), ['n249', 'late']);
      assert.deepEqual((await inFolder(b.id)).json.files, []);
    });
  });

  it('computes the checksums it is asked for from the stored bytes', async () => {
    await withFake({}, async (fake, g) => {
      const d = await signedIn(g, fake);
      const [item] = await g.seed({ name: 'x.bin', content: 'hello' });
      const r = await d.get(`/drive/v3/files/${item.id}?fields=md5Checksum,sha1Checksum,sha256Checksum`);
      const digest = (algo) => crypto.createHash(algo).update('hello').digest('hex');
      assert.deepEqual(r.json, { md5Checksum: digest('md5'), sha1Checksum: digest('sha1'), sha256Checksum: digest('sha256') });
    });
  });

  it('ties page tokens to their query', async () => {
    await withFake({}, async (fake, g) => {
      const d = await signedIn(g, fake);
      await g.seed(Array.from({ length: 150 }, (_, i) => ({ name: `n${i}`, size: 1, appProperties: { kiteVault: 'v2' } })));
      const first = await d.get(listQuery('v2'));
      const token = first.json.nextPageToken;
      assert.ok(token);
      assert.equal((await d.get(listQuery('room', { pageToken: token }))).status, 400);
      assert.equal((await d.get(listQuery('v2', { pageToken: token, orderBy: 'createdTime desc' }))).status, 400);
      assert.equal((await d.get(listQuery('v2', { pageToken: 'made-up' }))).status, 400);
      const second = await d.get(listQuery('v2', { pageToken: token }));
      assert.equal(second.json.files.length, 50);
      assert.equal(second.json.nextPageToken, undefined);
    });
  });

  const q = "trashed = false and 'me' in owners and appProperties has { key='kiteVault' and value='v2' }";
  const refused = [
    ['an "or"', { q: q.replace(' and ', ' or ') }],
    ['an unknown term', { q: `${q} and fullText contains 'x'` }],
    ['an open string', { q: "trashed = false and 'me in owners" }],
    ['a missing brace', { q: q.replace(' }', '') }],
    ['an empty q', { q: '' }],
    ['pageSize 0', { pageSize: '0' }],
    ['pageSize 1001', { pageSize: '1001' }],
    ['pageSize abc', { pageSize: 'abc' }],
    ['an unknown field', { fields: 'nextPageToken,files(id,colour)' }],
    ['a broken field list', { fields: 'nextPageToken,files(id' }],
    ['spaces in fields', { fields: 'nextPageToken, files(id)' }],
    ['orderBy asc', { orderBy: 'createdTime asc' }],
    ['orderBy unknown', { orderBy: 'size' }],
    ['an unknown parameter', { pagesize: '100' }],
  ];
  for (const [name, change] of refused) {
    it(`refuses ${name} with 400`, async () => {
      await withFake({}, async (fake, g) => {
        const d = await signedIn(g, fake);
        const p = new URLSearchParams({ fields: LIST_FIELDS, pageSize: '100', q, ...change });
        const r = await d.get(`/drive/v3/files?${p}`);
        assert.equal(r.status, 400, r.text);
        assert.equal(r.json.error.code, 400);
        assert.ok(r.json.error.errors[0].reason);
      });
    });
  }

  it('refuses a repeated parameter', async () => {
    await withFake({}, async (fake, g) => {
      const d = await signedIn(g, fake);
      const r = await d.get(`${listQuery('v2')}&pageSize=50`);
      assert.equal(r.status, 400);
    });
  });

  it('accepts the terms in another order and other spacing', async () => {
    await withFake({}, async (fake, g) => {
      const d = await signedIn(g, fake);
      await g.seed({ name: 'x', size: 1, appProperties: { kiteVault: 'v2' } });
      const p = new URLSearchParams({ q: "appProperties has {key='kiteVault' and value='v2'} and 'me' in owners and trashed=false", fields: 'files(id)' });
      const r = await d.get(`/drive/v3/files?${p}`);
      assert.equal(r.status, 200);
      assert.equal(r.json.files.length, 1);
    });
  });

  it('answers the default fields without a field list', async () => {
    await withFake({}, async (fake, g) => {
      const d = await signedIn(g, fake);
      await g.seed({ name: 'x', size: 1 });
      const r = await d.get('/drive/v3/files');
      assert.deepEqual(Object.keys(r.json), ['kind', 'incompleteSearch', 'files']);
      assert.deepEqual(Object.keys(r.json.files[0]), ['kind', 'id', 'name', 'mimeType']);
    });
  });
});

describe('files.get', () => {
  it('answers metadata with the fields, and the bytes with alt=media', async () => {
    await withFake({}, async (fake, g) => {
      const d = await signedIn(g, fake);
      const [item] = await g.seed({ name: 'r.pdf', content: 'report', appProperties: { kiteVault: 'v2' } });
      const meta = await d.get(`/drive/v3/files/${item.id}?fields=${ITEM_FIELDS}`);
      assert.equal(meta.status, 200);
      assert.equal(meta.json.id, item.id);
      assert.equal(meta.json.size, '6');
      assert.equal(meta.json.kind, undefined);
      const media = await d.get(`/drive/v3/files/${item.id}?alt=media`);
      assert.equal(media.status, 200);
      assert.equal(media.text, 'report');
      assert.equal(media.headers['content-length'], '6');
      const part = await d.get(`/drive/v3/files/${item.id}?alt=media`, { Range: 'bytes=2-3' });
      assert.equal(part.status, 206);
      assert.equal(part.text, 'po');
    });
  });

  it('answers 404 for unknown and unseen items, 403 for folder content', async () => {
    await withFake({}, async (fake, g) => {
      const d = await signedIn(g, fake);
      const [hidden, folder] = await g.seed([{ name: 'h', size: 1, visible: false }, { name: 'f', folder: true }]);
      for (const id of ['1nothere', hidden.id]) {
        const r = await d.get(`/drive/v3/files/${id}?fields=id`);
        assert.equal(r.status, 404);
        assert.equal(r.json.error.message, `File not found: ${id}.`);
        assert.equal(r.json.error.errors[0].reason, 'notFound');
      }
      const r = await d.get(`/drive/v3/files/${folder.id}?alt=media`);
      assert.equal(r.status, 403);
      assert.equal(r.json.error.errors[0].reason, 'fileNotDownloadable');
    });
  });

  it('streams large seeded content with its checksum', async () => {
    await withFake({}, async (fake, g) => {
      const d = await signedIn(g, fake);
      const [item] = await g.seed({ name: 'big.bin', size: 5 * 1024 * 1024 + 3 });
      const media = await d.get(`/drive/v3/files/${item.id}?alt=media`);
      assert.equal(media.buffer.length, 5 * 1024 * 1024 + 3);
      assert.equal(sha256(media.buffer), item.sha256Checksum);
    });
  });
});

describe('files.create and files.update', () => {
  it('creates folders in the root or a parent, with the asked fields', async () => {
    await withFake({}, async (fake, g) => {
      const d = await signedIn(g, fake);
      const root = await d.post('/drive/v3/files?fields=id', { name: 'kitepost', mimeType: FOLDER, appProperties: { kiteVault: 'root' } });
      assert.equal(root.status, 200);
      assert.deepEqual(Object.keys(root.json), ['id']);
      const room = await d.post('/drive/v3/files?fields=id,name', { name: '방', parents: [root.json.id], mimeType: FOLDER, appProperties: { kiteVault: 'room' } });
      assert.deepEqual(room.json, { id: room.json.id, name: '방' });
      const stored = await g.item(room.json.id);
      assert.deepEqual(stored.parents, [root.json.id]);
      assert.equal(stored.mimeType, FOLDER);
    });
  });

  const badCreates = [
    ['a missing parent', { name: 'r', mimeType: FOLDER, parents: ['1nothing'] }, 404],
    ['two parents', { name: 'r', mimeType: FOLDER, parents: ['root', 'root'] }, 403],
    ['a read-only member', { name: 'r', mimeType: FOLDER, size: '3' }, 403],
    ['an unknown member', { name: 'r', mimeType: FOLDER, colour: 'red' }, 400],
    ['a long property', { name: 'r', mimeType: FOLDER, appProperties: { kiteVault: 'x'.repeat(120) } }, 400],
    ['a number property', { name: 'r', mimeType: FOLDER, appProperties: { kiteVault: 3 } }, 400],
  ];
  for (const [name, body, status] of badCreates) {
    it(`refuses a folder with ${name}`, async () => {
      await withFake({}, async (fake, g) => {
        const d = await signedIn(g, fake);
        const r = await d.post('/drive/v3/files?fields=id', body);
        assert.equal(r.status, status, r.text);
        assert.equal((await g.items()).length, 0);
      });
    });
  }

  it('refuses a body that is not JSON', async () => {
    await withFake({}, async (fake, g) => {
      const d = await signedIn(g, fake);
      const r = await request(fake.origin, { method: 'POST', path: '/drive/v3/files?fields=id', headers: { ...bearer((await g.grant()).access_token), 'Content-Type': 'text/plain' }, body: 'name=x' });
      assert.equal(r.status, 400);
      assert.equal((await d.post('/drive/v3/files?fields=id', 'just text')).status, 400, 'a JSON string is no file resource');
    });
  });

  it('moves a file with addParents and removeParents', async () => {
    await withFake({}, async (fake, g) => {
      const d = await signedIn(g, fake);
      const [a, b] = await g.seed([{ name: 'a', folder: true }, { name: 'b', folder: true }]);
      const [file] = await g.seed({ name: 'f', size: 1, parents: [a.id] });
      const r = await d.patch(`/drive/v3/files/${file.id}?addParents=${b.id}&fields=id,parents&removeParents=${a.id}`);
      assert.equal(r.status, 200, r.text);
      assert.deepEqual(r.json, { id: file.id, parents: [b.id] });
      assert.deepEqual((await g.item(file.id)).parents, [b.id]);
    });
  });

  it('refuses moves that Drive refuses', async () => {
    await withFake({}, async (fake, g) => {
      const d = await signedIn(g, fake);
      const [a, b] = await g.seed([{ name: 'a', folder: true }, { name: 'b', folder: true }]);
      const [file, foreign] = await g.seed([
        { name: 'f', size: 1, parents: [a.id] },
        { name: 'g', size: 1, parents: [a.id], ownedByMe: false, shared: true },
      ]);
      const add = await d.patch(`/drive/v3/files/${file.id}?addParents=${b.id}&fields=id,parents`);
      assert.equal(add.status, 403);
      assert.equal(add.json.error.errors[0].reason, 'cannotAddParent');
      const body = await d.patch(`/drive/v3/files/${file.id}?fields=id`, JSON.stringify({ parents: [b.id] }));
      assert.equal(body.status, 403);
      assert.equal(body.json.error.errors[0].reason, 'fieldNotWritable');
      assert.equal((await d.patch(`/drive/v3/files/${file.id}?addParents=1none&fields=id&removeParents=${a.id}`)).status, 404);
      assert.equal((await d.patch(`/drive/v3/files/${foreign.id}?addParents=${b.id}&fields=id&removeParents=${a.id}`)).status, 403);
      assert.equal((await d.patch(`/drive/v3/files/${a.id}?addParents=${a.id}&fields=id&removeParents=root`)).status, 400);
      assert.deepEqual((await g.item(file.id)).parents, [a.id]);
    });
  });

  it('renames and trashes with the body; a trashed folder takes its contents to the trash', async () => {
    await withFake({}, async (fake, g) => {
      const d = await signedIn(g, fake);
      const [room] = await g.seed({ name: '업무', folder: true, appProperties: { kiteVault: 'room' } });
      const [inside, alone] = await g.seed([
        { name: 'in.txt', content: 'x', parents: [room.id], appProperties: { kiteVault: 'v2' } },
        { name: 'out.txt', content: 'y', appProperties: { kiteVault: 'v2' } },
      ]);
      const renamed = await d.patch(`/drive/v3/files/${room.id}?fields=id,name`, JSON.stringify({ name: '회사 일' }));
      assert.equal(renamed.status, 200, renamed.text);
      assert.deepEqual(renamed.json, { id: room.id, name: '회사 일' });

      const trashed = await d.patch(`/drive/v3/files/${room.id}?fields=id,trashed,explicitlyTrashed,trashedTime`, JSON.stringify({ trashed: true }));
      assert.equal(trashed.status, 200, trashed.text);
      assert.equal(trashed.json.trashed, true);
      assert.equal(trashed.json.explicitlyTrashed, true);
      assert.match(trashed.json.trashedTime, /^\d{4}-\d\d-\d\dT/);
      const child = await d.get(`/drive/v3/files/${inside.id}?fields=trashed,explicitlyTrashed,trashedTime`);
      assert.deepEqual(child.json, { trashed: true, explicitlyTrashed: false }, 'the contents go with the folder');

      const listed = async (kind) => (await listAll(d, kind)).flat().map((f) => f.name);
      assert.deepEqual(await listed('room'), []);
      assert.deepEqual(await listed('v2'), ['out.txt'], 'trashed = false leaves out what lies in the trash');
      const inTrash = await d.get(`/drive/v3/files?q=${encodeURIComponent('trashed = true')}&fields=files(name)`);
      assert.deepEqual(inTrash.json.files.map((f) => f.name).sort(), ['in.txt', '회사 일']);

      await d.patch(`/drive/v3/files/${room.id}?fields=id`, JSON.stringify({ trashed: false }));
      assert.deepEqual((await listed('v2')).sort(), ['in.txt', 'out.txt'], 'restoring the folder restores its contents');
      assert.equal((await d.patch(`/drive/v3/files/${alone.id}?fields=id`, JSON.stringify({ trashed: 'yes' }))).status, 400,
        'trashed is a boolean');
      assert.deepEqual((await listed('v2')).sort(), ['in.txt', 'out.txt']);
    });
  });

  it('refuses to trash or rename what the user does not own', async () => {
    await withFake({}, async (fake, g) => {
      const d = await signedIn(g, fake);
      const [foreign] = await g.seed({ name: 'g', size: 1, ownedByMe: false, shared: true });
      for (const body of [{ trashed: true }, { name: 'h' }]) {
        const r = await d.patch(`/drive/v3/files/${foreign.id}?fields=id`, JSON.stringify(body));
        assert.equal(r.status, 403);
        assert.equal(r.json.error.errors[0].reason, 'insufficientFilePermissions');
      }
      const item = await g.item(foreign.id);
      assert.equal(item.trashed, false);
      assert.equal(item.name, 'g');
    });
  });
});

describe('about', () => {
  it('answers the account and the quota, without a limit when unlimited', async () => {
    await withFake({}, async (fake, g) => {
      const d = await signedIn(g, fake);
      await g.seed([{ name: 'a', size: 100 }, { name: 'b', size: 20, trashed: true }, { name: 'c', size: 7, ownedByMe: false }]);
      const path = '/drive/v3/about?fields=user(emailAddress,permissionId),storageQuota(usage,limit)';
      const r = await d.get(path);
      assert.deepEqual(r.json, { user: { permissionId: '12345678901234567890', emailAddress: 'kite.tester@gmail.com' }, storageQuota: { usage: '120' } });
      await g.quota(1000, 5);
      assert.deepEqual((await d.get(path)).json.storageQuota, { limit: '1000', usage: '125' });
      const missing = await d.get('/drive/v3/about');
      assert.equal(missing.status, 400);
      assert.equal(missing.json.error.errors[0].reason, 'required');
    });
  });
});
