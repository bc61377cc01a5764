// Placement over the monitors' work areas: 2x scale, a saved position that
// comes back, and that is dropped when no monitor holds it any more.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { writeFile } from 'node:fs/promises';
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
