// A local demo of kitepost without a Google account: the project's fake
// Google endpoints stand in for Drive, and two installations ("PC-A" and
// "PC-B", each with its own data folder and Downloads) are signed in to it.
// With a display their two windows open side by side, each named after its
// PC, else they serve headless. Nothing leaves this machine; everything is
// gone when the demo ends, the keyring items it made included.
import { writeFile } from 'node:fs/promises';
import { execFile } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { startFake } from '../tests/fakegoogle/server.mjs';
import { startKitepost } from '../tests/support/kitepost.mjs';

const run = promisify(execFile);
const devices = ['PC-A', 'PC-B'];
// Each installation's sealing key lives in the keyring under a name of the
// demo's own, never the user's own kitepost key, and goes at the end.
const demoRun = `kitepost-demo-${randomBytes(6).toString('hex')}`;
const sealUser = (device) => `${demoRun}-${device}`;

const fake = await startFake();
const apps = [];
let stopping = false;
const stop = async (code = 0) => {
  if (stopping) return;
  stopping = true;
  for (const a of apps) await a.remove().catch(() => {});
  for (const device of devices) {
    await run('secret-tool', ['clear', 'user', sealUser(device)]).catch(() => {});
  }
  await fake.close().catch(() => {});
  process.exit(code);
};
process.on('SIGINT', () => stop());
process.on('SIGTERM', () => stop());
process.on('SIGHUP', () => stop());

// The X screen's width in pixels, to put PC-B at its right edge; null where
// it cannot be read (only Wayland: the compositor places the windows).
async function screenWidth() {
  if (!process.env.DISPLAY) return null;
  const { stdout } = await run('xdpyinfo').catch(() => ({ stdout: '' }));
  const m = /dimensions:\s+(\d+)x\d+ pixels/.exec(stdout);
  return m ? Number(m[1]) : null;
}

const desktop = Boolean(process.env.DISPLAY || process.env.WAYLAND_DISPLAY);
const width = desktop ? await screenWidth() : null;
try {
  for (const [index, device] of devices.entries()) {
    // PC-A at the work area's left edge, PC-B at its right edge (the app
    // keeps a window inside the work area, so the far right puts it flush):
    // each one's chat windows open beside it, towards the middle, and
    // neither covers the other PC's window.
    const x = index === 0 ? 0 : width ? width - 1 : 420;
    const layout = { Width: 390, Height: 720, Position: { X: x, Y: 0 } };
    const app = await startKitepost({
      google: fake.origin,
      serve: !desktop,
      env: { KITEPOST_PC_NAME: device, KITEPOST_SEAL_USER: sealUser(device), NO_AT_BRIDGE: '1' },
      prepare: (data) => writeFile(join(data, 'window.json'), JSON.stringify(layout), { mode: 0o600 }),
    });
    apps.push(app);
    await app.api('setup', { body: { Device: device } });
    const login = await app.api('login');
    if (login.status !== 200) throw new Error(`${device}: ${login.text.trim()}`);
    const started = Date.now();
    for (;;) {
      const info = (await app.api('info')).json;
      if (info?.Logged) break;
      if (Date.now() - started > 30000) throw new Error(`${device}: 로그인하지 못했습니다.`);
      await new Promise((r) => setTimeout(r, 50));
    }
    app.device = device;
  }
} catch (e) {
  console.error(`  데모를 시작하지 못했습니다: ${e.message}`);
  for (const a of apps) if (a.stderr.trim()) console.error(a.stderr.trim());
  await stop(1);
}

console.log(`
  kitepost 로컬 데모 · local demo
  ────────────────────────────────────────────────────────────
  This is a demo on a stand-in for Google Drive that runs on this
  machine only: no Google account is used and no data leaves the
  machine. Everything is deleted when you press Ctrl+C.
`);
for (const a of apps) {
  console.log(`  ${a.device}: ${a.address}`);
  console.log(`        Downloads: ${a.downloads}`);
}
console.log(`
  ${desktop ? 'The two windows are PC-A and PC-B (their addresses also open in a browser).' : 'Open both addresses in a browser.'}
  Send a file or a memo from one, pick it up on the other. For the
  real thing, put your Google OAuth client as client.json in the
  project folder (see README.md).
`);
// The demo ends when both apps have (their tray menus' "완전히 종료").
await Promise.all(apps.map((a) => a.exited));
await stop(0);
