// Ctrl+V and Escape typed into the real window (xdotool), with the X
// clipboard filled by xclip as a file manager or a screenshot tool would:
// copied files and pictures are sent as a drop would send them, text still
// goes into the memo box, and Escape closes the file shelf.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { randomUUID } from 'node:crypto';
import { readFile, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { startFake } from '../fakegoogle/server.mjs';
import { startDesktop, startApp, windowState, waitFor } from './world.mjs';

let fake, desk, app, win;

function patternBytes(size, seed) {
  const out = Buffer.alloc(size);
  for (let i = 0; i < size; i++) out[i] = (i * 31 + seed) & 255;
  return out;
}

// Puts `data` on the X clipboard as `target`, as its owner would offer it;
// xclip serves it until something else takes the clipboard.
async function copy(target, data, selection = 'clipboard') {
  const proc = spawn('xclip', ['-selection', selection, '-t', target, '-i'],
    { env: { ...process.env, ...desk.env }, stdio: ['pipe', 'ignore', 'inherit'] });
  proc.stdin.end(data);
  await new Promise((res) => proc.once('exit', res));
}

// Offers one copy in several forms at once, as applications do: [target,
// bytes] pairs. It serves them until the clipboard is taken or `release`.
async function copyAs(forms) {
  const args = [];
  for (const [i, [target, bytes]] of forms.entries()) {
    const file = join(desk.dir, `form-${i}`);
    await writeFile(file, bytes);
    args.push(`${target}=${file}`);
  }
  const proc = spawn('/usr/bin/python3', [join(import.meta.dirname, 'clipboard_owner.py'), ...args],
    { env: { ...process.env, ...desk.env }, stdio: ['pipe', 'pipe', 'inherit'] });
  await new Promise((res) => proc.stdout.once('data', res));
  return () => proc.stdin.end();
}

async function keys(...combo) {
  await desk.x('xdotool', 'windowactivate', '--sync', win);
  await desk.x('xdotool', 'key', '--clearmodifiers', ...combo);
}

// The parcels on Drive, oldest first.
async function parcels() {
  const list = (await app.api('list')).json || [];
  return list.sort((x, y) => x.Stamp - y.Stamp);
}

// The names of the parcels sent since `before`, once there are `count` and
// the page has nothing left to send.
async function sentSince(before, count) {
  return waitFor(async () => {
    const fresh = (await parcels()).filter((p) => !before.some((b) => b.ID === p.ID));
    if (fresh.length < count || (await app.page("return state.sending || state.outbox.some((o) => o.phase !== 'done')"))) return null;
    return fresh;
  }, 'the sends', 60000);
}

// The bytes the service stores for a sent parcel.
async function bytesOf(parcel) {
  const saved = await app.api('save', { query: { id: parcel.ID, download: randomUUID() } });
  assert.equal(saved.status, 200, saved.text);
  return readFile(saved.json);
}

async function freshConversation() {
  await app.page("state.listing = false; state.room = ''; paint(); $('memo').value = ''; $('memo').focus(); return true");
  return parcels();
}

before(async () => {
  fake = await startFake();
  desk = await startDesktop();
  app = await startApp(desk, { google: fake.origin });
  win = await app.window();
  await waitFor(async () => (await windowState(desk, win)).viewable, 'the window');
  await app.page("$('login').click(); return true");
  await waitFor(() => app.page('return cfg.Logged && state.online'), 'the signed-in page', 30000);
});
after(async () => {
  await app?.remove();
  await desk?.stop();
  await fake?.close();
});

test('a picture on the clipboard is sent as a capture, byte for byte', async () => {
  const before = await freshConversation();
  const file = join(desk.dir, 'shot.png');
  await desk.x('convert', '-size', '64x48', 'gradient:red-blue', file);
  const png = await readFile(file);
  await copy('image/png', png);
  await keys('ctrl+v');
  const [sent, ...more] = await sentSince(before, 1);
  assert.deepEqual(more, []);
  assert.match(sent.Name, /^캡처-\d+\.png$/);
  assert.ok((await bytesOf(sent)).equals(png), 'the same PNG bytes');

  // A picture offered in another format arrives as PNG, as browsers paste it.
  const bmp = join(desk.dir, 'shot.bmp');
  await desk.x('convert', file, bmp);
  const again = await parcels();
  await copy('image/bmp', await readFile(bmp));
  await keys('ctrl+v');
  const [converted] = await sentSince(again, 1);
  assert.match(converted.Name, /^캡처-\d+\.png$/);
  const back = join(desk.dir, 'back.png');
  await writeFile(back, await bytesOf(converted));
  assert.equal((await desk.x('identify', '-format', '%m %wx%h', back)).trim(), 'PNG 64x48');
});

test('files copied in a file manager are sent with their names, as a drop sends them', async () => {
  const a = join(desk.dir, '보고서 최종 #2.bin');
  const b = join(desk.dir, 'photo.png');
  const bytes = [patternBytes(3 * 1024 * 1024 + 17, 3), patternBytes(4096, 9)];
  await writeFile(a, bytes[0]);
  await writeFile(b, bytes[1]);
  const uris = [a, b].map((p) => pathToFileURL(p).href);
  const folder = pathToFileURL(desk.dir).href;  // a folder is not a file: left out
  for (const [target, list] of [
    ['x-special/gnome-copied-files', `copy\n${uris.join('\n')}\n${folder}`],
    ['text/uri-list', `# copied\r\n${uris.join('\r\n')}\r\n${folder}\r\n`],
  ]) {
    const before = await freshConversation();
    await copy(target, list);
    await keys('ctrl+v');
    const sent = await sentSince(before, 2);
    assert.deepEqual(sent.map((p) => p.Name), ['보고서 최종 #2.bin', 'photo.png'], target);
    assert.ok((await bytesOf(sent[0])).equals(bytes[0]), target);
    assert.ok((await bytesOf(sent[1])).equals(bytes[1]), target);
    assert.equal(await app.page("return $('memo').value"), '', `${target}: nothing typed`);
  }
});

test('files pasted on the room list go to the Inbox chat window, which sends them', async () => {
  const before = await parcels();
  await app.page('state.listing = true; paint(); document.activeElement.blur(); return true');
  const file = join(desk.dir, '목록에 붙인 파일.txt');
  await writeFile(file, '목록에서 보냄');
  await copy('x-special/gnome-copied-files', `copy\n${pathToFileURL(file).href}`);
  await keys('ctrl+v');
  const [sent, ...more] = await sentSince(before, 1);
  assert.deepEqual(more, []);
  assert.equal(sent.Name, '목록에 붙인 파일.txt');
  assert.equal((await bytesOf(sent)).toString(), '목록에서 보냄');
  const chats = await app.chatWindows();
  assert.ok(chats.some((c) => c.title === 'Inbox · kitepost'), 'sent from the Inbox chat window');
});

test('a copy that is text and a picture of it (spreadsheet cells) pastes as text', async () => {
  const before = await freshConversation();
  const file = join(desk.dir, 'cells.png');
  await desk.x('convert', '-size', '40x20', 'xc:white', file);
  const release = await copyAs([['UTF8_STRING', '1\t2\n'], ['text/plain', '1\t2\n'], ['image/png', await readFile(file)]]);
  try {
    await keys('ctrl+v');
    await waitFor(async () => (await app.page("return $('memo').value")) === '1\t2\n', 'the text');
    assert.equal(await app.page('return state.outbox.length'), 0);
    assert.equal((await parcels()).length, before.length);
  } finally {
    release();
  }
});

test('text on the clipboard is typed into the memo box and sends nothing', async () => {
  const before = await freshConversation();
  await app.page("$('memo').value = '앞 '; $('memo').setSelectionRange(2, 2); return true");
  await copy('UTF8_STRING', '붙여넣은 글 file:///etc/hostname');
  await keys('ctrl+v');
  await waitFor(async () => (await app.page("return $('memo').value")) === '앞 붙여넣은 글 file:///etc/hostname', 'the text');
  assert.equal(await app.page('return state.outbox.length'), 0);
  assert.equal((await parcels()).length, before.length);
});

test('a middle click pastes the selected text, not the files on the clipboard', async () => {
  const before = await freshConversation();
  const file = join(desk.dir, 'clip.txt');
  await writeFile(file, 'x');
  await copy('x-special/gnome-copied-files', `copy\n${pathToFileURL(file).href}`);
  await copy('UTF8_STRING', '골라 둔 글', 'primary');
  const [x, y] = await app.page("const r = $('memo').getBoundingClientRect(); return [Math.round(r.left + 30), Math.round(r.top + r.height / 2)]");
  const place = await windowState(desk, win);
  await desk.x('xdotool', 'windowactivate', '--sync', win);
  await desk.x('xdotool', 'mousemove', String(place.x + x), String(place.y + y), 'click', '2');
  await waitFor(async () => (await app.page("return $('memo').value")) === '골라 둔 글', 'the selected text');
  await new Promise((r) => setTimeout(r, 500));
  assert.equal(await app.page('return state.outbox.length'), 0);
  assert.equal((await parcels()).length, before.length);
});

test('Escape closes the file shelf', async () => {
  await freshConversation();
  for (const typed of ['', '보고서']) {
    await keys('ctrl+shift+f');
    await waitFor(() => app.page("return isOpen('files') && document.activeElement === $('filesQuery')"), 'the shelf');
    if (typed) await app.page(`document.execCommand('insertText', false, ${JSON.stringify(typed)}); return true`);
    await keys('Escape');
    await waitFor(async () => !(await app.page("return isOpen('files')")), `the shelf to close (search "${typed}")`, 3000);
  }
});
