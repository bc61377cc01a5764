// After a save (the "저장됨" mark, "열기" and "폴더에서 보기" through the
// desktop's opener), downloads waiting in line behind the running one, the
// shelf's "모두 저장", long received names and system failures in Korean.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { chmod, mkdtemp, readdir, readFile, rm, symlink, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { basename, dirname, join } from 'node:path';
import { startWorld, Drive, otherPC, waitFor } from './world.mjs';

let world;
let stubs;
let opened;
let rooms;

before(async () => {
  // xdg-open writes down what it was asked to open, as the desktop would open it.
  stubs = await mkdtemp(join(tmpdir(), 'kitepost-open-'));
  opened = join(stubs, 'opened.jsonl');
  await writeFile(join(stubs, 'xdg-open'),
    `#!/usr/bin/env node\nrequire('fs').appendFileSync(${JSON.stringify(opened)}, JSON.stringify(process.argv.slice(2)) + '\\n');\n`);
  await chmod(join(stubs, 'xdg-open'), 0o755);
  world = await startWorld({ env: { PATH: `${stubs}:${process.env.PATH}` } });
  const drive = new Drive(world.g);
  rooms = { line: await drive.room('줄 서기'), shelf: await drive.room('선반') };
  const at = Date.now() - 3600000;
  await drive.parcels([
    { name: '받을 보고서.txt', content: '보고서 내용', from: otherPC, at },
    { note: '메모에는 열기가 없다', from: otherPC, at: at + 1000 },
    { name: '가'.repeat(100) + '.pdf', content: '긴 이름의 내용', from: otherPC, at: at + 2000 },
    { name: '큰 파일.bin', bytes: 3 * 1024 * 1024, room: rooms.line.ID, from: otherPC, at: at + 3000 },
    { name: '둘째.txt', content: '둘', room: rooms.line.ID, from: otherPC, at: at + 4000 },
    { name: '셋째.txt', content: '셋', room: rooms.line.ID, from: otherPC, at: at + 5000 },
    { name: '넷째.txt', content: '넷', room: rooms.line.ID, from: otherPC, at: at + 6000 },
    { name: '사과.txt', content: '사과', room: rooms.shelf.ID, from: otherPC, at: at + 7000 },
    { name: '배.txt', content: '배', room: rooms.shelf.ID, from: otherPC, at: at + 8000 },
    { name: '포도.txt', content: '포도', room: rooms.shelf.ID, from: otherPC, at: at + 9000 },
    { name: '망가진.txt', content: '망가진', room: rooms.shelf.ID, from: otherPC, at: at + 10000 },
  ]);
  const broken = (await world.g.items()).find((i) => i.name === '망가진.txt');
  await world.g.patchItem(broken.id, { appProperties: { ...broken.appProperties, digest: 'a'.repeat(63) } });
});
after(async () => {
  await world?.stop();
  if (stubs) await rm(stubs, { recursive: true, force: true });
});

async function enter(page, id) {
  await page.waitForFunction(() => state.seen !== null);
  await page.locator(`.roomRow[data-room="${id}"]`).click();
  await page.waitForFunction(() => !state.listing);
}

const message = (page) => page.locator('#note .noteText');
async function savedMessage(page) {
  await waitFor(async () => (await message(page).textContent().catch(() => '')).startsWith('저장 완료 · '), 'the save', 30000);
  return (await message(page).textContent()).slice('저장 완료 · '.length);
}
async function openedNow() {
  const text = await readFile(opened, 'utf8').catch(() => '');
  return text.split('\n').filter(Boolean).map((l) => JSON.parse(l));
}

test('a saved file shows 저장됨 and opens, or shows its folder, through the desktop', async () => {
  const page = await world.page();
  await enter(page, '');
  const article = page.locator('article', { hasText: '받을 보고서.txt' });
  assert.equal(await article.locator('.savedMark').count(), 0);
  await article.locator('.download').click();
  const path = await savedMessage(page);
  assert.equal(await article.locator('.savedMark').textContent(), '저장됨');

  await article.locator('.more').click();
  const visible = (await page.locator('#itemActions button:visible').allTextContents()).map((t) => t.trim());
  assert.deepEqual(visible, ['파일명 복사', '방 이동', '열기', '폴더에서 보기', '삭제']);
  await page.locator('#openItem').click();
  await waitFor(async () => (await openedNow()).length === 1, 'xdg-open of the file');
  await article.locator('.more').click();
  await page.locator('#revealItem').click();
  await waitFor(async () => (await openedNow()).length === 2, 'xdg-open of the folder');
  assert.deepEqual(await openedNow(), [[path], [dirname(path)]]);

  const memo = page.locator('article', { hasText: '메모에는 열기가 없다' });
  await memo.locator('.more').click();
  assert.equal(await page.locator('#openItem').isVisible(), false);
  await page.keyboard.press('Escape');

  // A reload keeps the mark; a file removed meanwhile loses it, with the service's text.
  await page.reload();
  await enter(page, '');
  assert.equal(await article.locator('.savedMark').count(), 1);
  await rm(path);
  await article.locator('.more').click();
  await page.locator('#openItem').click();
  await message(page).filter({ hasText: '저장한 파일을 찾을 수 없습니다. 옮겼거나 지웠다면 다시 다운로드하세요.' }).waitFor();
  assert.equal(await article.locator('.savedMark').count(), 0);
  assert.equal((await openedNow()).length, 2, 'nothing more was opened');
  assert.deepEqual(page.errors, []);
});

test('downloads asked for while one runs wait in line, leave it one by one, and run in order', async () => {
  const page = await world.page();
  await enter(page, rooms.line.ID);
  await world.g.fault({ method: 'GET', path: '/drive/v3/files/*', query: { alt: 'media' }, throttleBytesPerSec: 512 * 1024, count: 1 });
  await world.g.clearLog();
  const button = (name) => page.locator('article', { hasText: name }).locator('.download');
  await button('큰 파일.bin').click();
  await page.locator('.download.saving').waitFor();
  for (const name of ['둘째.txt', '셋째.txt', '넷째.txt']) {
    assert.equal(await button(name).isEnabled(), true, `${name} can be asked for while a download runs`);
    await button(name).click();
    assert.equal(await button(name).textContent(), '대기 중 · 취소');
  }
  await button('셋째.txt').click();
  assert.equal(await button('셋째.txt').getAttribute('title'), '다운로드', 'taken out of the line');
  // Cancelling the running download lets the next one in line start.
  await page.locator('.download.saving').click();
  await waitFor(async () => (await readdir(world.app.downloads).catch(() => [])).includes('넷째.txt'), 'the line to finish', 30000);
  await page.waitForFunction(() => shelf.savingID === null && !state.busy);
  const saved = (await readdir(world.app.downloads)).filter((n) => ['큰 파일.bin', '둘째.txt', '셋째.txt', '넷째.txt'].includes(n));
  assert.deepEqual(saved.sort(), ['넷째.txt', '둘째.txt']);
  const items = await world.g.items();
  const nameOf = (path) => items.find((i) => path.endsWith(i.id))?.name;
  const fetched = (await world.g.log({ method: 'GET' })).filter((e) => e.query.alt === 'media').map((e) => nameOf(e.path));
  assert.deepEqual(fetched, ['큰 파일.bin', '둘째.txt', '넷째.txt'], 'one after another, in the order asked');
  const texts = await page.locator('#note').textContent();
  assert.ok(!texts.includes('전송 중입니다'), 'the service never saw two at once');
});

test('모두 저장 saves the files the shelf shows that are not saved yet', async () => {
  const page = await world.page();
  await enter(page, rooms.shelf.ID);
  await page.locator('article', { hasText: '사과.txt' }).locator('.download').click();
  await savedMessage(page);
  await page.locator('#openFiles').click();
  await page.locator('#files').waitFor();
  const saveAll = page.locator('#saveAll');
  await page.locator('#filesQuery').fill('배');
  assert.equal(await page.locator('#fileList .shelfRow').count(), 1);
  await saveAll.click();
  await waitFor(async () => (await readdir(world.app.downloads)).includes('배.txt'), '배.txt');
  await page.waitForFunction(() => shelf.savingID === null);
  await page.locator('#filesQuery').fill('');
  assert.equal(await page.locator('#fileList .savedMark').count(), 2, '사과 and 배 are marked in the shelf');
  assert.equal(await saveAll.isEnabled(), true);
  await saveAll.click();
  await waitFor(async () => (await readdir(world.app.downloads)).includes('포도.txt'), '포도.txt');
  await page.waitForFunction(() => shelf.savingID === null && shelf.queue.length === 0);
  const names = (await readdir(world.app.downloads)).filter((n) => /^(사과|배|포도|망가진)/.test(n)).sort();
  assert.deepEqual(names, ['배.txt', '사과.txt', '포도.txt'], 'each once; the broken one not at all');
  assert.equal(await saveAll.isDisabled(), true, 'nothing is left to save');
});

test('a received name too long for the file system is shortened before its extension', async () => {
  const page = await world.page();
  await enter(page, '');
  const long = '가'.repeat(100) + '.pdf';
  const article = page.locator('article', { hasText: '가'.repeat(48) });
  await article.locator('.download').click();
  const first = await savedMessage(page);
  await page.waitForFunction(() => shelf.savingID === null);
  await article.locator('.download').click();
  await waitFor(async () => (await message(page).textContent()) !== '저장 완료 · ' + first
    && (await message(page).textContent()).startsWith('저장 완료'), 'the second save', 30000);
  const second = (await message(page).textContent()).slice('저장 완료 · '.length);
  for (const [path, suffix] of [[first, '.pdf'], [second, ' (1).pdf']]) {
    const name = basename(path);
    assert.ok(Buffer.byteLength(name) <= 255, `${Buffer.byteLength(name)} bytes`);
    assert.ok(name.endsWith(suffix), name);
    assert.ok(long.startsWith(name.slice(0, -suffix.length)), 'the start of the name is kept');
    assert.equal(await readFile(path, 'utf8'), '긴 이름의 내용');
  }
});

test('a system failure reads in Korean inside the message', async () => {
  await rm(world.app.downloads, { recursive: true, force: true });
  await symlink(world.app.downloads, world.app.downloads); // a link to itself: no folder can be made there
  try {
    const page = await world.page();
    await enter(page, '');
    await page.locator('article', { hasText: '받을 보고서.txt' }).locator('.download').click();
    const expected = `폴더를 만들 수 없습니다 (${world.app.downloads}): 심볼릭 링크가 너무 많이 이어집니다`;
    await message(page).filter({ hasText: expected }).waitFor();
    assert.equal(await message(page).textContent(), expected);
  } finally {
    await rm(world.app.downloads, { force: true });
  }
});
