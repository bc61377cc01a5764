// A PulseAudio server of a test's own and a recorder of what it plays.
import { spawn } from 'node:child_process';
import { stat } from 'node:fs/promises';
import { join } from 'node:path';

async function until(what, check, ms = 10000) {
  const end = Date.now() + ms;
  while (!(await check())) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

// Its own socket in `dir`, no other modules, and one null sink at the chime's
// own format, so what the monitor records is what was played, sample for
// sample (no rewinds that would cut a sound's start).
export async function startPulse(dir) {
  const socket = join(dir, 'native');
  const home = join(dir, 'home');
  // Off every session bus: a daemon there takes the bus name
  // org.pulseaudio.Server as a lock, and a second one (another test's) would end.
  const env = { ...process.env, HOME: home, XDG_RUNTIME_DIR: dir, XDG_CONFIG_HOME: join(home, '.config') };
  delete env.DBUS_SESSION_BUS_ADDRESS;
  delete env.DISPLAY;
  const proc = spawn('pulseaudio', [
    '--daemonize=no', '--exit-idle-time=-1', '--use-pid-file=no', '-n', '-F', '/dev/null', '--log-target=stderr',
    '-L', `module-native-protocol-unix socket=${socket} auth-anonymous=1`,
    '-L', 'module-null-sink sink_name=chimes format=s16le rate=24000 channels=1 norewinds=1',
  ], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let said = '';
  proc.stderr.on('data', (d) => { said += d; });
  await until('the sound server', () => {
    if (proc.exitCode !== null) throw new Error(`pulseaudio ended: ${said}`);
    return stat(socket).then(() => true, () => false);
  });
  return { server: `unix:${socket}`, stop: () => proc.kill() };
}

// Records the null sink's monitor until stopped.
export function record(server) {
  const proc = spawn('parec', [`--server=${server}`, '-d', 'chimes.monitor', '--format=s16le', '--rate=24000',
    '--channels=1', '--raw', '--latency-msec=20'], { stdio: ['ignore', 'pipe', 'ignore'] });
  const chunks = [];
  proc.stdout.on('data', (d) => chunks.push(d));
  const ended = new Promise((res) => proc.on('exit', res));
  const samples = () => {
    const all = Buffer.concat(chunks);
    return new Int16Array(all.buffer.slice(all.byteOffset, all.byteOffset + (all.length & ~1)));
  };
  return {
    samples,
    async stop() { proc.kill('SIGINT'); await ended; return samples(); },
  };
}

// The samples of a 16-bit WAV file's data (after its 44-byte header).
export function wavSamples(wav) {
  return new Int16Array(wav.buffer.slice(wav.byteOffset + 44, wav.byteOffset + wav.length));
}

// The recording as runs of exact copies of `sound` (whose first sample is 0)
// with silence between: their starts, or null when anything else was heard
// (two sounds over each other, a cut one).
export function copies(recorded, sound) {
  const found = [];
  for (let i = 0; i < recorded.length; i++) {
    if (recorded[i] === 0) continue;
    const start = i - 1;
    if (start < 0 || start + sound.length > recorded.length) return null;
    for (let j = 0; j < sound.length; j++) if (recorded[start + j] !== sound[j]) return null;
    found.push(start);
    i = start + sound.length - 1;
  }
  return found;
}
