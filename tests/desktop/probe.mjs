// The probe program around the arrival popup (notice_probe.cpp) and the X
// tools that read what it shows: work area, focus, pixels. The desktop
// itself comes from world.mjs.
import { spawn, execFile } from 'node:child_process';
import { resolve, dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createInterface } from 'node:readline';
import { promisify } from 'node:util';

const run = promisify(execFile);
const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const probeBinary = process.env.KITEPOST_NOTICE_PROBE || join(root, 'build/tests/notice_probe');

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The work area the window manager announces, as {x, y, width, height}.
export async function workArea(desk) {
  // The window manager sets it a moment after it has started.
  let text = '';
  for (let i = 0; i < 100 && !text.includes('='); i++) {
    if (i) await sleep(50);
    text = await desk.x('xprop', '-root', '_NET_WORKAREA').catch(() => '');
  }
  const [x, y, width, height] = text.split('=')[1].split(',').map((v) => Number(v.trim()));
  return { x, y, width, height };
}

export async function focused(desk) {
  return (await desk.x('xdotool', 'getwindowfocus')).trim();
}

export async function click(desk, x, y) {
  await desk.x('xdotool', 'mousemove', '--sync', String(Math.round(x)), String(Math.round(y)));
  await desk.x('xdotool', 'click', '1');
}

const crop = (box) => `${box.width}x${box.height}+${box.x}+${box.y}`;

// The screen's pixels in a box: {width, height, data, at(x, y) -> [r, g, b]}.
export async function grab(desk, box) {
  const { stdout } = await run('import', ['-window', 'root', '-crop', crop(box), '+repage', '-depth', '8', 'rgb:-'],
    { env: { ...process.env, ...desk.env }, encoding: 'buffer', maxBuffer: 64 << 20 });
  return {
    width: box.width, height: box.height, data: stdout,
    at(x, y) {
      const i = (y * box.width + x) * 3;
      return [stdout[i], stdout[i + 1], stdout[i + 2]];
    },
  };
}

export async function screenshot(desk, box, path) {
  await desk.x('import', '-window', 'root', '-crop', crop(box), '+repage', path);
}

// Starts the probe on the desktop: one command, one answer; the popup's calls
// into the main window ("restore", "open ROOM") are collected in `calls`.
export async function startProbe(desk, env = {}) {
  const proc = spawn(probeBinary, [], { env: { ...process.env, ...desk.env, ...env }, stdio: ['pipe', 'pipe', 'pipe'] });
  let stderr = '';
  proc.stderr.on('data', (d) => { stderr += d; });
  const lines = createInterface({ input: proc.stdout });
  const calls = [];
  const waiting = [];
  lines.on('line', (line) => {
    if (line === 'restore' || line.startsWith('open ')) calls.push(line);
    else if (waiting.length) waiting.shift()(line);
  });
  const exited = new Promise((res) => proc.on('exit', (code) => res(code)));
  const next = () => new Promise((res, rej) => {
    waiting.push(res);
    exited.then(() => rej(new Error(`the probe ended: ${stderr}`)));
  });
  await next();  // "ready"
  return {
    calls,
    get stderr() { return stderr; },
    send(command) {
      const answer = next();
      proc.stdin.write(`${command}\n`);
      return answer;
    },
    // Shows a notice; the popup's window id, or null when nothing shows.
    async notify(notice) {
      const xid = (await this.send(`notify ${JSON.stringify(notice)}`)).split(' ')[1];
      return xid === 'none' ? null : xid;
    },
    async close() {
      if (proc.exitCode !== null) return;
      proc.stdin.end();
      const t = setTimeout(() => proc.kill(), 3000);
      await exited;
      clearTimeout(t);
    },
  };
}
