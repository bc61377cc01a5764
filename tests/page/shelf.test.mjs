// The file shelf and downloads: paging by 50, kinds and search, downloads from
// the conversation and the shelf, cancelling, a corrupted parcel, and sends
// that wait for a download.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFile, readdir } from 'node:fs/promises';
import { join } from 'node:path';
import { startWorld, Drive, otherPC, dropFiles, waitFor } from './world.mjs';

let world;
let drive;
let rooms;
const kinds = ['pdf', 'png', 'zip', 'mp4', 'bin', 'hwp'];

before(async () => {
  world = await startWorld();
  drive = new Drive(world.g);
  rooms = { shelf: await drive.room('파일 보관') };
  const me = { device: world.app.device, sender: world.app.sender };
  const specs = [];
  const start = Date.now() - 200 * 60000;
  for (let i = 0; i < 120; i++) {
    specs.push({ name: `파일-${String(i).padStart(3, '0')}.${kinds[i % kinds.length]}`, room: rooms.shelf.ID, from: i % 2 ? otherPC : me, at: start + i * 60000 });
  }
  specs.push({ note: '메모는 선반에 없다', room: rooms.shelf.ID, from: otherPC, at: start + 121 * 60000 });
  specs.push({ name: '다운로드.txt', content: '받을 내용 그대로', from: otherPC, at: start });
  specs.push({ name: '큰받기.bin', content: 'x'.repeat(8 * 1024 * 1024), from: otherPC, at: start + 1000 });
  specs.push({ name: '망가진.txt', content: '원래 내용', from: otherPC, at: start + 2000 });
  await drive.parcels(specs);
});
after(async () => { await world?.stop(); });

async function openShelf(page, room) {
  await page.locator(`.roomRow[data-room="${room}"]`).click();
  await page.waitForFunction(() => state.seen && !state.listing);
  await page.locator('#openFiles').click();
  await page.locator('#files').waitFor();
}

test('the shelf lists 50 files at a time, newest first, and moves the focus to the new rows', async () => {
  const page = await world.page();
  await openShelf(page, rooms.shelf.ID);
  assert.equal(await page.locator('#filesTitle').textContent(), '파일 모아보기');
  assert.equal(await page.locator('#filesRoom').textContent(), '파일 보관 · 최신순');
  assert.equal(await page.locator('#filesTotal').textContent(), '120개');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'filesQuery');
  const rows = page.locator('#fileList .locate');
  assert.equal(await rows.count(), 50);
  assert.match(await rows.first().textContent(), /파일-119/);
  const more = page.locator('.moreFilesButton');
  assert.equal(await more.textContent(), '이전 파일 더 보기');
  await more.click();
  assert.equal(await rows.count(), 100);
  assert.equal(await page.evaluate(() => document.activeElement === document.querySelectorAll('#fileList .locate')[50]), true);
  await more.click();
  assert.equal(await rows.count(), 120);
  assert.equal(await page.evaluate(() => document.activeElement === document.querySelectorAll('#fileList .locate')[100]), true);
  assert.equal(await more.count(), 0);
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('#files').isVisible(), false);
  assert.equal(await page.locator('#feed').isVisible(), true, 'Escape goes no further than the shelf');
});

test('kinds and the search by device narrow the shelf', async () => {
  const page = await world.page();
  await openShelf(page, rooms.shelf.ID);
  const kindButtons = await page.locator('#fileTypes .kind').allTextContents();
  assert.deepEqual(kindButtons, ['전체', '문서', '이미지', '압축', '미디어', '기타']);
  await page.locator('#fileTypes .kind', { hasText: '문서' }).click();
  assert.equal(await page.locator('#fileTypes .kind', { hasText: '문서' }).getAttribute('aria-pressed'), 'true');
  assert.equal(await page.locator('#filesTotal').textContent(), '40개');
  await page.locator('#fileTypes .kind', { hasText: '전체' }).click();
  await page.locator('#filesQuery').fill('PC B');
  assert.equal(await page.locator('#filesTotal').textContent(), '60개');
  for (const meta of await page.locator('#fileList .shelfMeta').allTextContents()) assert.match(meta, / · PC B · /);
  await page.locator('#filesQuery').fill('없는 파일');
  assert.equal(await page.locator('.shelfEmpty p').textContent(), '조건에 맞는 파일이 없습니다.');
  await page.locator('.clearSearch').click();
  assert.equal(await page.locator('#filesTotal').textContent(), '120개');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'filesQuery');
});

test('a download from the conversation saves the same bytes and says where', async () => {
  const page = await world.page();
  await page.locator('.inboxCard').click();
  const row = page.locator('article', { hasText: '다운로드.txt' });
  await row.locator('.download').click();
  const message = page.locator('#note .noteText');
  await waitFor(async () => (await message.textContent().catch(() => '')).startsWith('저장 완료 · '), 'the saved message', 30000);
  const path = (await message.textContent()).slice('저장 완료 · '.length);
  assert.equal(path, join(world.app.downloads, '다운로드.txt'));
  assert.equal(await readFile(path, 'utf8'), '받을 내용 그대로');
  assert.equal(await page.locator('#footer').evaluate((f) => f.classList.contains('active')), false);
});

test('a download from the shelf shows the file, its progress, and can be cancelled', async () => {
  const page = await world.page();
  await page.locator('.inboxCard').click();
  await page.waitForFunction(() => state.seen && !state.listing);
  await page.locator('#openFiles').click();
  await world.g.fault({ method: 'GET', path: '/drive/v3/files/*', query: { alt: 'media' }, throttleBytesPerSec: 1024 * 1024, count: 1 });
  await page.locator('#fileList .shelfRow', { hasText: '큰받기.bin' }).locator('.shelfDownload').click();
  assert.equal(await page.locator('#files').isVisible(), false);
  const article = page.locator('article', { hasText: '큰받기.bin' });
  const button = article.locator('.download.saving');
  await button.waitFor();
  assert.match(await button.textContent(), /^\d+% · 취소$/);
  await waitFor(async () => Number.parseInt(await button.textContent(), 10) > 0, 'progress on the button', 15000);
  assert.match(await page.locator('#tip').textContent(), / \/ 8\.0 MB$/);
  assert.ok(await article.evaluate((a) => a.classList.contains('arrival')), 'the located file is marked');
  assert.ok(await article.evaluate((a) => document.activeElement === a), 'and focused');
  assert.equal(await page.locator('#send').getAttribute('aria-label'), '다운로드 취소');
  assert.equal(await page.locator('#footer').evaluate((f) => f.classList.contains('active')), true);
  assert.equal(await page.locator('#settings').isDisabled(), true);
  await page.locator('#send').click();
  await page.locator('#note').getByText('취소했습니다.').waitFor({ timeout: 15000 });
  assert.equal(await page.locator('#send').getAttribute('aria-label'), '파일 보내기');
  const saved = await readdir(world.app.downloads).catch(() => []);
  assert.ok(!saved.includes('큰받기.bin'), 'nothing is left behind');
});

test('a corrupted parcel is refused with the service text', async () => {
  const page = await world.page();
  const [broken] = (await world.g.items()).filter((i) => i.name === '망가진.txt');
  await world.g.fault({ method: 'GET', path: `/drive/v3/files/${broken.id}`, query: { alt: 'media' }, corruptAt: 1, always: true });
  await page.locator('.inboxCard').click();
  await page.locator('article', { hasText: '망가진.txt' }).locator('.download').click();
  const message = page.locator('#note .noteText');
  await waitFor(async () => {
    const text = await message.textContent().catch(() => '');
    return text && !text.startsWith('저장 완료');
  }, 'the refusal', 30000);
  assert.equal(await message.textContent(), '원본과 내용이 다릅니다. Drive 동기화 후 다시 시도하세요.');
  await world.g.clearFaults();
  const saved = await readdir(world.app.downloads).catch(() => []);
  assert.ok(!saved.includes('망가진.txt'));
});

test('files dropped during a download start after it', async () => {
  const page = await world.page();
  await page.locator('.inboxCard').click();
  await page.waitForFunction(() => state.seen && !state.listing);
  await world.g.fault({ method: 'GET', path: '/drive/v3/files/*', query: { alt: 'media' }, throttleBytesPerSec: 2 * 1024 * 1024, count: 1 });
  await page.locator('article', { hasText: '큰받기.bin' }).locator('.download').click();
  await dropFiles(page, [{ name: '뒤에.txt', text: 'after the download' }]);
  const item = page.locator('article', { hasText: '뒤에.txt' });
  assert.equal(await item.locator('.transfer').getAttribute('data-phase'), 'wait');
  await page.locator('#note .noteText', { hasText: '저장 완료 · ' }).waitFor({ timeout: 30000 });
  await waitFor(async () => (await world.g.items()).some((i) => i.name === '뒤에.txt'), 'the queued send', 30000);
});
