#!/usr/bin/env node
// Opening a room in its chat window through the warm spare, against opening
// it in a new window (no spare waiting), in the same run of the real app:
// from the main page's "open" to the main page's `roomOpened`, which the host
// calls once the window is revealed with its room's first frame.
//   node bench/desktop/chat.bench.mjs [runs]   (default 5; makes its own display, bus and keyring)
import { startFake } from '../../tests/fakegoogle/server.mjs';
import { connect } from '../../tests/fakegoogle/control.mjs';
import { Drive, otherPC } from '../../tests/page/world.mjs';
import { signIn } from '../../tests/support/kitepost.mjs';
import { startDesktop, startApp, windowState, waitFor } from '../../tests/desktop/world.mjs';

const runs = Number(process.argv[2] || 5);
const fake = await startFake();
const desk = await startDesktop({ width: 1920, height: 1080 });
const app = await startApp(desk, { google: fake.origin });

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function views() {
  const out = [];
  for (const view of await app.views()) {
    if (view === 'main') continue;
    const p = await app.page(`return { room: window.chatID ?? null, standby: window.chatStandby === true,
      loaded: document.readyState === 'complete' && location.href !== 'about:blank' }`, view).catch(() => null);
    if (p) out.push({ view, ...p });
  }
  return out;
}

// Milliseconds from "open" to roomOpened, and the window then closed again.
async function open(room) {
  const ms = await app.page(`
    const id = ${JSON.stringify(room.ID)};
    const started = performance.now();
    const opened = new Promise((resolve) => {
      const real = window.roomOpened;
      window.roomOpened = (r) => { real(r); if (r === id) { window.roomOpened = real; resolve(performance.now() - started); } };
    });
    openChat(id);
    return opened`);
  const { view } = await waitFor(async () => (await views()).find((p) => !p.standby && p.room === room.ID), 'the room page');
  const win = await waitFor(async () => (await app.chatWindows()).find((w) => w.title === `${room.Name} · kitepost`), 'the window');
  if (!(await windowState(desk, win.id)).viewable) throw new Error('the window is not shown');
  await app.page('setTimeout(() => window.closeChat(), 0); return true', view);
  await waitFor(async () => !(await views()).some((p) => p.view === view), 'the window closed');
  return ms;
}

try {
  const drive = new Drive(connect(fake.origin));
  const rooms = [await drive.room('벤치 방 하나'), await drive.room('벤치 방 둘')];
  for (const room of rooms) {
    await drive.parcels(Array.from({ length: 200 }, (_, i) => ({ note: `메모 ${i}`, room: room.ID, from: otherPC, at: Date.now() - 1000 * i })));
  }
  const main = await app.window();
  await waitFor(async () => (await windowState(desk, main)).viewable, 'the main window');
  await signIn(app);
  await app.page('await refresh(true); return true');
  await waitFor(() => app.page('return state.online && state.rooms.length === 3'), 'the room list', 30000);

  const cold = [];
  const warm = [];
  for (let i = 0; i < runs; i++) {
    // Through a spare that waits, loaded.
    await waitFor(async () => (await views()).some((p) => p.standby && p.loaded), 'a loaded spare', 20000);
    warm.push(await open(rooms[i % 2]));
    // Without one: the spare is closed first (a new one comes only after the room is ready).
    const spare = await waitFor(async () => (await views()).find((p) => p.standby && p.loaded), 'a loaded spare', 20000);
    await app.page('setTimeout(() => window.closeChat(), 0); return true', spare.view);
    await waitFor(async () => !(await views()).some((p) => p.standby), 'the spare gone');
    cold.push(await open(rooms[(i + 1) % 2]));
  }
  const w = median(warm);
  const c = median(cold);
  console.log(`room window, through the warm spare: median ${w.toFixed(0)} ms (${warm.map((x) => x.toFixed(0)).join(', ')})`);
  console.log(`room window, new window:             median ${c.toFixed(0)} ms (${cold.map((x) => x.toFixed(0)).join(', ')})`);
  console.log(`ratio spare / new: ${(w / c).toFixed(2)}`);
} finally {
  await app.remove();
  await desk.stop();
  await fake.close();
}
