// The bridge between the page and the main window: only the service page's
// own address counts, "state" answers the maximized state, the caption's
// buttons and the page-drawn caption and grips move, size and zoom the window.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startDesktop, startApp, windowState, waitFor } from './world.mjs';

let desk, app, id;
before(async () => {
  desk = await startDesktop({ width: 1280, height: 900 });
  app = await startApp(desk);
  id = await app.window();
  await waitFor(async () => (await windowState(desk, id)).viewable, 'the window');
});
after(async () => {
  await app?.remove();
  await desk?.stop();
});

const settle = () => new Promise((r) => setTimeout(r, 300));
const zoomedClass = "return document.body.classList.contains('zoomed')";

test('a call from any other address resolves false and does nothing', async () => {
  for (const url of ["location.href + '#x'", "location.href + '?a=1'",
    "location.href.replace(location.port, String(Number(location.port) + 1))", "'about:blank'"]) {
    assert.equal(await app.page(`return await window.driveDesktop(${url}, 'max', {})`), false, url);
  }
  await new Promise((r) => setTimeout(r, 500));
  assert.equal((await windowState(desk, id)).maximized, false);
  assert.equal(await app.page("return await window.driveDesktop(location.href, 'state', {})"), false);
  assert.equal(await app.page("return await window.driveDesktop(location.href, 'no-such-command', {})"), false);
});

test('the view stays on the service page whatever the page asks', async () => {
  const address = await app.page('return location.href');
  await app.page("setTimeout(() => location.assign(location.origin + '/elsewhere/'), 0); return true");
  await new Promise((r) => setTimeout(r, 500));
  await app.page("setTimeout(() => location.assign('http://127.0.0.1:9/'), 0); return true");
  await new Promise((r) => setTimeout(r, 800));
  assert.equal(await app.page('return location.href'), address);
  assert.equal(address, app.address);
});

test("the page's update button reaches the update controller, whose status the page shows", async () => {
  assert.equal(await app.page("return $('upCheck').hidden"), false, 'the main window offers the check');
  await app.page("$('upCheck').click(); return true");
  // This build names no release server: the controller says so through the page.
  await waitFor(async () => (await app.page("return $('upCheck').textContent")).startsWith('이 빌드는 업데이트를 확인하지 않습니다'),
    'the status in the page');
});

test('maximize and restore: the state answer and setZoomed follow the window', async () => {
  await app.page("$('maximize').click(); return true");
  await waitFor(async () => (await windowState(desk, id)).maximized, 'the window to maximize');
  await waitFor(() => app.page(zoomedClass), 'setZoomed(true)');
  assert.equal(await app.page("return $('maximize').title"), '이전 크기로 복원');
  assert.equal(await app.page("return await window.driveDesktop(location.href, 'state', {})"), true);

  await app.page("$('maximize').click(); return true");
  await waitFor(async () => !(await windowState(desk, id)).maximized, 'the window to restore');
  await waitFor(async () => !(await app.page(zoomedClass)), 'setZoomed(false)');
  assert.equal(await app.page("return await window.driveDesktop(location.href, 'state', {})"), false);
});

test('minimizing calls nothing in the page', async () => {
  await app.page("window.__zoomCalls = 0; const z = window.setZoomed; window.setZoomed = (v) => { __zoomCalls++; z(v); }; return 0");
  await app.page("$('minimize').click(); return true");
  await waitFor(async () => (await windowState(desk, id)).iconic, 'the window to minimize');
  await new Promise((r) => setTimeout(r, 300));
  assert.equal(await app.page('return __zoomCalls'), 0);
  await desk.x('xdotool', 'windowactivate', '--sync', id);
  await waitFor(async () => (await windowState(desk, id)).viewable, 'the window back');
});

test('the caption moves the window and a grip resizes it, only while the button is held', async () => {
  await desk.x('xdotool', 'windowmove', '--sync', id, '100', '50');
  const start = await waitFor(async () => {
    const s = await windowState(desk, id);
    return s.x === 100 && s.y === 50 ? s : null;
  }, 'the start position');
  // Press on the caption (away from its buttons), move, release.
  await desk.x('xdotool', 'mousemove', '--sync', String(start.x + 150), String(start.y + 25));
  await desk.x('xdotool', 'mousedown', '1');
  await desk.x('xdotool', 'mousemove', '--sync', String(start.x + 160), String(start.y + 25)); // past 3 px: "drag"
  await settle();
  for (let i = 1; i <= 10; i++) await desk.x('xdotool', 'mousemove', '--sync', String(start.x + 150 + i * 20), String(start.y + 25 + i * 10));
  await desk.x('xdotool', 'mouseup', '1');
  const moved = await waitFor(async () => {
    const s = await windowState(desk, id);
    return s.x > start.x + 100 ? s : null;
  }, 'the window to follow the pointer');
  assert.equal(moved.width, start.width);

  // The bottom-right grip.
  const corner = [moved.x + moved.width - 3, moved.y + moved.height - 3];
  await desk.x('xdotool', 'mousemove', '--sync', String(corner[0]), String(corner[1]));
  await desk.x('xdotool', 'mousedown', '1');
  await settle(); // the window manager takes the pointer once the page has asked
  for (let i = 1; i <= 8; i++) await desk.x('xdotool', 'mousemove', '--sync', String(corner[0] + i * 10), String(corner[1] + i * 5));
  await desk.x('xdotool', 'mouseup', '1');
  await waitFor(async () => (await windowState(desk, id)).width > moved.width + 40, 'the window to grow');

  // "drag" after the button was released does nothing.
  const still = await windowState(desk, id);
  await app.page("await window.driveDesktop(location.href, 'drag', {}); await window.driveDesktop(location.href, 'se', {}); return 0");
  await desk.x('xdotool', 'mousemove', '--sync', '5', '5');
  await new Promise((r) => setTimeout(r, 400));
  const after = await windowState(desk, id);
  assert.deepEqual([after.x, after.y, after.width, after.height], [still.x, still.y, still.width, still.height]);
});
