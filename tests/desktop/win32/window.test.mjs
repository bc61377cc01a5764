// The Windows main window under Wine: the real kitepost.exe with the tests'
// WebView2 runtime installed as a runtime, read through the runtime's
// journal and a probe of its window, the page played through the runtime's door.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { copyFile, readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { build, makePrefix, startDesktop, waitFor } from './world.mjs';

const WS_CAPTION = 0xC00000;
const refresh = 'window.refresh?.()';
const fallback = "document.documentElement.classList.remove('starting');window.refresh?.()";

async function session(t, { dpi, prepare, env } = {}) {
  const world = await makePrefix({ dpi });
  t.after(() => world.remove());
  const app = await startDesktop(world, { prepare, env });
  t.after(() => app.remove());
  await waitFor(async () => (await app.journal()).some((e) => e.document === app.address), 'the page');
  return { world, app };
}

function centred(w, width, height) {
  const [left, top, right, bottom] = w.work;
  return { x: left + Math.trunc((right - left - width) / 2), y: top + Math.trunc((bottom - top - height) / 2) };
}

test('first start at 96 DPI: a captionless "webview" window titled kitepost, 390 x 720 centred, the bridge before the page, no dev tools or menus', async (t) => {
  const { app } = await session(t);
  const w = await app.probe();
  assert.equal(w.found, true, 'a window of class "webview" titled "kitepost"');
  assert.equal(w.width, 390);
  assert.equal(w.height, 720);
  assert.deepEqual({ x: w.x, y: w.y }, centred(w, 390, 720));
  assert.equal(w.style & WS_CAPTION, 0, 'no caption');
  assert.equal(w.clientWidth, 390, 'the whole window is client area');
  assert.equal(w.clientHeight, 720);
  assert.equal(w.mainProperty, true);

  const journal = await app.journal();
  const at = (pred) => journal.findIndex(pred);
  const navigate = at((e) => e.navigate);
  assert.equal(journal[navigate].navigate, app.address, 'navigates to the service address');
  const bridge = at((e) => e.script?.includes('driveDesktop'));
  assert.ok(bridge >= 0 && bridge < navigate, 'the bridge script is added before the navigation');
  assert.ok(journal.find((e) => e.document === app.address).scripts.some((s) => s.includes('driveDesktop')),
    'the first document runs it');
  for (const setting of ['AreDevToolsEnabled', 'AreDefaultContextMenusEnabled']) {
    const i = at((e) => e.setting === setting);
    assert.ok(i >= 0 && i < navigate, `${setting} set before the navigation`);
    assert.equal(journal[i].value, false, `${setting} off`);
  }
  const bounds = journal.filter((e) => e.bounds).pop().bounds;
  assert.deepEqual(bounds, [0, 0, 390, 720], 'the browser fills the window');
  assert.ok(journal.some((e) => e.focus === 0), 'the keyboard focus is in the web content');
});

test('the page stays on the service address, and only its own calls count', async (t) => {
  const { app } = await session(t);
  const elsewhere = 'http://127.0.0.1:9/elsewhere/';
  assert.deepEqual(await app.door({ navigate: elsewhere }), { ok: true });
  await waitFor(async () => (await app.journal()).some((e) => e.refused === elsewhere), 'the refusal');
  assert.ok(!(await app.journal()).some((e) => e.document === elsewhere), 'nothing loaded elsewhere');
  // A navigation within the page goes on.
  const within = `${app.address}#room`;
  await app.door({ navigate: within });
  await waitFor(async () => (await app.journal()).some((e) => e.document === within), 'the same page');

  // A call from a document elsewhere, or naming another address, does nothing.
  assert.equal(await app.call('max', { source: elsewhere }), false);
  for (const url of [`${app.address}#x`, `${app.address}?a=1`, app.address.replace(/:(\d+)\//, (m, p) => `:${Number(p) + 1}/`)])
    assert.equal(await app.call('max', { url }), false);
  await new Promise((r) => setTimeout(r, 500));
  assert.equal((await app.probe()).zoomed, false, 'not maximized by a foreign call');

  // The page's own: "max" answers the state before it, then maximizes.
  assert.equal(await app.call('max'), false);
  await waitFor(async () => (await app.probe()).zoomed, 'maximized');
  await waitFor(async () => (await app.journal()).some((e) => e.eval === 'window.setZoomed?.(true)'), 'setZoomed(true)');
  assert.equal(await app.call('state'), true);
  assert.equal(await app.call('max'), true);
  await waitFor(async () => !(await app.probe()).zoomed, 'restored');
  await waitFor(async () => (await app.journal()).some((e) => e.eval === 'window.setZoomed?.(false)'), 'setZoomed(false)');
});

test('"ready" reveals without the fallback; without it, the fallback after 3 s with the refresh script, once', async (t) => {
  const { app } = await session(t);
  assert.equal(await app.call('ready'), false);
  assert.equal(await app.call('ready'), false);
  await new Promise((r) => setTimeout(r, 3800));
  assert.ok(!(await app.journal()).some((e) => e.eval === fallback), 'no fallback after "ready"');

  const { app: silent } = await session(t);
  const started = Date.now();
  await waitFor(async () => (await silent.journal()).some((e) => e.eval === fallback), 'the fallback', 8000);
  assert.ok(Date.now() - started > 1500, 'not at once');
  await new Promise((r) => setTimeout(r, 1000));
  assert.equal((await silent.journal()).filter((e) => e.eval === fallback).length, 1);
});

// Wine's DWM does nothing, so the tests' dwmapi.dll beside kitepost.exe (the
// native library first) writes down the calls the program makes.
test('the frame through DWM: cloaked and framed before it shows, revealed once, framed again on a theme change', async (t) => {
  const { app } = await session(t, {
    prepare: (data) => copyFile(join(build, 'tests/support/win32/fake-dwmapi/dwmapi.dll'), join(data, '../../bin/dwmapi.dll')),
    env: { WINEDLLOVERRIDES: 'dwmapi=n' },
  });
  const dwm = async () => (await readFile(join(app.dir, 'bin/dwm-journal'), 'utf8').catch(() => ''))
    .split('\n').filter(Boolean).map((l) => l.split(' '));
  const frame = [['attribute', '2', '2'], ['attribute', '33', '2'], ['attribute', '34', String(0xE2DAD2)], ['margins', '1', '1', '1', '1']];
  const shape = (calls) => calls.map(([kind, , ...rest]) => [kind, ...rest]);
  const calls = await dwm();
  const window = calls[0]?.[1];
  assert.ok(calls.every((c) => c[1] === window), 'all on the one window');
  // prepareFrame before the first show, then the filter's own frame.
  assert.deepEqual(shape(calls), [['attribute', '13', '1'], ...frame, ...frame]);

  assert.equal(await app.call('ready'), false);
  assert.equal(await app.call('ready'), false);
  await waitFor(async () => (await dwm()).some((c) => c[2] === '13' && c[3] === '0'), 'the reveal');
  await new Promise((r) => setTimeout(r, 3800));  // past the fallback
  assert.equal((await dwm()).filter((c) => c[2] === '13' && c[3] === '0').length, 1, 'revealed once');

  const before = (await dwm()).length;
  await app.probe('themechanged');
  await waitFor(async () => (await dwm()).length >= before + 4, 'the frame again');
  assert.deepEqual(shape((await dwm()).slice(before)), frame);
});

// The page's side of the bridge is the start script itself: run here as the
// page would run it, over a stand-in for window.chrome.webview that carries
// its messages to the runtime's door and the host's answers back.
test('the start script\'s driveDesktop reaches the host and its promise resolves with the answer', async (t) => {
  const { app } = await session(t);
  const vm = await import('node:vm');
  const script = (await app.journal()).find((e) => e.script?.includes('driveDesktop')).script;
  const listeners = [];
  const sent = [];
  const window = {
    chrome: {
      webview: {
        addEventListener: (type, f) => { if (type === 'message') listeners.push(f); },
        postMessage: (m) => sent.push(JSON.stringify(m)),
      },
    },
  };
  vm.runInNewContext(script, { window, Map, Promise, JSON });
  // A page script that replaces window.chrome later cannot reroute the calls.
  window.chrome = { webview: { postMessage: () => { throw new Error('rerouted'); } } };
  const call = async (...args) => {
    const promise = window.driveDesktop(...args);
    const message = sent.pop();
    const id = JSON.parse(message).id;
    assert.deepEqual(await app.door({ message }), { ok: true });
    const answer = await waitFor(async () => (await app.journal()).find((e) => e.posted?.id === id && e.posted?.bind === 'driveDesktop'), 'the answer');
    for (const f of listeners) f({ data: answer.posted });
    return promise;
  };
  assert.equal(await call(app.address, 'state', {}), false);
  assert.equal(await call(app.address, 'max'), false);
  await waitFor(async () => (await app.probe()).zoomed, 'maximized');
  assert.equal(await call(app.address, 'state', {}), true);
  assert.equal(await call(`${app.address}#x`, 'max', {}), false, 'a foreign address: false');
  assert.equal((await app.probe()).zoomed, true, 'and nothing done');
});
