// The tray icon and closing: close hides to the tray when a host shows the
// icon and minimizes without one; the menu's two items work when a host
// clicks them over D-Bus; "완전히 종료" ends with 0 and saves the layout.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { startDesktop, startApp, windowState, activeWindow, waitFor, readJson } from './world.mjs';

async function shown(desk, app) {
  const id = await app.window();
  await waitFor(async () => (await windowState(desk, id)).viewable, 'the window to show');
  return id;
}

// The page's own close button, as a user presses it.
const pressClose = "$('exitApp').click(); return true";

test('with a tray host: close hides to the tray, "kitepost 열기" brings it back in place, "완전히 종료" exits 0', async () => {
  const desk = await startDesktop();
  const app = await startApp(desk);
  try {
    const id = await shown(desk, app);
    await waitFor(() => desk.watcher.events.some((e) => e.event === 'registered'), 'the icon to register');
    await desk.x('xdotool', 'windowmove', id, '200', '40');
    await waitFor(async () => (await windowState(desk, id)).x === 200, 'the move');
    const before = await windowState(desk, id);

    await app.page(pressClose);
    await waitFor(async () => {
      const s = await windowState(desk, id);
      return !s.viewable && !s.iconic;
    }, 'the window to hide');
    const list = await desk.x('wmctrl', '-l');
    assert.ok(!list.toLowerCase().includes(id.replace(/^0x/, '')), 'no task bar entry while hidden');
    // Hidden, the page's timers still run at their own pace (a throttled
    // hidden page gets about one a second).
    await app.page('window.__beats = 0; window.__beat = setInterval(() => __beats++, 50); return 0');
    await new Promise((r) => setTimeout(r, 2000));
    const beats = await app.page('clearInterval(__beat); return __beats');
    assert.ok(beats >= 20, `${beats} timer runs in 2 s while hidden`);

    assert.deepEqual(await desk.watcher.command('click kitepost 열기'), { clicked: 'kitepost 열기' });
    await waitFor(async () => (await windowState(desk, id)).viewable, 'the window to come back');
    const back = await windowState(desk, id);
    assert.equal(back.x, before.x);
    assert.equal(back.y, before.y);
    assert.equal(back.width, before.width);
    await waitFor(async () => Number(await activeWindow(desk)) === Number(id), 'the window to be active');

    assert.deepEqual(await desk.watcher.command('click 완전히 종료'), { clicked: '완전히 종료' });
    const end = await app.exited;
    assert.deepEqual(end, { code: 0, signal: null });
    const layout = await readJson(join(app.data, 'window.json'));
    assert.deepEqual(layout, { Width: 390, Height: 720, Position: { X: 200, Y: 40 } });
  } finally {
    await app.remove();
    await desk.stop();
  }
});

for (const setting of [{ name: 'no watcher', watcher: false }, { name: 'a watcher without a host', host: false }]) {
  test(`with ${setting.name}: close minimizes, and the app still works`, async () => {
    const desk = await startDesktop(setting);
    const app = await startApp(desk);
    try {
      const id = await shown(desk, app);
      await app.page(pressClose);
      await waitFor(async () => (await windowState(desk, id)).iconic, 'the window to minimize');
      // The page keeps its heartbeat while minimized.
      const count = await app.page('window.__ticks = 0; const r = window.refresh; window.refresh = (...a) => { window.__ticks++; return r(...a); }; return 0');
      assert.equal(count, 0);
      await waitFor(() => app.page('return window.__ticks'), 'a refresh from the 6 s tick', 15000);
    } finally {
      await app.remove();
      await desk.stop();
    }
  });
}
