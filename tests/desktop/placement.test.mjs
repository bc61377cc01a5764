// Placement over the monitors' work areas: 2x scale, 150 % text, a saved
// position that comes back, and that is dropped when no monitor holds it any
// more.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { writeFile } from 'node:fs/promises';
import { startFake } from '../fakegoogle/server.mjs';
import { connect } from '../fakegoogle/control.mjs';
import { Drive } from '../page/world.mjs';
import { signIn } from '../support/kitepost.mjs';
import { startDesktop, startApp, windowState, waitFor, readJson } from './world.mjs';

async function shown(desk, app) {
  const id = await app.window();
  await waitFor(async () => (await windowState(desk, id)).viewable, 'the window to show');
  return [id, await windowState(desk, id)];
}

test('at 2x scale the window is 780 x 1440 pixels, capped to the work area, and saved in 96-DPI units', async () => {
  const desk = await startDesktop({ width: 1920, height: 1200 });
  const app = await startApp(desk, { env: { GDK_SCALE: '2' } });
  try {
    const [, s] = await shown(desk, app);
    assert.equal(s.width, 780);
    assert.equal(s.height, 1200);
    assert.equal(s.x, (1920 - 780) / 2);
    assert.equal(s.y, 0);
    assert.deepEqual(await desk.watcher.command('click 완전히 종료'), { clicked: '완전히 종료' });
    assert.equal((await app.exited).code, 0);
    assert.deepEqual(await readJson(join(app.data, 'window.json')), { Width: 390, Height: 600, Position: { X: 570, Y: 0 } });
  } finally {
    await app.remove();
    await desk.stop();
  }
});

// Xvfb's one output can be split with xrandr --setmonitor, but GTK lists only
// monitors that own an output; so a wide screen stands for "a monitor at x
// 1500" and a narrow one for "that monitor unplugged" (the arithmetic over
// several monitors is unit-tested in tests/unit/shell/layout.cpp).
test('a saved position comes back, and is dropped when no monitor holds it any more', async () => {
  const wide = await startDesktop({ width: 2560, height: 900 });
  const first = await startApp(wide);
  let again, narrow, third;
  try {
    const [id] = await shown(wide, first);
    await wide.x('xdotool', 'windowmove', '--sync', id, '1500', '60');
    await waitFor(async () => (await windowState(wide, id)).x === 1500, 'the move');
    await wide.watcher.command('click 완전히 종료');
    assert.equal((await first.exited).code, 0);
    assert.deepEqual(await readJson(join(first.data, 'window.json')), { Width: 390, Height: 720, Position: { X: 1500, Y: 60 } });

    again = await startApp(wide, { dir: first.dir });
    const [, back] = await shown(wide, again);
    assert.deepEqual([back.x, back.y], [1500, 60]);
    await wide.watcher.command('click 완전히 종료');
    await again.exited;

    // The saved size stays, the position does not.
    await writeFile(join(first.data, 'window.json'), JSON.stringify({ Width: 400, Height: 700, Position: { X: 1500, Y: 60 } }));
    narrow = await startDesktop({ width: 1280, height: 900 });
    third = await startApp(narrow, { dir: first.dir });
    const [, moved] = await shown(narrow, third);
    assert.deepEqual([moved.width, moved.height], [400, 700]);
    assert.deepEqual([moved.x, moved.y], [(1280 - 400) / 2, (900 - 700) / 2]);
  } finally {
    await third?.stop();
    await again?.stop();
    await first.remove();
    await narrow?.stop();
    await wide.stop();
  }
});

// A desktop at 150 % text (Xft/DPI 144, as several desktops set it) sizes
// windows, their pages, their smallest size, chat cascades and saved layouts
// by one DPI: 96 x scale x 144 / 96.
test('at Xft/DPI 144 windows are 1.5x their units, their pages keep 390 x 720 CSS pixels, and layouts save in units', async () => {
  const fake = await startFake();
  const desk = await startDesktop({ width: 1920, height: 1200, xsettings: { 'Xft/DPI': 144 * 1024 } });
  const app = await startApp(desk, { google: fake.origin });
  let again;
  try {
    const [id, s] = await shown(desk, app);
    assert.deepEqual([s.width, s.height, s.x, s.y], [585, 1080, Math.trunc((1920 - 585) / 2), (1200 - 1080) / 2]);
    assert.deepEqual(await app.page('return [innerWidth, innerHeight]'), [390, 720]);
    assert.match(await desk.x('xprop', '-id', id, 'WM_NORMAL_HINTS'), /program specified minimum size: 480 by 645/);

    // Chat windows: 18 px right of the main window, cascading by 48 px.
    const drive = new Drive(connect(fake.origin));
    const rooms = [await drive.room('첫 방'), await drive.room('둘째 방')];
    await signIn(app);
    await app.page('await refresh(true); return true');
    await waitFor(() => app.page('return state.online && state.rooms.length === 3'), 'the room list', 30000);
    for (const [i, room] of rooms.entries()) {
      await app.page(`rowOfRoom(${JSON.stringify(room.ID)}).click(); return true`);
      const chat = await waitFor(async () => {
        for (const w of await app.chatWindows()) {
          if (w.title !== `${room.Name} · kitepost`) continue;
          const c = await windowState(desk, w.id);
          if (c.viewable) return c;
        }
        return null;
      }, `the window of ${room.Name}`, 20000);
      assert.deepEqual([chat.x, chat.y, chat.width, chat.height], [s.x + 585 + 18 + 48 * i, s.y + 48 * i, 585, 1080], room.Name);
      const view = await waitFor(async () => {
        for (const v of await app.views())
          if (v !== 'main' && (await app.page(`return window.chatID === ${JSON.stringify(room.ID)}`, v))) return v;
        return null;
      }, `the page of ${room.Name}`);
      assert.deepEqual(await app.page('return [innerWidth, innerHeight]', view), [390, 720], room.Name);
    }

    await desk.watcher.command('click 완전히 종료');
    assert.equal((await app.exited).code, 0);
    assert.deepEqual(await readJson(join(app.data, 'window.json')), { Width: 390, Height: 720, Position: { X: s.x, Y: s.y } });
    again = await startApp(desk, { dir: app.dir, google: fake.origin });
    const [, back] = await shown(desk, again);
    assert.deepEqual([back.x, back.y, back.width, back.height], [s.x, s.y, 585, 1080]);
  } finally {
    await again?.stop();
    await app.remove();
    await desk.stop();
    await fake.close();
  }
});

test('at Xft/DPI 144 the first window is capped to a short work area', async () => {
  const desk = await startDesktop({ width: 1280, height: 900, xsettings: { 'Xft/DPI': 144 * 1024 } });
  const app = await startApp(desk);
  try {
    const [, s] = await shown(desk, app);
    assert.deepEqual([s.width, s.height, s.x, s.y], [585, 900, Math.trunc((1280 - 585) / 2), 0]);
  } finally {
    await app.remove();
    await desk.stop();
  }
});
