// A crash in the middle of a send or a save leaves its spool or its partial
// file behind; the next start removes them (only the application's own names,
// only in its own folders) and keeps the resume files. A clean quit cancels
// the transfer and takes those files with it before the process ends.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createHash, randomBytes } from 'node:crypto';
import { mkdir, readdir, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { request } from 'node:http';
import { startFake } from '../fakegoogle/server.mjs';
import { connect } from '../fakegoogle/control.mjs';
import { startKitepost, signIn, waitFor, windows } from '../support/kitepost.mjs';

const sha256 = (b) => createHash('sha256').update(b).digest('hex');
const MiB = 1024 * 1024;
const uid = () => randomBytes(16).toString('hex');
const partial = (f) => /^[0-9a-f]{32}\.part$/.test(f);

let fake, g;
before(async () => {
  fake = await startFake();
  g = connect(fake.origin);
});
after(async () => { await fake?.close(); });

async function installation() {
  const app = await startKitepost({ google: fake.origin });
  await app.api('setup', { body: { Device: 'PC A' } });
  await signIn(app);
  return app;
}

// A send whose body arrives slowly, so its spool stays in the data folder.
function slowSend(app, size) {
  const [hostname, port] = app.host.split(':');
  const req = request({
    hostname, port, method: 'POST', path: `/${app.key}/send?ticket=t`,
    headers: { 'X-KiteVault': '1', Origin: app.origin, 'X-Name': 'big.bin', 'Content-Length': size },
  });
  req.on('error', () => {});
  req.write(randomBytes(MiB));
  return req;
}

async function parcel(name, content) {
  const folder = (await g.items()).find((i) => i.appProperties?.kiteVault === 'root')
    || await g.seedOne({ name: 'kitepost', folder: true, appProperties: { kiteVault: 'root' } });
  return g.seedOne({
    name, contentBase64: content.toString('base64'), parents: [folder.id],
    appProperties: { kiteVault: 'v2', device: 'PC B', sender: 'b'.repeat(32), digest: sha256(content) },
  });
}

// Files of others and of other kinds, which no start may touch.
async function plantStrangers(app) {
  const resume = 'e'.repeat(64) + '.resume';
  await writeFile(join(app.data, resume), 'sealed session');
  await writeFile(join(app.data, 'notes.part'), 'mine');
  await mkdir(app.downloads, { recursive: true });
  await writeFile(join(app.downloads, 'report.part'), 'the user\'s own');
  await writeFile(join(app.downloads, uid().toUpperCase() + '.part'), 'not our spelling');
  return { data: [resume, 'notes.part'], downloads: ['report.part'] };
}

describe('what a crash leaves behind', { timeout: 120000 }, () => {
  for (const signal of ['SIGKILL']) {
    test(`a send ended by ${signal} leaves a spool that the next start removes`, async () => {
      const app = await installation();
      try {
        const strangers = await plantStrangers(app);
        const req = slowSend(app, 64 * MiB);
        await waitFor(async () => (await readdir(app.data)).some(partial), 'the spool');
        // A state file caught before its rename, as a crash in a settings write leaves it.
        await writeFile(join(app.data, 'settings.json' + uid()), '{"Sender":"half');
        await app.kill(signal);
        await app.exited;
        req.destroy();
        assert.ok((await readdir(app.data)).some(partial), 'the crash left the spool');

        const again = await startKitepost({ dir: app.dir, google: fake.origin });
        try {
          const data = await readdir(again.data);
          assert.deepEqual(data.filter(partial), []);
          assert.deepEqual(data.filter((f) => f.startsWith('settings.json') && f !== 'settings.json'), []);
          for (const f of strangers.data) assert.ok(data.includes(f), f);
          const downloads = await readdir(again.downloads);
          for (const f of strangers.downloads) assert.ok(downloads.includes(f), f);
          assert.equal(downloads.length, 2);
        } finally { await again.stop(); }
      } finally { await app.remove(); }
    });
  }

  test('a save ended by SIGKILL leaves a partial file in Downloads that the next start removes', async () => {
    const app = await installation();
    try {
      const strangers = await plantStrangers(app);
      const content = randomBytes(8 * MiB);
      const p = await parcel('slow.bin', content);
      await g.fault({ method: 'GET', path: `/drive/v3/files/${p.id}`, query: { alt: 'media' }, throttleBytesPerSec: MiB });
      const saving = app.api('save', { query: { id: p.id, download: 'd' } }).catch(() => null);
      await waitFor(async () => (await readdir(app.downloads)).some(partial), 'the partial file');
      await app.kill('SIGKILL');
      await app.exited;
      await saving;

      const again = await startKitepost({ dir: app.dir, google: fake.origin });
      try {
        const downloads = await readdir(again.downloads);
        assert.deepEqual(downloads.filter(partial), []);
        for (const f of strangers.downloads) assert.ok(downloads.includes(f), f);
        for (const f of strangers.data) assert.ok((await readdir(again.data)).includes(f), f);
      } finally { await again.stop(); }
    } finally {
      await g.clearFaults();
      await app.remove();
    }
  });
});

describe('a clean quit mid-transfer', { timeout: 120000 }, () => {
  const UPLOAD = '/upload/drive/v3/files';
  const resumes = async (app) => (await readdir(app.data)).filter((f) => f.endsWith('.resume'));

  test('SIGTERM during a send cancels it, removes its spool and keeps its resume file', async () => {
    const app = await installation();
    try {
      await g.fault({ method: 'PUT', path: UPLOAD, throttleBytesPerSec: MiB, always: true });
      const sending = app.api('send', {
        query: { ticket: 'q' }, body: randomBytes(16 * MiB),
        headers: { 'X-Name': 'quit.bin', 'Content-Type': 'application/octet-stream' },
      }).catch(() => null);
      await waitFor(async () => (await app.api('progress', { query: { ticket: 'q' } })).json?.started, 'the first piece');
      assert.ok((await readdir(app.data)).some(partial), 'the spool is there while it sends');
      const quitting = Date.now();
      await app.kill('SIGTERM');
      await app.exited;
      const took = Date.now() - quitting;
      await sending;
      console.log(`clean quit: ended in ${took} ms`);
      // The quit waits at most 2 s for the transfer; Wine's own ending adds its seconds.
      assert.ok(took < (windows ? 15000 : 4000), `ended in ${took} ms`);
      assert.deepEqual((await readdir(app.data)).filter(partial), []);
      assert.equal((await resumes(app)).length, 1, 'the same file sent again resumes');
    } finally {
      await g.clearFaults();
      await app.remove();
    }
  });

  test('SIGTERM during a save cancels it and leaves no partial file in Downloads', async () => {
    const app = await installation();
    try {
      const content = randomBytes(8 * MiB);
      const p = await parcel('quit.bin', content);
      await g.fault({ method: 'GET', path: `/drive/v3/files/${p.id}`, query: { alt: 'media' }, throttleBytesPerSec: MiB });
      const saving = app.api('save', { query: { id: p.id, download: 'd' } }).catch(() => null);
      await waitFor(async () => (await readdir(app.downloads).catch(() => [])).some(partial), 'the partial file');
      const quitting = Date.now();
      await app.kill('SIGTERM');
      await app.exited;
      const took = Date.now() - quitting;
      await saving;
      console.log(`clean quit: ended in ${took} ms`);
      // The quit waits at most 2 s for the transfer; Wine's own ending adds its seconds.
      assert.ok(took < (windows ? 15000 : 4000), `ended in ${took} ms`);
      assert.deepEqual(await readdir(app.downloads), []);
    } finally {
      await g.clearFaults();
      await app.remove();
    }
  });
});
