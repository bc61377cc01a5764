// One running copy per data folder: a second start hands over and ends, a
// crashed copy never blocks the next start, two data folders run side by side.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readdir, readFile } from 'node:fs/promises';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { startDesktop, startApp, windowState, activeWindow, waitFor } from './world.mjs';

// A later start of the same installation; resolves with its exit and output.
function startAgain(desk, app, env = {}) {
  const proc = spawn(app.exe, [], {
    env: { ...process.env, ...desk.env, HOME: app.home, LOCALAPPDATA: app.local, ...env }, stdio: ['ignore', 'pipe', 'pipe'],
  });
  let out = '';
  proc.stdout.on('data', (d) => { out += d; });
  proc.stderr.on('data', (d) => { out += d; });
  return new Promise((res) => proc.on('exit', (code, signal) => res({ code, signal, out, pid: proc.pid })));
}

// Which desktop pieces process `pid` has mapped: GTK, WebKitGTK, the module.
async function desktopPieces(pid) {
  const maps = await readFile(`/proc/${pid}/maps`, 'utf8');
  return {
    gtk: /\/libgtk-3\.so/.test(maps),
    webkit: /\/libwebkit2gtk-4\.1\.so/.test(maps),
    module: /\/memfd:kitepost-desktop/.test(maps),
  };
}
const none = { gtk: false, webkit: false, module: false };

async function shown(desk, app) {
  const id = await app.window();
  await waitFor(async () => (await windowState(desk, id)).viewable, 'the window to show');
  return id;
}

test('a second copy brings the first forward from the tray and ends with 0', async () => {
  const desk = await startDesktop();
  const app = await startApp(desk);
  try {
    const id = await shown(desk, app);
    await waitFor(() => desk.watcher.events.some((e) => e.event === 'registered'), 'the icon');
    await app.page("$('exitApp').click(); return true");
    await waitFor(async () => !(await windowState(desk, id)).viewable, 'the window to hide');

    const second = await startAgain(desk, app);
    assert.equal(second.code, 0, second.out);
    await waitFor(async () => (await windowState(desk, id)).viewable, 'the first window to come back');
    await waitFor(async () => Number(await activeWindow(desk)) === Number(id), 'the first window to be active');
    const windows = (await desk.x('xdotool', 'search', '--all', '--pid', String(second.pid), '--name', '.').catch(() => ''));
    assert.equal(windows.trim(), '', 'the second copy opened no window');

    // From minimized, too.
    await desk.x('xdotool', 'windowminimize', id);
    await waitFor(async () => (await windowState(desk, id)).iconic, 'the window to minimize');
    assert.equal((await startAgain(desk, app)).code, 0);
    await waitFor(async () => (await windowState(desk, id)).viewable, 'the window to be restored');
  } finally {
    await app.remove();
    await desk.stop();
  }
});

// The startup-notification id GTK keeps on the window's client leader: the
// last activation token the app was handed.
async function startupId(desk, id) {
  const leader = /window id # (0x[0-9a-f]+)/.exec(await desk.x('xprop', '-id', id, 'WM_CLIENT_LEADER'))?.[1];
  const value = leader ? await desk.x('xprop', '-id', leader, '_NET_STARTUP_ID').catch(() => '') : '';
  return /= "(.*)"/.exec(value)?.[1] ?? null;
}

test('a second copy hands the first its launcher\'s activation token', async () => {
  const desk = await startDesktop();
  const app = await startApp(desk);
  try {
    const id = await shown(desk, app);
    const cases = [
      { env: { DESKTOP_STARTUP_ID: `launcher-1_TIME${Date.now() % 2 ** 31}` }, token: (e) => e.DESKTOP_STARTUP_ID },
      // Wayland's token goes first where a launcher sets both.
      { env: { XDG_ACTIVATION_TOKEN: 'wayland-token-2', DESKTOP_STARTUP_ID: 'launcher-2_TIME5' }, token: (e) => e.XDG_ACTIVATION_TOKEN },
    ];
    for (const { env, token } of cases) {
      await app.page("$('exitApp').click(); return true");
      await waitFor(async () => !(await windowState(desk, id)).viewable, 'the window to hide');
      const second = await startAgain(desk, app, env);
      assert.equal(second.code, 0, second.out);
      await waitFor(async () => (await windowState(desk, id)).viewable, 'the first window to come back');
      await waitFor(async () => Number(await activeWindow(desk)) === Number(id), 'the first window to be active');
      await waitFor(async () => (await startupId(desk, id)) === token(env), `the token ${token(env)}`, 5000);
    }
    // A token that cannot be one is left out; the window still comes.
    await desk.x('xdotool', 'windowminimize', id);
    await waitFor(async () => (await windowState(desk, id)).iconic, 'the window to minimize');
    assert.equal((await startAgain(desk, app, { DESKTOP_STARTUP_ID: 'two words' })).code, 0);
    await waitFor(async () => (await windowState(desk, id)).viewable, 'the window to be restored');
    assert.equal(await startupId(desk, id), 'wayland-token-2');
  } finally {
    await app.remove();
    await desk.stop();
  }
});

test('a copy killed outright does not block the next start', async () => {
  const desk = await startDesktop();
  const first = await startApp(desk);
  let next;
  try {
    await shown(desk, first);
    first.proc.kill('SIGKILL');
    await first.exited;
    const left = (await readdir(desk.runtime)).filter((n) => /^kitepost-[0-9a-f]+\.sock$/.test(n));
    assert.equal(left.length, 1, 'the killed copy left its socket behind');
    next = await startApp(desk, { dir: first.dir });
    await shown(desk, next);
    assert.match(next.address, /^http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{32}\/$/);
  } finally {
    await next?.stop();
    await first.remove();
    await desk.stop();
  }
});

test('two data folders run side by side', async () => {
  const desk = await startDesktop();
  const a = await startApp(desk);
  const b = await startApp(desk);
  try {
    const [ia, ib] = [await shown(desk, a), await shown(desk, b)];
    assert.notEqual(ia, ib);
    assert.notEqual(a.address, b.address);
    // A session ending (SIGTERM) ends the app as its tray menu does.
    assert.deepEqual(await a.stop(), { code: 0, signal: null });
    assert.ok(existsSync(join(a.data, 'window.json')), 'the layout was saved');
    assert.equal((await windowState(desk, ib)).viewable, true, 'the other one runs on');
  } finally {
    await a.remove();
    await b.remove();
    await desk.stop();
  }
});

test('without a display it serves headless and says so', async () => {
  const app = await (await import('../support/kitepost.mjs')).startKitepost({ serve: false, env: { DISPLAY: '', WAYLAND_DISPLAY: '' } });
  try {
    assert.match(app.address, /^http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{32}\/$/);
    await waitFor(() => app.stderr.includes('화면'), 'the notice');
    assert.equal(app.stderr.trim().split('\n').length, 1, app.stderr);
    assert.equal((await app.api('info')).status, 200);
    assert.deepEqual(await desktopPieces(app.proc.pid), none, 'serving headless loads nothing of the desktop');
  } finally {
    await app.remove();
  }
});

test('only the desktop role loads GTK and WebKitGTK', async () => {
  const desk = await startDesktop();
  const { startKitepost } = await import('../support/kitepost.mjs');
  const serving = await startKitepost({ serve: true, env: desk.env });
  const app = await startApp(desk);
  try {
    assert.equal((await serving.api('info')).status, 200);
    assert.deepEqual(await desktopPieces(serving.proc.pid), none, '--serve beside a display');
    await shown(desk, app);
    assert.deepEqual(await desktopPieces(app.proc.pid), { gtk: true, webkit: true, module: true });
  } finally {
    await serving.remove();
    await app.remove();
    await desk.stop();
  }
});
