// Deleting parcels, renaming and deleting rooms, and opening saved files,
// through the real binary against the fake Google: what Drive is asked, what
// the page gets back, and the guard rules these operations share.
import { test, describe, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { chmod, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { startFake } from '../fakegoogle/server.mjs';
import { connect } from '../fakegoogle/control.mjs';
import { startKitepost, signIn, waitFor, windows } from '../support/kitepost.mjs';

const NOT_OURS = '개인 kitepost 파일이나 방을 찾을 수 없습니다. 새로고침하세요.';
const sha256 = (b) => createHash('sha256').update(b).digest('hex');

let fake, g, app, stubs, opened;

const ok = async (name, opts) => {
  const res = await app.api(name, opts);
  assert.equal(res.status, 200, `${name}: ${res.status} ${res.text}`);
  return res.json;
};
const refused = async (name, opts) => {
  const res = await app.api(name, opts);
  assert.equal(res.status, 400, `${name} should fail: ${res.text}`);
  return res.text.slice(0, -1);
};

const appFolder = () => g.seedOne({ name: 'kitepost', folder: true, appProperties: { kiteVault: 'root' } });
const room = (name, parent, extra = {}) => g.seedOne({ name, folder: true, parents: [parent], appProperties: { kiteVault: 'room' }, ...extra });
const parcel = (name, parent, content = name, extra = {}) => g.seedOne({
  name, parents: [parent], content,
  appProperties: { kiteVault: 'v2', device: 'PC B', sender: 'other', digest: sha256(content) }, ...extra,
});
const names = (list) => list.map((x) => x.Name);

before(async () => {
  // xdg-open, as the desktop would run it, writes down what it was asked to open.
  stubs = await mkdtemp(join(tmpdir(), 'kitepost-open-'));
  opened = join(stubs, 'opened.jsonl');
  await writeFile(join(stubs, 'xdg-open'),
    `#!/usr/bin/env node\nrequire('fs').appendFileSync(${JSON.stringify(opened)}, JSON.stringify(process.argv.slice(2)) + '\\n');\n`);
  await chmod(join(stubs, 'xdg-open'), 0o755);
  fake = await startFake();
  g = connect(fake.origin);
  app = await startKitepost({ google: fake.origin, env: { PATH: `${stubs}:${process.env.PATH}` } });
  await signIn(app);
});
after(async () => {
  await app?.remove();
  await fake?.close();
  if (stubs) await rm(stubs, { recursive: true, force: true });
});
beforeEach(async () => { await g.reset({ keepAuth: true }); });

describe('trash', () => {
  test('a parcel goes to the Drive trash and leaves every listing', async () => {
    const root = await appFolder();
    const p = await parcel('a.txt', root.id);
    const other = await parcel('b.txt', root.id);
    await g.clearLog();
    assert.equal(await ok('trash', { body: { ID: p.id } }), 'ok');
    const [patch] = (await g.log({ method: 'PATCH' }));
    assert.equal(patch.path, `/drive/v3/files/${p.id}`);
    assert.equal(patch.rawQuery, 'fields=id%2Ctrashed');
    assert.equal(patch.headers['content-type'], 'application/json');
    assert.equal((await g.item(p.id)).trashed, true);
    assert.deepEqual(names(await ok('list')), ['b.txt']);
    assert.deepEqual(names((await ok('history')).Rows), ['b.txt']);
    assert.equal(await refused('trash', { body: { ID: p.id } }), NOT_OURS, 'a second delete finds nothing');
    assert.equal((await g.item(other.id)).trashed, false);
  });

  test('only the app\'s own parcels, by the check moves use', async () => {
    const root = await appFolder();
    const r = await room('방', root.id);
    const cases = [
      ['a shared parcel', (await parcel('s.txt', root.id, 's', { shared: true })).id],
      ['another owner\'s parcel', (await parcel('f.txt', root.id, 'f', { ownedByMe: false })).id],
      ['a room', r.id],
      ['the app folder', root.id],
      ['a file without the property', (await g.seedOne({ name: 'x.txt', parents: [root.id], content: 'x' })).id],
      ['a broken ID', '../x'],
    ];
    for (const [what, id] of cases) assert.equal(await refused('trash', { body: { ID: id } }), NOT_OURS, what);
    assert.equal((await g.log({ method: 'PATCH' })).length, 0, 'nothing was changed');
  });
});

describe('rename', () => {
  test('a room takes its new trimmed name; the Inbox and taken names are refused', async () => {
    const root = await appFolder();
    const r = await room('업무', root.id);
    await room('사진', root.id);
    assert.deepEqual(await ok('rename', { body: { ID: r.id, Name: '  회사 일 ' } }), { ID: r.id, Name: '회사 일' });
    assert.equal((await g.item(r.id)).name, '회사 일');
    assert.deepEqual(names(await ok('rooms')), ['Inbox', '회사 일', '사진']);
    const [patch] = await g.log({ method: 'PATCH' });
    assert.equal(patch.rawQuery, 'fields=id%2Cname');

    const cases = [
      [{ ID: '', Name: '새 이름' }, 'Inbox는 이름을 바꿀 수 없습니다.'],
      [{ ID: r.id, Name: '사진' }, '이미 있는 채팅방입니다.'],
      [{ ID: r.id, Name: 'INBOX' }, '이미 있는 채팅방입니다.'],
      [{ ID: r.id, Name: ' ' }, '채팅방 이름을 1~40자로 입력하세요.'],
      [{ ID: r.id, Name: '가'.repeat(41) }, '채팅방 이름을 1~40자로 입력하세요.'],
      [{ ID: root.id, Name: '새 이름' }, NOT_OURS],
      [{ ID: r.id, Name: 7 }, 'JSON 형식이 올바르지 않습니다.'],
    ];
    for (const [body, text] of cases) assert.equal(await refused('rename', { body }), text, JSON.stringify(body));
    assert.equal((await g.item(r.id)).name, '회사 일');
  });
});

describe('deleteRoom', () => {
  test('keeping the parcels moves them to the Inbox, then the room goes to the trash', async () => {
    const root = await appFolder();
    const r = await room('옮길 방', root.id);
    const a = await parcel('a.txt', r.id);
    const b = await parcel('b.txt', r.id);
    assert.equal(await ok('deleteRoom', { body: { ID: r.id, Keep: true } }), 'ok');
    assert.equal((await g.item(r.id)).trashed, true);
    for (const p of [a, b]) assert.deepEqual((await g.item(p.id)).parents, [root.id]);
    assert.deepEqual(names(await ok('rooms')), ['Inbox']);
    const list = await ok('list');
    assert.deepEqual(names(list).sort(), ['a.txt', 'b.txt']);
    assert.ok(list.every((p) => p.Room === root.id), 'the parcels are in the Inbox');
  });

  test('without keeping, the parcels go to the trash with the room', async () => {
    const root = await appFolder();
    const r = await room('지울 방', root.id);
    await parcel('a.txt', r.id);
    await parcel('elsewhere.txt', root.id);
    assert.equal(await ok('deleteRoom', { body: { id: r.id, keep: false } }), 'ok');
    assert.deepEqual(names(await ok('rooms')), ['Inbox']);
    assert.deepEqual(names(await ok('list')), ['elsewhere.txt']);
    assert.equal((await g.log({ method: 'PATCH' })).length, 1, 'one change: the room');
  });

  test('the Inbox cannot be deleted, nor a room holding what the app may not move', async () => {
    const root = await appFolder();
    const r = await room('공유', root.id);
    await parcel('mine.txt', r.id);
    await parcel('shared.txt', r.id, 'x', { shared: true });
    assert.equal(await refused('deleteRoom', { body: { ID: '', Keep: true } }), 'Inbox는 삭제할 수 없습니다.');
    assert.equal(await refused('deleteRoom', { body: { ID: root.id } }), NOT_OURS);
    assert.equal(await refused('deleteRoom', { body: { ID: r.id, Keep: true } }),
      'Inbox로 옮길 수 없는 항목이 있어 방을 삭제하지 않았습니다.');
    assert.equal(await refused('deleteRoom', { body: { ID: r.id, Keep: 'yes' } }), 'JSON 형식이 올바르지 않습니다.');
    assert.equal((await g.log({ method: 'PATCH' })).length, 0, 'nothing moved, nothing trashed');
    assert.deepEqual(names(await ok('rooms')), ['Inbox', '공유']);
  });
});

describe('admission', () => {
  test('the new changes are refused while a save runs, and need a sign-in', async () => {
    const root = await appFolder();
    const r = await room('방', root.id);
    const p = await parcel('slow.bin', root.id, 'x'.repeat(4 * 1024 * 1024));
    await g.fault({ method: 'GET', path: `/drive/v3/files/${p.id}`, query: { alt: 'media' }, throttleBytesPerSec: 1024 * 1024 });
    const saving = app.api('save', { query: { id: p.id, download: 'busy' } });
    await waitFor(async () => (await app.api('progress', { query: { download: 'busy' } })).json > 0, 'the save to run');
    for (const [name, body] of [['trash', { ID: p.id }], ['rename', { ID: r.id, Name: '다른 이름' }], ['deleteRoom', { ID: r.id }]]) {
      const res = await app.api(name, { body });
      assert.equal(res.status, 409, name);
      assert.equal(res.text, '전송 중입니다.\n');
    }
    assert.equal((await saving).status, 200);

    assert.equal((await app.api('logout')).status, 200);
    try {
      for (const name of ['trash', 'rename', 'deleteRoom']) {
        const res = await app.api(name, { body: { ID: r.id } });
        assert.equal(res.status, 401, name);
        assert.equal(res.text, 'Google 로그인이 필요합니다.\n');
      }
    } finally {
      await signIn(app);
    }
  });
});

describe('open and reveal', () => {
  test('open only what this run saved: the file, or its folder, as the one argument', {
    skip: windows && 'Windows opens files through the shell and folders with its own explorer.exe, which no test stands in for',
  }, async () => {
    const root = await appFolder();
    const p = await parcel('보고서.txt', root.id, '내용');
    const saved = await ok('save', { query: { id: p.id, download: 'd1' } });
    assert.equal(saved, join(app.downloads, '보고서.txt'));
    await rm(opened, { force: true });
    assert.equal(await ok('open', { query: { id: p.id } }), 'ok');
    assert.equal(await ok('reveal', { query: { id: p.id } }), 'ok');
    const lines = await waitFor(async () => {
      const text = await readFile(opened, 'utf8').catch(() => '');
      const got = text.trim().split('\n').filter(Boolean);
      return got.length === 2 && got;
    }, 'xdg-open twice');
    assert.deepEqual(lines.map((l) => JSON.parse(l)).sort(), [[saved], [dirname(saved)]].sort());

    const missing = '저장한 파일을 찾을 수 없습니다. 옮겼거나 지웠다면 다시 다운로드하세요.';
    const other = await parcel('never.txt', root.id);
    assert.equal(await refused('open', { query: { id: other.id } }), missing, 'a parcel never saved');
    assert.equal(await refused('open', { query: { id: '../../etc/passwd' } }), missing, 'never a path');
    await rm(saved);
    assert.equal(await refused('open', { query: { id: p.id } }), missing, 'a saved file that was removed');
    assert.equal(await refused('reveal', { query: { id: p.id } }), missing);
  });
});
