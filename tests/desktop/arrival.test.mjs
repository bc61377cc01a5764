// An arrival end to end: the other PC sends a file, the desktop app's page
// notices it, and the main window shows the popup with its chime through a
// real sound server; a click opens the room. The settings mute each.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { randomUUID } from 'node:crypto';
import { startFake } from '../fakegoogle/server.mjs';
import { startKitepost, signIn } from '../support/kitepost.mjs';
import { startDesktop, startApp, windowState, activeWindow, waitFor } from './world.mjs';
import { startProbe } from './probe.mjs';
import { startPulse, record, copies, wavSamples } from './sound.mjs';

// Keeps the room of every openArrival call the host makes, before the page's own.
const spy = `(() => {
  let own;
  window.arrivalsOpened = [];
  Object.defineProperty(window, 'openArrival', {
    configurable: true,
    get() { return own && ((id) => { window.arrivalsOpened.push(id); return own(id); }); },
    set(f) { own = f; },
  });
})();`;

let fake, desk, app, other, dir, pulse, chime;
before(async () => {
  dir = await mkdtemp(join(tmpdir(), 'kitepost-arrival-'));
  fake = await startFake();
  desk = await startDesktop({ watcher: false });
  pulse = await startPulse(dir);
  // The chime the app must play, as the popup's own library makes it.
  const probe = await startProbe(desk);
  await probe.send(`wav ${join(dir, 'chime.wav')}`);
  await probe.close();
  chime = wavSamples(await readFile(join(dir, 'chime.wav')));

  app = await startApp(desk, { google: fake.origin, env: { PULSE_SERVER: pulse.server }, startScript: spy });
  other = await startKitepost({ google: fake.origin, env: desk.env });
  await other.api('setup', { body: { Device: 'PC-B' } });
  await signIn(other);
  const id = await app.window();
  await waitFor(async () => (await windowState(desk, id)).viewable, 'the window');
  await app.page("$('login').click(); return true");
  await waitFor(() => app.page('return cfg.Logged && state.online'), 'the signed-in page', 30000);
});
after(async () => {
  await app?.remove();
  await other?.remove();
  await desk?.stop();
  await fake?.close();
  pulse?.stop();
  if (dir) await rm(dir, { recursive: true, force: true });
});

async function sendFromOther(name) {
  const sent = await other.api('send', {
    query: { ticket: randomUUID(), room: '' }, headers: { 'X-Name': encodeURIComponent(name) }, body: Buffer.from(name),
  });
  assert.equal(sent.status, 200, sent.text);
  await app.page('refresh(true); return true');
}

// The app's popup window, when it is shown.
async function shownPopup() {
  const ids = (await desk.x('xdotool', 'search', '--all', '--pid', String(app.proc.pid), '--name', '^kitepost$').catch(() => ''))
    .split('\n').filter(Boolean);
  for (const id of ids) {
    const type = await desk.x('xprop', '-id', id, '_NET_WM_WINDOW_TYPE').catch(() => '');
    if (type.includes('_NET_WM_WINDOW_TYPE_NOTIFICATION') && (await windowState(desk, id)).viewable) return id;
  }
  return null;
}

// Through the settings dialog, as the user does.
async function settings({ popups, chime: sound }) {
  await app.page(`$('settings').click(); $('popups').checked = ${popups}; $('chime').checked = ${sound};
    $('connect').click(); return true`);
  await waitFor(async () => JSON.stringify(await app.page('return [cfg.MutePopup, cfg.MuteSound, $(\'setup\').open]'))
    === JSON.stringify([!popups, !sound, false]), 'the settings to be saved');
  assert.deepEqual((await app.api('info')).json.MuteSound, !sound);
}

test('a file from the other PC pops up with its chime; a click opens its room', async () => {
  const rec = record(pulse.server);
  const before = await activeWindow(desk);
  await sendFromOther('도착1.txt');
  const popup = await waitFor(shownPopup, 'the popup', 30000);
  const g = await windowState(desk, popup);
  assert.deepEqual({ x: g.x, y: g.y, width: g.width, height: g.height }, { x: 1280 - 14 - 332, y: 800 - 14 - 104, width: 332, height: 104 });
  assert.equal(await activeWindow(desk), before, 'the focus stayed');
  await waitFor(() => (copies(rec.samples(), chime) || []).length === 1, 'the chime', 10000);
  await new Promise((r) => setTimeout(r, 700));
  assert.equal(copies(await rec.stop(), chime)?.length, 1, 'one whole chime');

  await desk.x('xdotool', 'mousemove', '--sync', String(g.x + 100), String(g.y + 70));
  await desk.x('xdotool', 'click', '1');
  await waitFor(async () => (await app.page('return window.arrivalsOpened.length')) === 1, 'the room to open');
  assert.deepEqual(await app.page('return window.arrivalsOpened'), ['']);  // the Inbox
  assert.equal(await shownPopup(), null, 'the click hid it');
  // The room opens in its chat window.
  await waitFor(async () => {
    for (const w of await app.chatWindows()) {
      if (w.title === 'Inbox · kitepost' && (await windowState(desk, w.id)).viewable) return true;
    }
    return false;
  }, 'the Inbox window');
});

test('with the chime muted the popup comes silently', async () => {
  await settings({ popups: true, chime: false });
  const rec = record(pulse.server);
  await sendFromOther('도착2.txt');
  await waitFor(shownPopup, 'the popup', 30000);
  await new Promise((r) => setTimeout(r, 1500));
  const recorded = await rec.stop();
  assert.ok(recorded.length > 0 && recorded.every((v) => v === 0), 'silence');
  await app.page("native('dismiss'); return true");
  await waitFor(async () => (await shownPopup()) === null, 'the popup to go on "dismiss"');
});

test('with popups muted an arrival shows none', async () => {
  await settings({ popups: false, chime: true });
  await sendFromOther('도착3.txt');
  await waitFor(() => app.page("return $('note').textContent.includes('새 항목')"), 'the message line to tell of it', 30000);
  await new Promise((r) => setTimeout(r, 500));
  assert.equal(await shownPopup(), null);
});
