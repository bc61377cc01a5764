// The whole page inside the real WebKitGTK view of the desktop app: signing
// in, and a send and a save through the page's own code, against the fake
// Google, with a second (headless) installation on the other end.
//
// The conversation shows in the main window's own view here, which runs the
// same code as a chat window (the chat windows themselves: chat.test.mjs).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { randomUUID } from 'node:crypto';
import { startFake } from '../fakegoogle/server.mjs';
import { startKitepost, signIn } from '../support/kitepost.mjs';
import { startDesktop, startApp, windowState, waitFor } from './world.mjs';

function patternBytes(size, seed) {
  const out = Buffer.alloc(size);
  for (let i = 0; i < size; i++) out[i] = (i * 31 + seed) & 255;
  return out;
}

let fake, desk, app, other;
before(async () => {
  fake = await startFake();
  desk = await startDesktop();
  app = await startApp(desk, { google: fake.origin });
  other = await startKitepost({ google: fake.origin, env: desk.env }); // its keyring is the desktop's
  await other.api('setup', { body: { Device: 'PC-B' } });
  const id = await app.window();
  await waitFor(async () => (await windowState(desk, id)).viewable, 'the window');
});
after(async () => {
  await app?.remove();
  await other?.remove();
  await desk?.stop();
  await fake?.close();
});

test('signing in from the window', async () => {
  assert.equal(await app.page("return $('access').hidden"), false, 'the sign-in card shows');
  await app.page("$('login').click(); return true");
  await waitFor(() => app.page("return cfg.Logged && $('access').hidden && state.online"), 'the signed-in page', 30000);
  assert.equal((await app.api('info')).json.Logged, true);
});

test('a file sent from the window reaches the other PC byte for byte', async () => {
  await signIn(other);
  const bytes = patternBytes(2 * 1024 * 1024 + 5, 7);
  await app.page(`
    const data = new Uint8Array(${bytes.length});
    for (let i = 0; i < data.length; i++) data[i] = (i * 31 + 7) & 255;
    state.listing = false; state.room = ''; paint();
    await send([new File([data], '보낸파일.bin')]);
    return true`);
  await waitFor(() => app.page("return !state.sending && state.outbox.length > 0 && state.outbox.every((o) => o.phase === 'done')"),
    'the send', 60000);
  const parcel = await waitFor(async () => (await other.api('list')).json?.find((p) => p.Name === '보낸파일.bin'), 'the parcel on PC-B');
  assert.equal(parcel.Size, bytes.length);
  const saved = await other.api('save', { query: { id: parcel.ID, download: randomUUID() } });
  assert.equal(saved.status, 200, saved.text);
  assert.ok((await readFile(saved.json)).equals(bytes), 'the same bytes');
});

test('a file from the other PC is saved from the window byte for byte', async () => {
  const bytes = patternBytes(1024 * 1024 + 3, 11);
  const sent = await other.api('send', {
    query: { ticket: randomUUID(), room: '' }, headers: { 'X-Name': encodeURIComponent('받을파일.bin') }, body: bytes,
  });
  assert.equal(sent.status, 200, sent.text);
  await app.page('refresh(true); return true');
  await waitFor(() => app.page("return Boolean([...document.querySelectorAll('article')].find((a) => a.textContent.includes('받을파일.bin')))"),
    'the parcel in the conversation', 30000);
  await app.page("[...document.querySelectorAll('article')].find((a) => a.textContent.includes('받을파일.bin')).querySelector('.download').click(); return true");
  const text = await waitFor(async () => {
    const t = await app.page("return $('note').textContent");
    return t.includes('저장 완료 · ') ? t : null;
  }, 'the save', 60000);
  const path = text.slice(text.indexOf('저장 완료 · ') + '저장 완료 · '.length).trim();
  assert.ok(path.startsWith(app.downloads), path);
  assert.ok((await readFile(path)).equals(bytes), 'the same bytes');
});
