// A local demo of kitepost without a Google account: the project's fake
// Google endpoints stand in for Drive, and two installations ("PC-A" and
// "PC-B", each with its own data folder and Downloads) are signed in to it.
// With a display their two windows open side by side, else they serve
// headless. Nothing leaves this machine; everything is gone when the demo ends.
import { writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { startFake } from '../tests/fakegoogle/server.mjs';
import { startKitepost } from '../tests/support/kitepost.mjs';

const fake = await startFake();
const apps = [];
const stop = async () => {
  for (const a of apps) await a.remove().catch(() => {});
  await fake.close().catch(() => {});
  process.exit(0);
};
process.on('SIGINT', stop);
process.on('SIGTERM', stop);

const desktop = Boolean(process.env.DISPLAY || process.env.WAYLAND_DISPLAY);
for (const [index, device] of ['PC-A', 'PC-B'].entries()) {
  // Side by side: each window's first layout (the app keeps it inside the screen).
  const layout = { Width: 390, Height: 720, Position: { X: 60 + index * 420, Y: 40 } };
  const app = await startKitepost({
    google: fake.origin,
    serve: !desktop,
    prepare: (data) => writeFile(join(data, 'window.json'), JSON.stringify(layout), { mode: 0o600 }),
  });
  apps.push(app);
  await app.api('setup', { body: { Device: device } });
  const login = await app.api('login');
  if (login.status !== 200) throw new Error(`${device}: ${login.text}`);
  for (let i = 0; !(await app.api('info')).json?.Logged; i++) {
    if (i > 200) throw new Error(`${device}: 로그인하지 못했습니다.`);
    await new Promise((r) => setTimeout(r, 50));
  }
  app.device = device;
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
