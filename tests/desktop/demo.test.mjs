// The README's first command without a Google client: the local demo's two
// PCs on one desktop. Their windows are told apart by name and open side by
// side; the demo runs on the desktop's own session bus, its sign-ins kept in
// the keyring there under names of its own and removed when it ends, the
// user's own item untouched; its console says what it does and nothing else.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { join, dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startDesktop, startApp, windowState, waitFor } from './world.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');

async function windowsNamed(desk, name) {
  return (await desk.x('xdotool', 'search', '--all', '--onlyvisible', '--name', `^${name}$`).catch(() => ''))
    .split('\n').filter(Boolean);
}

// The sealing-key items in the desktop's keyring, by their "user" (which
// secret-tool tells on stderr).
async function sealItems(desk) {
  const { stderr } = await promisify(execFile)('secret-tool', ['search', '--all', 'xdg:schema', 'org.kitepost.SealKey'],
    { env: { ...process.env, ...desk.env } }).catch((e) => e);
  return [...String(stderr).matchAll(/attribute\.user = (.*)/g)].map((m) => m[1]).sort();
}

test('a PC name goes into the window titles and the page header', async () => {
  const desk = await startDesktop();
  const app = await startApp(desk, { env: { KITEPOST_PC_NAME: 'PC-A' } });
  try {
    const [id] = await waitFor(() => windowsNamed(desk, 'PC-A · kitepost').then((w) => w.length && w), 'the window named PC-A');
    assert.ok(id);
    await waitFor(() => app.page("return $('title').textContent === 'PC-A · kitepost'"), 'the page header');
    assert.equal(await app.page('return window.appTitle'), 'PC-A · kitepost');
  } finally {
    await app.remove();
    await desk.stop();
  }
});

test('the demo: PC-A and PC-B side by side on the desktop\'s own bus, its keyring items gone at the end, a quiet console', async () => {
  const desk = await startDesktop({ width: 1600, height: 900 });
  // The user's own sealing key, which the demo must leave alone.
  const own = spawn('secret-tool', ['store', '--label', 'kitepost sealing key', 'xdg:schema', 'org.kitepost.SealKey', 'user', 'someone'],
    { env: { ...process.env, ...desk.env }, stdio: ['pipe', 'ignore', 'ignore'] });
  own.stdin.end('00'.repeat(32));
  await new Promise((r) => own.on('exit', r));
  assert.deepEqual(await sealItems(desk), ['someone']);

  const demo = spawn(process.execPath, [join(root, 'tools/demo.mjs')], {
    env: { ...process.env, ...desk.env }, stdio: ['ignore', 'pipe', 'pipe'],
  });
  let out = '';
  let err = '';
  demo.stdout.on('data', (d) => { out += d; });
  demo.stderr.on('data', (d) => { err += d; });
  const ended = new Promise((r) => demo.on('exit', (code, signal) => r({ code, signal })));
  try {
    await waitFor(() => out.includes('PC-B: http'), 'the demo to start', 60000);
    const [a] = await waitFor(() => windowsNamed(desk, 'PC-A · kitepost').then((w) => w.length && w), 'PC-A', 30000);
    const [b] = await waitFor(() => windowsNamed(desk, 'PC-B · kitepost').then((w) => w.length && w), 'PC-B', 30000);
    const [ga, gb] = [await windowState(desk, a), await windowState(desk, b)];
    assert.equal(ga.x, 0, 'PC-A at the left edge');
    assert.equal(gb.x + gb.width, 1600, 'PC-B at the right edge');
    assert.ok(ga.x + ga.width < gb.x, `no overlap: ${JSON.stringify([ga, gb])}`);
    // Room between them for each one's chat windows, which open beside it.
    assert.ok(gb.x - (ga.x + ga.width) >= ga.width, 'room for a chat window between them');

    const items = await sealItems(desk);
    assert.equal(items.length, 3, items.join(', '));
    assert.ok(items.includes('someone'));
    assert.deepEqual(items.filter((u) => u !== 'someone').map((u) => u.replace(/^kitepost-demo-[0-9a-f]{12}-/, '')), ['PC-A', 'PC-B']);

    assert.match(out, /kitepost 로컬 데모/);
    assert.equal(err, '', 'nothing on stderr');
    assert.doesNotMatch(out, /warning|critical|dbus|gtk-|webkit/i);

    demo.kill('SIGINT');
    assert.deepEqual(await ended, { code: 0, signal: null });
    assert.deepEqual(await sealItems(desk), ['someone'], 'the demo\'s keyring items are gone');
    await waitFor(async () => (await windowsNamed(desk, 'PC-A · kitepost')).length === 0, 'the windows to go');
  } finally {
    if (demo.exitCode === null) demo.kill('SIGTERM');
    await ended;
    await desk.stop();
  }
});
