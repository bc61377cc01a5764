// Web addresses in memos: drawn as links built from DOM nodes, opened in a new
// tab in a browser and in the web browser through the service on the
// desktop; any other scheme, markup or bidi trick stays text.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { startWorld, Drive, otherPC, waitFor } from './world.mjs';

let world;
let target;
const hostile = [
  'javascript:alert(1)',
  '<a href="javascript:window.owned=1">누르기</a>',
  'data:text/html,<b>x</b> file:///etc/passwd vbscript:x',
  '\u202ehttps://example.com/\u202egnp.exe',
  '<img src=x onerror="window.owned=2">',
].join('\n');

before(async () => {
  world = await startWorld();
  target = `${world.fake.origin}/memo-link?from=kitepost`;
  const drive = new Drive(world.g);
  await drive.parcels([
    { note: `자료는 여기: ${target}, 확인해 주세요.`, from: otherPC, at: Date.now() - 60000 },
    { note: hostile, from: otherPC, at: Date.now() - 50000 },
  ]);
});
after(async () => { await world?.stop(); });

async function inbox(page) {
  await page.waitForFunction(() => state.seen !== null);
  await page.locator('.inboxCard').click();
  await page.locator('#feed .memoText').first().waitFor();
}

test('a memo\'s http address is a link that opens in a new tab without access back', async () => {
  const page = await world.page();
  await inbox(page);
  const memo = page.locator('#feed .memoText', { hasText: '자료는 여기' });
  assert.equal(await memo.textContent(), `자료는 여기: ${target}, 확인해 주세요.`);
  const link = memo.locator('a.memoLink');
  assert.equal(await link.count(), 1);
  assert.equal(await link.textContent(), target, 'the comma is not part of it');
  assert.equal(await link.getAttribute('href'), target);
  assert.equal(await link.getAttribute('target'), '_blank');
  assert.equal(await link.getAttribute('rel'), 'noopener noreferrer');
  const [tab] = await Promise.all([page.context().waitForEvent('page'), link.click()]);
  await tab.waitForLoadState();
  assert.equal(tab.url(), target);
  assert.equal(await tab.evaluate(() => window.opener), null);
  await tab.close();
});

test('hostile memos stay text: no other scheme is linked and nothing runs', async () => {
  const page = await world.page();
  await inbox(page);
  const memo = page.locator('#feed .memoText', { hasText: 'javascript:alert(1)' });
  // The service shows the direction overrides as U+FFFD.
  assert.equal(await memo.textContent(), hostile.replaceAll('\u202e', '\ufffd'));
  const hrefs = await memo.locator('a').evaluateAll((links) => links.map((a) => [a.textContent, a.href]));
  assert.deepEqual(hrefs, [['https://example.com/', 'https://example.com/']], 'only the http address, cut where the bidi mark was');
  assert.equal(await memo.locator('a').evaluate((a) => getComputedStyle(a).unicodeBidi), 'isolate');
  assert.equal(await page.locator('#feed img, #feed b, #feed script').count(), 0);
  for (const href of await page.locator('#feed a').evaluateAll((links) => links.map((a) => a.protocol))) {
    assert.ok(href === 'http:' || href === 'https:', href);
  }
  await page.waitForTimeout(200);
  assert.equal(await page.evaluate(() => window.owned), undefined);
  assert.deepEqual(page.errors, []);
});

test('on the desktop a link opens in the web browser through the service, by click or Enter', async () => {
  // The desktop's main window lists rooms only: links live in chat windows.
  const chat = await world.page({
    onPage: (p) => p.addInitScript(() => {
      window.driveDesktop = () => Promise.resolve(false);
      window.chatID = '';
      window.chatTitle = 'Inbox';
    }),
  });
  const link = chat.locator('#feed a.memoLink', { hasText: target });
  await link.waitFor();
  const log = join(world.logDir, 'PC_A.browser.jsonl');
  const opened = async () => (await readFile(log, 'utf8')).trim().split('\n').map((l) => JSON.parse(l))
    .filter((line) => line.path === '/memo-link');
  let tabs = 0;
  chat.context().on('page', () => { tabs++; });
  await link.click();
  await waitFor(async () => (await opened()).length === 1, 'the web browser opening the address');
  const [first] = await opened();
  assert.equal(first.origin, world.fake.origin);
  await link.focus();
  await chat.keyboard.press('Enter');
  await waitFor(async () => (await opened()).length === 2, 'the second opening');
  assert.equal(tabs, 0, 'no tab of the web view itself');
  assert.deepEqual(chat.errors, []);
});
