// The Windows desktop of the tests, as tools/test-windows.sh sets it up: a
// Wine prefix of its own (WINEPREFIX) on an Xvfb display (DISPLAY) with
// trayer as the XEmbed tray, a PulseAudio server with a null sink
// (PULSE_SERVER, sink "chimes"), fonts-nanum behind "Malgun Gothic", and the
// cross build (KITEPOST_WINDOWS_BUILD). Here: the shell probe
// (shell_probe.cpp), the system DPI, the tray's docked icons and X's view
// of the screen.
import { spawn, execFile } from 'node:child_process';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { promisify } from 'node:util';

const run = promisify(execFile);

export const build = process.env.KITEPOST_WINDOWS_BUILD;
export const ready = Boolean(build && process.env.WINEPREFIX && process.env.DISPLAY && process.env.PULSE_SERVER);
export const skip = ready ? false : 'run by tools/test-windows.sh (a Wine prefix, a display, a tray and a sound server)';
export const probeExe = build ? join(build, 'tests', 'shell_probe.exe') : '';

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
export async function waitFor(check, what, timeout = 15000) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

// A Unix path as Wine's Z: drive sees it.
export const winPath = (p) => `Z:${p.replaceAll('/', '\\')}`;

// An X client (xdotool, xwininfo, import) on the test display.
export async function x(...args) {
  return (await run(args[0], args.slice(1), { maxBuffer: 16 << 20 })).stdout;
}

export async function wine(...args) {
  return run('wine', args, { maxBuffer: 16 << 20 });
}

// The DPI every program of the prefix starts with (the system DPI, as the
// display settings set it). Wine reads it once per server: all of the
// prefix's programs end, and the next one sees the new value.
export async function setDpi(dpi) {
  await wine('reg', 'add', 'HKCU\\Control Panel\\Desktop', '/v', 'LogPixels', '/t', 'REG_DWORD', '/d', String(dpi), '/f');
  await run('wineserver', ['-k']).catch(() => {});
  await run('wineserver', ['-w']).catch(() => {});
}

// The icons docked in trayer's panel (Wine's XEmbed icon windows), as screen
// boxes.
export async function dockedIcons() {
  const tree = await x('xwininfo', '-root', '-tree');
  const panel = tree.split('\n').find((l) => /"panel": \("panel" "trayer"\)/.test(l));
  if (!panel) throw new Error('trayer is not running');
  const id = panel.trim().split(' ')[0];
  const own = await x('xwininfo', '-id', id, '-tree');
  const icons = [];
  for (const line of own.split('\n')) {
    const m = line.match(/\("explorer\.exe" "explorer\.exe"\)\s+(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)/);
    if (m) icons.push({ width: +m[1], height: +m[2], x: +m[3], y: +m[4] });
  }
  return icons;
}

// (Not `mousemove --sync`: it waits for a move that never comes when the
// pointer is already there.)
export async function click(px, py, button = 1, repeat = 1) {
  await x('xdotool', 'mousemove', String(Math.round(px)), String(Math.round(py)),
    'click', '--repeat', String(repeat), '--delay', '80', String(button));
}

const crop = (box) => `${box.width}x${box.height}+${box.x}+${box.y}`;

// The screen's pixels in a box: {width, height, at(x, y) -> [r, g, b]}.
export async function grab(box) {
  const { stdout } = await run('import', ['-window', 'root', '-crop', crop(box), '+repage', '-depth', '8', 'rgb:-'],
    { encoding: 'buffer', maxBuffer: 64 << 20 });
  return {
    width: box.width, height: box.height,
    at(px, py) {
      const i = (py * box.width + px) * 3;
      return [stdout[i], stdout[i + 1], stdout[i + 2]];
    },
  };
}

export async function screenshot(box, path) {
  await x('import', '-window', 'root', '-crop', crop(box), '+repage', path);
}

// What the probe reports by itself, as the components call into the main
// window; every other line answers the command before it.
const calls = /^(open|quit|restore|chime|closed|focus popup|room .*)$/;

// Starts the probe: one command, one answer; the calls are collected in
// `calls` in order, the heartbeat's ticks apart in `ticks` (their times).
export async function startProbe(args = []) {
  const proc = spawn('wine', [probeExe, ...args], { stdio: ['pipe', 'pipe', 'pipe'] });
  let stderr = '';
  proc.stderr.on('data', (d) => { stderr += d; });
  const seen = [];
  const ticks = [];
  const waiting = [];
  createInterface({ input: proc.stdout }).on('line', (line) => {
    line = line.replace(/\r$/, '');
    if (line === 'tick') ticks.push(Date.now());
    else if (calls.test(line)) seen.push(line);
    else if (waiting.length) waiting.shift()(line);
  });
  const exited = new Promise((res) => proc.on('exit', (code) => res(code)));
  const next = () => new Promise((res, rej) => {
    waiting.push(res);
    exited.then(() => rej(new Error(`the probe ended: ${stderr}`)));
  });
  const first = await next();
  if (first !== 'ready') throw new Error(`the probe said ${first}`);
  return {
    calls: seen,
    ticks,
    exited,
    send(command) {
      const answer = next();
      proc.stdin.write(`${command}\n`);
      return answer;
    },
    notify(notice) {
      return this.send(`notify ${JSON.stringify(notice)}`);
    },
    // The calls that arrived from `from` on, once there are `count` of them.
    async awaitCalls(count, what, from = 0) {
      await waitFor(() => seen.length - from >= count, what);
      return seen.slice(from);
    },
    async close() {
      if (proc.exitCode !== null) return proc.exitCode;
      proc.stdin.end();
      const t = setTimeout(() => proc.kill(), 5000);
      const code = await exited;
      clearTimeout(t);
      return code;
    },
  };
}
