// The room list, the room dialog's refusals, creating rooms, moving parcels
// and create-and-move with a failing move.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startWorld, Drive, otherPC, waitFor } from './world.mjs';

let world;
let drive;
let rooms;
let parcels;

before(async () => {
  world = await startWorld();
  drive = new Drive(world.g);
  // An hour ago, but never before midnight in Seoul (the page's time zone),
  // so that the rows show a time of day whenever the test runs.
  const now = Date.now();
  const seoulMidnight = now - ((now + 9 * 3600000) % (24 * 3600000));
  const at = Math.max(now - 3600000, seoulMidnight);
  rooms = {
    work: await drive.room('회사 업무'),
    photos: await drive.room('여행 사진'),
  };
  parcels = await drive.parcels([
    { note: '회의록 정리해서 보내기 — 내일 오전까지 꼭 확인하고 팀에 공유해 주세요. 추가로 예산표와 일정표도 함께 첨부할 예정이니 참고 부탁드립니다.', room: rooms.work.ID, from: otherPC, at },
    { name: '제주.jpg', room: rooms.photos.ID, from: otherPC, at: at + 1000 },
    { note: '인박스 메모', from: otherPC, at: at + 2000 },
    { note: '옮길 메모', from: otherPC, at: at + 3000 },
  ]);
});
after(async () => { await world?.stop(); });

function row(page, id) {
  return page.locator(`#directory .roomRow[data-room="${id}"]`);
}

test('rows show avatars, previews and times, and the keyboard walks them', async () => {
  const page = await world.page();
  await row(page, rooms.photos.ID).waitFor();
  await page.waitForFunction(() => !state.waitingRows);
  assert.equal(await page.locator('#roomCount').textContent(), '3');
  assert.equal(await row(page, rooms.work.ID).locator('.avatar').getAttribute('class'), 'avatar tone-sky');
  assert.equal(await row(page, rooms.photos.ID).locator('.avatar').getAttribute('class'), 'avatar tone-mint');
  assert.match(await row(page, rooms.work.ID).locator('.preview').textContent(), /^회의록 정리해서 보내기/);
  assert.equal(await row(page, rooms.photos.ID).locator('.preview').textContent(), '제주.jpg');
  assert.equal(await row(page, rooms.photos.ID).locator('.preview svg').count(), 1);
  assert.match(await row(page, rooms.photos.ID).locator('.roomTime').textContent(), /^오[전후] \d{1,2}:\d\d$/);
  assert.equal(await page.locator('.inboxCard .preview').textContent(), '옮길 메모');

  await page.keyboard.press('Control+f');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'query');
  await page.keyboard.press('ArrowDown');
  assert.equal(await page.evaluate(() => document.activeElement.dataset.room), '');
  await page.keyboard.press('ArrowDown');
  assert.equal(await page.evaluate(() => document.activeElement.dataset.room), rooms.work.ID);
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowDown');
  assert.equal(await page.evaluate(() => document.activeElement.dataset.room), rooms.photos.ID);
  await page.keyboard.press('ArrowUp');
  assert.equal(await page.evaluate(() => document.activeElement.dataset.room), rooms.work.ID);

  await page.locator('#query').fill('여행');
  assert.equal(await page.locator('#directory .roomRow').count(), 1);
  await page.locator('#query').fill('없는 방');
  assert.equal(await page.locator('#directory .noRooms').textContent(), '채팅방을 찾을 수 없습니다.');
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('#query').inputValue(), '');
  assert.equal(await page.locator('#directory .roomRow').count(), 3);
  await page.locator('#query').fill('여행');
  await page.keyboard.press('Enter');
  await page.locator('#title').getByText('여행 사진').waitFor();
  assert.equal(await page.locator('#back').isVisible(), true);
  assert.deepEqual(page.errors, []);
});

test('creating a room: every refusal, then the new room is entered', async () => {
  const page = await world.page();
  await row(page, rooms.work.ID).waitFor();
  await page.locator('#plus').click();
  const dialog = page.locator('#roomDialog');
  assert.equal(await page.locator('#roomTitle').textContent(), '새 채팅방');
  assert.equal(await page.locator('#subject').textContent(), '내 드라이브에 이 방의 폴더가 만들어집니다.');
  assert.equal(await page.locator('#roomName').getAttribute('placeholder'), '예) 업무 자료');
  const error = page.locator('#roomErr');
  await page.locator('#create').click();
  assert.equal(await error.textContent(), '채팅방 이름을 입력하세요.');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'roomName');
  const refusals = [
    ['inbox', '이미 있는 채팅방입니다.'],
    ['여행 사진', '이미 있는 채팅방입니다.'],
    ['a/b', '채팅방 이름을 1~40자로 입력하세요.'],
    ['a\\b', '채팅방 이름을 1~40자로 입력하세요.'],
  ];
  for (const [name, text] of refusals) {
    await page.locator('#roomName').fill(name);
    assert.equal(await error.textContent(), '', 'typing clears the error');
    await page.locator('#roomName').press('Enter');
    await waitFor(async () => (await error.textContent()) === text, `${name} → ${text}`);
    assert.equal(await dialog.isVisible(), true);
  }
  await page.locator('#roomName').fill('  업무 자료  ');
  await page.locator('#create').click();
  await page.locator('#title').getByText('업무 자료').waitFor();
  assert.equal(await dialog.isVisible(), false);
  await page.locator('#note').getByText('업무 자료 방을 만들었습니다.').waitFor();
  const made = (await world.g.items()).filter((i) => i.name === '업무 자료');
  assert.equal(made.length, 1);
  assert.deepEqual(page.errors, []);
});

test('moving a memo to another room', async () => {
  const page = await world.page();
  await page.locator('.inboxCard').click();
  const memo = page.locator('article', { hasText: '옮길 메모' });
  await memo.locator('.more').click();
  await page.locator('#moveItem').click();
  assert.equal(await page.locator('#roomTitle').textContent(), '다른 방으로 이동');
  assert.equal(await page.locator('#subject').textContent(), '옮길 메모');
  assert.equal(await page.locator('#targetSearch').isVisible(), false);
  assert.equal(await page.locator('#newTarget').textContent(), '＋ 새 방 만들기');
  const targets = await page.locator('#targets .target').allTextContents();
  assert.ok(!targets.includes('Inbox'), 'the current room is not a target');
  assert.ok(targets.includes('회사 업무'));
  await page.locator('#targets .target', { hasText: '회사 업무' }).click();
  await page.locator('#note').getByText('회사 업무 방으로 이동했습니다.').waitFor();
  await waitFor(async () => (await page.locator('article', { hasText: '옮길 메모' }).count()) === 0, 'the memo to leave the Inbox');
  const item = await world.g.item(parcels[3].id);
  assert.deepEqual(item.parents, [rooms.work.ID]);
});

test('a memo subject is cut at 65 characters, and many rooms bring the target search', async () => {
  const page = await world.page();
  await row(page, rooms.work.ID).click();
  const memo = page.locator('article', { hasText: '회의록' });
  await memo.locator('.more').click();
  await page.locator('#moveItem').click();
  const subject = await page.locator('#subject').textContent();
  assert.equal([...subject].length, 65);
  assert.equal(await page.locator('#targetSearch').isVisible(), false);
  await page.keyboard.press('Escape');
  // Inbox + 6 rooms: the search shows.
  for (const name of ['음악', '계약 문서', '아이디어']) await drive.room(name);
  await page.evaluate(() => refresh(true));
  await page.waitForFunction(() => state.rooms.length === 7);
  await memo.locator('.more').click();
  await page.locator('#moveItem').click();
  assert.equal(await page.locator('#targetSearch').isVisible(), true);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'targetSearch');
  await page.locator('#targetSearch').fill('없는');
  assert.equal(await page.locator('#targets .noTargets').textContent(), '일치하는 채팅방이 없습니다.');
  await page.keyboard.press('Escape');
});

test('create-and-move keeps the created room when the move fails, and "다시 이동" only moves', async () => {
  const page = await world.page();
  await page.locator('.inboxCard').click();
  const memo = page.locator('article', { hasText: '인박스 메모' });
  await memo.locator('.more').click();
  await page.locator('#moveItem').click();
  await page.locator('#targetSearch').fill('새로운 보관함');
  await page.locator('#newTarget').click();
  assert.equal(await page.locator('#roomTitle').textContent(), '새 채팅방으로 이동');
  assert.equal(await page.locator('#roomName').inputValue(), '새로운 보관함');
  assert.equal(await page.locator('#create').textContent(), '만들고 이동');
  await world.g.fault({ method: 'PATCH', path: `/drive/v3/files/${parcels[2].id}`, status: 500, count: 3 });
  await page.locator('#create').click();
  const error = page.locator('#roomErr');
  await waitFor(async () => (await error.textContent()).startsWith('새로운 보관함 방은 만들었습니다. '), 'the failed move');
  assert.equal(await page.locator('#create').textContent(), '다시 이동');
  assert.equal(await page.locator('#roomName').isVisible(), false);
  assert.equal(await page.locator('#roomDialog').isVisible(), true);
  await world.g.clearFaults();
  await page.locator('#create').click();
  await page.locator('#note').getByText('새로운 보관함 방으로 이동했습니다.').waitFor();
  const made = (await world.g.items()).filter((i) => i.name === '새로운 보관함');
  assert.equal(made.length, 1, 'the retry created no second room');
  assert.deepEqual((await world.g.item(parcels[2].id)).parents, [made[0].id]);
  assert.deepEqual(page.errors, []);
});
