// The warm spare when it hangs: a spare whose page never reports standby is
// dropped 4 seconds after it was given a room, and the room opens in a new
// window. Room ids outside the pattern open nothing, and ending the
// application from the tray ends every chat window with it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startFake } from '../fakegoogle/server.mjs';
import { connect } from '../fakegoogle/control.mjs';
import { Drive } from '../page/world.mjs';
import { signIn } from '../support/kitepost.mjs';
import { startDesktop, startApp, windowState, waitFor } from './world.mjs';

// A spare loaded while the flag is set swallows its "standby".
const hangSpare = `
  if (window.chatStandby === true && localStorage.getItem('hangSpare') === '1') {
    const real = window.driveDesktop;
    window.driveDesktop = (url, command, data) => {
      if (command !== 'standby') return real(url, command, data);
      window.swallowed = true;
      return new Promise(() => {});
    };
  }`;

test('a spare that never becomes ready is replaced after 4 s and the room still opens', async () => {
  const fake = await startFake();
  const desk = await startDesktop();
  const app = await startApp(desk, { google: fake.origin, startScript: hangSpare });
  try {
    const room = await new Drive(connect(fake.origin)).room('기다리는 방');
    const main = await app.window();
    await waitFor(async () => (await windowState(desk, main)).viewable, 'the main window');
    await app.page("localStorage.setItem('hangSpare', '1'); return true");
    await signIn(app);
    await app.page('await refresh(true); return true');
    await waitFor(() => app.page('return state.online && state.rooms.length === 2'), 'the room list', 30000);
    const hung = await waitFor(async () => {
      for (const view of await app.views()) {
        if (view !== 'main' && (await app.page('return window.swallowed === true', view).catch(() => false))) return view;
      }
      return null;
    }, 'the hung spare', 20000);
    await app.page("localStorage.removeItem('hangSpare'); return true");

    // Ids outside the pattern open nothing.
    await app.page("native('open', { Room: '../x', Title: 'x' }); native('open', { Room: 'a b', Title: 'x' }); return true");

    const asked = Date.now();
    await app.page(`rowOfRoom(${JSON.stringify(room.ID)}).click(); return true`);
    const win = await waitFor(async () => {
      for (const w of await app.chatWindows()) {
        if (w.title === '기다리는 방 · kitepost' && (await windowState(desk, w.id)).viewable) return w;
      }
      return null;
    }, 'the room window', 20000);
    assert.ok(Date.now() - asked >= 3900, `opened after ${Date.now() - asked} ms, not in the hung spare`);
    const views = await app.views();
    assert.ok(!views.includes(hung), 'the hung spare is gone');
    const rooms = await Promise.all(views.filter((v) => v !== 'main').map((v) => app.page('return window.chatID', v)));
    assert.equal(rooms.filter((id) => id === room.ID).length, 1);
    assert.equal((await app.chatWindows()).filter((w) => w.title === 'x · kitepost').length, 0);

    // "완전히 종료" ends the application with its chat windows.
    assert.ok((await windowState(desk, win.id)).viewable);
    assert.deepEqual(await desk.watcher.command('click 완전히 종료'), { clicked: '완전히 종료' });
    assert.equal((await app.exited).code, 0);
  } finally {
    await app.remove();
    await desk.stop();
    await fake.close();
  }
});
