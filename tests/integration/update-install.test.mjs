// Updates as each kind of install takes them: a per-user install (the user
// owns the file) replaces itself from a published release; an executable the
// user cannot replace, as a system package puts it, only points to the
// package manager and downloads nothing.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { chmod, copyFile, mkdir, mkdtemp, readdir, readlink, rm, writeFile } from 'node:fs/promises';
import { existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { binary, fakeClient, waitFor, windows } from '../support/kitepost.mjs';
import { makeKey, publish, sha256, serveReleases, nextBinary } from '../support/releases.mjs';

const run = promisify(execFile);

// `kitepost --serve` (through `wrap`, a command that ends by running its last
// two arguments as program and argument) with a home of its own; its stdin
// takes host commands, its stdout lines and stderr are kept.
function serve(exe, env, wrap = []) {
  const [program, ...args] = [...wrap, exe, '--serve'];
  const proc = spawn(program, args, { env, stdio: ['pipe', 'pipe', 'pipe'] });
  const app = { proc, lines: [], stderr: '' };
  createInterface({ input: proc.stdout }).on('line', (l) => app.lines.push(l));
  proc.stderr.on('data', (d) => { app.stderr += d; });
  app.exited = new Promise((res) => proc.on('exit', (code) => res(code)));
  return app;
}

// The processes running `exe`: the new version the finisher started is no
// child of the test's.
async function pidsOf(exe) {
  const pids = [];
  for (const entry of await readdir('/proc')) {
    if (/^\d+$/.test(entry) && (await readlink(`/proc/${entry}/exe`).catch(() => '')) === exe) pids.push(Number(entry));
  }
  return pids;
}

describe('updates by kind of install', { skip: windows && 'Windows updates through its installer package' }, () => {
  let work, key, server, env;
  const apps = [];
  const programs = [];

  before(async () => {
    work = await mkdtemp(join(tmpdir(), 'kitepost-update-install-'));
    key = await makeKey(work);
    for (const kind of ['msi', 'exe', 'apk']) await writeFile(join(work, `dummy.${kind}`), `${kind} package of 3.1.0`);
    publish({
      key, version: '3.1.0', out: join(work, 'site'),
      packages: { msi: join(work, 'dummy.msi'), exe: join(work, 'dummy.exe'), apk: join(work, 'dummy.apk'), 'linux-x86_64': nextBinary },
    });
    server = await serveReleases(join(work, 'site'));
    env = (home) => {
      const e = { ...process.env, HOME: home, KITEPOST_RELEASE_ORIGINS: server.origin, KITEPOST_RELEASE_KEY: key.hex };
      for (const name of ['DISPLAY', 'WAYLAND_DISPLAY', 'LOCALAPPDATA', 'XDG_DATA_HOME', 'XDG_CONFIG_HOME']) delete e[name];
      return e;
    };
  });
  after(async () => {
    for (const app of apps) app.proc.kill('SIGKILL');
    for (const exe of programs) for (const pid of await pidsOf(exe)) process.kill(pid, 'SIGKILL');
    await server?.close();
    await rm(work, { recursive: true, force: true });
  });

  // A fresh home with the program downloaded into it, its OAuth client beside it.
  async function downloaded(name) {
    const home = join(work, name);
    const folder = join(home, 'download');
    await mkdir(folder, { recursive: true });
    await copyFile(binary, join(folder, 'kitepost'));
    await chmod(join(folder, 'kitepost'), 0o755);
    await writeFile(join(folder, 'client.json'), JSON.stringify({ installed: { client_id: fakeClient.id, client_secret: fakeClient.secret } }));
    return { home, folder, exe: join(folder, 'kitepost') };
  }

  test('a per-user install updates itself from a published release', async () => {
    const { home, exe } = await downloaded('per-user');
    await run(exe, ['--install'], { env: env(home) });
    const installed = join(home, '.local/bin/kitepost');
    programs.push(installed);
    const app = serve(installed, env(home));
    apps.push(app);
    await waitFor(() => app.lines[0], 'the address');
    app.proc.stdin.write('checkUpdate\n');
    await waitFor(() => app.stderr.includes('kitepost: 3.1.0 업데이트 설치'), 'the update offered');
    app.proc.stdin.write('applyUpdate\n');
    assert.equal(await app.exited, 0, app.stderr);
    const address = await waitFor(() => app.lines.find((l) => l.startsWith('http://') && l !== app.lines[0]),
      'the new version\'s address', 60000);
    assert.match(await (await fetch(address)).text(), /업데이트 확인 · 3\.1\.0</);
    assert.equal(await sha256(installed), await sha256(nextBinary));
  });

  test('an executable the user cannot replace points to the package manager and downloads nothing', async () => {
    const { home, folder, exe } = await downloaded('system');
    // The program's folder read-only, as /usr/bin is to a user (and even to
    // root, who could write anything else, once it is a read-only mount).
    const readOnly = ['unshare', '--user', '--map-root-user', '--mount', 'sh', '-c',
      'mount --bind "$0" "$0" && mount -o remount,bind,ro "$0" && exec "$1" "$2"', folder];
    const app = serve(exe, env(home), readOnly);
    apps.push(app);
    await waitFor(() => app.lines[0], `the address (${app.stderr})`);
    const before = server.hits('/releases/3.1.0/kitepost.linux-x86_64');
    app.proc.stdin.write('checkUpdate\n');
    await waitFor(() => app.stderr.includes('kitepost: 시스템 패키지 관리자로 업데이트하세요 · 3.1.0'), 'the answer');
    assert.equal(server.hits('/releases/3.1.0/kitepost.linux-x86_64'), before);
    assert.equal(existsSync(join(home, '.local/share/KiteVaultAPI/Updates/3.1.0.linux-x86_64')), false);
    // Asking to apply does nothing: there is nothing pending.
    app.proc.stdin.write('applyUpdate\n');
    app.proc.stdin.write('checkUpdate\n');
    await waitFor(() => app.stderr.split('시스템 패키지 관리자로 업데이트하세요').length > 2, 'the second answer');
    assert.equal(app.proc.exitCode, null, 'still running');
  });
});
