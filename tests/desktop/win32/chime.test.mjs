// The chime of the Windows shell under Wine: PlaySoundW plays the computed
// WAV from memory into the suites' PulseAudio null sink, whose monitor
// records it sample for sample.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { skip, startProbe, sleep } from './wine.mjs';
import { record } from '../sound.mjs';

// The chime's samples, as the shell computes them (0.5 s at 24000 Hz).
function chime() {
  const tone = (t, f) => (t <= 0 ? 0 : Math.sin(2 * Math.PI * f * t) * Math.min(1, t / 0.009) * Math.exp(-13 * t));
  const out = new Int16Array(12000);
  for (let i = 0; i < out.length; i++) {
    const t = i / 24000;
    out[i] = Math.trunc((tone(t, 659.26) + 0.8 * tone(t - 0.095, 987.77)) * Math.min(1, (0.5 - t) / 0.02) * 5100);
  }
  return out;
}

// Wine's wave output drops a sound's last part period (5 ms, 120 samples at
// 24000 Hz) now and then; there the chime has faded below ±7. So a copy counts
// as whole when all before that tail is exact and the tail is exact or silent.
const tail = 120;

// The recording as the starts of whole copies of `sound` (whose first sample
// is 0) with silence between; null when anything else was heard (two sounds
// over each other, a cut one).
function copies(recorded, sound) {
  const found = [];
  for (let i = 0; i < recorded.length; i++) {
    if (recorded[i] === 0) continue;
    const start = i - 1;
    if (start < 0 || start + sound.length > recorded.length) return null;
    for (let j = 0; j < sound.length - tail; j++) if (recorded[start + j] !== sound[j]) return null;
    const rest = recorded.subarray(start + sound.length - tail, start + sound.length);
    const end = sound.subarray(sound.length - tail);
    if (!rest.every((v, j) => v === end[j]) && !rest.every((v) => v === 0)) return null;
    found.push(start);
    i = start + sound.length - 1;
  }
  return found;
}

describe('chime', { skip }, () => {
  let probe;
  const sound = chime();
  before(async () => {
    probe = await startProbe();
    await probe.send('main');
  });
  after(async () => { await probe?.close(); });

  // What the sink heard while `act` ran and a little after.
  async function heard(act, settle = 1500) {
    const recorder = record(process.env.PULSE_SERVER);
    await sleep(300);  // the recorder is connected
    await act();
    await sleep(settle);
    return recorder.stop();
  }

  test('a notice that asks for sound plays the chime once, whole', async () => {
    const from = probe.calls.length;
    const samples = await heard(() => probe.notify({ Room: 'r1', Title: '방', Device: 'PC', Kind: '새 파일', Sound: true }));
    assert.deepEqual(probe.calls.slice(from), ['chime']);
    const found = copies(samples, sound);
    assert.ok(found, 'only exact copies of the chime were heard');
    assert.equal(found.length, 1);
    await probe.send('dismiss');
  });

  test('a notice without sound plays nothing', async () => {
    const samples = await heard(() => probe.notify({ Room: 'r1', Title: '방', Device: 'PC', Kind: '새 파일' }));
    assert.deepEqual(copies(samples, sound), []);
    await probe.send('dismiss');
  });

  test('one sound at a time: requests while one plays sound once more after it, never over it', async () => {
    const samples = await heard(async () => {
      await probe.send('chime');
      await sleep(250);  // the first is playing
      await probe.send('chime');
      await probe.send('chime');
    }, 2000);
    const found = copies(samples, sound);
    assert.ok(found, 'no two chimes over each other, none cut short');
    assert.equal(found.length, 2);
    assert.ok(found[1] - found[0] >= sound.length);
  });
});
