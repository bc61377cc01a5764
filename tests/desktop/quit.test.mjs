// "완전히 종료" in the middle of a save: the tray's quit cancels the transfer
// and the process ends without leaving its partial file in Downloads.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash, randomBytes } from 'node:crypto';
import { readdir } from 'node:fs/promises';
import { startFake } from '../fakegoogle/server.mjs';
import { connect } from '../fakegoogle/control.mjs';
import { signIn } from '../support/kitepost.mjs';
import { startDesktop, startApp, waitFor } from './world.mjs';

const MiB = 1024 * 1024;
const partial = (f) => /^[0-9a-f]{32}\.part$/.test(f);

test('"완전히 종료" during a save ends the app within moments and leaves no partial file', { timeout: 60000 }, async () => {
  const fake = await startFake();
  const g = connect(fake.origin);
  const desk = await startDesktop();
  const app = await startApp(desk, { google: fake.origin });
  try {
    await waitFor(() => desk.watcher.events.some((e) => e.event === 'registered'), 'the icon to register');
    await signIn(app);
    const content = randomBytes(8 * MiB);
    const folder = await g.seedOne({ name: 'kitepost', folder: true, appProperties: { kiteVault: 'root' } });
    const p = await g.seedOne({
      name: 'quit.bin', contentBase64: content.toString('base64'), parents: [folder.id],
      appProperties: { kiteVault: 'v2', device: 'PC B', sender: 'b'.repeat(32), digest: createHash('sha256').update(content).digest('hex') },
    });
    await g.fault({ method: 'GET', path: `/drive/v3/files/${p.id}`, query: { alt: 'media' }, throttleBytesPerSec: MiB });
    const saving = app.api('save', { query: { id: p.id, download: 'd' } }).catch(() => null);
    await waitFor(async () => (await readdir(app.downloads).catch(() => [])).some(partial), 'the partial file');

    const quitting = Date.now();
    assert.deepEqual(await desk.watcher.command('click 완전히 종료'), { clicked: '완전히 종료' });
    assert.deepEqual(await app.exited, { code: 0, signal: null });
    const took = Date.now() - quitting;
    await saving;
    assert.ok(took < 5000, `ended in ${took} ms`);
    assert.deepEqual(await readdir(app.downloads), []);
  } finally {
    await app.remove();
    await desk.stop();
    await fake.close();
  }
});
