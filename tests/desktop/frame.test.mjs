// The first picture of a window is its page: from the moment the main window
// maps, or a chat window takes its room, every frame the screen shows of it
// (read back to back) is the page, never one empty colour. The arrival popup
// shows its card from its first frame, and what it covered comes back whole.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startFake } from '../fakegoogle/server.mjs';
import { connect } from '../fakegoogle/control.mjs';
import { Drive } from '../page/world.mjs';
import { signIn } from '../support/kitepost.mjs';
import { startDesktop, startApp, windowState, watchFrames, waitFor } from './world.mjs';
import { grab } from './probe.mjs';

const watchMs = 800;

for (const { name, starts, screen, env } of [
  { name: 'twenty starts', starts: 20, screen: { width: 1280, height: 800 } },
  { name: 'at 2x scale', starts: 3, screen: { width: 1920, height: 1600 }, env: { GDK_SCALE: '2' } },
  { name: 'at 150 % text', starts: 3, screen: { width: 1920, height: 1200, xsettings: { 'Xft/DPI': 144 * 1024 } } },
]) {
  test(`${name}: the main window shows its page in every frame from its map on`, async () => {
    const desk = await startDesktop(screen);
    try {
      for (let i = 0; i < starts; i++) {
        const watch = await watchFrames(desk, 'main', watchMs);
        const app = await startApp(desk, { env });
        try {
          const seen = await watch.seen;
          assert.ok(seen.frames > 10, `start ${i}: ${seen.frames} frames read`);
          assert.deepEqual(seen.uniform, [], `start ${i}: frames of one colour ${seen.colours} at ${seen.uniform} ms`);
          // The signed-out page stands still: each frame is already the last one.
          assert.ok(seen.least > 0.9, `start ${i}: a frame at ${seen.leastAt} ms shows ${seen.least} of the page`);
        } finally {
          watch.stop();
          await app.remove();
        }
      }
    } finally {
      await desk.stop();
    }
  });
}

test('a chat window taking its room shows its page in every frame from its map on', async () => {
  const fake = await startFake();
  const desk = await startDesktop({ width: 1920, height: 1080 });
  const app = await startApp(desk, { google: fake.origin });
  try {
    const main = await app.window();
    await waitFor(async () => (await windowState(desk, main)).viewable, 'the main window');
    const drive = new Drive(connect(fake.origin));
    const rooms = [await drive.room('첫 방'), await drive.room('둘째 방'), await drive.room('셋째 방')];
    await signIn(app);
    await app.page('await refresh(true); return true');
    await waitFor(() => app.page(`return state.online && state.rooms.length === ${rooms.length + 1}`), 'the room list', 30000);
    for (const room of rooms) {
      // The room goes to the warm spare, whose page is loaded and stands by.
      await waitFor(async () => {
        for (const view of await app.views()) {
          if (view === 'main') continue;
          const standing = await app.page("return window.chatStandby === true && document.readyState === 'complete'", view)
            .catch(() => false);
          if (standing) return true;
        }
        return false;
      }, 'a loaded spare', 20000);
      const watch = await watchFrames(desk, 'chat', watchMs);
      await app.page(`rowOfRoom(${JSON.stringify(room.ID)}).click(); return true`);
      const seen = await watch.seen;
      assert.ok(seen.frames > 10, `${room.Name}: ${seen.frames} frames read`);
      assert.deepEqual(seen.uniform, [], `${room.Name}: frames of one colour ${seen.colours} at ${seen.uniform} ms`);
    }
  } finally {
    await app.remove();
    await desk.stop();
    await fake.close();
  }
});

// Stripes over the whole page: any part of it left unpainted, or painted
// from the wrong place, shows.
const stripes = `addEventListener('DOMContentLoaded', () => {
  const s = document.createElement('div');
  s.style.cssText = 'position:fixed;inset:0;z-index:2147483647;pointer-events:none;'
    + 'background:repeating-linear-gradient(45deg,#c03 0 7px,#fc0 7px 13px,#06c 13px 23px)';
  document.body.append(s);
});`;

test('the popup shows its card from its first frame, and the window it covered comes back whole when it goes', async () => {
  const desk = await startDesktop({ width: 1280, height: 800 });
  const app = await startApp(desk, { startScript: stripes });
  try {
    const main = await app.window();
    await waitFor(async () => (await windowState(desk, main)).viewable, 'the main window');
    // Under the popup's corner of the work area.
    await desk.x('xdotool', 'windowmove', '--sync', main, '890', '80');
    await waitFor(async () => (await windowState(desk, main)).x === 890, 'the move');
    const notice = { Room: '', Title: '회사 업무', Device: '사무실 PC', Kind: '새 파일이 도착했습니다.', Sound: false, Test: true };
    for (let i = 0; i < 3; i++) {
      await new Promise((r) => setTimeout(r, 300));
      const shown = await watchFrames(desk, 'notice', 400);
      await app.page(`native('notify', ${JSON.stringify(notice)}); return true`);
      const card = await shown.seen;
      assert.ok(card.frames > 10, `${card.frames} frames read`);
      assert.deepEqual(card.uniform, [], `round ${i}: frames of one colour at ${card.uniform}`);
      // Under openbox the card's corners round a moment after the map; the
      // rest is the card from the first frame on.
      assert.ok(card.least > 0.98, `round ${i}: a frame at ${card.leastAt} ms shows ${card.least} of the card`);

      let box = null;
      for (const id of (await desk.x('xdotool', 'search', '--onlyvisible', '--pid', String(app.proc.pid), '--name', '^kitepost$')).split('\n')) {
        if (id && (await desk.x('xprop', '-id', id, 'WM_WINDOW_ROLE')).includes('"notice"')) box = await windowState(desk, id);
      }
      assert.ok(box, 'the popup shows');
      const area = { x: box.x, y: box.y, width: box.width, height: box.height };
      const gone = await watchFrames(desk, 'notice', 500, { hide: true });
      await app.page("native('dismiss', {}); return true");
      const after = await gone.seen;
      assert.ok(after.frames > 10, `${after.frames} frames read`);
      // The window beneath draws the place again at once (until then the X
      // server leaves the popup's last pixels there), and keeps it drawn.
      assert.ok(after.settledAt < 150, `round ${i}: the place settled ${after.settledAt} ms after the popup went`);
      // What shows there now is the page, as everywhere else on it: its
      // stripes continue across the place the popup left.
      const img = await grab(desk, area);
      let striped = 0;
      for (let y = 0; y < img.height; y += 2) for (let x = 0; x < img.width; x += 2) {
        const [r, g, b] = img.at(x, y);
        if ((r > 150 && g < 80) || (r > 200 && g > 150 && b < 80) || (b > 150 && r < 60)) striped++;
      }
      assert.ok(striped > (img.width * img.height) / 4 * 0.9, `round ${i}: ${striped} striped pixels where the popup was`);
    }
  } finally {
    await app.remove();
    await desk.stop();
  }
});
