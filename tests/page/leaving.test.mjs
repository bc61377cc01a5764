// Leaving mid-transfer: the browser setting asks before a reload or close
// while a transfer runs, and a page that comes back after losing one says so
// once ("전송이 중단되었습니다 · 다시 보내기") and can send it again.
import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { readdir } from 'node:fs/promises';
import { startWorld, Drive, otherPC, dropFiles, patternBytes, waitFor } from './world.mjs';

let world;

before(async () => {
  world = await startWorld();
  const drive = new Drive(world.g);
  await drive.parcels([{ name: '느린 받기.bin', bytes: 4 * 1024 * 1024, from: otherPC, at: Date.now() - 60000 }]);
});
after(async () => { await world?.stop(); });
beforeEach(async () => { await world.g.clearFaults(); });

const UPLOAD = '/upload/drive/v3/files';
const slowUploads = () => world.g.fault({ method: 'PUT', path: UPLOAD, throttleBytesPerSec: 64 * 1024, always: true });
const parcelsNamed = async (name) => (await world.g.items()).filter((i) => i.name === name && i.appProperties?.kiteVault === 'v2');

async function inbox(page) {
  await page.waitForFunction(() => state.online && state.seen !== null);
  await page.locator('.inboxCard').click();
  await page.waitForFunction(() => !state.listing);
}

test('closing the page while a send runs asks first, and only then', async () => {
  const page = await world.page();
  await inbox(page);
  // The browser asks only on a page the user has touched.
  await page.locator('#memo').click();
  const asked = [];
  page.on('dialog', (d) => {
    asked.push(d.type());
    d.dismiss();
  });
  await page.close({ runBeforeUnload: true });
  await new Promise((r) => setTimeout(r, 300));
  assert.equal(page.isClosed(), true, 'nothing runs: it closes without asking');
  assert.deepEqual(asked, []);

  const busy = await world.page();
  await inbox(busy);
  await busy.locator('#memo').click();
  await slowUploads();
  await dropFiles(busy, [{ name: '떠나기 전.bin', size: 600 * 1024 }]);
  await busy.waitForFunction(() => state.sending);
  const dialogs = [];
  busy.on('dialog', (d) => {
    dialogs.push(d.type());
    d.dismiss(); // stay
  });
  await busy.close({ runBeforeUnload: true });
  await waitFor(() => dialogs.length > 0, 'the question');
  assert.deepEqual(dialogs, ['beforeunload']);
  assert.equal(busy.isClosed(), false, 'the user chose to stay');
  assert.equal(await busy.evaluate(() => state.sending), true, 'and the send goes on');
  await world.g.clearFaults();
  await waitFor(async () => (await parcelsNamed('떠나기 전.bin')).length === 1, 'the send', 30000);
});

test('a page that lost its sends says so once after a reload and sends them again', async () => {
  const page = await world.page();
  page.on('dialog', (d) => d.accept());
  await inbox(page);
  await slowUploads();
  await dropFiles(page, [{ name: '끊긴 파일.bin', size: 400 * 1024 }]);
  await page.waitForFunction(() => state.outbox.some((o) => o.phase === 'upload' || o.phase === 'verify'));
  await page.locator('#memo').fill('끊긴 메모');
  await page.locator('#memo').press('Enter');
  await page.waitForFunction(() => state.outbox.length === 2);
  await new Promise((r) => setTimeout(r, 1200)); // the journal is written every second

  await page.reload();
  await world.g.clearFaults();
  const line = page.locator('#note');
  await line.filter({ hasText: '전송이 중단되었습니다' }).waitFor({ timeout: 15000 });
  assert.equal(await line.textContent(), '전송이 중단되었습니다 · 다시 보내기');
  assert.equal((await parcelsNamed('끊긴 파일.bin')).length, 0, 'the service dropped the send with its page');

  const chooser = page.waitForEvent('filechooser');
  await line.locator('button', { hasText: '다시 보내기' }).click();
  await (await chooser).setFiles({ name: '끊긴 파일.bin', mimeType: 'application/octet-stream', buffer: patternBytes(400 * 1024) });
  await waitFor(async () => (await parcelsNamed('끊긴 파일.bin')).length === 1, 'the file sent again', 30000);
  await waitFor(async () => (await world.g.items()).some((i) => i.description === '끊긴 메모'), 'the memo sent again', 30000);
  await page.waitForFunction(() => !state.sending);

  // Once: the next start of the page has nothing to tell.
  await page.reload();
  await page.waitForFunction(() => state.online);
  await new Promise((r) => setTimeout(r, 500));
  assert.ok(!(await line.textContent()).includes('중단'));
});

test('a page that lost its download offers to fetch it again', async () => {
  const page = await world.page();
  page.on('dialog', (d) => d.accept());
  await inbox(page);
  await world.g.fault({ method: 'GET', path: '/drive/v3/files/*', query: { alt: 'media' }, throttleBytesPerSec: 256 * 1024, count: 1 });
  await page.locator('article', { hasText: '느린 받기.bin' }).locator('.download').click();
  await page.locator('.download.saving').waitFor();
  await new Promise((r) => setTimeout(r, 1200));
  await page.reload();
  const line = page.locator('#note');
  await line.filter({ hasText: '다운로드가 중단되었습니다' }).waitFor({ timeout: 15000 });
  assert.equal(await line.textContent(), '다운로드가 중단되었습니다 · 다시 받기');
  assert.ok(!(await readdir(world.app.downloads).catch(() => [])).includes('느린 받기.bin'));
  await line.locator('button', { hasText: '다시 받기' }).click();
  await waitFor(async () => (await readdir(world.app.downloads).catch(() => [])).includes('느린 받기.bin'), 'the download', 30000);
});
