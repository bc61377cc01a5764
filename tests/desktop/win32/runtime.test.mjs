// Finding the WebView2 runtime: a WebView2Loader.dll beside the program first,
// else the runtime its updater registered; without either, the user is told.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { copyFile } from 'node:fs/promises';
import { join } from 'node:path';
import { startKitepost } from '../../support/kitepost.mjs';
import { build, makePrefix, startDesktop, waitFor } from './world.mjs';

const fakeRuntime = () => join(build, 'tests/support/win32/fake-webview2/EmbeddedBrowserWebView.dll');

test('the registered runtime: its library is loaded from the folder its registration names, as an installed runtime', async (t) => {
  const world = await makePrefix();
  t.after(() => world.remove());
  const app = await startDesktop(world);
  t.after(() => app.remove());
  await waitFor(async () => (await app.journal()).some((e) => e.document === app.address), 'the page');
  const env = (await app.journal()).find((e) => e.entry);
  assert.equal(env.entry, 'runtime');
  assert.equal(env.reuse, true);
  assert.match(env.environment, /\\KiteVaultAPI\\WebView$/, 'the user data folder is <data>\\WebView');
  assert.match(env.target, /^\d+\.\d+\.\d+\.\d+$/, 'the options name a target version');
});

test('a WebView2Loader.dll beside the program comes first, through its documented entry', async (t) => {
  const world = await makePrefix({ runtime: false });
  t.after(() => world.remove());
  // Beside kitepost.exe in the installation's folder (data is <root>/local/KiteVaultAPI).
  const app = await startDesktop(world, {
    prepare: (data) => copyFile(fakeRuntime(), join(data, '../../bin/WebView2Loader.dll')),
  });
  t.after(() => app.remove());
  await waitFor(async () => (await app.journal()).some((e) => e.document === app.address), 'the page');
  assert.equal((await app.journal()).find((e) => e.entry).entry, 'loader');
});

test('without a runtime the start tells the user to check it, in a message box, and ends with success', async (t) => {
  const world = await makePrefix({ runtime: false });
  t.after(() => world.remove());
  const app = await startKitepost({ serve: false, address: false, env: world.env });
  t.after(() => app.remove?.());
  await waitFor(() => app.stderr.includes('\n'), 'the message');
  assert.equal(app.stderr.replaceAll('\r\n', '\n'), 'kitepost: Microsoft Edge WebView2 런타임을 확인하세요.\n');
  // The message box, captioned "kitepost", is what the user sees; closing it ends the program.
  const { execFile } = await import('node:child_process');
  const probe = () => new Promise((res) => execFile('wine', [join(build, 'tests/window-probe.exe'), '#32770', 'kitepost'],
    { env: world.env }, (e, out) => res(JSON.parse(out.trim().split('\n').pop() || '{}'))));
  await waitFor(async () => (await probe()).found, 'the message box');
  await new Promise((res) => execFile('wine', [join(build, 'tests/window-probe.exe'), '#32770', 'kitepost', 'close'],
    { env: world.env }, res));
  assert.deepEqual(await app.exited, { code: 0, signal: null });
});
