// The wide layout of the browser setting: from 1100 pixels the room list and
// the conversation side by side, each pane with its header buttons over it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startWorld, Drive, otherPC } from './world.mjs';

let world;
let rooms;
before(async () => {
  world = await startWorld();
  const drive = new Drive(world.g);
  rooms = { work: await drive.room('회사 업무'), trip: await drive.room('여행 사진') };
  await drive.parcels([
    { note: '인박스 메모', from: otherPC, at: Date.now() - 60000 },
    { note: '업무 메모', room: rooms.work.ID, from: otherPC, at: Date.now() - 50000 },
    { name: '바다.jpg', room: rooms.trip.ID, from: otherPC, at: Date.now() - 40000 },
  ]);
});
after(async () => { await world?.stop(); });

const box = (page, selector) => page.locator(selector).evaluate((e) => {
  const r = e.getBoundingClientRect();
  return { left: r.left, right: r.right, top: r.top, bottom: r.bottom, width: r.width };
});
const focusedRoom = (page) => page.evaluate(() => document.activeElement.dataset.room);

test('from 1100 pixels the list and the conversation stand side by side', async () => {
  const page = await world.page({ viewport: { width: 1280, height: 800 } });
  await page.locator('#feed .memoText', { hasText: '인박스 메모' }).waitFor();
  assert.equal(await page.evaluate(() => document.body.classList.contains('wide')), true);
  assert.equal(await page.locator('#directory').isVisible(), true);
  assert.equal(await page.locator('#compose').isVisible(), true);
  assert.equal(await page.locator('#back').isVisible(), false);
  const list = await box(page, '#directory');
  const feed = await box(page, '#feed');
  assert.ok(list.right <= feed.left + 1, `list ${JSON.stringify(list)} feed ${JSON.stringify(feed)}`);
  assert.ok(list.width >= 320 && list.width <= 400, `list width ${list.width}`);
  // Header buttons over their own pane.
  assert.ok((await box(page, '#toolsButton')).right <= list.right);
  for (const id of ['#openFiles', '#find', '#title']) assert.ok((await box(page, id)).left >= list.right, id);
  assert.equal(await page.locator('#title').textContent(), 'Inbox');
  assert.equal(await page.locator('.brandName').isVisible(), true);
  assert.equal(await page.locator('.inboxCard').getAttribute('aria-current'), 'true');

  // Choosing a room keeps the list in view and marks the new one.
  await page.locator(`.roomRow[data-room="${rooms.work.ID}"]`).click();
  await page.locator('#feed .memoText', { hasText: '업무 메모' }).waitFor();
  assert.equal(await page.locator('#title').textContent(), '회사 업무');
  assert.equal(await page.locator('#directory').isVisible(), true);
  assert.equal(await page.locator(`.roomRow[data-room="${rooms.work.ID}"]`).getAttribute('aria-current'), 'true');
  assert.equal(await page.locator('.inboxCard').getAttribute('aria-current'), null);

  // The list has its own search; the conversation's opens beside it.
  await page.locator('#roomQuery').fill('여행');
  assert.equal(await page.locator('#directory .roomRow').count(), 1);
  assert.equal(await page.locator('#feed .memoText', { hasText: '업무 메모' }).count(), 1, 'the conversation keeps its rows');
  await page.keyboard.press('Enter');
  await page.locator('#feed .fileName', { hasText: '바다.jpg' }).waitFor();
  await page.locator('#roomQuery').fill('');
  await page.keyboard.press('Control+f');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'query');
  assert.equal(await page.locator('#query').getAttribute('aria-label'), '파일·메모·기기 검색');
  const search = await box(page, '#searchBar');
  assert.ok(search.left >= list.right && search.top < feed.top + 60, JSON.stringify(search));
  assert.equal(await page.locator('#directory .roomRow').count(), 3);
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('#searchBar').isVisible(), false);
  // Leaving the room goes to its row in the list, which stays where it is.
  await page.keyboard.press('Escape');
  assert.equal(await focusedRoom(page), rooms.trip.ID);
  assert.equal(await page.locator('#compose').isVisible(), true);
  await page.keyboard.press('ArrowUp');
  assert.equal(await focusedRoom(page), rooms.work.ID);
  assert.deepEqual(page.errors, []);
});

test('narrowing goes back to one column and widening keeps the room', async () => {
  const page = await world.page({ viewport: { width: 1099, height: 800 } });
  await page.locator('.inboxCard').waitFor();
  assert.equal(await page.evaluate(() => document.body.classList.contains('wide')), false);
  assert.equal(await page.locator('#compose').isVisible(), false, 'one column: the list alone');
  await page.locator(`.roomRow[data-room="${rooms.work.ID}"]`).click();
  await page.locator('#memo').fill('쓰던 글');
  await page.locator('#back').click();
  await page.setViewportSize({ width: 1100, height: 800 });
  await page.waitForFunction(() => document.body.classList.contains('wide'));
  assert.equal(await page.locator('#directory').isVisible(), true);
  assert.equal(await page.locator('#title').textContent(), 'Inbox');
  await page.locator(`.roomRow[data-room="${rooms.work.ID}"]`).click();
  assert.equal(await page.locator('#memo').inputValue(), '쓰던 글', 'the draft comes back');
  await page.setViewportSize({ width: 800, height: 800 });
  await page.waitForFunction(() => !document.body.classList.contains('wide'));
  assert.equal(await page.locator('#title').textContent(), '회사 업무');
  assert.equal(await page.locator('#directory').isVisible(), false);
  assert.equal(await page.locator('#back').isVisible(), true);
  await page.locator('#back').click();
  assert.equal(await page.locator('#directory').isVisible(), true);
  assert.equal(await page.locator('#compose').isVisible(), false);
  assert.deepEqual(page.errors, []);
});

test('desktop windows keep their one pane however wide', async () => {
  const page = await world.page({
    viewport: { width: 1400, height: 800 },
    onPage: (p) => p.addInitScript(() => { window.driveDesktop = () => Promise.resolve(false); }),
  });
  await page.locator('.inboxCard').waitFor();
  assert.equal(await page.evaluate(() => document.body.classList.contains('wide')), false);
  assert.equal(await page.locator('#compose').isVisible(), false);
});

test('signed out, a wide window shows the login card alone', async () => {
  await world.app.api('logout');
  const page = await world.page({ viewport: { width: 1280, height: 800 } });
  await page.locator('#access').waitFor();
  assert.equal(await page.locator('#title').textContent(), 'kitepost');
  for (const selector of ['#directory', '#roomSearchBar', '.brandName', '#compose']) {
    assert.equal(await page.locator(selector).isVisible(), false, selector);
  }
  const card = await box(page, '.accessCard');
  assert.ok(Math.abs((card.left + card.right) / 2 - 640) < 2, `centred: ${JSON.stringify(card)}`);
});
