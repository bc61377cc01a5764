// The main window in a real WebKitGTK view under openbox: hidden until its
// page has painted, placed and sized as its layout says, framed by the page.
import { test, after, before } from 'node:test';
import assert from 'node:assert/strict';
import { startDesktop, startApp, windowState, waitFor } from './world.mjs';

// Notes when the page said "ready" and when it became visible.
const watchReveal = `
  window.__seen = { start: Date.now(), ready: 0, visible: 0, starting: 0 };
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'visible' && !__seen.visible) __seen.visible = Date.now();
  });
  const bridge = window.driveDesktop;
  window.driveDesktop = (url, command, data) => {
    if (command === 'ready') {
      if (window.__neverReady) return Promise.resolve(false);
      __seen.ready = Date.now();
    }
    return bridge(url, command, data);
  };
  new MutationObserver(() => {
    if (!document.documentElement.classList.contains('starting') && !__seen.starting) __seen.starting = Date.now();
  }).observe(document.documentElement, { attributes: true });
`;

let desk;
before(async () => { desk = await startDesktop({ width: 1280, height: 800 }); });
after(async () => { await desk?.stop(); });

test('first start: shown only after the page reported ready, 390 x 720 centred, frameless, with an icon', async () => {
  const app = await startApp(desk, { startScript: watchReveal });
  try {
    const id = await app.window();
    await waitFor(async () => (await windowState(desk, id)).viewable, 'the window to show');
    const seen = await waitFor(() => app.page('return __seen.visible ? __seen : null'), 'the page to be visible');
    assert.ok(seen.ready > 0, 'the page said ready');
    assert.ok(seen.visible >= seen.ready, 'not visible before ready');

    const s = await windowState(desk, id);
    assert.equal(s.width, 390);
    assert.equal(s.height, 720);
    assert.equal(s.x, Math.trunc((1280 - 390) / 2));
    assert.equal(s.y, Math.trunc((800 - 720) / 2));

    const props = await desk.x('xprop', '-id', id, '_MOTIF_WM_HINTS', '_NET_WM_ICON', 'WM_NORMAL_HINTS');
    assert.match(props, /_MOTIF_WM_HINTS\(_MOTIF_WM_HINTS\) = 0x2, 0x0, 0x0/, 'no system decorations');
    assert.match(props, /_NET_WM_ICON\(CARDINAL\) = /, 'the window has its icon');
    assert.match(props, /program specified minimum size: 320 by 430/);
    // The page draws its caption in desktop mode.
    assert.equal(await app.page("return document.body.classList.contains('desktop') && !$('caption').hidden"), true);
  } finally {
    await app.remove();
  }
});

test('a page that never says ready shows after 3 s, without its starting class', async () => {
  // The fallback counts from the window's creation, which comes after the spawn;
  // the page's own start comes later still, by however long loading took.
  const spawned = Date.now();
  const app = await startApp(desk, { startScript: 'window.__neverReady = true;' + watchReveal });
  try {
    const id = await app.window();
    await waitFor(async () => (await windowState(desk, id)).viewable, 'the fallback reveal', 15000);
    const seen = await waitFor(() => app.page('return __seen.visible && __seen.starting ? __seen : null'), 'the reveal');
    assert.equal(seen.ready, 0);
    assert.ok(seen.visible - spawned >= 2900, `revealed ${seen.visible - spawned} ms after the start`);
    assert.equal(await app.page("return document.documentElement.classList.contains('starting')"), false);
  } finally {
    await app.remove();
  }
});
