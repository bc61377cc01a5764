// The first picture of a window is its page: from the moment the main window
// maps, or a chat window takes its room, every frame the screen shows of it
// (read back to back) is the page, never one empty colour.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startFake } from '../fakegoogle/server.mjs';
import { connect } from '../fakegoogle/control.mjs';
import { Drive } from '../page/world.mjs';
import { signIn } from '../support/kitepost.mjs';
import { startDesktop, startApp, windowState, watchFrames, waitFor } from './world.mjs';

const watchMs = 800;

for (const { name, starts, screen, env } of [
  { name: 'twenty starts', starts: 20, screen: { width: 1280, height: 800 } },
  { name: 'at 2x scale', starts: 3, screen: { width: 1920, height: 1600 }, env: { GDK_SCALE: '2' } },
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
