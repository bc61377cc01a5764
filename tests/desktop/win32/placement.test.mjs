// Where the Windows main window opens and what it remembers (window.json),
// under Wine with the tests' WebView2 runtime.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile, writeFile, stat } from 'node:fs/promises';
import { join } from 'node:path';
import { makePrefix, startDesktop, waitFor } from './world.mjs';

async function started(world, options = {}) {
  const app = await startDesktop(world, options);
  await waitFor(async () => (await app.journal()).some((e) => e.document === app.address), 'the page');
  return app;
}

const layout = async (app) => JSON.parse(await readFile(join(app.data, 'window.json'), 'utf8'));

test('at 144 DPI the first window is 390 x 720 units, 585 x 1080 pixels capped to the work area, centred', async (t) => {
  const world = await makePrefix({ dpi: 144 });
  t.after(() => world.remove());
  const app = await started(world);
  t.after(() => app.remove());
  const w = await app.probe();
  const [left, top, right, bottom] = w.work;
  const width = Math.min(585, right - left), height = Math.min(1080, bottom - top);
  assert.deepEqual([w.width, w.height], [width, height]);
  assert.deepEqual([w.x, w.y], [left + Math.trunc((right - left - width) / 2), top + Math.trunc((bottom - top - height) / 2)]);
});

test('window.json: written at the end of a move and on close, never while maximized, honoured at the next start', async (t) => {
  const world = await makePrefix();
  t.after(() => world.remove());
  const app = await started(world);
  t.after(() => app.remove());

  await app.probe('move', 200, 100);
  await waitFor(async () => (await layout(app).catch(() => null))?.Position?.X === 200, 'the layout after the move');
  assert.deepEqual(await layout(app), { Width: 390, Height: 720, Position: { X: 200, Y: 100 } });

  // Maximized: nothing is saved, by the end of a move or by a close.
  const before = (await stat(join(app.data, 'window.json'))).mtimeMs;
  await app.probe('maximize');
  await waitFor(async () => (await app.probe()).zoomed, 'maximized');
  await app.probe('endmove');
  await app.probe('close');
  await waitFor(async () => { const w = await app.probe(); return !w.visible || w.iconic; }, 'hidden or minimized');
  assert.equal((await stat(join(app.data, 'window.json'))).mtimeMs, before, 'not written while maximized');
  await app.probe('restore');
  await waitFor(async () => { const w = await app.probe(); return w.visible && !w.zoomed && !w.iconic; }, 'restored');

  // Close: the window hides to the tray (or is minimized without one), and
  // its place is saved before. (Wine gives a restored frameless window its
  // frame's few pixels back; the file holds what the window measured.)
  const { width, height } = await app.probe('move', 240, 40);
  await writeFile(join(app.data, 'window.json'), '{}');
  await app.probe('close');
  await waitFor(async () => { const w = await app.probe(); return !w.visible || w.iconic; }, 'hidden or minimized');
  assert.deepEqual(await layout(app), { Width: width, Height: height, Position: { X: 240, Y: 40 } });
  assert.equal((await app.probe()).found, true, 'not destroyed');
  await app.stop();

  const again = await started(world, { dir: app.dir });
  t.after(() => again.stop());
  const w = await again.probe();
  assert.deepEqual([w.x, w.y, w.width, w.height], [240, 40, width, height]);
});

test('window.json: a position on no monitor is dropped, the size kept; sizes out of range go back to the default', async (t) => {
  const world = await makePrefix();
  t.after(() => world.remove());
  const cases = [
    { file: { Width: 400, Height: 700, Position: { X: 9000, Y: 9000 } }, size: [400, 700], centred: true },
    { file: { Width: 300, Height: 700, Position: { X: 10, Y: 20 } }, size: [390, 720], at: [10, 20] },
    { file: { Width: 31999, Height: 500 }, size: null, centred: true },
    // Partly outside the work area: pulled inside it.
    { file: { Width: 390, Height: 720, Position: { X: 1270, Y: 790 } }, size: [390, 720], pulled: true },
  ];
  for (const c of cases) {
    const app = await started(world, { prepare: (data) => writeFile(join(data, 'window.json'), JSON.stringify(c.file)) });
    try {
      const w = await app.probe();
      const [left, top, right, bottom] = w.work;
      const size = c.size || [right - left, 500];
      assert.deepEqual([w.width, w.height], size, JSON.stringify(c.file));
      if (c.centred)
        assert.deepEqual([w.x, w.y], [left + Math.trunc((right - left - size[0]) / 2), top + Math.trunc((bottom - top - size[1]) / 2)]);
      else if (c.pulled) assert.deepEqual([w.x, w.y], [right - size[0], bottom - size[1]]);
      else assert.deepEqual([w.x, w.y], c.at);
    } finally { await app.remove(); }
  }
});
