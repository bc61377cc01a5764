// Self-update end to end on loopback: a release published with the project's
// own tool and signed with a key made here is found on the second of two
// release servers (the first is down), offered, applied by the finishing
// role, and the new build (another version string) answers on its service.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { chmod, copyFile, mkdir, mkdtemp, readFile, rm, stat, writeFile, appendFile } from 'node:fs/promises';
import { closeSync, existsSync, openSync, readdirSync, statSync, writeSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startKitepost, waitFor, binary, windows, stdoutLines } from '../support/kitepost.mjs';
import { makeKey, publish, sha256, serveReleases, deadOrigin, releaseTool, nextBinary, pidsOf } from '../support/releases.mjs';

async function pageText(address) {
  const res = await fetch(address);
  return { status: res.status, html: await res.text() };
}

describe('self-update', {
  skip: windows && 'Windows updates through its installer package (msiexec), which comes with the Windows shell; this is the Linux hand-over',
}, () => {
  let work, key, dead, releases, server, old, next;

  before(async () => {
    work = await mkdtemp(join(tmpdir(), 'kitepost-update-'));
    key = await makeKey(work);
    for (const kind of ['msi', 'exe', 'apk']) await writeFile(join(work, `dummy.${kind}`), `${kind} package of 3.1.0`);
    releases = join(work, 'site');
    publish({
      key, version: '3.1.0', out: releases,
      packages: { msi: join(work, 'dummy.msi'), exe: join(work, 'dummy.exe'), apk: join(work, 'dummy.apk'), 'linux-x86_64': nextBinary },
    });
    server = await serveReleases(releases);
    dead = await deadOrigin();
    old = await sha256(binary);
    next = await sha256(nextBinary);
  });
  after(async () => {
    await server?.close();
    await rm(work, { recursive: true, force: true });
  });

  const env = () => ({
    KITEPOST_RELEASE_ORIGINS: `${dead},${server.origin}`,
    KITEPOST_RELEASE_KEY: key.hex,
    // The finishing role reports through stderr alone, never a dialog.
    DISPLAY: undefined,
    WAYLAND_DISPLAY: undefined,
  });

  // A running copy of the built binary with the update offered; `send`
  // writes it a command line. Its input is a named pipe of the test's own,
  // which outlives the process (node closes the pipes of a child that ends),
  // so the versions after it read the same input.
  async function offered(t) {
    const fifo = join(await mkdtemp(join(work, 'input-')), 'stdin');
    spawnSync('mkfifo', [fifo]);
    const input = openSync(fifo, 'r+');
    const app = await startKitepost({ stdin: input, env: env() });
    t.after(async () => {
      for (const pid of await pidsOf(app.exe)) process.kill(pid, 'SIGKILL');
      closeSync(input);
      await app.remove();
    });
    app.send = (line) => writeSync(input, `${line}\n`);
    app.lines = stdoutLines(app.proc);
    app.send('checkUpdate');
    await waitFor(() => app.stderr.includes('kitepost: 3.1.0 업데이트 설치'), 'the update offered');
    return app;
  }

  test('the release tool lays out a signed release and names its public key', async () => {
    const manifest = JSON.parse(await readFile(join(releases, 'stable.json'), 'utf8'));
    assert.equal(manifest.version, '3.1.0');
    assert.deepEqual(Object.keys(manifest.files), ['apk', 'exe', 'linux-x86_64', 'msi']);
    assert.equal(manifest.files['linux-x86_64'].sha256, next);
    assert.equal(manifest.files['linux-x86_64'].size, (await stat(nextBinary)).size);
    assert.equal(Buffer.from(manifest.signature, 'base64').length, 64);
    assert.equal(await sha256(join(releases, 'releases/3.1.0/kitepost.linux-x86_64')), next);
    const pub = spawnSync(releaseTool, ['--public-key', key.pem], { encoding: 'utf8' });
    assert.equal(pub.stdout.trim(), key.hex);

    // An incomplete release is refused and nothing is written.
    const out = join(work, 'incomplete');
    const run = spawnSync(releaseTool, ['--key', key.pem, '--version', '3.1.1', '--out', out, `linux-x86_64=${nextBinary}`],
      { encoding: 'utf8' });
    assert.equal(run.status, 1);
    assert.match(run.stderr, /msi, exe and apk/);
    assert.equal(existsSync(join(out, 'stable.json')), false);
  });

  test('a release signed with another key is never offered and nothing is downloaded', async (t) => {
    const stranger = await makeKey(await mkdtemp(join(work, 'stranger-')));
    const app = await startKitepost({ stdin: 'pipe', env: { ...env(), KITEPOST_RELEASE_KEY: stranger.hex } });
    t.after(() => app.remove());
    app.proc.stdin.write('checkUpdate\n');
    await waitFor(() => app.stderr.includes('kitepost: 업데이트를 확인하지 못했습니다'), 'the failed check');
    assert.equal(existsSync(join(app.data, 'Updates')), false);
    assert.equal(server.hits('/releases/3.1.0/kitepost.linux-x86_64'), 0);
  });

  test('without release servers the app checks nothing and says so', async (t) => {
    // The test build has no servers of its own, and ones that are not on
    // loopback cannot stand in for them.
    const app = await startKitepost({
      stdin: 'pipe',
      env: { ...env(), KITEPOST_RELEASE_ORIGINS: `https://example.org,${server.origin}` },
    });
    t.after(() => app.remove());
    const before = server.hits('/stable.json');
    app.proc.stdin.write('checkUpdate\n');
    await waitFor(() => app.stderr.includes('kitepost: 이 빌드는 업데이트를 확인하지 않습니다 · 3.0.6'), 'the answer');
    assert.equal(server.hits('/stable.json'), before);
  });

  test('a release found on the second server is applied and the new version answers', async (t) => {
    const app = await offered(t);
    assert.ok(app.stderr.includes('kitepost: 새 버전 확인 중…'));
    assert.match((await pageText(app.address)).html, /업데이트 확인 · 3\.0\.6</);
    const updates = join(app.data, 'Updates');
    assert.equal(statSync(updates).mode & 0o777, 0o700);
    assert.equal(await sha256(join(updates, '3.1.0.linux-x86_64')), next);

    app.send('applyUpdate');
    const ended = await app.exited;
    assert.equal(ended.code, 0, app.stderr);

    // The finisher starts the new version in the old one's place, on the same output.
    const address = await waitFor(() => app.lines.find((l) => l.startsWith('http://') && l !== app.address),
      'the new version\'s address', 60000);
    const page = await pageText(address);
    assert.equal(page.status, 200);
    assert.match(page.html, /업데이트 확인 · 3\.1\.0</);
    assert.equal(await sha256(app.exe), next);
    assert.equal(statSync(app.exe).mode & 0o777, 0o755, 'the replaced executable keeps its permissions');
    assert.equal(existsSync(join(updates, '3.1.0.linux-x86_64')), false, 'the package is removed');
    assert.ok(existsSync(join(updates, 'apply-3.0.6')), 'the apply copy stays');
    assert.deepEqual(readdirSync(join(app.dir, 'bin')).filter((n) => n.startsWith('stage-')), []);
    // Its own scheduled check finds itself up to date.
    await waitFor(() => app.stderr.includes('kitepost: 최신 버전입니다 · 3.1.0'), 'the new version\'s own check', 30000);

    // It was started as the old one was: headless, reading its commands
    // from the same input.
    const [pid] = await pidsOf(app.exe);
    assert.deepEqual((await readFile(`/proc/${pid}/cmdline`, 'utf8')).split('\0').slice(1, -1), ['--serve']);
    const announced = () => app.stderr.split('kitepost: 새 버전 확인 중…').length - 1;
    assert.equal(announced(), 1);
    app.send('checkUpdate');
    await waitFor(() => announced() === 2, 'the new version reading its input');
  });

  test('a folder that cannot take the new version is said before quitting, and the app stays', {
    skip: process.getuid() !== 0 && 'a small file system of the test\'s own is mounted, which takes root',
  }, async (t) => {
    // The installation's folder on a file system with room for the program
    // but not for a second copy beside it.
    const dir = await mkdtemp(join(tmpdir(), 'kitepost-small-'));
    const bin = join(dir, 'bin');
    await mkdir(bin);
    const size = (await stat(binary)).size;
    const mount = (...args) => spawnSync('mount', args, { encoding: 'utf8' });
    const mounted = mount('-t', 'tmpfs', '-o', `size=${size + 4 * 1024 * 1024},mode=0755`, 'tmpfs', bin);
    assert.equal(mounted.status, 0, mounted.stderr);
    t.after(async () => {
      spawnSync('umount', ['-l', bin]);
      await rm(dir, { recursive: true, force: true });
    });
    await copyFile(binary, join(bin, 'kitepost'));
    await chmod(join(bin, 'kitepost'), 0o755);
    const app = await startKitepost({ dir, stdin: 'pipe', env: env() });
    t.after(() => app.stop());
    app.proc.stdin.write('checkUpdate\n');
    await waitFor(() => app.stderr.includes('kitepost: 3.1.0 업데이트 설치'), 'the update offered');

    app.proc.stdin.write('applyUpdate\n');
    await waitFor(() => /kitepost: 업데이트를 설치할 수 없습니다 · 디스크 공간이 부족합니다 \(\d+MB 더 필요\)\n/.test(app.stderr),
      'the reason');
    assert.equal(mount('-o', 'remount,ro', bin).status, 0);
    app.proc.stdin.write('applyUpdate\n');
    await waitFor(() => app.stderr.includes('kitepost: 업데이트를 설치할 수 없습니다 · 프로그램 폴더에 쓸 수 없습니다\n'),
      'the reason');

    // Nothing was started or replaced, and the app still serves.
    assert.equal((await pageText(app.address)).status, 200);
    assert.equal(await sha256(app.exe), old);
    assert.equal(existsSync(join(app.data, 'Updates', 'apply-3.0.6')), false, 'no apply copy was made');
    assert.equal(app.proc.exitCode, null);
  });

  test('a failure once the old version has quit starts it again, and it says why', async (t) => {
    const app = await offered(t);
    const packagePath = join(app.data, 'Updates', '3.1.0.linux-x86_64');
    app.send('applyUpdate');
    await app.exited;
    // Spoilt while the finisher waits before replacing: it must not install it.
    await writeFile(packagePath, 'spoilt');

    const address = await waitFor(() => app.lines.find((l) => l.startsWith('http://') && l !== app.address),
      'the old version again', 60000);
    const page = await pageText(address);
    assert.equal(page.status, 200);
    assert.match(page.html, /업데이트 확인 · 3\.0\.6</);
    assert.equal(await sha256(app.exe), old);
    const failure = /kitepost: 업데이트를 적용하지 못했습니다\. \S[^\n]*\n/g;
    // Once from the finisher, once from the old version started again.
    await waitFor(() => (app.stderr.match(failure) || []).length === 2, 'the failure told');
    assert.equal(existsSync(join(app.data, 'Updates', 'apply-failed')), false, 'the note was taken');
    assert.deepEqual(readdirSync(join(app.dir, 'bin')).filter((n) => n.startsWith('stage-')), []);
  });

  test('a finishing process started by hand for another program\'s process replaces nothing', async (t) => {
    const app = await offered(t);
    const sleeper = spawn('sleep', ['60']);
    t.after(() => sleeper.kill('SIGKILL'));
    const plan = {
      Release: JSON.parse(await readFile(join(releases, 'stable.json'), 'utf8')),
      Package: join(app.data, 'Updates', '3.1.0.linux-x86_64'),
      Target: app.exe,
      PID: sleeper.pid,
    };
    const run = spawnSync(app.exe, ['--apply-update'], {
      input: JSON.stringify(plan), encoding: 'utf8', env: { ...process.env, ...env(), DISPLAY: '', WAYLAND_DISPLAY: '' },
    });
    assert.equal(run.status, 0);
    assert.match(run.stderr, /^kitepost: 업데이트를 적용하지 못했습니다\. \S.*\n$/);
    assert.equal(await sha256(app.exe), old);
    assert.equal(await sha256(plan.Package), next);
    // The application it left alone still answers.
    assert.equal((await pageText(app.address)).status, 200);
  });

  test('killing the finisher mid-copy leaves the old executable working', async (t) => {
    // A package large enough that its copy takes a while: the new program
    // with zeros after it, which the loader never reads, to 140 MiB in all
    // (a package may have at most 150 MiB).
    const padded = join(work, 'padded');
    await copyFile(nextBinary, padded);
    await appendFile(padded, Buffer.alloc(Math.max(0, 140 * 1024 * 1024 - (await stat(nextBinary)).size)));
    const site = join(work, 'padded-site');
    publish({
      key, version: '3.1.0', out: site,
      packages: { msi: join(work, 'dummy.msi'), exe: join(work, 'dummy.exe'), apk: join(work, 'dummy.apk'), 'linux-x86_64': padded },
    });
    const paddedServer = await serveReleases(site);
    t.after(() => paddedServer.close());
    const app = await startKitepost({
      stdin: 'pipe',
      env: { ...env(), KITEPOST_RELEASE_ORIGINS: paddedServer.origin },
    });
    t.after(async () => {
      for (const pid of await pidsOf(app.exe)) process.kill(pid, 'SIGKILL');
      await app.remove();
    });
    app.proc.stdin.write('checkUpdate\n');
    await waitFor(() => app.stderr.includes('kitepost: 3.1.0 업데이트 설치'), 'the update offered', 60000);

    app.proc.stdin.write('applyUpdate\n');
    const applyCopy = join(app.data, 'Updates', 'apply-3.0.6');
    const [finisher] = await waitFor(async () => {
      const pids = await pidsOf(applyCopy);
      return pids.length ? pids : null;
    }, 'the finishing process');
    const bin = join(app.dir, 'bin');
    let stage;
    const deadline = Date.now() + 60000;
    while (!stage && Date.now() < deadline) {
      stage = readdirSync(bin).find((n) => n.startsWith('stage-'));
      if (!stage) await new Promise((r) => setImmediate(r));
    }
    assert.ok(stage, 'the copy began');
    process.kill(finisher, 'SIGKILL');
    assert.ok(existsSync(join(bin, stage)), 'killed before the copy took the executable\'s name');
    await waitFor(async () => !(await pidsOf(applyCopy)).length, 'the finisher gone');

    assert.equal(await sha256(app.exe), old, 'the old executable is untouched');
    // Files of other names stay, however alike.
    for (const name of ['stage-notes.txt', 'stage-', 'stage-12a']) await writeFile(join(bin, name), 'mine');
    const again = await startKitepost({ dir: app.dir, env: env() });  // ended with the rest of app.exe's processes
    const page = await pageText(again.address);
    assert.equal(page.status, 200);
    assert.match(page.html, /업데이트 확인 · 3\.0\.6</);
    assert.deepEqual(readdirSync(bin).filter((n) => n.startsWith('stage-')).sort(), ['stage-', 'stage-12a', 'stage-notes.txt'],
      'the start removed the stage file the cut copy left, and only that');
  });
});
