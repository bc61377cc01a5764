// The main window's page is there for screen readers: read from the desktop's
// accessibility bus, its room list's rows carry the rooms' names.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { join } from 'node:path';
import { startFake } from '../fakegoogle/server.mjs';
import { connect } from '../fakegoogle/control.mjs';
import { Drive } from '../page/world.mjs';
import { signIn } from '../support/kitepost.mjs';
import { startDesktop, startApp, windowState, waitFor } from './world.mjs';

const run = promisify(execFile);
const here = new URL('.', import.meta.url).pathname;
let fake, desk, app;

before(async () => {
  fake = await startFake();
  desk = await startDesktop({ accessibility: true });
  app = await startApp(desk, { google: fake.origin });
  const main = await app.window();
  await waitFor(async () => (await windowState(desk, main)).viewable, 'the main window');
  const drive = new Drive(connect(fake.origin));
  for (const name of ['회사 업무', '제주 여행']) await drive.room(name);
  await signIn(app);
  await app.page('await refresh(true); return true');
  await waitFor(() => app.page('return state.online && state.rooms.length === 3'), 'the room list', 30000);
});
after(async () => {
  await app?.remove();
  await desk?.stop();
  await fake?.close();
});

// The accessible nodes of the app as the accessibility bus shows them.
async function tree() {
  const { stdout } = await run('/usr/bin/python3', [join(here, 'atspi.py'), String(app.proc.pid)],
    { env: { ...process.env, ...desk.env }, timeout: 90000 });
  return JSON.parse(stdout);
}

// Reading the tree takes a D-Bus call or more per node: slow on a busy machine.
test('the room list reaches the accessibility bus with each room by name', { timeout: 240000 }, async () => {
  const rows = await waitFor(async () => {
    const nodes = await tree();
    const buttons = nodes.filter((n) => n.role === 'push button');
    const found = ['회사 업무', '제주 여행'].map((name) => buttons.find((n) => n.name.includes(name)));
    return found.every(Boolean) ? found : null;
  }, 'the rooms on the accessibility bus', 120000);
  assert.equal(rows.length, 2);
  const menus = (await tree()).filter((n) => n.name.startsWith('채팅방 메뉴 · '));
  assert.deepEqual(menus.map((n) => n.name).sort(), ['채팅방 메뉴 · 제주 여행', '채팅방 메뉴 · 회사 업무']);
});
