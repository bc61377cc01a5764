// The changes feed of the fake as Drive keeps it for an app with per-file access.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { drive, withFake } from './testkit.mjs';

const FIELDS = 'nextPageToken,newStartPageToken,changes(changeType,removed,fileId,file(id,name,trashed,parents))';

async function signedIn(g, fake) {
  const { access_token: token } = await g.grant();
  return drive(fake.origin, token);
}

async function start(d) {
  const r = await d.get('/drive/v3/changes/startPageToken');
  assert.equal(r.status, 200, r.text);
  assert.equal(r.json.kind, 'drive#startPageToken');
  return r.json.startPageToken;
}

// Every change after `token`, all pages; the pages' count and the next start.
async function changes(d, token, pageSize = 100) {
  const out = [];
  let pages = 0;
  for (;;) {
    const r = await d.get(`/drive/v3/changes?pageToken=${token}&pageSize=${pageSize}&includeRemoved=true&restrictToMyDrive=true&fields=${encodeURIComponent(FIELDS)}`);
    assert.equal(r.status, 200, r.text);
    pages++;
    out.push(...r.json.changes);
    if (r.json.newStartPageToken) return { changes: out, pages, next: r.json.newStartPageToken };
    assert.ok(r.json.nextPageToken);
    token = r.json.nextPageToken;
  }
}

describe('the changes feed', () => {
  it('names each create, update, move, trash, restore and delete once, with the state now', async () => {
    await withFake({}, async (fake, g) => {
      const d = await signedIn(g, fake);
      const [room, other] = await g.seed([
        { folder: true, name: 'room', appProperties: { kiteVault: 'room' } },
        { folder: true, name: 'other', appProperties: { kiteVault: 'room' } },
      ]);
      const token = await start(d);
      assert.deepEqual((await changes(d, token)).changes, []);

      const [a, b, c] = await g.seed([
        { name: 'a.txt', content: 'a', parents: [room.id] },
        { name: 'b.txt', content: 'b', parents: [room.id] },
        { name: 'c.txt', content: 'c' },
      ]);
      await g.seed({ name: 'unseen.txt', content: 'x', visible: false });
      await g.seed({ name: 'foreign.txt', content: 'x', ownedByMe: false, shared: true });
      let r = await d.patch(`/drive/v3/files/${a.id}?addParents=${other.id}&removeParents=${room.id}`);
      assert.equal(r.status, 200, r.text);
      r = await d.patch(`/drive/v3/files/${a.id}`, JSON.stringify({ name: 'a2.txt' }));
      assert.equal(r.status, 200, r.text);
      await g.deleteItem(c.id);
      const seen = await changes(d, token);
      assert.deepEqual(seen.changes.map((x) => [x.fileId, x.removed, x.file?.name, x.file?.parents]), [
        [b.id, false, 'b.txt', [room.id]],
        [a.id, false, 'a2.txt', [other.id]],
        [c.id, true, undefined, undefined],
      ]);
      assert.ok(seen.changes.every((x) => x.changeType === 'file'));

      // Trashing a folder changes what lies in it; so does restoring it.
      r = await d.patch(`/drive/v3/files/${room.id}`, JSON.stringify({ trashed: true }));
      assert.equal(r.status, 200, r.text);
      const trashed = await changes(d, seen.next);
      assert.deepEqual(trashed.changes.map((x) => [x.fileId, x.file.trashed]), [[room.id, true], [b.id, true]]);
      r = await d.patch(`/drive/v3/files/${room.id}`, JSON.stringify({ trashed: false }));
      const restored = await changes(d, trashed.next);
      assert.deepEqual(restored.changes.map((x) => [x.fileId, x.file.trashed]), [[room.id, false], [b.id, false]]);
      assert.deepEqual((await changes(d, restored.next)).changes, []);
    });
  });

  it('pages, refuses bad and expired tokens, and can miss changes on request', async () => {
    await withFake({}, async (fake, g) => {
      const d = await signedIn(g, fake);
      const token = await start(d);
      await g.seed(Array.from({ length: 25 }, (_, i) => ({ name: `f${i}.txt`, content: 'x' })));
      const paged = await changes(d, token, 10);
      assert.equal(paged.changes.length, 25);
      assert.equal(paged.pages, 3);

      for (const bad of ['', 'abc', '-1', String(Number(paged.next) + 1)]) {
        const r = await d.get(`/drive/v3/changes?pageToken=${bad}`);
        assert.equal(r.status, 400, bad);
        assert.equal(r.json.error.errors[0].location, 'pageToken', bad);
      }
      const none = await d.get('/drive/v3/changes');
      assert.equal(none.status, 400);
      assert.equal(none.json.error.errors[0].reason, 'required');
      assert.equal((await d.get(`/drive/v3/changes?pageToken=${token}&pageSize=1001`)).status, 400);
      assert.equal((await d.get(`/drive/v3/changes?pageToken=${token}&fields=changes(nope)`)).status, 400);

      await g.changesFeed({ drop: 1 });
      await g.seed([{ name: 'missed.txt', content: 'x' }, { name: 'seen.txt', content: 'x' }]);
      assert.deepEqual((await changes(d, paged.next)).changes.map((x) => x.file.name), ['seen.txt']);

      await g.changesFeed({ expire: true });
      assert.equal((await d.get(`/drive/v3/changes?pageToken=${paged.next}`)).status, 400);
      const now = await start(d);
      assert.equal((await d.get(`/drive/v3/changes?pageToken=${now}`)).status, 200);
    });
  });
});
