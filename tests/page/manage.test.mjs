// Deleting parcels from the item menu, and renaming and deleting rooms from
// the room menu: what the page asks, what Drive ends up holding, and what the
// other PC sees on its next refresh.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startWorld, Drive, waitFor } from './world.mjs';

let world;
let drive;
let rooms;
let pcB;

before(async () => {
  world = await startWorld({ devices: ['PC A', 'PC B'] });
  drive = new Drive(world.g);
  pcB = { device: world.apps[1].device, sender: world.apps[1].sender };
  const at = Date.now() - 3600000;
  rooms = {
    work: await drive.room('업무'),
    photos: await drive.room('사진'),
    full: await drive.room('옮길 방'),
    gone: await drive.room('지울 방'),
    empty: await drive.room('빈 방'),
  };
  await drive.parcels([
    { name: '지울 파일.pdf', from: pcB, at },
    { note: '남길 메모', from: pcB, at: at + 1000 },
    { name: '공유된 파일.txt', from: pcB, at: at + 2000 },
    { note: '옮겨질 메모 하나', room: rooms.full.ID, from: pcB, at: at + 3000 },
    { name: '옮겨질 파일.txt', room: rooms.full.ID, from: pcB, at: at + 4000 },
    { note: '함께 지워질 메모', room: rooms.gone.ID, from: pcB, at: at + 5000 },
  ]);
  const shared = (await world.g.items()).find((i) => i.name === '공유된 파일.txt');
  await world.g.patchItem(shared.id, { shared: true });
});
after(async () => { await world?.stop(); });

const itemNamed = async (name) => (await world.g.items()).find((i) => i.name === name);
const listed = async (app) => (await app.api('list')).json.map((p) => p.Name);

async function enterInbox(page) {
  await page.waitForFunction(() => state.seen !== null);
  await page.locator('.inboxCard').click();
  await page.waitForFunction(() => !state.listing);
}

async function openMenu(page, text) {
  await page.locator('article', { hasText: text }).locator('.more').click();
  await page.locator('#itemActions').waitFor();
}

test('삭제 asks first, then moves the parcel to the Drive trash; the other PC loses it on its refresh', async () => {
  const pageB = await world.page({ app: world.apps[1] });
  await enterInbox(pageB);
  await pageB.locator('article', { hasText: '지울 파일.pdf' }).waitFor();

  const page = await world.page();
  await enterInbox(page);
  await openMenu(page, '지울 파일.pdf');
  const entries = await page.locator('#itemActions button:visible').allTextContents();
  assert.deepEqual(entries.map((t) => t.trim()), ['파일명 복사', '방 이동', '삭제'], 'nothing saved: no 열기');
  await page.locator('#deleteItem').click();
  const dialog = page.locator('#confirmDialog');
  await dialog.waitFor();
  assert.equal(await page.locator('#confirmTitle').textContent(), '파일 삭제');
  assert.equal(await page.locator('#confirmSubject').textContent(), '지울 파일.pdf');
  assert.deepEqual(await page.locator('#confirmButtons button').allTextContents(), ['취소', '삭제']);
  assert.equal(await page.evaluate(() => document.activeElement.textContent), '취소', 'the safe choice has the focus');
  await page.keyboard.press('Escape');
  assert.equal(await dialog.isVisible(), false);
  assert.equal((await itemNamed('지울 파일.pdf')).trashed, false, 'a cancelled delete changes nothing');

  await openMenu(page, '지울 파일.pdf');
  await page.locator('#deleteItem').click();
  await page.locator('#confirmButtons button', { hasText: '삭제' }).click();
  await page.locator('#note .noteText', { hasText: '삭제했습니다.' }).waitFor();
  assert.equal(await dialog.isVisible(), false);
  assert.equal(await page.locator('article', { hasText: '지울 파일.pdf' }).count(), 0);
  assert.equal((await itemNamed('지울 파일.pdf')).trashed, true);
  assert.ok(!(await listed(world.app)).includes('지울 파일.pdf'));

  await pageB.evaluate(() => refresh(true));
  await pageB.locator('article', { hasText: '지울 파일.pdf' }).waitFor({ state: 'detached' });
  assert.equal(await pageB.locator('article', { hasText: '남길 메모' }).count(), 1);
});

test('a parcel that is not the app\'s own is refused in the dialog and stays', async () => {
  const page = await world.page();
  await enterInbox(page);
  await openMenu(page, '공유된 파일.txt');
  await page.locator('#deleteItem').click();
  await page.locator('#confirmButtons button', { hasText: '삭제' }).click();
  const problem = page.locator('#confirmErr');
  await waitFor(async () => (await problem.textContent()) !== '', 'the refusal');
  assert.equal(await problem.textContent(), '개인 kitepost 파일이나 방을 찾을 수 없습니다. 새로고침하세요.');
  assert.equal(await page.locator('#confirmDialog').isVisible(), true, 'the dialog stays open');
  assert.equal(await page.locator('#confirmButtons button', { hasText: '삭제' }).isEnabled(), true);
  assert.equal((await itemNamed('공유된 파일.txt')).trashed, false);
  await page.locator('#confirmButtons button', { hasText: '취소' }).click();
  assert.equal(await page.locator('article', { hasText: '공유된 파일.txt' }).count(), 1);
});

test('a room is renamed from its menu, by pointer or keyboard; the Inbox has no menu', async () => {
  const pageB = await world.page({ app: world.apps[1] });
  await pageB.locator(`.roomRow[data-room="${rooms.work.ID}"]`).waitFor();
  const page = await world.page();
  await page.waitForFunction(() => state.seen !== null);
  assert.equal(await page.locator('.inboxItem .roomMore').count(), 0, 'the Inbox can be neither renamed nor deleted');
  await page.locator('.inboxCard').click({ button: 'right' });
  assert.equal(await page.locator('#roomActions').isVisible(), false);
  await page.keyboard.press('Escape');

  const workRow = page.locator(`.roomRow[data-room="${rooms.work.ID}"]`);
  await workRow.focus();
  await page.keyboard.press('Shift+F10');
  const menu = page.locator('#roomActions');
  assert.equal(await menu.isVisible(), true);
  assert.deepEqual((await menu.locator('button').allTextContents()).map((t) => t.trim()), ['이름 바꾸기', '방 삭제']);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'renameRoom');
  await page.keyboard.press('ArrowDown');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'deleteRoom');
  await page.keyboard.press('Escape');
  assert.equal(await menu.isVisible(), false);
  assert.equal(await page.evaluate(() => document.activeElement.classList.contains('roomMore')), true,
    'the focus returns to the room\'s menu button');

  await page.locator(`.roomMore[data-room="${rooms.work.ID}"]`).click();
  await page.locator('#renameRoom').click();
  assert.equal(await page.locator('#roomTitle').textContent(), '이름 바꾸기');
  const name = page.locator('#roomName');
  assert.equal(await name.inputValue(), '업무');
  await name.fill('사진');
  await name.press('Enter');
  await waitFor(async () => (await page.locator('#roomErr').textContent()) !== '', 'the refusal');
  assert.equal(await page.locator('#roomErr').textContent(), '이미 있는 채팅방입니다.');
  await name.fill('  회사 업무 ');
  await page.locator('#create').click();
  await page.locator('#note .noteText', { hasText: '회사 업무 방으로 이름을 바꿨습니다.' }).waitFor();
  assert.equal(await page.locator('#roomDialog').isVisible(), false);
  assert.equal(await workRow.locator('.roomName').textContent(), '회사 업무');
  assert.equal((await world.g.item(rooms.work.ID)).name, '회사 업무');
  await pageB.evaluate(() => refresh(true));
  await pageB.locator(`.roomRow[data-room="${rooms.work.ID}"] .roomName`, { hasText: '회사 업무' }).waitFor();

  // The room dialog is itself again afterwards.
  await page.locator('#plus').click();
  assert.equal(await page.locator('#roomTitle').textContent(), '새 채팅방');
  assert.equal(await page.locator('#roomName').inputValue(), '');
  await page.keyboard.press('Escape');
});

test('a room that holds parcels asks whether to move them to the Inbox first', async () => {
  const page = await world.page();
  await page.waitForFunction(() => state.seen !== null && !state.waitingRows);
  const open = async (room) => {
    await page.locator(`.roomMore[data-room="${room.ID}"]`).click();
    await page.locator('#deleteRoom').click();
    await page.locator('#confirmDialog').waitFor();
  };

  await open(rooms.full);
  assert.equal(await page.locator('#confirmSubject').textContent(), '옮길 방');
  assert.equal(await page.locator('#confirmText').textContent(), '이 방에 항목 2개가 있습니다. 항목을 Inbox로 옮긴 뒤 방을 삭제할까요? 방 폴더와 그 안에 남는 모든 것은 Drive 휴지통으로 옮겨지며 30일 동안 되돌릴 수 있습니다.');
  assert.deepEqual(await page.locator('#confirmButtons button').allTextContents(), ['취소', '항목도 삭제', 'Inbox로 옮기고 삭제']);
  await page.locator('#confirmButtons button', { hasText: 'Inbox로 옮기고 삭제' }).click();
  await page.locator('#note .noteText', { hasText: '옮길 방 방을 삭제했습니다.' }).waitFor();
  assert.equal(await page.locator(`.roomRow[data-room="${rooms.full.ID}"]`).count(), 0);
  assert.equal((await world.g.item(rooms.full.ID)).trashed, true);
  const root = await drive.appFolder();
  for (const n of ['옮겨질 메모 하나', '옮겨질 파일.txt']) {
    const it = (await world.g.items()).find((i) => i.name === n || i.description === n);
    assert.deepEqual(it.parents, [root], `${n} is in the Inbox now`);
  }
  await page.locator('.inboxCard').click();
  await page.locator('article', { hasText: '옮겨질 파일.txt' }).waitFor();
  await page.locator('#back').click();

  await open(rooms.gone);
  await page.locator('#confirmButtons button', { hasText: '항목도 삭제' }).click();
  await page.locator('#note .noteText', { hasText: '지울 방 방을 삭제했습니다.' }).waitFor();
  assert.ok(!(await world.app.api('list')).json.some((p) => p.Note === '함께 지워질 메모'), 'the memo went to the trash with its room');

  await open(rooms.empty);
  assert.equal(await page.locator('#confirmText').textContent(), '이 방의 폴더와 그 안의 모든 것(이 앱에 보이지 않는 파일도)이 Drive 휴지통으로 옮겨지며 30일 동안 되돌릴 수 있습니다.');
  assert.deepEqual(await page.locator('#confirmButtons button').allTextContents(), ['취소', '방 삭제']);
  await page.locator('#confirmButtons button', { hasText: '방 삭제' }).click();
  await page.locator('#note .noteText', { hasText: '빈 방 방을 삭제했습니다.' }).waitFor();
  const names = (await world.app.api('rooms')).json.map((r) => r.Name);
  assert.ok(!names.includes('빈 방') && !names.includes('옮길 방') && !names.includes('지울 방'), names.join());
  // Everything stays in Drive's trash, where it can be restored: nothing is deleted for good.
  for (const room of [rooms.full, rooms.gone, rooms.empty]) assert.equal((await world.g.item(room.ID)).trashed, true);
  assert.deepEqual(await world.g.log({ method: 'DELETE' }), []);
  assert.deepEqual(page.errors, []);
});
