// The chime as the ear gets it: played by the popup through a real
// PulseAudio server with a null sink, recorded from the sink's monitor.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:net';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startDesktop, waitFor } from './world.mjs';
import { startProbe, sleep } from './probe.mjs';
import { startPulse, record, copies, wavSamples } from './sound.mjs';

const notice = { Room: 'r', Title: '업무', Device: '노트북', Kind: '새 메모가 도착했습니다.' };

describe('chime on a real sound server', () => {
  let dir, pulse, desktop, probe, chime;
  before(async () => {
    dir = await mkdtemp(join(tmpdir(), 'kitepost-sound-'));
    pulse = await startPulse(dir);
    desktop = await startDesktop({ watcher: false });
    probe = await startProbe(desktop, { PULSE_SERVER: pulse.server });
    await probe.send(`wav ${join(dir, 'chime.wav')}`);
    chime = wavSamples(await readFile(join(dir, 'chime.wav')));
    assert.equal(chime.length, 12000);
  });
  after(async () => { await probe?.close(); await desktop?.stop(); pulse?.stop(); await rm(dir, { recursive: true, force: true }); });

  test('a notice with sound plays the chime, sample for sample', async () => {
    const rec = record(pulse.server);
    await sleep(300);
    assert.ok(await probe.notify({ ...notice, Sound: true }));
    await waitFor(() => {
      const s = rec.samples();
      const first = s.findIndex((v) => v !== 0);
      return first > 0 && s.length > first + chime.length + 2400;
    }, 'the chime to be recorded');
    const recorded = await rec.stop();
    assert.deepEqual(copies(recorded, chime)?.length, 1);
  });

  test('a notice without sound plays nothing', async () => {
    const rec = record(pulse.server);
    await sleep(300);
    assert.ok(await probe.notify({ ...notice, Sound: false }));
    await sleep(1500);
    const recorded = await rec.stop();
    assert.ok(recorded.length > 24000, 'the monitor was recorded');
    assert.ok(recorded.every((v) => v === 0), 'silence');
  });

  test('one sound at a time: notices during the chime sound it once more, after it', async () => {
    const rec = record(pulse.server);
    await sleep(300);
    for (let i = 0; i < 3; i++) await probe.notify({ ...notice, Sound: true, Title: `${i}` });
    await sleep(2500);
    const recorded = await rec.stop();
    const found = copies(recorded, chime);
    assert.ok(found, 'only whole chimes, never two at once');
    assert.equal(found.length, 2);
  });
});

describe('chime without a working sound server', () => {
  let dir, desktop;
  before(async () => {
    dir = await mkdtemp(join(tmpdir(), 'kitepost-sound-'));
    desktop = await startDesktop({ watcher: false });
  });
  after(async () => { await desktop?.stop(); await rm(dir, { recursive: true, force: true }); });

  // The popup still shows, and the UI thread answers at once (a blocked one
  // would sit out libpulse's 30 s).
  async function stillResponsive(probe) {
    for (let i = 0; i < 3; i++) {
      const started = Date.now();
      assert.ok(await probe.notify({ ...notice, Sound: true }), 'shown');
      await probe.send('ping');
      assert.ok(Date.now() - started < 2000, `answered after ${Date.now() - started} ms`);
    }
  }

  test('no server: silently nothing', async () => {
    const probe = await startProbe(desktop, { PULSE_SERVER: `unix:${join(dir, 'nobody')}` });
    try {
      await stillResponsive(probe);
    } finally {
      await probe.close();
    }
  });

  test('a server that accepts and never answers: silently nothing', async () => {
    const path = join(dir, 'mute');
    let accepted = 0;
    const sockets = [];
    const server = createServer((s) => { accepted++; sockets.push(s); s.on('data', () => {}); });
    await new Promise((res) => server.listen(path, res));
    const probe = await startProbe(desktop, { PULSE_SERVER: `unix:${path}` });
    try {
      await stillResponsive(probe);
      await waitFor(() => accepted > 0, 'the player to connect');
      assert.equal(accepted, 1, 'one connection at a time');
    } finally {
      await probe.close();
      for (const s of sockets) s.destroy();
      server.close();
    }
  });
});
