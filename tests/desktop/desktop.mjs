// A private X desktop for one test file: Xvfb on a display it picks itself,
// openbox as window manager (with screen margins, so the work area is not
// the whole screen), and the X tools that read windows, focus and pixels.
import { spawn, execFile } from 'node:child_process';
import { mkdtemp, writeFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createInterface } from 'node:readline';
import { promisify } from 'node:util';

const run = promisify(execFile);
const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const probeBinary = process.env.KITEPOST_NOTICE_PROBE || join(root, 'build/tests/notice_probe');

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export async function until(what, check, ms = 5000) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

// Options: size "WxH", margins {top, bottom, left, right} kept free by the
// window manager, wm false for a bare X server, xsettings {name: integer}
// published as a desktop's settings daemon does (scale, DPI).
export async function startDesktop({ size = '1920x1080', margins = {}, wm = true, xsettings = null } = {}) {
  const dir = await mkdtemp(join(tmpdir(), 'kitepost-desktop-'));
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', `${size}x24`, '-nolisten', 'tcp'],
    { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  const display = await new Promise((res, rej) => {
    let text = '';
    xvfb.stdio[3].on('data', (d) => {
      text += d;
      if (text.includes('\n')) res(`:${text.trim()}`);
    });
    xvfb.on('exit', () => rej(new Error('Xvfb ended before it took a display')));
  });
  const env = { ...process.env, DISPLAY: display, NO_AT_BRIDGE: '1' };
  delete env.WAYLAND_DISPLAY;
  delete env.GDK_SCALE;
  delete env.GDK_DPI_SCALE;
  const children = [xvfb];
  const desktop = {
    dir, display, env,
    x: (tool, ...args) => run(tool, args, { env, encoding: 'utf8' }).then((r) => r.stdout),
    async close() {
      for (const c of children.reverse()) if (c.exitCode === null) c.kill();
      await rm(dir, { recursive: true, force: true });
    },
  };
  if (xsettings) {
    const conf = join(dir, 'xsettingsd.conf');
    await writeFile(conf, Object.entries(xsettings).map(([k, v]) => `${k} ${v}\n`).join(''));
    const daemon = spawn('xsettingsd', ['-c', conf], { env, stdio: ['ignore', 'ignore', 'pipe'] });
    children.push(daemon);
    let said = '';
    daemon.stderr.on('data', (d) => { said += d; });
    await until('the settings daemon', () => said.includes('Took ownership'));
  }
  if (wm) {
    const m = { top: 0, bottom: 0, left: 0, right: 0, ...margins };
    const rc = join(dir, 'rc.xml');
    await writeFile(rc, `<?xml version="1.0"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <margins><top>${m.top}</top><bottom>${m.bottom}</bottom><left>${m.left}</left><right>${m.right}</right></margins>
</openbox_config>
`);
    children.push(spawn('openbox', ['--sm-disable', '--config-file', rc], { env, stdio: 'ignore' }));
    await until('the window manager', async () => (await desktop.x('xprop', '-root', '_NET_WORKAREA').catch(() => '')).includes('='));
  }
  return desktop;
}

// The work area the window manager announces, as {x, y, width, height}.
export async function workArea(desktop) {
  const text = await desktop.x('xprop', '-root', '_NET_WORKAREA');
  const [x, y, width, height] = text.split('=')[1].split(',').map((v) => Number(v.trim()));
  return { x, y, width, height };
}

export async function geometry(desktop, xid) {
  const text = await desktop.x('xwininfo', '-id', String(xid));
  const num = (label) => Number(text.match(new RegExp(`${label}:\\s+(-?\\d+)`))[1]);
  return {
    x: num('Absolute upper-left X'), y: num('Absolute upper-left Y'),
    width: num('Width'), height: num('Height'),
    viewable: /Map State:\s+IsViewable/.test(text),
  };
}

export async function focused(desktop) {
  return (await desktop.x('xdotool', 'getwindowfocus')).trim();
}

export async function click(desktop, x, y) {
  await desktop.x('xdotool', 'mousemove', '--sync', String(x), String(y));
  await desktop.x('xdotool', 'click', '1');
}

// The screen's pixels in a box: {width, height, at(x, y) -> [r, g, b]}.
export async function grab(desktop, box) {
  const { stdout } = await run('import', ['-window', 'root', '-crop', `${box.width}x${box.height}+${box.x}+${box.y}`,
    '+repage', '-depth', '8', 'rgb:-'], { env: desktop.env, encoding: 'buffer', maxBuffer: 64 << 20 });
  return {
    width: box.width, height: box.height, data: stdout,
    at(x, y) {
      const i = (y * box.width + x) * 3;
      return [stdout[i], stdout[i + 1], stdout[i + 2]];
    },
  };
}

export async function screenshot(desktop, box, path) {
  await run('import', ['-window', 'root', '-crop', `${box.width}x${box.height}+${box.x}+${box.y}`, '+repage', path],
    { env: desktop.env });
}

// The probe program around the popup (tests/desktop/notice_probe.cpp): one
// command, one answer; the popup's calls into the main window are collected
// in `calls`.
export async function startProbe(desktop, env = {}) {
  const proc = spawn(probeBinary, [], { env: { ...desktop.env, ...env }, stdio: ['pipe', 'pipe', 'pipe'] });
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
  const ready = next();
  await ready;
  return {
    calls,
    get stderr() { return stderr; },
    send(command) {
      const answer = next();
      proc.stdin.write(`${command}\n`);
      return answer;
    },
    async notify(notice) {
      const answer = await this.send(`notify ${JSON.stringify(notice)}`);
      const xid = answer.split(' ')[1];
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
