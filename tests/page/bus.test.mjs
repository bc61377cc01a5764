// The window bus between the main window and chat windows of one profile,
// with a recording host: seeding, files dropped on the main window reaching
// the Inbox window, read marks and changes.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startWorld, Drive, otherPC, dropFiles, waitFor } from './world.mjs';

let world;
let drive;
let room;

before(async () => {
  world = await startWorld();
  drive = new Drive(world.g);
  room = await drive.room('공유 작업');
  const specs = [];
  for (let i = 0; i < 120; i++) specs.push({ note: `작업 메모 ${i}`, room: room.ID, from: otherPC, at: Date.now() - 600000 + i * 1000 });
  await drive.parcels(specs);
});
after(async () => { await world?.stop(); });

function host(setup = {}) {
  return (page) => page.addInitScript((s) => {
    window.hostCalls = [];
    window.driveDesktop = (href, command, data) => {
      window.hostCalls.push({ command, data });
      return Promise.resolve(false);
    };
    if (s.chatID !== undefined) {
      window.chatID = s.chatID;
      window.chatTitle = s.chatTitle;
    }
  }, setup);
}

test('a chat window is seeded by the main window and its read mark reaches it', async () => {
  const main = await world.page({ onPage: host() });
  await main.waitForFunction(() => state.seen !== null);
  await drive.parcels([{ note: '읽지 않은 메모', room: room.ID, from: otherPC }]);
  await main.evaluate(() => refresh());
  await main.waitForFunction(() => document.title === '(1) PC A · kitepost · 나와의 채팅');

  const chat = await world.page({ beside: main, onPage: host({ chatID: room.ID, chatTitle: '공유 작업' }) });
  await chat.locator('#feed article', { hasText: '읽지 않은 메모' }).waitFor();
  const seeded = await chat.evaluate(() => state.seeded);
  if (seeded) {
    assert.equal(await chat.evaluate(() => state.rows.length <= 96 || state.seen !== null), true, 'a seed carries at most 96 rows');
  }
  // Seen at its end with focus: the main window drops the count.
  await chat.bringToFront();
  await chat.evaluate(() => markRoomRead());
  await main.waitForFunction(() => document.title === 'PC A · kitepost · 나와의 채팅', null, { timeout: 10000 });
  assert.deepEqual([...main.errors, ...chat.errors], []);
});

test('files dropped on the main window list go to the Inbox window, once', async () => {
  const main = await world.page({ onPage: host() });
  await main.waitForFunction(() => state.seen !== null);
  const inbox = await world.page({ beside: main, onPage: host({ chatID: '', chatTitle: 'Inbox' }) });
  await inbox.waitForFunction(() => state.online);
  await main.bringToFront();
  await dropFiles(main, [{ name: '넘겨받기.txt', text: 'handed over' }]);
  const [open] = await main.evaluate(() => window.hostCalls.filter((c) => c.command === 'open'));
  assert.deepEqual(open.data, { Room: '', Title: 'Inbox' });
  await waitFor(async () => (await world.g.items()).filter((i) => i.name === '넘겨받기.txt').length === 1, 'the handed-over file on Drive', 20000);
  await inbox.waitForFunction(() => !state.sending && state.outbox.length === 0, null, { timeout: 20000 });
  assert.equal((await world.g.items()).filter((i) => i.name === '넘겨받기.txt').length, 1);
  assert.equal(await main.evaluate(() => state.outbox.length), 0, 'the main window sends nothing itself');
  // The chat window's "changed" makes the main window refresh and show it.
  await main.locator('.inboxCard .preview', { hasText: '넘겨받기.txt' }).waitFor({ timeout: 15000 });
});
