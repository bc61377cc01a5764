// Chat windows of the real app: rooms opened from the main window's room list
// appear in frameless windows of their own beside it, in the warm spare when
// one waits; they share the main window's profile and talk over the window
// bus; each remembers its own layout; "logout" closes them all.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { join } from 'node:path';
import { startFake } from '../fakegoogle/server.mjs';
import { connect } from '../fakegoogle/control.mjs';
import { Drive } from '../page/world.mjs';
import { signIn } from '../support/kitepost.mjs';
import { startDesktop, startApp, windowState, activeWindow, readJson, waitFor } from './world.mjs';

const screen = { width: 1920, height: 1080 };
let fake, desk, app, main, rooms;

before(async () => {
  fake = await startFake();
  desk = await startDesktop(screen);
  app = await startApp(desk, { google: fake.origin });
  main = await app.window();
  await waitFor(async () => (await windowState(desk, main)).viewable, 'the main window');
  // Rooms as Drive holds them; the last one's name came from elsewhere.
  const drive = new Drive(connect(fake.origin));
  rooms = [];
  for (const name of ['회사 업무', '제주 여행', '아이디어 노트', '레이아웃 방', '<img src=x onerror="window.pwned=1">"\'</script>']) {
    rooms.push(await drive.room(name));
  }
  await signIn(app);
  await app.page('await refresh(true); return true');
  await waitFor(() => app.page(`return state.online && state.rooms.length === ${rooms.length + 1}`), 'the room list', 30000);
});
after(async () => {
  await app?.remove();
  await desk?.stop();
  await fake?.close();
});

// The chat window titled after `name`, once it is shown.
async function shownChat(name) {
  return waitFor(async () => {
    for (const w of await app.chatWindows()) {
      if (w.title !== `${name} · kitepost`) continue;
      const s = await windowState(desk, w.id);
      if (s.viewable) return { ...w, ...s };
    }
    return null;
  }, `the window of ${name}`, 20000);
}

// Every view's page: its name, room and whether it stands by as the spare.
async function pages() {
  const out = [];
  for (const view of await app.views()) {
    if (view === 'main') continue;
    const p = await app.page(`return { room: typeof window.chatID === 'string' ? window.chatID : null,
      standby: window.chatStandby === true, loaded: document.readyState === 'complete' && location.href !== 'about:blank',
      mark: window.testMark ?? null }`, view).catch(() => null);
    if (p) out.push({ view, ...p });
  }
  return out;
}

const loadedSpare = () => waitFor(async () => (await pages()).find((p) => p.standby && p.loaded), 'a loaded spare', 20000);

// Where a chat window opens beside the main window: 12 units to its right
// (else to its left, else inside), 32 units further down and right per window
// already open (repeating every 7), inside the work area.
function beside(m, index, width = 390, height = 720) {
  const gap = 12;
  let x = m.x + m.width + gap;
  if (x + width > screen.width) x = m.x - width - gap;
  if (x < 0) x = m.x + 3 * gap;
  const cascade = (index % 7) * 32;
  x += cascade;
  const y = m.y + cascade;
  return {
    x: Math.min(screen.width - width, Math.max(x, 0)),
    y: Math.min(screen.height - height, Math.max(y, 0)),
  };
}

// The page is asked to close its window, as the host's close does.
const closeWindow = (view) => app.page('setTimeout(() => window.closeChat(), 0); return true', view);

const openRoom = (room) => app.page(`rowOfRoom(${JSON.stringify(room.ID)}).click(); return true`);

test('three rooms open in three windows with their titles, cascaded beside the main window, each in the warm spare', async () => {
  const m = await windowState(desk, main);
  for (let i = 0; i < 3; i++) {
    const spare = await loadedSpare();
    await app.page('window.testMark = "warm"; return true', spare.view);
    const win = await windowState(desk, (await app.chatWindows()).find((w) => w.title === ' · kitepost').id);
    assert.equal(win.viewable, false, 'a spare is never shown before it has a room');

    await openRoom(rooms[i]);
    const shown = await shownChat(rooms[i].Name);
    assert.deepEqual([shown.x, shown.y], Object.values(beside(m, i)), rooms[i].Name);
    assert.deepEqual([shown.width, shown.height], [390, 720]);
    const props = await desk.x('xprop', '-id', shown.id, '_NET_WM_STATE');
    assert.ok(!props.includes('SKIP_TASKBAR'), 'a room window has a taskbar button');
    await waitFor(async () => (await activeWindow(desk)) === shown.id, 'the new window focused');

    // The room entered the spare's own page: the same document, no new load.
    const room = (await pages()).find((p) => !p.standby && p.room === rooms[i].ID);
    assert.equal(room.view, spare.view);
    assert.equal(room.mark, 'warm');
    assert.equal(await app.page('return $("title").textContent', room.view), rooms[i].Name);
    // The main page heard back, and a new spare is warmed.
    await waitFor(() => app.page(`return !rowOfRoom(${JSON.stringify(rooms[i].ID)}).hasAttribute('aria-busy')`), 'roomOpened');
    await waitFor(async () => (await pages()).some((p) => p.standby && p.view !== spare.view), 'the next spare');
  }
  assert.equal((await app.chatWindows()).filter((w) => w.title.startsWith(rooms[0].Name)).length, 1);
});

test('opening an open room brings its window forward instead of a second one', async () => {
  const first = await shownChat(rooms[0].Name);
  await desk.x('xdotool', 'windowminimize', '--sync', first.id);
  await waitFor(async () => !(await windowState(desk, first.id)).viewable, 'the minimize');
  const before = (await app.views()).length;
  await openRoom(rooms[0]);
  const again = await shownChat(rooms[0].Name);
  assert.equal(again.id, first.id);
  await waitFor(async () => (await activeWindow(desk)) === first.id, 'the window in front');
  assert.equal((await app.views()).length, before, 'no new window');
  assert.equal((await app.chatWindows()).filter((w) => w.title === `${rooms[0].Name} · kitepost`).length, 1);
});

test('each room remembers its own window layout', async () => {
  const room = rooms[3];
  const file = join(app.data, `chat-${createHash('sha256').update(room.ID).digest('hex')}.json`);
  await openRoom(room);
  const win = await shownChat(room.Name);
  await desk.x('xdotool', 'windowsize', '--sync', win.id, '420', '600');
  await desk.x('xdotool', 'windowmove', '--sync', win.id, '100', '50');
  await waitFor(async () => {
    const saved = await readJson(file).catch(() => null);
    return saved?.Position?.X === 100 && saved.Position.Y === 50 && saved.Width === 420;
  }, 'the saved layout');
  const view = (await pages()).find((p) => !p.standby && p.room === room.ID).view;
  await closeWindow(view);
  await waitFor(async () => !(await app.chatWindows()).some((w) => w.id === win.id), 'the window gone');
  assert.deepEqual(await readJson(file), { Width: 420, Height: 600, Position: { X: 100, Y: 50 } });
  // The Inbox has no file of its own yet: it opens beside, cascaded.
  const open = (await app.chatWindows()).filter((w) => w.title !== ' · kitepost').length;
  await openRoom({ ID: '' });
  const inbox = await shownChat('Inbox');
  assert.deepEqual([inbox.x, inbox.y], Object.values(beside(await windowState(desk, main), open)));
  await openRoom(room);
  const back = await shownChat(room.Name);
  assert.deepEqual([back.x, back.y, back.width, back.height], [100, 50, 420, 600]);
});

test('closing a window while its transfer runs shows the note and keeps it; afterwards it closes', async () => {
  const room = rooms[1];
  await openRoom(room);
  const win = await shownChat(room.Name);
  const view = (await pages()).find((p) => !p.standby && p.room === room.ID).view;
  await connect(fake.origin).delayNext('PUT', '/upload/drive/v3/files', 4000);
  await app.page(`send([new File([new Uint8Array(300000)], '천천히.bin')]); return true`, view);
  await waitFor(() => app.page('return state.sending', view), 'the send to start');
  await desk.x('wmctrl', '-i', '-c', win.id);
  await waitFor(() => app.page("return $('note').textContent === '작업이 끝나면 대화창을 닫을 수 있습니다.'", view), 'the note');
  assert.ok((await windowState(desk, win.id)).viewable, 'the window stays');
  await waitFor(() => app.page('return !state.sending && !state.busy', view), 'the send to end', 30000);
  const notes = await app.page("return $('note').textContent");
  await desk.x('wmctrl', '-i', '-c', win.id);
  await waitFor(async () => !(await app.chatWindows()).some((w) => w.id === win.id), 'the window gone');
  assert.equal(await app.page("return $('note').textContent"), notes, 'the main page shows nothing');
});

test('a file dropped on the main window reaches the Inbox window and is sent exactly once', async () => {
  const inboxOpen = (await pages()).find((p) => p.room === '' && !p.standby);
  if (inboxOpen) {
    await closeWindow(inboxOpen.view);
    await waitFor(async () => !(await pages()).some((p) => p.room === '' && !p.standby), 'the Inbox window closed');
  }
  await app.page(`
    const data = new DataTransfer();
    data.items.add(new File(['끌어다 놓은 내용'], '끌어온 파일.txt', { type: 'text/plain' }));
    for (const type of ['dragenter', 'dragover', 'drop'])
      document.body.dispatchEvent(new DragEvent(type, { dataTransfer: data, bubbles: true, cancelable: true }));
    return true`);
  await shownChat('Inbox');
  const sent = () => app.api('list').then((r) => r.json.filter((p) => p.Name === '끌어온 파일.txt'));
  await waitFor(async () => (await sent()).length > 0, 'the parcel', 30000);
  const view = (await pages()).find((p) => p.room === '' && !p.standby).view;
  await waitFor(() => app.page('return !state.sending', view), 'the send to end');
  // Another "available" from the Inbox window finds nothing waiting.
  await app.page("post({ action: 'available' }); return true", view);
  await new Promise((r) => setTimeout(r, 1500));
  assert.equal((await sent()).length, 1);
  assert.equal(await app.page('return desktop.dropped.length'), 0);
});

test('the window bus survives a chat window reload', async () => {
  // The first room's window was the spare: its reload comes back as the room.
  const view = (await pages()).find((p) => !p.standby && p.room === rooms[0].ID).view;
  await app.page('window.testMark = "before"; setTimeout(() => location.reload(), 50); return true', view);
  await waitFor(async () => {
    const p = (await pages()).find((x) => x.view === view);
    return p?.loaded && p.mark === null && !p.standby && p.room === rooms[0].ID
      && (await app.page('return state.online && $("title").textContent', view)) === rooms[0].Name;
  }, 'the reloaded page');
  // The reloaded window asks the main window over the bus to open a room.
  const closed = (await pages()).find((p) => !p.standby && p.room === rooms[2].ID);
  await closeWindow(closed.view);
  await waitFor(async () => !(await pages()).some((p) => !p.standby && p.room === rooms[2].ID), 'the third window closed');
  await app.page(`openChat(${JSON.stringify(rooms[2].ID)}); return true`, view);
  await shownChat(rooms[2].Name);
});

test('a hostile room title stays text in the window title and the page', async () => {
  const room = rooms[4];
  await openRoom(room);
  const win = await shownChat(room.Name);
  assert.equal(win.title, `${room.Name} · kitepost`);
  const view = (await pages()).find((p) => !p.standby && p.room === room.ID).view;
  assert.equal(await app.page('return $("title").textContent', view), room.Name);
  assert.equal(await app.page('return window.chatTitle', view), room.Name);
  assert.equal(await app.page('return [document.querySelectorAll("img[src=x]").length, window.pwned ?? null]', view)
    .then(JSON.stringify), '[0,null]');
  assert.equal(await app.page('return window.pwned ?? null'), null);
});

test('a chat window whose page dies goes away with a note; the main window and the service go on', async () => {
  const room = rooms[0];
  const win = await shownChat(room.Name);
  const view = (await pages()).find((p) => !p.standby && p.room === room.ID).view;
  await app.page("note(''); return true");
  await app.crash(view);
  await waitFor(async () => !(await app.chatWindows()).some((w) => w.id === win.id), 'the window gone');
  await waitFor(() => app.page("return $('note').textContent === '대화창을 열 수 없습니다. 다시 시도하세요.'"), 'the note');
  assert.equal((await app.api('info')).status, 200);
  assert.ok((await windowState(desk, main)).viewable);
  await openRoom(room);
  await shownChat(room.Name);
});

test('the back button of a chat window brings the main window forward', async () => {
  const win = await shownChat(rooms[0].Name);
  await desk.x('xdotool', 'windowactivate', '--sync', win.id).catch(() => {});
  await waitFor(async () => (await activeWindow(desk)) === win.id, 'the chat window in front');
  const view = (await pages()).find((p) => !p.standby && p.room === rooms[0].ID).view;
  await app.page("$('back').click(); return true", view);
  await waitFor(async () => (await activeWindow(desk)) === main, 'the main window in front');
});

test("a chat window's title follows a rename of its room: here, in the main window and on another PC", async () => {
  const room = rooms[1];
  await openRoom(room);
  const win = await shownChat(room.Name);
  const view = (await pages()).find((p) => !p.standby && p.room === room.ID).view;
  const titled = (name) => waitFor(async () => {
    const w = (await app.chatWindows()).find((x) => x.id === win.id);
    return w?.title === `${name} · kitepost`;
  }, `the title ${name}`, 20000);
  const rename = (name, where) => app.page(
    `await renameRoomTo(state.rooms.find((r) => r.ID === ${JSON.stringify(room.ID)}), ${JSON.stringify(name)}); return true`, where);
  try {
    await rename('제주 여행 (사진)', view);
    await titled('제주 여행 (사진)');
    await rename('제주 가족 여행', 'main');
    await titled('제주 가족 여행');
    await connect(fake.origin).patchItem(room.ID, { name: '<b>제주</b> & 바다' });
    await app.page('await refresh(true); return true');
    await titled('<b>제주</b> & 바다');
    assert.equal(await app.page('return $("title").textContent', view), '<b>제주</b> & 바다');
  } finally {
    await connect(fake.origin).patchItem(room.ID, { name: room.Name });
    await app.page('await refresh(true); return true');
    await titled(room.Name);
  }
});

test('logout closes every chat window and the spare', async () => {
  assert.ok((await app.chatWindows()).length >= 3);
  await app.page("$('logout').click(); return true");
  await waitFor(async () => (await app.chatWindows()).length === 0, 'every chat window gone', 20000);
  assert.deepEqual(await app.views(), ['main']);
  await waitFor(() => app.page('return cfg && !cfg.Logged').catch(() => false), 'the main page signed out');
  assert.ok((await windowState(desk, main)).viewable, 'the main window stays');
});
