// The conversation: cold load over several history pages, the 96-row window,
// day separators and grouping, search and filter, the item menu, reading
// positions and drafts.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startWorld, Drive, otherPC } from './world.mjs';

let world;
let rooms;
const day1 = Date.UTC(2026, 11, 1, 1, 0, 0); // 10:00 in Seoul
const day2 = Date.UTC(2026, 11, 2, 1, 0, 0);

before(async () => {
  world = await startWorld();
  const drive = new Drive(world.g);
  const me = { device: world.app.device, sender: world.app.sender };
  rooms = { bulk: await drive.room('대량 보관'), day: await drive.room('하루 기록') };
  const specs = [];
  for (let i = 0; i < 200; i++) {
    specs.push({ note: `대량 메모 ${i}`, room: rooms.bulk.ID, from: i % 4 ? otherPC : me, at: day1 + i * 600000 });
  }
  specs.push(
    { note: '첫 메모', room: rooms.day.ID, from: otherPC, at: day1 },
    { note: '같은 묶음', room: rooms.day.ID, from: otherPC, at: day1 + 179999 },
    { note: '새 묶음', room: rooms.day.ID, from: otherPC, at: day1 + 179999 + 180000 },
    { note: '내 메모', room: rooms.day.ID, from: me, at: day1 + 400000 },
    { note: '다음 날 메모', room: rooms.day.ID, from: otherPC, at: day2 },
  );
  for (let i = 0; i < 40; i++) specs.push({ name: `inbox-${i}.zip`, from: otherPC, at: day1 - 86400000 + i * 1000 });
  specs.push({ note: Array.from({ length: 40 }, (_, i) => `긴 메모 ${i}번째 줄`).join('\n'), from: otherPC, at: day2 + 500 });
  specs.push({ name: 'a'.repeat(45) + '.pdf', from: otherPC, at: day2 + 1000 });
  specs.push({ name: 'README', from: otherPC, at: day2 + 2000 });
  specs.push({ name: '보고서 최종.PDF', from: otherPC, at: day2 + 3000 });
  await drive.parcels(specs);
});
after(async () => { await world?.stop(); });

async function enter(page, room) {
  await page.waitForFunction(() => state.seen !== null);
  await page.locator(`.roomRow[data-room="${room.ID}"]`).click();
  await page.locator('#feed article').first().waitFor();
}

test('the cold load follows every history page and shows the room list early', async () => {
  const history = [];
  const page = await world.page({
    onPage: (p) => p.on('request', (r) => { if (r.url().includes('/history')) history.push(new URL(r.url()).search); }),
  });
  await page.locator('.roomRow[data-room="' + rooms.bulk.ID + '"]').waitFor();
  await page.waitForFunction(() => state.seen !== null);
  assert.equal(history[0], '');
  assert.ok(history.length >= 3, `history pages read: ${history.length}`);
  assert.ok(history.slice(1).every((q) => q.startsWith('?page=')));
  assert.equal(await page.evaluate(() => state.rows.length), 249);
  assert.equal(await page.locator('#roomCount').textContent(), '3');
  const bulk = page.locator(`.roomRow[data-room="${rooms.bulk.ID}"]`);
  assert.equal(await bulk.locator('.preview').textContent(), '대량 메모 199');
  const inbox = page.locator('.inboxCard .preview');
  assert.equal(await inbox.textContent(), '보고서 최종.PDF');
  assert.equal(await page.locator('.inboxCard svg').count() >= 1, true);
  assert.deepEqual(page.errors, []);
});

test('a room of 200 parcels renders 96 and earlier batches on request', async () => {
  const page = await world.page();
  await enter(page, rooms.bulk);
  const ids = () => page.locator('#feed article').evaluateAll((a) => a.map((x) => x.textContent));
  assert.equal(await page.locator('#feed article').count(), 96);
  assert.match((await ids())[0], /대량 메모 104/);
  assert.match((await ids())[95], /대량 메모 199/);
  const earlier = page.locator('#feed .earlier');
  assert.equal(await earlier.textContent(), '이전 항목 96개 보기');
  // Scrolling to the top renders the batch above, and the former first row stays put.
  const anchor = await page.locator('#feed article').first().elementHandle();
  const before = await anchor.evaluate((a) => {
    document.getElementById('feed').scrollTop = 0;
    return a.getBoundingClientRect().top;
  });
  await page.waitForFunction(() => document.querySelectorAll('#feed article').length === 192);
  assert.equal(await earlier.textContent(), '이전 항목 8개 보기');
  assert.match(await anchor.textContent(), /대량 메모 104/);
  const after = await anchor.evaluate((a) => a.getBoundingClientRect().top);
  assert.ok(Math.abs(after - before) <= 1, `the former first row stays on screen: ${before} → ${after}`);
  // The button renders the rest. (A real click would first scroll it into
  // view, and reaching the top renders the rest by itself.)
  await earlier.dispatchEvent('click');
  assert.equal(await page.locator('#feed article').count(), 200);
  assert.equal(await earlier.count(), 0);
  // One separator per day, even across batches.
  const days = await page.locator('#feed .day').allTextContents();
  assert.deepEqual(days, [...new Set(days)]);
  assert.equal(await page.locator('#title').textContent(), '대량 보관');
});

test('day separators and device groups', async () => {
  const page = await world.page();
  await enter(page, rooms.day);
  const days = await page.locator('#feed .day').allTextContents();
  assert.deepEqual(days, ['2026년 12월 1일 화', '2026년 12월 2일 수']);
  const rows = await page.locator('#feed article').evaluateAll((list) => list.map((a) => ({
    text: a.querySelector('.memoText').textContent,
    grouped: a.classList.contains('grouped'),
    mine: a.classList.contains('mine'),
    who: a.querySelector('.who')?.textContent ?? a.getAttribute('aria-label'),
  })));
  assert.deepEqual(rows.map((r) => [r.text, r.grouped, r.mine]), [
    ['첫 메모', false, false], ['같은 묶음', true, false], ['새 묶음', false, false],
    ['내 메모', false, true], ['다음 날 메모', false, false]]);
  assert.equal(rows[1].who, 'PC B');
  assert.equal(rows[3].who, '나 · PC A');
  assert.match(await page.locator('#feed article').first().locator('time').textContent(), /^오전 10:00$/);
});

test('files show marks, long names fold and unready parcels cannot download', async () => {
  const page = await world.page();
  await enter(page, { ID: '' });
  const long = page.locator('article', { hasText: 'aaaa' }).locator('.fileName');
  assert.equal(await long.getAttribute('aria-expanded'), 'false');
  assert.match(await page.locator('article', { hasText: 'aaaa' }).locator('.fileSize').textContent(), /^PDF · /);
  await long.click();
  assert.equal(await long.getAttribute('aria-expanded'), 'true');
  await page.evaluate(() => paint(false));
  assert.equal(await page.locator('article', { hasText: 'aaaa' }).locator('.fileName').getAttribute('aria-expanded'), 'true');
  const readme = page.locator('article', { hasText: 'README' });
  assert.equal(await readme.locator('.fileMark').textContent(), 'FILE');
  const pdf = page.locator('article', { hasText: '보고서 최종.PDF' });
  assert.equal(await pdf.locator('.fileMark').getAttribute('data-kind'), '문서');
  assert.equal(await pdf.locator('.download').getAttribute('aria-label'), '보고서 최종.PDF 다운로드');
});

test('a long memo keeps its line breaks and scrolls within 290 pixels', async () => {
  const page = await world.page();
  await enter(page, { ID: '' });
  const memo = page.locator('.memoText', { hasText: '긴 메모 0번째 줄' });
  const box = await memo.evaluate((m) => ({ height: m.clientHeight, full: m.scrollHeight, overflow: getComputedStyle(m).overflowY, text: m.textContent }));
  assert.ok(box.height <= 290, `height ${box.height}`);
  assert.ok(box.full > box.height);
  assert.equal(box.overflow, 'auto');
  assert.equal(box.text.split('\n').length, 40);
});

test('search and the received-only filter', async () => {
  const page = await world.page();
  await enter(page, rooms.day);
  assert.equal(await page.locator('#searchBar').isVisible(), false);
  await page.keyboard.press('Control+f');
  assert.equal(await page.locator('#searchBar').isVisible(), true);
  assert.equal(await page.locator('#find').getAttribute('aria-expanded'), 'true');
  assert.equal(await page.locator('#query').getAttribute('placeholder'), '파일·메모·기기 검색');
  await page.locator('#query').fill('묶음');
  assert.deepEqual(await page.locator('#feed .memoText').allTextContents(), ['같은 묶음', '새 묶음']);
  await page.locator('#query').fill('pc a');
  assert.deepEqual(await page.locator('#feed .memoText').allTextContents(), ['내 메모']);
  await page.locator('#filter').click();
  assert.equal(await page.locator('#filter').getAttribute('aria-pressed'), 'true');
  assert.equal(await page.locator('.emptyState h2').textContent(), '표시할 항목이 없습니다');
  assert.equal(await page.locator('.emptyState p').textContent(), '검색어나 필터를 변경해 보세요.');
  await page.locator('#query').fill('');
  assert.equal(await page.locator('#feed article.mine').count(), 0);
  assert.equal(await page.locator('#feed article').count(), 4);
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('#searchBar').isVisible(), false);
  assert.equal(await page.locator('#filter').getAttribute('aria-pressed'), 'false');
  assert.equal(await page.locator('#feed article').count(), 5);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'memo');
});

test('the item menu by mouse copies a memo to the clipboard', async () => {
  const page = await world.page({ clipboard: true });
  await enter(page, rooms.day);
  const row = page.locator('article', { hasText: '첫 메모' });
  await row.hover();
  const opener = row.locator('.more');
  assert.equal(await opener.getAttribute('aria-label'), '더보기 · 첫 메모');
  await opener.click();
  const menu = page.locator('#itemActions');
  assert.equal(await menu.isVisible(), true);
  assert.equal(await opener.getAttribute('aria-expanded'), 'true');
  assert.equal(await page.locator('#copyLabel').textContent(), '메모 복사');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'copyItem');
  const box = await menu.boundingBox();
  assert.ok(box.width >= 160);
  await page.locator('#copyItem').click();
  assert.equal(await menu.isVisible(), false);
  await page.locator('#note').getByText('복사했습니다.').waitFor();
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), '첫 메모');
  // A second click on the opener closes the menu again.
  await opener.click();
  await opener.click();
  assert.equal(await menu.isVisible(), false);
});

test('the item menu by keyboard, placed above its opener near the bottom', async () => {
  const page = await world.page();
  await enter(page, { ID: '' });
  const row = page.locator('article', { hasText: '보고서 최종.PDF' });
  const opener = row.locator('.more');
  await opener.focus();
  await page.keyboard.press('ArrowDown');
  const menu = page.locator('#itemActions');
  assert.equal(await menu.isVisible(), true);
  assert.equal(await page.locator('#copyLabel').textContent(), '파일명 복사');
  const menuBox = await menu.boundingBox();
  const openerBox = await opener.boundingBox();
  assert.ok(menuBox.y + menuBox.height <= openerBox.y, 'the menu opens above an opener near the bottom');
  await page.keyboard.press('ArrowDown');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'moveItem');
  await page.keyboard.press('Home');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'copyItem');
  await page.keyboard.press('End');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'deleteItem', 'End goes to the last entry');
  await page.keyboard.press('ArrowUp');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'moveItem', 'hidden entries are skipped');
  await page.keyboard.press('Escape');
  assert.equal(await menu.isVisible(), false);
  assert.equal(await page.evaluate(() => document.activeElement.classList.contains('more')), true);
  await page.keyboard.press('Shift+F10');
  assert.equal(await menu.isVisible(), true);
  await page.keyboard.press('Tab');
  assert.equal(await menu.isVisible(), false);
  // Escape outside the menu leaves the room.
  await page.locator('#memo').focus();
  await page.keyboard.press('Escape');
  await page.locator('.roomRow.inboxCard').waitFor();
});

test('a room left mid-history is entered again at the same spot, and keeps its draft', async () => {
  const page = await world.page();
  await enter(page, rooms.bulk);
  const target = page.locator('article', { hasText: '대량 메모 150' });
  await target.evaluate((a) => {
    const feed = document.getElementById('feed');
    feed.scrollTop += a.getBoundingClientRect().top - feed.getBoundingClientRect().top - 40;
  });
  const before = await target.evaluate((a) => a.getBoundingClientRect().top);
  await page.locator('#memo').fill('보낼까 말까');
  await page.locator('#back').click();
  const row = page.locator(`.roomRow[data-room="${rooms.bulk.ID}"]`);
  assert.equal(await row.locator('.preview').textContent(), '작성 중 · 보낼까 말까');
  assert.equal(await page.evaluate(() => document.activeElement.dataset.room), rooms.bulk.ID);
  await enter(page, rooms.bulk);
  const after = await page.locator('article', { hasText: '대량 메모 150' }).evaluate((a) => a.getBoundingClientRect().top);
  assert.ok(Math.abs(after - before) <= 2, `top ${before} → ${after}`);
  assert.equal(await page.locator('#memo').inputValue(), '보낼까 말까');
  // At the end, a room is entered at its end.
  await page.locator('#feed').evaluate((f) => { f.scrollTop = f.scrollHeight; });
  await page.locator('#back').click();
  await enter(page, rooms.bulk);
  assert.equal(await page.evaluate(() => nearEnd()), true);
  assert.deepEqual(page.errors, []);
});
