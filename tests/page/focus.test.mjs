// The keyboard focus ring (2 px #46a9d5, 2 px off the element) on every
// focusable element of every screen, reached by the keyboard alone.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startWorld, Drive, otherPC } from './world.mjs';

let world;
before(async () => {
  world = await startWorld();
  const drive = new Drive(world.g);
  for (const name of ['회사 업무', '여행 사진', '아이디어 노트', '계약 문서', '음악', '가족', '운동']) await drive.room(name);
  await drive.parcels([
    { note: '링크 https://example.com/a 확인', from: otherPC, at: Date.now() - 60000 },
    { name: `${'아주 긴 파일 이름 '.repeat(5)}.pdf`, from: otherPC, at: Date.now() - 50000 },
    { name: '사진.png', from: otherPC, at: Date.now() - 40000 },
  ]);
});
after(async () => { await world?.stop(); });

// The focused element and whether it shows the ring.
function focused(page) {
  return page.evaluate(() => {
    const e = document.activeElement;
    if (!e || e === document.body || e === document.documentElement) return null;
    const s = getComputedStyle(e);
    const style = [s.outlineStyle, s.outlineWidth, s.outlineColor, s.outlineOffset].join(' ');
    const name = e.id ? '#' + e.id : e.tagName.toLowerCase() + (e.className ? '.' + String(e.className).split(' ')[0] : '');
    return { name, style };
  });
}

const RING = 'solid 2px rgb(70, 169, 213) 2px';

// Presses Tab `count` times and checks every element the focus lands on.
async function tabThrough(page, count, seen) {
  for (let i = 0; i < count; i++) {
    await page.keyboard.press('Tab');
    await check(page, seen);
  }
}

async function check(page, seen) {
  const now = await focused(page);
  if (!now) return;
  seen.set(now.name, now.style);
}

function assertRings(seen, expected) {
  for (const name of expected) assert.ok(seen.has(name), `${name} was reached: ${[...seen.keys()].join(' ')}`);
  const wrong = [...seen].filter(([, style]) => style !== RING);
  assert.deepEqual(wrong, [], 'every focused element shows the ring');
}

test('the room list, a conversation, its search and the item menu', async () => {
  const page = await world.page();
  await page.waitForFunction(() => state.seen !== null && !state.waitingRows);
  const seen = new Map();
  await tabThrough(page, 8, seen);
  assertRings(seen, ['#toolsButton', '#plus', '#query', 'button.roomRow', 'button.roomMore']);

  seen.clear();
  await page.locator('#directory .roomMore').first().focus();
  await page.keyboard.press('Enter');
  await check(page, seen);
  await page.keyboard.press('ArrowDown');
  await check(page, seen);
  assertRings(seen, ['#renameRoom', '#deleteRoom']);
  await page.keyboard.press('Escape');

  seen.clear();
  await page.locator('.inboxCard').focus();
  await page.keyboard.press('Enter');
  await page.locator('#feed a.memoLink').waitFor();
  await page.keyboard.press('Control+f');
  await check(page, seen);
  await tabThrough(page, 18, seen);
  assertRings(seen, ['#query', '#filter', '#back', '#find', '#openFiles', 'a.memoLink', 'div.fileName', 'button.more',
    'button.download', '#memo', '#send', '#post']);

  seen.clear();
  await page.locator('#feed .more').first().focus();
  await page.keyboard.press('ArrowDown');
  await check(page, seen);
  await page.keyboard.press('ArrowDown');
  await check(page, seen);
  await page.keyboard.press('ArrowDown');
  await check(page, seen);
  assertRings(seen, ['#copyItem', '#moveItem', '#deleteItem']);
  seen.clear();
  await page.keyboard.press('Enter');
  await page.locator('#confirmDialog').waitFor();
  await check(page, seen);
  await page.keyboard.press('Tab');
  await check(page, seen);
  assertRings(seen, ['button.quiet', 'button.danger']);
  await page.keyboard.press('Escape');
});

test('the file shelf, the menu sheet, the room dialogs and the settings', async () => {
  const page = await world.page();
  await page.waitForFunction(() => state.seen !== null && !state.waitingRows);
  await page.locator('.inboxCard').focus();
  await page.keyboard.press('Enter');
  await page.locator('#feed .more').first().waitFor();
  const seen = new Map();

  await page.keyboard.press('Control+Shift+F');
  await check(page, seen);
  for (let i = 0; i < 2; i++) {
    await page.keyboard.press('Shift+Tab');
    await check(page, seen);
  }
  await tabThrough(page, 12, seen);
  assertRings(seen, ['#filesQuery', '#exitFiles', '#saveAll', 'button.kind', 'button.locate', 'button.shelfDownload']);
  await page.keyboard.press('Escape');

  seen.clear();
  await page.locator('#feed .more').first().focus();
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  await page.locator('#roomDialog').waitFor();
  await check(page, seen);
  await tabThrough(page, 4, seen);
  assertRings(seen, ['#targetSearch', 'button.target']);
  await page.keyboard.press('Escape');

  seen.clear();
  await page.locator('#back').focus();
  await page.keyboard.press('Enter');
  await page.locator('#plus').focus();
  await page.keyboard.press('Enter');
  await page.locator('#roomDialog').waitFor();
  await check(page, seen);
  await tabThrough(page, 3, seen);
  assertRings(seen, ['#roomName', '#roomCancel', '#create']);
  await page.keyboard.press('Escape');

  seen.clear();
  await page.locator('#toolsButton').focus();
  await page.keyboard.press('Enter');
  await page.locator('#tools').waitFor();
  await tabThrough(page, 6, seen);
  assertRings(seen, ['#dismissTools', '#folder', '#reload', '#settings']);
  await page.locator('#settings').focus();
  await page.keyboard.press('Enter');
  await page.locator('#setup').waitFor();
  seen.clear();
  await check(page, seen);
  await tabThrough(page, 9, seen);
  assertRings(seen, ['#device', '#popups', '#chime', '#tryPopup', 'input', '#logout', '#close', '#connect']);
  assert.deepEqual(page.errors, []);
});
