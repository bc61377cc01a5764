// Self-update from the window, as a user meets it: the desktop app, run from
// an installation folder of its own, is offered a release published with the
// project's tool; the page's install button (pressed through the test hook,
// the confirmation answered yes) quits it, and it comes back as the new
// version with its window. Again and again: the hand-over must hold every time.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { chmod, copyFile, mkdtemp, rename, rm, writeFile } from 'node:fs/promises';
import { readdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { binary, stdoutLines } from '../support/kitepost.mjs';
import { makeKey, publishProgram, serveReleases, sha256, nextBinary, pidsOf } from '../support/releases.mjs';
import { startDesktop, startApp, hookClient, mainWindow, windowState, waitFor } from './world.mjs';

// KITEPOST_UPDATE_ROUNDS: fewer (or more) while working on it.
const rounds = Number(process.env.KITEPOST_UPDATE_ROUNDS || 20);

let desk, work, key, server;
before(async () => {
  desk = await startDesktop();
  work = await mkdtemp(join(tmpdir(), 'kitepost-desktop-update-'));
  key = await makeKey(work);
  await publishProgram({ key, version: '3.1.0', out: join(work, 'site'), work, program: nextBinary });
  server = await serveReleases(join(work, 'site'));
});
after(async () => {
  await server?.close();
  await desk?.stop();
  await rm(work, { recursive: true, force: true });
});

// Puts the old version back in place of the new one, as a fresh install would.
async function reinstallOld(exe) {
  await copyFile(binary, `${exe}.reinstall`);
  await chmod(`${exe}.reinstall`, 0o755);
  await rename(`${exe}.reinstall`, exe);
}

test(`the install button brings the window back as the new version, ${rounds} times in a row`, async (t) => {
  const env = { KITEPOST_RELEASE_ORIGINS: server.origin, KITEPOST_RELEASE_KEY: key.hex };
  const next = await sha256(nextBinary);
  let dir;
  t.after(async () => {
    if (!dir) return;
    for (const pid of await pidsOf(join(dir, 'bin', 'kitepost'))) process.kill(pid, 'SIGKILL');
    await rm(dir, { recursive: true, force: true });
  });

  for (let round = 1; round <= rounds; round++) {
    const app = await startApp(desk, { env, dir });
    dir = app.dir;
    const lines = stdoutLines(app.proc);
    const what = (s) => `round ${round}: ${s}\n${app.stderr}`;
    const id = await app.window();
    await waitFor(async () => (await windowState(desk, id)).viewable, what('the window'));
    assert.match(await app.page("return $('upCheck').textContent"), /3\.0\.6/, what('the old version runs'));

    await app.page("window.confirm = () => true; $('upCheck').click(); return true");
    await waitFor(async () => (await app.page("return $('upCheck').textContent")) === '3.1.0 업데이트 설치',
      what('the update offered'));
    await app.page("$('upCheck').click(); return true");
    const ended = await app.exited;
    assert.equal(ended.code, 0, what('the old version quits'));

    const address = await waitFor(() => lines.find((l) => l.startsWith('http://')), what("the new version's address"), 60000);
    const [pid] = await waitFor(async () => {
      const pids = await pidsOf(app.exe);
      return pids.length ? pids : null;
    }, what('the new version running'));
    const window = await mainWindow(desk, pid);
    await waitFor(async () => (await windowState(desk, window)).viewable, what("the new version's window"));
    const hook = hookClient(app.hookPath);
    assert.match(await hook.page("return $('upCheck').textContent"), /3\.1\.0/, what('the page of the new version'));
    assert.equal(await hook.page('return location.href'), address);
    hook.close();
    assert.equal(await sha256(app.exe), next, what('the executable replaced'));
    assert.deepEqual(readdirSync(join(dir, 'bin')).filter((n) => n.startsWith('stage-')), [], what('no stage file left'));

    process.kill(pid, 'SIGTERM');
    await waitFor(async () => !(await pidsOf(app.exe)).length, what('the new version ended'));
    await reinstallOld(app.exe);
  }
});

test('a failure once the window has gone brings the old version back, whose window says why', async (t) => {
  const env = { KITEPOST_RELEASE_ORIGINS: server.origin, KITEPOST_RELEASE_KEY: key.hex };
  const app = await startApp(desk, { env });
  t.after(async () => {
    for (const pid of await pidsOf(app.exe)) process.kill(pid, 'SIGKILL');
    await app.remove();
  });
  const id = await app.window();
  await waitFor(async () => (await windowState(desk, id)).viewable, 'the window');
  await app.page("window.confirm = () => true; $('upCheck').click(); return true");
  await waitFor(async () => (await app.page("return $('upCheck').textContent")) === '3.1.0 업데이트 설치', 'the offer');
  await app.page("$('upCheck').click(); return true");
  await app.exited;
  // Spoilt while the finisher waits before replacing: it must not install it.
  await writeFile(join(app.data, 'Updates', '3.1.0.linux-x86_64'), 'spoilt');

  const [pid] = await waitFor(async () => {
    const pids = await pidsOf(app.exe);
    return pids.length ? pids : null;
  }, 'the old version started again', 30000);
  const window = await mainWindow(desk, pid);
  await waitFor(async () => (await windowState(desk, window)).viewable, 'its window');
  const hook = hookClient(app.hookPath);
  t.after(() => hook.close());
  assert.match(await hook.page("return $('upCheck').textContent"), /3\.0\.6/);
  // The page tells it with its first check, once it surely listens; the
  // update stays offered for another try.
  const banner = "return $('upBanner').hidden ? '' : $('upBanner').textContent";
  const said = await waitFor(() => hook.page(banner), 'the failure on the banner', 30000);
  assert.match(said, /^업데이트를 적용하지 못했습니다\. \S/);
  assert.equal(await hook.page("return $('upCheck').textContent"), said);
  // No dialog of the finisher's waits anywhere: it has ended.
  assert.deepEqual(await pidsOf(join(app.data, 'Updates', 'apply-3.0.6')), []);
});
